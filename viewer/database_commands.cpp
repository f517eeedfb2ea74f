// The filelist database window (Alt-B) and the global find over every known filelist (Ctrl-F7).
#include "viewer/database_commands.h"

#include <algorithm>
#include <array>

#include "engine/filelist_database.h"
#include "frame/cp866.h"
#include "frame/program_paths.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/database_window.h"
#include "viewer/find_scan.h"
#include "viewer/global_find.h"
#include "viewer/search_dialog_parts.h"
#include "viewer/view_commands.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

using ui::KeyCode;

constexpr uint32_t kGlobalFindHelp = 0x3501;
constexpr uint32_t kGlobalHitsHelp = 0x3502;
constexpr int kGlobalKinds = 3;
constexpr const char* kKindTexts[kGlobalKinds] = {"file name", "file comment", "free text"};

// The run's choice: kind 1 to 3 and one value, remembered between openings.
struct GlobalFindMemory {
    int kind = 1;
    std::string value;
};

// Built at the first call and kept until the program ends; the reference lets the dialog write its
// choice straight into it.
GlobalFindMemory& Memory() {
    static GlobalFindMemory memory;
    return memory;
}

std::string Cut(std::string s, size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}

// The dialog: true with a non-empty value on Enter.
bool RunGlobalFindDialog(GlobalFindMemory& m) {
    const auto& colours = ui::CurrentPalette().getWindow;
    const uint8_t normal = colours[1], hot = colours[2];
    ui::Popup popup;
    // A popup that fails to open doesn't end the dialog: the kinds aren't drawn and the field is
    // set invisible, but keys are still read until Enter or Esc.
    const bool opened = ui::OpenPopup(5, 7, 73, 14, " Global find items ", ui::kSingleFrame,
                                      colours[0], colours[1], popup);
    ui::StatusLine status = ui::OpenStatusLine(ChooseHint());
    auto drawKinds = [&] {
        if (!opened) return;
        for (int k = 1; k <= kGlobalKinds; ++k)
            ui::DrawChoiceLine(2, 1 + k, KindKey(k), false, Padded(kKindTexts[k - 1], 32),
                               k == m.kind, hot, normal);
    };
    if (opened) {
        ui::HorizontalSeparator(1, "\xC3\xC4\xB4", normal);
        ui::WriteCentered(1, " Choose value for search ", normal);
    }
    drawKinds();
    ui::InputLine field(66);
    field.MoveField(2, 6);
    field.SetMaxLength(79);
    field.SetVisible(opened);
    field.SetText(m.value);
    field.StartEditing();
    bool enter = false;
    for (;;) {
        const KeyCode k = ui::ReadEvent();
        if (k == ui::kEnter || k == ui::kEsc) {
            enter = k == ui::kEnter;
            break;
        }
        // Down goes 1, 2, 3 and back to 1, as 3 % 3 + 1 is 1; Up wraps the other way. The kind
        // keys have falling codes, so a key 2 below KindKey(1) picks kind 3.
        if (k == ui::kDown || k == ui::kTab)
            m.kind = m.kind % kGlobalKinds + 1;
        else if (k == ui::kUp)
            m.kind = m.kind == 1 ? kGlobalKinds : m.kind - 1;
        else if (k <= KindKey(1) && k >= KindKey(kGlobalKinds))
            m.kind = 1 + (KindKey(1) - k);
        else if (k == ui::kF1)
            ui::RequestHelp(kGlobalFindHelp);
        else {
            // Other keys go to the value being edited; `continue` skips the drawing below, which
            // serves a change of kind.
            field.HandleKey(k);
            continue;
        }
        drawKinds();
        field.Draw();
    }
    // `m` is the remembered choice, so Esc also clears the value offered at the next opening,
    // while the kind stays as last picked.
    m.value = enter ? field.GetText() : std::string();
    ui::SetCurrentKey(0);
    ui::HideCursor();
    ui::CloseStatusLine(status);
    field.SetVisible(false);
    ui::ClosePopup(popup);
    if (enter && m.value.empty()) ui::Beep(2000, 50);
    return enter && !m.value.empty();
}

// The hits: the BBS name and the line on each row; the focused hit's area on the row below.
class GlobalHitList : public ui::ListBrowser, public ui::IdleTask {
  public:
    GlobalHitList(const GlobalFindResult& found, const ui::ListRect& rect, std::string_view title)
        : ui::ListBrowser(rect, title, nullptr), found_(found), infoRow_(rect.y2 + 2) {
        // Registering comes last, when the fields that OnWait reads are set; the destructor takes
        // the list off again before it is gone. `found_` is a reference, so the result must
        // outlive the list.
        ui::RegisterIdleTask(this);
    }
    ~GlobalHitList() override { ui::UnregisterIdleTask(this); }

    // Rows are built on demand from the hits, which is why the list is given just empty strings,
    // one for each hit. A number outside 1 to the hit count gives an empty row.
    std::string ItemText(uint32_t n) const override {
        if (n == 0 || n > found_.hits.size()) return {};
        const GlobalHit& h = found_.hits[n - 1];
        // Cutting and then padding to 16 keeps the bar in the same column for long and short
        // names.
        return Padded(Cut(Label(found_.SourceOf(h)), 16), 16) + "\xB3" + h.line;
    }

