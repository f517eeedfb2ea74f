// Find (F7), the found-items list (Shift-F7) and the global select, unselect and invert
// (Grey + - *): the dialogs and lists around the scans of viewer/find_scan.
#include "viewer/find_commands.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <new>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "frame/strings.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/browse_commands.h"
#include "viewer/find_scan.h"
#include "viewer/main_window.h"
#include "viewer/search_dialog_parts.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

using ui::KeyCode;

constexpr uint32_t kFindHelp = 0x3301;
constexpr uint32_t kFoundListHelp = 0x3302;
constexpr uint32_t kSelectHelp = 0x3303;
constexpr size_t kSearchTextMax = 79;
constexpr size_t kMaskListMax = 47;
constexpr int kContextLines = 5;

// The remembered choices of the whole run (the chosen area is the session's: it starts afresh
// with every main window).
struct FindMemory {
    // Kinds count from 1, so the text of kind k is texts[k - 1].
    int kind = kFindName;
    std::array<std::string, kFindKinds> texts;
    bool skipOffline = false;
    std::string selectMasks = "*.*";
    bool areaOnly = false;
};

FindMemory& Memory() {
    // Created at the first call and kept until the program ends, which is how the choices outlast
    // a dialog.
    static FindMemory memory;
    return memory;
}

struct KindText {
    const char* dialog;
    const char* caption;
};
// The order must follow the kind numbers: kind k is described by kKinds[k - 1].
constexpr KindText kKinds[kFindKinds] = {
    {"file name", "file name"},
    {"file comment", "file comment"},
    {"free text", "free text"},
    {"new files", "new files"},
    {"old files", "old files"},
    {"new version files", "new version files"},
    {"new & new version files", "new & new version files"},
    {"selected files", "selected files"},
};

// Control characters and 0x7F are left out; the upper half is allowed for national letters.
std::bitset<256> TextCharacters() {
    std::bitset<256> allowed;
    for (int c = 0x20; c <= 0x7E; ++c) allowed.set(static_cast<size_t>(c));
    for (int c = 0x80; c <= 0xFF; ++c) allowed.set(static_cast<size_t>(c));
    return allowed;
}

// The range of one area (its header to the next area's header - 1), or the whole filelist.
FindRange AreaRange(const ViewerSession& s, size_t area) {
    // Area 0 stands for the whole filelist, and so does a number past the last area.
    if (area == 0 || area > s.areas.size()) return {};
    FindRange r;
    r.first = s.areas[area - 1].offset;
    // The last offset belongs to the range: with areas at 1000 and 5000, area 1 runs from 1000 to
    // 4999. The last area has no successor to end it and gets the open end.
    r.last = area < s.areas.size() ? s.areas[area].offset - 1 : kWholeFilelistLast;
    return r;
}

// keys is a span and owns nothing, so the caller must keep the vector behind it alive during the
// scan.
FindEntries Entries(const ViewerSession& s, std::span<const engine::FileKey> keys = {}) {
    return {s.files.Offsets(), s.files.States(), keys};
}

// The index keys of the file table's items (record kHeaderRecords + i holds item i + 1), for a
// name search; empty when the index no longer matches the table (the lines are read then).
std::vector<engine::FileKey> LoadKeys(const ViewerSession& s) {
    std::vector<engine::FileKey> keys;
    engine::IndexFile index;
    if (!index.OpenRead(s.indexPath) || !index.Seek(engine::kHeaderRecords)) return {};
    index.StartBlockReading();
    keys.reserve(s.files.Count());
    engine::IndexRecord r;
    while (keys.size() < s.files.Count() && index.ReadNext(r)) {
        const engine::FileRecord f = engine::FileRecord::FromRecord(r);
        // keys.size() + 1 is the item this record should describe, as its key is not added yet.
        // One differing offset rejects the whole set, because a key paired with the wrong item
        // would give false hits.
        if (f.lineOffset != s.files.Offset(static_cast<uint32_t>(keys.size() + 1))) return {};
        keys.push_back(f.key);
    }
    // An index that ends too early would leave the last items without keys, so a partial set is
    // rejected too.
    if (keys.size() != s.files.Count()) return {};
    return keys;
}

std::string AreaChoiceText(const ViewerSession& s, size_t area) {
    if (area == 0 || area > s.areas.size()) return "All areas listed";
    std::string name = s.AreaName(area);
    if (name.size() > 64) name.resize(64);
    return name;
}

