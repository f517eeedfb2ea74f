/*
 * Lets the user pick a file by walking through directories, and supplies the dialogs around that:
 * comments, masks, disk figures and the question for a file name. ChooseFile changes into a
 * directory, reads it into rows, runs the list and then acts on what the list left in action and
 * target, going round again until a file is chosen or the user cancels. Rows carry bare names, so
 * the process's current directory must be the one listed while the list, its deletions and its
 * comment editor work. AskFileName can open ChooseFile over itself and puts directory and settings
 * back afterwards.
 */
#include "archives/file_dialog.h"

#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "frame/paths.h"
#include "frame/program_paths.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "platform/sys/directory.h"
#include "platform/sys/file.h"
#include "platform/sys/system_figures.h"
#include "platform/sys/system_info.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/help_hook.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::archives {
namespace {

using ui::KeyCode;

// Fits the popups below, which span columns 5 to 73, 69 cells with their frame, with the field
// starting at column 2. Change the two together.
constexpr int kFieldWidth = 66;

// Commands of the file-selection list beyond the list's own.
constexpr uint16_t kCmdComment = 5301;
constexpr uint16_t kCmdDelete = 5302;
constexpr uint16_t kCmdInfo = 5303;
constexpr uint16_t kCmdMasks = 5304;
constexpr uint16_t kCmdParentDir = 5305;
constexpr uint16_t kCmdRootDir = 5306;

// The click areas of the comment editor's two choice lines.
constexpr KeyCode kGlobalClick = 0x1600;
constexpr KeyCode kLocalClick = 0x2500;

// What ChooseFile has to do after the list's window ends. kNone means the list ended by itself,
// with a chosen row or a cancel.
enum class Action { kNone, kMaskChange, kChangeDirectory, kDeleteDone };

// Created on first use, so it can be set at any point of the program's start. It is empty until
// SetArchiveBrowser fills it, and ChooseFile tests for that.
ArchiveBrowser& Browser() {
    static ArchiveBrowser browser;
    return browser;
}

std::string EditHint() {
    return ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kEnter) + "~Enter~ save`" +
           ui::HintKey(ui::kEsc) + "~ESC~ cancel`";
}

std::string AnyKeyHint() {
    return ui::HintKey(ui::kEsc) + "Press ~any key~ to continue";
}

// The root "/" stays as it is, and an empty text becomes "/".
std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The list of one directory: rows with their kinds and names beside the list's items.
class FileSelectionList : public ui::ListBrowser {
  public:
    explicit FileSelectionList(const ui::ListRect& rect) : ListBrowser(rect, "", nullptr) {
        SetHelpTopic(kFileSelectionHelp);
    }

    // Rows and items are filled in the same order, so item n of the list is rows_[n - 1].
    // Everything below that goes from the cursor to a row depends on this.
    void SetRows(std::vector<SelectionRow> rows) {
        rows_ = std::move(rows);
        std::vector<std::string> items;
        items.reserve(rows_.size());
        for (const auto& r : rows_) items.push_back(r.ItemText());
        SetItems(std::move(items));
    }
    // Null when the cursor is on no row, as in an empty list. The pointer goes into rows_ and ends
    // with the next SetRows.
    const SelectionRow* Current() const {
        const uint32_t n = CurrentIndex();
        return n >= 1 && n <= rows_.size() ? &rows_[n - 1] : nullptr;
    }
    // Leaves out the first character of the stored item text. The test for an empty text is needed
    // because substr(1) throws on an empty string.
    std::string ItemText(uint32_t n) const override {
        std::string text = ListBrowser::ItemText(n);
        return text.empty() ? text : text.substr(1);
    }

    // Written by End and reset by ChooseFile before each run, because one list object serves all
    // directories.
    Action action = Action::kNone;
    std::string target;  // the directory of a change-directory action