    void OnWait() override {
        const uint32_t n = CurrentIndex();
        // Draws just when the focus has moved since the last wait; shown_ starts at 0, so the
        // first hit focused is drawn too.
        if (n == shown_ || n == 0 || n > found_.hits.size()) return;
        shown_ = n;
        const GlobalHit& h = found_.hits[n - 1];
        const std::string area = found_.AreaOf(h);
        ui::ScreenDrawing drawing;
        const uint8_t attr = ui::CurrentPalette().workFrame[0];
        std::string text =
            "[ " + found_.SourceOf(h).bbsName + (area.empty() ? "" : ": " + area) + " ]";
        text = Cut(text, ui::kScreenColumns - 2);
        // The whole row is filled first, which wipes a longer earlier label. In 80 columns a
        // 30-character label then starts at 2 + (78 - 30) / 2 = 26.
        ui::WriteRun(2, infoRow_, ui::kScreenColumns - 2, 0xC4, attr);
        ui::WriteCells(2 + (ui::kScreenColumns - 2 - static_cast<int>(text.size())) / 2, infoRow_,
                       text, ui::CurrentPalette().workFrame[1]);
    }

  private:
    // A BBS name, or the file name of a filelist known only by its path.
    static std::string Label(const GlobalSource& s) {
        // With no name of its own, a filelist opened as D/LIST.TXT is labelled LIST.TXT.
        if (s.bbsName != s.open) return s.bbsName;
        return std::filesystem::path(s.open).filename().string();
    }
    const GlobalFindResult& found_;
    int infoRow_;
    uint32_t shown_ = 0;
};

// Runs the search over every filelist of the database and shows the hits; the chosen one, or
// null.
const GlobalHit* SearchEverywhere(const GlobalFindMemory& m, GlobalFindResult& result) {
    std::string value = m.value;
    if (m.kind == kFindName) value = NormaliseMaskList(value);
    const std::vector<engine::DatabaseEntry> entries = engine::FilelistDb().Entries();
    GlobalFindSetup setup;
    setup.programDir = frame::ProgramDir();
    setup.pinPath = frame::Config().pinPath;
    setup.spaceToComment = frame::Config().spaceToComment;
    {
        // The block ends the life of `status` before a message or the list opens. The progress
        // callback holds it by reference, so it must not be called after the block.
        ScanStatus status("Searching...");
        setup.progress = [&](size_t done, size_t total, size_t hits) {
            // A total of 0 counts as 100 percent, which avoids a division by zero; 5 of 8 gives
            // 62.
            const int percent = total ? static_cast<int>(done * 100 / total) : 100;
            return status.Update(percent, hits, true);
        };
        result = GlobalFindAll(m.kind, value, entries, setup);
    }
    if (result.hits.empty()) {
        std::vector<std::string> lines{"Search value not found"};
        if (result.skipped)
            lines.push_back(std::to_string(result.skipped) +
                            " filelist(s) skipped: gone or unreadable");
        ui::Message(lines);
        return nullptr;
    }
    if (result.skipped)
        ui::ShowMessage(ui::kNoHelp, std::to_string(result.skipped) +
                                         " filelist(s) skipped: gone or unreadable");
    const int rows = ui::ScreenRows();
    // The lower limit of 5 keeps the bottom below the top row 4 on a very low screen. With 25 rows
    // the list rectangle ends at row 22 and the area label is on row 24.
    ui::ListRect rect{1, 4, ui::kScreenColumns, std::max(5, rows - 3)};
    GlobalHitList list(result, rect,
                       "Found value items " + std::string(kKindTexts[m.kind - 1]) + " [" +
                           std::to_string(result.hits.size()) + "] listed in " +
                           std::to_string(result.searched) + " filelist(s)");
    list.SetItems(std::vector<std::string>(result.hits.size()));
    list.SetLetterJump(false);
    list.SetHelpTopic(kGlobalHitsHelp);
    ui::StatusLine status = ui::OpenStatusLine(ChooseHint("view"));
    const uint32_t chosen = list.Run();
    list.CloseWindow();
    ui::CloseStatusLine(status);
    if (chosen == 0 || chosen > result.hits.size()) return nullptr;
    // Points into result.hits, so the caller must keep `result` unchanged while it uses the hit.
    return &result.hits[chosen - 1];
}

}  // namespace

CommandResult Database(ViewerSession& s) {
    const std::string chosen = RunDatabaseWindow();
    if (chosen.empty()) return CommandResult::kWindow;
    // The choice travels through the session: the main window is left as if F3 had been pressed,
    // with nextFilelist already filled.
    s.nextFilelist = chosen;
    s.lastKey = ui::kF3;
    return CommandResult::kLeave;
}

CommandResult GlobalFind(ViewerSession& s) {
    GlobalFindMemory& m = Memory();
    if (!RunGlobalFindDialog(m)) return ProductInformation(s);
    GlobalFindResult result;
    const GlobalHit* hit = SearchEverywhere(m, result);
    if (!hit) return CommandResult::kWindow;
    const GlobalSource& source = result.SourceOf(*hit);
    // A hit in the filelist on screen needs no reopening, so the page moves there and the window
    // is drawn again. For another filelist the offset goes along in nextOffset.
    if (source.filelist == s.filelist.string()) {
        s.page->GoToWithContext(hit->offset, 5);
        return CommandResult::kWindow;
    }
    s.nextFilelist = source.open;
    s.nextOffset = hit->offset;
    s.lastKey = ui::kF3;
    return CommandResult::kLeave;
}

}  // namespace tolvane::viewer