// ---- the Find dialog -------------------------------------------------------------------------

struct FindChoice {
    bool accepted = false;  // Enter (Esc: false)
    int kind = kFindName;
    std::string value;
};

// Edits the remembered choices in place through m_, so a changed kind, text or flag stays for the
// next dialog even after Esc. The draw methods do nothing when the popup could not be opened,
// while the key loop still runs.
class FindDialog {
  public:
    explicit FindDialog(ViewerSession& s) : s_(s), m_(Memory()), field_(66) {}

    FindChoice Run();

  private:
    void DrawKinds();
    void DrawAreaRow();
    void DrawSkipRow();
    void LoadField();
    void StoreField();
    void Choose(int kind);

    ViewerSession& s_;
    FindMemory& m_;
    ui::InputLine field_;
    bool opened_ = false;
    uint8_t normal_ = 0, hot_ = 0;
};

void FindDialog::DrawKinds() {
    if (!opened_) return;
    for (int k = 1; k <= kFindKinds; ++k)
        ui::DrawChoiceLine(2, 1 + k, KindKey(k), false, Padded(kKinds[k - 1].dialog, 32),
                           k == m_.kind, hot_, normal_);
}

void FindDialog::DrawAreaRow() {
    if (!opened_) return;
    ui::WriteCells(2, 14, Padded(AreaChoiceText(s_, s_.findArea), 64), normal_);
    ui::DrawHint(66, 14, ui::HintKey(ui::kAltF) + "\x1F", hot_, normal_, false);
}

void FindDialog::DrawSkipRow() {
    if (!opened_) return;
    ui::DrawHint(2, 16,
                 ui::HintKey(ui::kAltS) + "[" + (m_.skipOffline ? "x" : " ") +
                     "] ~S~kip off-line files                 ",
                 hot_, normal_, false);
}

// Kinds up to kFindFreeText take a typed text. The others show a fixed text, with the cursor
// hidden because there is nothing to edit.
void FindDialog::LoadField() {
    if (m_.kind <= kFindFreeText) {
        field_.SetText(m_.texts[static_cast<size_t>(m_.kind - 1)]);
        field_.StartEditing();
    } else {
        field_.SetText("All files");
        field_.SetFinishedColour();
        ui::HideCursor();
    }
}

void FindDialog::StoreField() {
    // For the other kinds the field holds "All files", which is no search text and must not be
    // stored.
    if (m_.kind <= kFindFreeText) m_.texts[static_cast<size_t>(m_.kind - 1)] = field_.GetText();
}

void FindDialog::Choose(int kind) {
    // The text must be stored before m_.kind changes, or it would land in the slot of the new
    // kind. LoadField must come after the change to fetch the new kind's text.
    StoreField();
    m_.kind = kind;
    DrawKinds();
    LoadField();
}