  protected:
    uint16_t CommandForKey(KeyCode key) override {
        switch (key) {
            case ui::kIns:
                return kCmdComment;
            case ui::kDel:
                return kCmdDelete;
            case ui::kAltI:
                return kCmdInfo;
            case ui::kSpace:
                return kCmdMasks;
            default:
                break;
        }
        // Drives do not exist here: the control letters that would pick one do nothing.
        const unsigned char c = ui::CharOf(key);
        // Both slashes lead to the root, so these characters never reach the base class.
        if (c == '.') return kCmdParentDir;
        if (c == '/' || c == '\\') return kCmdRootDir;
        return ListBrowser::CommandForKey(key);
    }

    bool HandleCommand(uint16_t command) override {
        switch (command) {
            case kCmdComment:
                EditComment();
                return true;
            case kCmdDelete:
                Delete();
                return true;
            case kCmdInfo:
                ShowDiskInformation();
                return true;
            case kCmdMasks:
                End(Action::kMaskChange, {});
                return true;
            case kCmdParentDir:
                End(Action::kChangeDirectory, "..");
                return true;
            case kCmdRootDir:
                End(Action::kChangeDirectory, "/");
                return true;
            default:
                return false;
        }
    }

  private:
    // The action and target must be set before Finish, as ChooseFile reads them once RunAt has
    // returned.
    void End(Action a, std::string dir) {
        action = a;
        target = std::move(dir);
        Finish(kEndCommand);
    }
    // Differs from the list's own choose command, so LastCommand does not report an action as a
    // choice.
    static constexpr uint16_t kEndCommand = 5300;

    // Only files and directories can be commented or deleted; for other rows, such as the parent
    // entry, and for no row at all it returns null and the command does nothing.
    SelectionRow* EditableRow() {
        const uint32_t n = CurrentIndex();
        if (n < 1 || n > rows_.size()) return nullptr;
        SelectionRow& row = rows_[n - 1];
        return row.IsFile() || row.IsDirectory() ? &row : nullptr;
    }

    void EditComment() {
        SelectionRow* row = EditableRow();
        if (!row) return;
        DrawRow();
        const std::string comment = EditFileComment(*row);
        // An empty text means cancelled, unchanged or not written, and in all three cases the row
        // keeps the comment it shows.
        if (!comment.empty()) {
            row->SetComment(comment);
            // The base class holds its own copy of the text, so changing the row alone would leave
            // the old comment on the screen.
            items_[CurrentIndex() - 1] = row->ItemText();
        }
        DrawCurrentRow();
    }

    void Delete() {
        SelectionRow* row = EditableRow();
        if (!row) return;
        const std::string shown = DisplayName(row->name);
        if (!ui::ConfirmDelete("Do you wish to delete", shown)) return;
        // The row's kind is not asked: removal as a file is tried first, then as a directory, and
        // the message appears only when both fail.
        if (!platform::RemoveFile(row->name) && !platform::RemoveDirectory(row->name))
            ui::ShowMessage(ui::kNoHelp, "Can't delete " + shown);
        // Also reached after a failure, so the directory is read again and the list shows what is
        // really there.
        End(Action::kDeleteDone, {});
    }

    std::vector<SelectionRow> rows_;
};

// Reads ".", not dir: the caller must already have changed into the directory. The dir text serves
// only for the message and to tell BuildRows that this is the root. After a read error the rows
// are still built from whatever entries arrived.
std::vector<SelectionRow> ReadDirectoryRows(const std::string& dir, const std::string& masks) {
    std::vector<platform::DirEntry> entries;
    int error = 0;
    if (!platform::ListDirectory(".", platform::kAttrAll, entries, &error))
        ui::ShowMessage(ui::kNoHelp,
                        "Can't read directory " + DisplayName(dir) + ": " + std::strerror(error));
    std::vector<SelectionRow> rows = BuildRows(entries, masks, dir == "/");
    ReadCommentsIntoRows(CommentFilePath({}, CommentFile::kDescriptIon),
                         CommentOrigin::kDescriptIon, rows);
    ReadCommentsIntoRows(CommentFilePath({}, CommentFile::kFilesBbs), CommentOrigin::kFilesBbs,
                         rows);
    SortRows(rows);
    return rows;
}

