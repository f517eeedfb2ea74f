/*
 * Lets the user edit a BBS name and address in a two-field dialog, and prepares the starting
 * values for it after a compile. The name is kept as a file comment on the filelist, looked up
 * before editing and written back when it changes. EditBbsInformation passes values through
 * BbsInfo and reports whether Enter ended the dialog. CompileBbsInformation fills such a record
 * from the filelist and address, runs the dialog and hands the address back to its caller.
 */
#include "viewer/bbs_info_edit.h"

#include "archives/file_comments.h"
#include "frame/cp866.h"
#include "frame/fido_address.h"
#include "frame/strings.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::viewer {
namespace {

constexpr uint32_t kHelpTopic = 0x3404;
constexpr int kFieldWidth = 66;

std::string Trimmed(std::string_view s) {
    return std::string(frame::Trim(s));
}

// The file names the comment files know the filelist and the archive by.
std::string CommentName(const std::filesystem::path& p) {
    return p.filename().string();
}

std::filesystem::path CommentDir(const std::filesystem::path& p) {
    auto dir = p.parent_path();
    // A bare file name has an empty parent path, which stands for the current directory.
    return dir.empty() ? std::filesystem::path(".") : dir;
}

std::string LookUp(const std::filesystem::path& file, const std::filesystem::path& programDir) {
    return archives::LookUpFileComment(CommentName(file), programDir, CommentDir(file));
}

}  // namespace

bool EditBbsInformation(BbsInfoMode mode, BbsInfo& info, const std::filesystem::path& programDir) {
    // A stored comment replaces the caller's name, and stays in `info` even if the dialog is
    // cancelled. After a compile the lookup has already been done by CompileBbsName.
    if (mode != BbsInfoMode::kAfterCompile) {
        std::string comment = LookUp(info.filelist, programDir);
        if (!comment.empty()) info.name = comment;
    }
    // No screen (the terminal is too small and the user pressed Esc): the dialog is left out.
    bool tookScreen = false;
    if (!ui::ScreenTakenOver()) {
        if (!ui::TakeOverScreen()) return false;
        // Remembered so that the screen is given back at the end only if this call took it.
        tookScreen = true;
    }
    const auto& colours = ui::CurrentPalette().getWindow;
    // Taken after the lookup, so that leaving the stored name as it is writes no comment.
    const std::string shownName = info.name;

    ui::Popup popup;
    bool opened = ui::OpenPopup(5, 11, 73, 19, " BBS information edit ", ui::kSingleFrame,
                                colours[0], colours[1], popup);
    ui::StatusLine status = ui::OpenStatusLine(
        ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kTab) + "~\x18\x19~, ~Tab~ browse`" +
        ui::HintKey(ui::kEnter) + "~Enter~ choose`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`");
    if (opened) {
        ui::WriteCells(3, 2, "BBS name", colours[1]);
        ui::WriteCells(3, 5, "BBS fidonet style address", colours[1]);
    }
    ui::InputLine name(kFieldWidth), address(kFieldWidth);
    name.MoveField(2, 3);
    address.MoveField(2, 6);
    // The characters of an address such as 2:5030/12.3.
    address.AllowOnly("./0123456789:");
    address.SetMaxLength(static_cast<int>(kAddressLength));
    // If the popup did not open the fields stay hidden, but the key loop below still runs until
    // Enter or Esc.
    name.SetVisible(opened);
    address.SetVisible(opened);
    name.SetText(info.name);
    address.SetText(info.address);

    ui::InputLine* fields[2] = {&name, &address};
    // Before a request editing starts in the address, otherwise in the name. `1 - focus` is the
    // other field.
    int focus = mode == BbsInfoMode::kBeforeRequest ? 1 : 0;
    fields[1 - focus]->SetFinishedColour();
    fields[focus]->StartEditing();

    bool enter = false;
    for (;;) {
        ui::KeyCode k = ui::ReadEvent();
        if (k == ui::kEnter || k == ui::kEsc) {
            enter = k == ui::kEnter;
            break;
        }
        // With two fields, forward and backward are the same move, so all four keys just switch.
        if (k == ui::kTab || k == ui::kShiftTab || k == ui::kUp || k == ui::kDown) {
            fields[focus]->SetFinishedColour();
            focus = 1 - focus;
            fields[focus]->StartEditing();
        } else if (k == ui::kF1) {
            ui::RequestHelp(kHelpTopic);
        } else {
            fields[focus]->HandleKey(k);
        }
    }
    ui::SetCurrentKey(0);
    ui::HideCursor();

    if (enter) {
        info.address = address.GetText().substr(0, kAddressLength);
        std::string newName = Trimmed(name.GetText());
        // After a compile an emptied name falls back to the address; in the other modes it stays
        // empty in `info`.
        if (mode == BbsInfoMode::kAfterCompile && newName.empty()) newName = info.address;
        // Clearing the name does not erase a stored comment, and a generated name accepted
        // unchanged is not stored.
        if (newName != shownName && !newName.empty()) {
            archives::WriteFileComment(CommentName(info.filelist), newName,
                                       CommentDir(info.filelist),
                                       archives::CommentFile::kDescriptIon);
            if (!info.archive.empty())
                archives::WriteFileComment(CommentName(info.archive), newName,
                                           CommentDir(info.archive),
                                           archives::CommentFile::kDescriptIon);
        }
        info.name = newName;
    }
    // The status line was opened after the popup, so it is closed first.
    ui::CloseStatusLine(status);
    name.SetVisible(false);  // the popup's cells go back first; the fields must not draw again
    address.SetVisible(false);
    ui::ClosePopup(popup);
    if (tookScreen) ui::GiveBackScreen();
    return enter;
}

// A stored comment wins. Otherwise NODES.TXT with address 2:5030/1 becomes "Nodes BBS (2:5030/1)";
// without an address the brackets are left out.
std::string CompileBbsName(const std::filesystem::path& filelist, const std::string& address,
                           const std::filesystem::path& programDir) {
    std::string comment = LookUp(filelist, programDir);
    if (!comment.empty()) return comment;
    std::string base = frame::LowerCase(filelist.stem().string());
    if (!base.empty())
        base[0] = static_cast<char>(frame::UpCase(static_cast<unsigned char>(base[0])));
    std::string name = base + " BBS";
    if (!address.empty()) name += " (" + address + ")";
    return name;
}

void CompileBbsInformation(const std::filesystem::path& filelist, std::string& address,
                           const std::filesystem::path& programDir) {
    BbsInfo info;
    info.filelist = filelist;
    info.address = address;
    info.name = CompileBbsName(filelist, address, programDir);
    if (info.address.empty()) {
        // The search gets a copy, so the name keeps its full text whatever happens to `line`.
        std::string line = info.name;
        if (frame::FindAddress(line)) info.address = line;
    }
    // Enter takes the edited address, even an empty one. On Esc the caller's own address stays,
    // and only an empty one is filled with what was found in the name. The edited name is not
    // returned; it lives on in the file comment.
    if (EditBbsInformation(BbsInfoMode::kAfterCompile, info, programDir))
        address = info.address;
    else if (address.empty())
        address = info.address;
}

}  // namespace tolvane::viewer