FindChoice FindDialog::Run() {
    const auto& colours = ui::CurrentPalette().getWindow;
    normal_ = colours[1];
    hot_ = colours[2];
    ui::Popup popup;
    opened_ = ui::OpenPopup(5, 7, 73, 24, " Find items ", ui::kSingleFrame, colours[0], colours[1],
                            popup);
    ui::StatusLine status = ui::OpenStatusLine(ChooseHint());
    if (opened_) {
        ui::HorizontalSeparator(1, "\xC3\xC4\xB4", normal_);
        ui::WriteCentered(1, " Choose value for search ", normal_);
        ui::DrawHint(2, 13, ui::HintKey(ui::kAltF) + "~F~ind from area                      ", hot_,
                     normal_, false);
    }
    DrawKinds();
    DrawAreaRow();
    DrawSkipRow();
    field_.MoveField(2, 11);
    field_.SetAllowed(TextCharacters());
    field_.SetMaxLength(static_cast<int>(kSearchTextMax));
    field_.SetVisible(opened_);
    LoadField();

    bool enter = false;
    for (;;) {
        const KeyCode k = ui::ReadEvent();
        if (k == ui::kEnter || k == ui::kEsc) {
            enter = k == ui::kEnter;
            break;
        }
        if (k == ui::kDown || k == ui::kTab) {
            // Wraps round at the end: with 8 kinds, 3 goes to 4 and 8 goes to 1.
            Choose(m_.kind % kFindKinds + 1);
        } else if (k == ui::kUp) {
            Choose(m_.kind == 1 ? kFindKinds : m_.kind - 1);
        } else if (k <= KindKey(1) && k >= KindKey(kFindKinds)) {
            // Relies on the kind keys having consecutive codes that fall as the kind rises: a code
            // 3 below KindKey(1) chooses kind 4.
            Choose(1 + (KindKey(1) - k));
        } else if (k == ui::kAltS) {
            m_.skipOffline = !m_.skipOffline;
            DrawSkipRow();
        } else if (k == ui::kAltF) {
            // A negative answer keeps the area as it was, while 0 is a real choice and means all
            // areas.
            if (const int area =
                    PickArea(s_, AreaChoiceText(s_, s_.findArea), "All areas listed", s_.findArea);
                area >= 0)
                s_.findArea = static_cast<size_t>(area);
            DrawAreaRow();
        } else if (k == ui::kF1) {
            ui::RequestHelp(kFindHelp);
        } else if (m_.kind <= kFindFreeText) {
            field_.HandleKey(k);
            // Keys handled by the field skip the redraw after the chain, which is for the commands
            // above.
            continue;
        } else {
            continue;
        }
        field_.Draw();
        // Done after Draw so that the cursor ends up hidden for kinds without a text.
        if (m_.kind > kFindFreeText) ui::HideCursor();
    }
    // Runs for Esc as well, so a text typed before leaving is still there next time.
    StoreField();
    ui::SetCurrentKey(0);
    ui::HideCursor();
    ui::CloseStatusLine(status);
    field_.SetVisible(false);
    ui::ClosePopup(popup);

    FindChoice choice;
    choice.accepted = enter;
    choice.kind = m_.kind;
    if (enter)
        choice.value = m_.kind <= kFindFreeText ? m_.texts[static_cast<size_t>(m_.kind - 1)] : "~";
    return choice;
}

// ---- the found-items list --------------------------------------------------------------------

// Shows a hit's line; while the focus rests on a hit the bottom frame names its area.
class FoundList : public ui::ListBrowser, public ui::IdleTask {
  public:
    FoundList(ViewerSession& s, const ui::ListRect& rect, std::string_view title)
        : ui::ListBrowser(rect, title, nullptr), s_(s) {
        // The registration hands out this object's address, so the destructor has to take it back
        // before the list goes away.
        ui::RegisterIdleTask(this);
    }
    ~FoundList() override { ui::UnregisterIdleTask(this); }

    std::string ItemText(uint32_t n) const override {
        const auto& hits = s_.foundItems->hits;
        if (n == 0 || n > hits.size()) return {};
        const FindHit& hit = hits[n - 1];
        // A hit that carries its own text is shown from it; for the others the line is read from
        // the filelist when the row is needed.
        if (!hit.text.empty()) return hit.text;
        std::string text;
        int64_t next = 0;
        // A failed read gives a warning as the row's text, so the list can still be used.
        if (!s_.text.ReadLine(hit.offset, text, next))
            return "!!! WARNING READ ERROR !!! WARNING READ ERROR !!! WARNING READ ERROR !!!";
        return text;
    }

    void OnWait() override {
        const uint32_t n = CurrentIndex();
        const auto& hits = s_.foundItems->hits;
        // shownArea_ holds the number of the hit handled last, not an area. While the focus stays
        // on that hit, further waits return here and do not draw the frames again.
        if (n == shownArea_ || n == 0 || n > hits.size()) return;
        shownArea_ = n;
        s_.FollowArea(hits[n - 1].offset);
        DrawAreaFrames(s_);
    }

  private:
    ViewerSession& s_;
    uint32_t shownArea_ = 0;
};