// One popup with a prompt and an input line, as the mask-change and save-as dialogs show it.
struct InputDialog {
    // Opens popup, status line and field together; the destructor takes them down, so the dialog
    // lasts as long as its scope. If the popup cannot be opened, the field stays hidden but still
    // takes keys.
    InputDialog(std::string_view title, std::string_view prompt, std::string_view hint,
                std::string_view text)
        : field(kFieldWidth) {
        const auto& colours = ui::CurrentPalette().getWindow;
        opened =
            ui::OpenPopup(5, 11, 73, 16, title, ui::kSingleFrame, colours[0], colours[1], popup);
        status = ui::OpenStatusLine(hint);
        if (opened) ui::WriteCells(2, 2, prompt, colours[1]);
        field.MoveField(2, 3);
        field.SetVisible(opened);
        SetText(text);
    }
    ~InputDialog() {
        field.SetVisible(false);  // the popup's cells go back first; the field must not draw again
        ui::HideCursor();
        ui::CloseStatusLine(status);
        ui::ClosePopup(popup);
    }
    void SetText(std::string_view text) {
        field.SetText(text);
        field.StartEditing();
    }
    ui::Popup popup;
    bool opened = false;
    ui::StatusLine status;
    ui::InputLine field;
};

}  // namespace

// Replaces the earlier callback. With an empty one, ChooseFile returns archives like other files.
void SetArchiveBrowser(ArchiveBrowser browser) {
    Browser() = std::move(browser);
}

// Returns a full path, or an empty text after a cancel. maskList may begin with a directory, which
// becomes the first one shown.
std::string ChooseFile(std::string_view maskList, bool restoreDirectory) {
    ui::ScreenForWindow screen;
    ui::StatusLine status = ui::OpenStatusLine(
        ui::HintKey(ui::kUp) + "~\x18~" + ui::HintKey(ui::kDown) + "~\x19~ browse`" +
        ui::HintKey(ui::kAltI) + "~Alt-I~ info`" + ui::HintKey(ui::kIns) + "~Ins~ comment`" +
        ui::HintKey(ui::kDel) + "~Del~ del`" + ui::HintKey(ui::kEnter) + "~Enter~ choose`" +
        ui::HintKey(ui::kEsc) + "~ESC~ cancel`");
    // Taken before the first directory change, since the mask list itself can lead elsewhere.
    const std::string home = platform::CurrentDirectory();
    std::string masks(maskList);
    std::string choice;
    {
        FileSelectionList list({2, 4, 77, ui::ScreenRows() - 3});
        uint32_t startAt = 1;
        for (;;) {
            MaskList normal = NormaliseMaskList(masks);
            // The directory part is used once; masks then keeps only the patterns, so later rounds
            // stay wherever the user has moved to.
            if (!normal.directory.empty()) platform::ChangeDirectory(normal.directory);
            masks = normal.masks;
            // The archive masks go into a separate text, so the title and the mask dialog go on
            // showing only what the user asked for.
            std::string matching = masks;
            if (frame::Config().viewDirArchive) matching += "," + std::string(kArchiveMasks);
            const std::string dir = platform::CurrentDirectory();
            list.SetTitle(SelectionTitle(dir, masks));
            list.SetRows(ReadDirectoryRows(dir, matching));

            list.action = Action::kNone;
            const uint32_t n = list.RunAt(startAt);
            const Action action = list.action;
            if (n != 0) list.DrawRow();
            // After a deletion the list opens at the same number, which is now the entry that
            // followed. Other actions bring a new listing and start at the top.
            startAt = action == Action::kDeleteDone ? n : 1;

            // The actions are handled before the test of n below, so an ending made by End is not
            // mistaken for a cancel.
            if (action == Action::kMaskChange) {
                // The result is not needed: masks is either changed or as before, and the next
                // round reads the directory again in both cases.
                ChangeMaskList(masks);
                continue;
            }
            if (action == Action::kChangeDirectory) {
                platform::ChangeDirectory(list.target);
                continue;
            }
            if (action == Action::kDeleteDone) continue;
            const SelectionRow* row = list.Current();
            // Nothing chosen: choice stays empty, which marks the cancel for the caller.
            if (n == 0 || !row) break;
            // The parent entry is known by its kind, and its name is not used as a path.
            if (row->kind == RowKind::kParent) {
                platform::ChangeDirectory("..");
                continue;
            }
            if (row->IsDirectory()) {
                platform::ChangeDirectory(row->name);
                continue;
            }
            // Made absolute from dir, because the current directory may be changed back before the
            // caller uses the result.
            const std::string path = frame::JoinPath(dir, row->name);
            // The alternative command passes over the archive browser, so the archive itself
            // becomes the choice.
            if (list.LastCommand() != ui::kCmdAlternative && Browser()) {
                // The list's window must go before the browser puts up its own; the next round
                // opens it again.
                list.CloseWindow();
                std::string extracted;
                const ArchiveChoice got = Browser()(path, extracted);
                // Nothing was taken from the archive, so the user is back in the directory list.
                // An extracted file becomes the choice below, and any other answer falls through
                // to the path of the file itself.
                if (got == ArchiveChoice::kNothing) continue;
                if (got == ArchiveChoice::kExtracted) {
                    choice = extracted;
                    break;
                }
            }
            choice = path;
            break;
        }
    }
    // After a choice with restoreDirectory false the process stays in the directory the user went
    // to. A cancel leads back to the start in either case.
    if (restoreDirectory || choice.empty()) platform::ChangeDirectory(home);
    ui::SetCurrentKey(0);
    ui::CloseStatusLine(status);
    return choice;
}

// Returns the new comment only after it has been written, otherwise an empty text. "Global" writes
// to the comment file in the program directory, "local" to the one in the current directory, and
// the editor starts with local.
std::string EditFileComment(const SelectionRow& row) {
    ui::ScreenForWindow screen;
    const std::string kind = row.IsDirectory() ? "directory" : "file";
    const auto& colours = ui::CurrentPalette().getWindow;
    ui::StatusLine status = ui::OpenStatusLine(EditHint());
    ui::Popup popup;
    const bool opened = ui::OpenPopup(
        5, 10, 73, 17, " Edit comment for " + kind + " " + DisplayName(row.name) + " ",
        ui::kSingleFrame, colours[0], colours[1], popup);
    bool global = false;
    // Draws both lines each time, because choosing one must also clear the mark on the other.
    auto drawChoices = [&] {
        if (!opened) return;
        ui::DrawChoiceLine(2, 5, kGlobalClick, false, "~G~lobal comment", global, colours[2],
                           colours[1]);
        ui::DrawChoiceLine(2, 6, kLocalClick, false, "~L~ocal comment", !global, colours[2],
                           colours[1]);
    };
    if (opened) {
        ui::WriteCells(2, 2, "Insert comment for " + kind, colours[1]);
        ui::HorizontalSeparator(4, "\xC3\xC4\xB4", colours[1]);
    }
    drawChoices();
    const std::string present = row.Comment();
    ui::InputLine field(kFieldWidth);
    field.MoveField(2, 3);
    field.SetVisible(opened);
    field.SetText(present);
    field.StartEditing();

    bool enter = false;
    for (;;) {
        const KeyCode k = ui::ReadEvent();
        if (k == ui::kEnter || k == ui::kEsc) {
            enter = k == ui::kEnter;
            break;
        }
        // The choice needs Alt or a click, since plain G and L are text for the comment.
        if (k == ui::kAltG || k == kGlobalClick || k == ui::kAltL || k == kLocalClick) {
            global = k == ui::kAltG || k == kGlobalClick;
        } else if (k == ui::kUp || k == ui::kDown) {
            // With two choices, up and down both mean the other one.
            global = !global;
        } else if (k == ui::kF1) {
            ui::ShowHelp(kCommentEditorHelp);
            continue;
        } else {
            field.HandleKey(k);
            continue;
        }
        drawChoices();
        field.Draw();
    }
    // Esc is turned into an empty text, so the test below handles a cancel and an emptied field
    // alike.
    const std::string text = enter ? std::string(frame::Trim(field.GetText())) : std::string();
    field.SetVisible(false);
    ui::HideCursor();
    ui::ClosePopup(popup);
    ui::CloseStatusLine(status);
    ui::SetCurrentKey(0);
    // Emptying the field therefore does not delete a comment, and an unchanged text is not written
    // even when global was chosen.
    if (text.empty() || text == present) return {};

    std::filesystem::path dir;
    if (global) {
        // The program directory may not be there yet, and the comment file can only be created
        // inside an existing one.
        frame::EnsureProgramDir();
        dir = frame::ProgramDir();
    }
    // The row decides between DESCRIPT.ION and FILES.BBS, in the global and the local case alike.
    const CommentFile file = row.FileToWrite();
    const std::filesystem::path path = CommentFilePath(dir, file);
    // A comment file without write permission stays as it is, even where the directory would
    // let a replacement be renamed over it (and for root, whom permissions do not stop).
    std::error_code ec;
    const auto perms = std::filesystem::status(path, ec).permissions();
    // The test for existence keeps a comment file that is still to be created from counting as
    // read-only.
    const bool readOnly =
        !ec && std::filesystem::exists(path, ec) &&
        (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
    if (readOnly || !WriteFileComment(row.name, text, dir, file)) {
        ui::ShowMessage(ui::kNoHelp, "Can't write comment into " + path.filename().string() +
                                         (readOnly ? " (read-only)" : ""));
        return {};
    }
    return text;
}

// On Esc maskList is untouched and the result is false. On Enter it receives the cleaned text, and
// true is returned only if that differs from the old one, so an edit that cleaning undoes is no
// change.
bool ChangeMaskList(std::string& maskList) {
    ui::ScreenForWindow screen;
    InputDialog dialog(" Change filelist selection ", "Select neccessary list parameters",
                       EditHint(), maskList);
    bool enter = false;
    for (;;) {
        const KeyCode k = ui::ReadEvent();
        if (k == ui::kEnter || k == ui::kEsc) {
            enter = k == ui::kEnter;
            break;
        }
        if (k == ui::kF1)
            ui::ShowHelp(kMaskChangeHelp);
        else
            dialog.field.HandleKey(k);
    }
    ui::SetCurrentKey(0);
    if (!enter) return false;
    const std::string masks = CleanMaskInput(dialog.field.GetText());
    const bool changed = masks != maskList;
    maskList = masks;
    return changed;
}

// Draws its figures once and closes on the next event. The figures are those of the current
// directory, so it depends on ChooseFile having changed into the one shown.
void ShowDiskInformation() {
    ui::ScreenForWindow screen;
    ui::StatusLine status = ui::OpenStatusLine(AnyKeyHint());
    const std::string dir = platform::CurrentDirectory();
    const std::string dirText = ShortenMiddle(WithSlash(DisplayName(dir)), 65, 3);
    // The width follows the directory text but is at least 40: 20 characters give 28, raised to
    // 40, and the limit of 65 gives 73.
    const int width = std::max(static_cast<int>(dirText.size()) + 8, 40);
    const auto& colours = ui::CurrentPalette().viewWindow;
    ui::Popup popup;
    if (ui::OpenPopup(1, 1, width, 19, " Information ", ui::kSingleFrame, colours[0], colours[1],
                      popup)) {
        const uint8_t text = colours[2], heading = colours[3];
        auto bytes = [](double n, const char* what) {
            return frame::WithThousands(n) + " " + what;
        };
        ui::WriteCentered(2, "Memory", heading);
        ui::WriteCentered(
            3, bytes(static_cast<double>(platform::PhysicalMemoryBytes()), "bytes total"), text);
        ui::WriteCentered(
            4, bytes(static_cast<double>(platform::AvailableMemoryBytes()), "bytes free"), text);
        ui::WriteCentered(6, "Current disk " + DisplayName(platform::MountPointOf(".")), heading);
        const double size = platform::DiskSize(".");
        const double free = platform::DiskFree(".");
        // A negative size or free figure means it could not be found out; the directory is then
        // not counted either.
        if (size >= 0 && free >= 0) {
            ui::WriteCentered(7, "No volume label", text);
            ui::WriteCentered(8, bytes(size, "bytes total"), text);
            ui::WriteCentered(9, bytes(free, "bytes free"), text);
            ui::WriteCentered(10, bytes(size - free, "bytes used"), text);
            ui::WriteCentered(12, "Current directory", heading);
            ui::WriteCentered(13, dirText, text);
            std::vector<platform::DirEntry> entries;
            platform::ListDirectory(".", platform::kAttrAll, entries);
            // Outside the root the count starts at 1, so three directory entries are shown as 4,
            // but as 3 in "/".
            int64_t dirs = dir.size() > 1 ? 1 : 0, files = 0;
            double sum = 0;
            for (const auto& e : entries) {
                if (e.attributes & platform::kAttrDirectory) {
                    ++dirs;
                } else {
                    ++files;
                    // Adds up the files directly in this directory; what lies in its
                    // subdirectories is not included.
                    sum += static_cast<double>(e.size);
                }
            }
            ui::WriteCenteredLine(14, frame::WithThousands(dirs) + " directories", text);
            ui::WriteCenteredLine(15, frame::WithThousands(files) + " files", text);
            ui::WriteCenteredLine(16, bytes(sum, "bytes used"), text);
        } else {
            ui::WriteCentered(9, "Drive not ready", text);
        }
    }
    // Waits for an event even when the popup could not be opened.
    ui::ReadEvent();
    ui::ClosePopup(popup);
    ui::CloseStatusLine(status);
    ui::SetCurrentKey(0);
}

std::string AskFileName(std::string_view title, std::string_view prompt, std::string_view proposed,
                        uint32_t helpTopic) {
    ui::ScreenForWindow screen;
    // Switched off while the question is open, so a ChooseFile started from here does not add the
    // archive masks. The old value is put back at the end, and both ways out of the loop lead
    // there.
    const bool viewDirArchive = std::exchange(frame::Config().viewDirArchive, false);
    const std::string home = platform::CurrentDirectory();
    std::string hint;
    if (helpTopic != ui::kNoHelp) hint += ui::HintKey(ui::kF1) + "~F1~ help`";
    hint += ui::HintKey(ui::kAltD) + "~Alt-D~ save as...`" + ui::HintKey(ui::kEnter) +
            "~Enter~ save`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`";
    std::string result;
    {
        // The block removes the dialog from the screen before directory and setting are restored.
        InputDialog dialog(title, prompt, hint, proposed);
        // A chosen path goes into the field and still needs Enter, so the user can change it
        // first. A cancel leaves the typed text alone, and an empty mask stands for all files.
        auto pick = [&](std::string masks) {
            const std::string chosen = ChooseFile(masks.empty() ? "*.*" : masks, true);
            if (!chosen.empty()) dialog.SetText(chosen);
            dialog.field.Draw();
        };
        for (;;) {
            const KeyCode k = ui::ReadEvent();
            if (k == ui::kEsc) break;
            if (k == ui::kF1) {
                if (helpTopic != ui::kNoHelp) ui::ShowHelp(helpTopic);
            } else if (k == ui::kAltD) {
                pick(dialog.field.GetText());
            } else if (k == ui::kEnter) {
                const std::string text(frame::Trim(dialog.field.GetText()));
                // An empty text or one with wildcards names no single file, so it is used as a
                // mask: "*.lst" opens the file list, "new.lst" becomes the result.
                if (text.empty() || text.find_first_of("?*") != std::string::npos) {
                    pick(text);
                    continue;
                }
                result = CleanSaveAsName(text);
                break;
            } else {
                dialog.field.HandleKey(k);
            }
        }
    }
    platform::ChangeDirectory(home);
    frame::Config().viewDirArchive = viewDirArchive;
    // Clears the key that ended the dialog, so the caller does not find Enter or Esc still
    // standing as the current key.
    ui::SetCurrentKey(0);
    return result;
}

}  // namespace tolvane::archives