// Shows the hit list; the chosen hit's offset, or -1.
int64_t ShowFoundList(ViewerSession& s) {
    FoundItems& found = *s.foundItems;
    const int rows = ui::ScreenRows();
    ui::ListRect rect{1, 4, ui::kScreenColumns, std::max(5, rows - 3)};
    // Keeps the index into kKinds valid whatever kind was stored.
    const int kind = std::clamp(found.kind, 1, kFindKinds);
    FoundList list(s, rect,
                   "Found value items " + std::string(kKinds[kind - 1].caption) + " [" +
                       std::to_string(found.hits.size()) + "] listed");
    // The list shows ItemText; its own items are placeholders.
    list.SetItems(std::vector<std::string>(found.hits.size()));
    list.SetLetterJump(false);
    list.SetHelpTopic(kFoundListHelp);
    ui::StatusLine status = ui::OpenStatusLine(ChooseHint());
    const uint32_t chosen = list.RunAt(
        std::clamp<uint32_t>(found.chosenLast, 1, static_cast<uint32_t>(found.hits.size())));
    list.CloseWindow();
    ui::CloseStatusLine(status);
    if (!chosen || chosen > found.hits.size()) return -1;
    // Remembered so that the next showing of the same hits starts on this row.
    found.chosenLast = chosen;
    return found.hits[chosen - 1].offset;
}

// The chosen hit on the page with five lines of context above it; the page is filled again in
// any case.
CommandResult JumpTo(ViewerSession& s, int64_t offset) {
    // An offset of -1 means that nothing was chosen and leaves the page where it is.
    if (offset >= 0) s.page->GoToWithContext(offset, kContextLines);
    return CommandResult::kNewPage;
}

// Runs the chosen kind over the range and shows the hits; the chosen hit's offset or -1.
int64_t Search(ViewerSession& s, int kind, std::string value) {
    FindMemory& m = Memory();
    if (kind == kFindName) {
        value = NormaliseMaskList(value);
        // The normalised masks replace the typed ones, so the next dialog shows them in that form.
        m.texts[0] = value;
    }
    const FindRange range = AreaRange(s, s.findArea);
    std::vector<FindHit> hits;
    ScanEnd end;
    {
        // The block ends the life of the status before a message or the hit list is shown. setup
        // refers to it and therefore has to live inside the same block.
        ScanStatus status("Searching...");
        ScanSetup setup{&s.text.Reader(), s.spaceToComment, {}};
        setup.progress = [&](int percent, size_t n) { return status.Update(percent, n, true); };
        if (IsTextKind(kind)) {
            end = ScanText(value, range, setup, hits);
        } else {
            // Keys are loaded just for a name search. The vector is a local of this branch because
            // Entries passes it on as a span, and it must last until ScanEntries returns.
            const std::vector<engine::FileKey> keys =
                kind == kFindName ? LoadKeys(s) : std::vector<engine::FileKey>();
            end = ScanEntries(kind, value, Entries(s, keys), range, m.skipOffline, setup, hits);
        }
    }
    // Leaves before foundItems is touched, so the hits of an earlier search survive a read error.
    if (end == ScanEnd::kReadError) {
        s.readError = true;
        return -1;
    }
    try {
        // The earlier hits are replaced even when the new search found nothing.
        s.foundItems.emplace();
        s.foundItems->hits = std::move(hits);
    } catch (const std::bad_alloc&) {
        end = ScanEnd::kNoMemory;
        s.foundItems.reset();
    }
    // Running out of memory does not discard the hits gathered so far: after the message they are
    // still listed if there are any. Without hits, this message stands in for "not found".
    if (end == ScanEnd::kNoMemory) ui::ShowMessage(ui::kNoHelp, "Not enough memory");
    if (!s.foundItems || s.foundItems->hits.empty()) {
        if (end != ScanEnd::kNoMemory) ui::ShowMessage(ui::kNoHelp, "Search value not found");
        return -1;
    }
    s.foundItems->kind = kind;
    s.foundItems->chosenLast = 1;
    return ShowFoundList(s);
}

// ---- global select, unselect and invert ------------------------------------------------------

CommandResult GlobalMode(ViewerSession& s, SelectMode mode) {
    // Indexed by the value of mode, so the order must match SelectMode. The blanks around the
    // words also space the flag line and the heading; they are trimmed off where the word is used
    // in a message.
    static constexpr const char* kTitles[] = {" Select ", " Unselect ", " Invert "};
    const std::string title = kTitles[static_cast<int>(mode)];
    FindMemory& m = Memory();
    const auto& colours = ui::CurrentPalette().getWindow;
    const uint8_t normal = colours[1], hot = colours[2];
    ui::Popup popup;
    const bool opened =
        ui::OpenPopup(1, 1, 50, 7, title, ui::kSingleFrame, colours[0], colours[1], popup);
    ui::StatusLine status =
        ui::OpenStatusLine(ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kEnter) +
                           "~Enter~ choose`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`");
    auto drawFlag = [&] {
        if (!opened) return;
        ui::DrawHint(2, 4,
                     ui::HintKey(ui::kAltF) + "[" + (m.areaOnly ? "x" : " ") + "]" + title +
                         "~F~rom current area only      ",
                     hot, normal, false);
    };
    if (opened) ui::WriteCentered(1, title + "the files ", normal);
    drawFlag();
    ui::InputLine field(47);
    field.MoveField(2, 2);
    field.SetMaxLength(static_cast<int>(kMaskListMax));
    field.SetVisible(opened);
    field.SetText(m.selectMasks);
    field.StartEditing();
    bool enter = false;
    for (;;) {
        const KeyCode k = ui::ReadEvent();
        if (k == ui::kEnter || k == ui::kEsc) {
            enter = k == ui::kEnter;
            break;
        }
        if (k == ui::kAltF) {
            // Changes the remembered flag at once, so it stays changed even if the dialog is left
            // with Esc. The masks are remembered only after Enter.
            m.areaOnly = !m.areaOnly;
            drawFlag();
            field.Draw();
        } else if (k == ui::kF1) {
            ui::RequestHelp(kSelectHelp);
        } else {
            field.HandleKey(k);
        }
    }
    const std::string masks(frame::Trim(field.GetText()));
    ui::SetCurrentKey(0);
    ui::HideCursor();
    ui::CloseStatusLine(status);
    field.SetVisible(false);
    ui::ClosePopup(popup);
    // Enter on blank masks counts as a cancel, and the masks of the last run are kept.
    if (!enter || masks.empty()) return CommandResult::kKeyLoop;
    m.selectMasks = masks;

    // Without the area flag the default range stands, which covers the whole filelist.
    FindRange range;
    if (m.areaOnly) {
        // The session follows the cursor first, because the next line takes the area from
        // s.currentArea.
        s.FollowArea(s.CursorOffset());
        range = AreaRange(s, s.currentArea);
    }
    size_t count = 0;
    ScanEnd end;
    {
        ScanStatus progress("Scanning file attibutes...");
        ScanSetup setup{&s.text.Reader(), s.spaceToComment, {}};
        setup.progress = [&](int percent, size_t n) { return progress.Update(percent, n, false); };
        end = ScanSelect(
            mode, masks, Entries(s), range, setup,
            [&](size_t i, uint8_t state) { s.files.SetState(static_cast<uint32_t>(i + 1), state); },
            count);
    }
    if (end == ScanEnd::kReadError) {
        s.readError = true;
        return CommandResult::kRedraw;
    }
    const std::string word(frame::Trim(title));
    // With no entry updated, selectionChanged is left as it was.
    if (count == 0) {
        ui::ShowMessage(ui::kNoHelp, "Mode \"" + word + "\". Nothing to do.");
        return CommandResult::kRedraw;
    }
    ui::ShowMessage(ui::kNoHelp,
                    "Mode \"" + word + "\". Updated " + std::to_string(count) + " file(s).");
    s.selectionChanged = true;
    return CommandResult::kRedraw;
}

}  // namespace

CommandResult Find(ViewerSession& s) {
    const FindChoice choice = FindDialog(s).Run();
    if (choice.value.empty()) {
        // An empty value comes from Esc or from Enter on an empty text; the beep is for the
        // latter.
        if (choice.accepted) ui::Beep(2000, 50);
        return CommandResult::kRedraw;
    }
    // Search gives -1 when nothing was found or chosen; JumpTo then keeps the position and still
    // asks for a new page.
    return JumpTo(s, Search(s, choice.kind, choice.value));
}

CommandResult FoundList(ViewerSession& s) {
    // With no hits to show, the command opens the Find dialog instead.
    if (!s.foundItems || s.foundItems->hits.empty()) return Find(s);
    return JumpTo(s, ShowFoundList(s));
}

CommandResult GlobalSelect(ViewerSession& s) {
    return GlobalMode(s, SelectMode::kSelect);
}
CommandResult GlobalUnselect(ViewerSession& s) {
    return GlobalMode(s, SelectMode::kUnselect);
}
CommandResult GlobalReverse(ViewerSession& s) {
    return GlobalMode(s, SelectMode::kInvert);
}

}  // namespace tolvane::viewer
