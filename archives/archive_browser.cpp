/*
 * Reads an archive's directory, lets the user walk it as nested lists and has the chosen member
 * extracted. BrowseArchive detects the type, reads the headers under a progress window, then takes
 * the member a search found or runs the list loop; BrowseAndExtract adds the unpacking. A filelist
 * argument and the file-selection dialog both go through BrowseAndExtract, the first searching for
 * the member picked last time, the second without a search. Names are cleaned and recased for
 * display only, so the choice keeps its stored name.
 */
#include "archives/archive_browser.h"

#include <cmath>
#include <vector>

#include "archives/external_programs.h"
#include "archives/file_dialog.h"
#include "archives/unpacked_files.h"
#include "engine/filelist_database.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/paths.h"
#include "frame/strings.h"
#include "platform/sys/file.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::archives {
namespace {

// An 8.3 name as NAME    .EXT (name left-aligned in 8, the extension with its dot in 4); a
// longer name as it is, padded to 12.
std::string NameColumns(std::string_view name) {
    // The last dot starts the extension, and a leading dot belongs to the base. README.TXT becomes
    // "README  .TXT", while A.HTML has a five-character extension and takes the branch that only
    // pads.
    const size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    std::string_view ext = base.size() == name.size() ? std::string_view{} : name.substr(dot);
    std::string out;
    if (base.size() <= 8 && ext.size() <= 4) {
        out = std::string(base) + std::string(8 - base.size(), ' ') + std::string(ext) +
              std::string(4 - ext.size(), ' ');
    } else {
        out = std::string(name);
        if (out.size() < 12) out.resize(12, ' ');
    }
    return out;
}

std::string RightAligned(uint64_t n, size_t width) {
    std::string t = frame::WithThousands(static_cast<int64_t>(n));
    return t.size() < width ? std::string(width - t.size(), ' ') + t : t;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string ArchiveUpRowText(bool atRoot) {
    return atRoot ? "..             Return   " : "..             Up-Dir   ";
}

std::string ArchiveDirectoryRowText(std::string_view name) {
    return NameColumns(frame::UpperCase(Printable(name))) + "   Directory";
}

std::string SavingText(uint64_t unpacked, uint64_t packed) {
    if (unpacked == 0) return "0";
    // 1000 bytes packed to 250 give 100 - 25 = 75. A packed size above the unpacked one would give
    // a negative number; rows built from an ArchiveTree avoid that because its Add caps the packed
    // size.
    const double saving =
        100.0 - static_cast<double>(packed) / static_cast<double>(unpacked) * 100.0;
    return std::to_string(static_cast<long>(std::lround(saving)));
}

std::string ArchiveFileRowText(std::string_view name, uint64_t unpacked, uint64_t packed,
                               uint32_t dosTime) {
    const std::string saving = SavingText(unpacked, packed);
    std::string row = NameColumns(frame::LowerCase(Printable(name))) + "  " +
                      RightAligned(unpacked, 10) + "   " + RightAligned(packed, 10) + " (" +
                      saving + "%)";
    // The padding follows the closing bracket, so the dates line up for savings of one to three
    // digits: "5%)" gets two blanks, "100%)" none.
    if (saving.size() < 3) row += std::string(3 - saving.size(), ' ');
    return row + " " + DosDateTimeText(dosTime);
}

std::string BrowserTitle(ArchiveType type, std::string_view archiveName, std::string_view path) {
    const std::string head =
        std::string(ArchiveTypeText(type)) + "/" + Printable(archiveName) + ":";
    std::string tail = "/" + Printable(path) + "/*.*";
    std::string collapsed;
    for (char c : tail)
        if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
    constexpr size_t kLongest = 51;
    if (head.size() + collapsed.size() > kLongest) {
        // Keeps the end of the path, where the current directory is. A head of 13 characters
        // leaves 51 - 13 - 3 = 35. The comparison comes first because the unsigned subtraction
        // would wrap for a long head; room is then 0 and "..." alone follows the head, which is
        // not cut.
        const size_t room = kLongest > head.size() + 3 ? kLongest - head.size() - 3 : 0;
        collapsed = "..." + collapsed.substr(collapsed.size() - std::min(room, collapsed.size()));
    }
    return head + collapsed;
}

namespace {

constexpr uint16_t kCmdParent = 6201;
constexpr uint16_t kCmdRoot = 6202;

// Each row carries its kind as a hidden first character: RunBrowser puts it there, ItemText cuts
// it off and RowAttr picks the colour by it. Row numbers start at 1, hence the n - 1.
class ArchiveList : public ui::ListBrowser {
  public:
    ArchiveList(const ui::ListRect& rect, const std::string& title)
        : ListBrowser(rect, title, nullptr) {
        SetLetterJump(false);
    }
    std::string ItemText(uint32_t n) const override {
        const std::string& item = items_[n - 1];
        return item.empty() ? item : item.substr(1);
    }
    uint8_t RowAttr(uint32_t n, bool current, uint8_t attr) const override {
        if (current) return attr;
        const auto& colours = ui::CurrentPalette().menuWin;
        switch (items_[n - 1][0]) {
            case kUpRow:
                return colours[2];
            case kDirectoryRow:
                return colours[4];
            default:
                return attr;
        }
    }

  protected:
    uint16_t CommandForKey(ui::KeyCode key) override {
        const unsigned char c = ui::CharOf(key);
        if (c == '.') return kCmdParent;
        if (c == '\\' || c == '/') return kCmdRoot;
        return ListBrowser::CommandForKey(key);
    }
    bool HandleCommand(uint16_t command) override {
        if (command != kCmdParent && command != kCmdRoot) return false;
        // Ends the list's run with this command, which RunBrowser reads back through LastCommand.
        Finish(command);
        return true;
    }
};

std::string ReadErrorText(int result, ArchiveType type) {
    switch (result) {
        case kArchiveReadError:
            return "Read error";
        case kArchiveNotThisType:
            return "File is not " + std::string(ArchiveTypeText(type)) + " archive type";
        case kArchiveOpenError:
            return "Open file error";
        case kArchiveNoMemory:
            return "Not enough memory";
        default:
            return "Uncown error";
    }
}

// Walks the tree; true with the chosen member.
bool RunBrowser(const ArchiveNode& root, ArchiveType type, const std::string& archiveName,
                FoundMember& chosen) {
    // Both vectors grow and shrink together, with one entry for each open directory from the root
    // down: the node and the row to start on. The pointers stay valid because the tree is not
    // changed while it is walked.
    std::vector<const ArchiveNode*> stack{&root};
    std::vector<uint32_t> positions{1};
    const std::string hint = ui::ListHint();
    ui::StatusLine status = ui::OpenStatusLine(hint);
    bool picked = false;
    for (;;) {
        const ArchiveNode& list = *stack.back();
        std::string path;
        for (size_t i = 1; i < stack.size(); ++i) path += (i > 1 ? "/" : "") + stack[i]->name;
        ArchiveList browser({7, 4, 73, ui::ScreenRows() - 3},
                            BrowserTitle(type, archiveName, path));
        browser.AddItem(std::string(1, kUpRow) + ArchiveUpRowText(stack.size() == 1));
        for (const auto& n : list.children) {
            if (n.directory)
                browser.AddItem(std::string(1, kDirectoryRow) + ArchiveDirectoryRowText(n.name));
            else
                browser.AddItem(
                    std::string(1, kFileRow) +
                    ArchiveFileRowText(n.name, n.unpackedSize, n.packedSize, n.dosTime));
        }
        const uint32_t item = browser.RunAt(positions.back());
        const uint16_t command = browser.LastCommand();
        auto up = [&] {
            if (stack.size() > 1) {
                stack.pop_back();
                positions.pop_back();
            }
        };
        // The two key commands are tested before the row number, which means nothing for them. At
        // the root, going up changes nothing and the same list runs again.
        if (command == kCmdParent) {
            up();
            continue;
        }
        if (command == kCmdRoot) {
            stack.resize(1);
            positions.resize(1);
            continue;
        }
        if (item == 0) break;  // Esc
        // Saved before a directory is entered, so that coming back puts the cursor on the row it
        // was entered from.
        positions.back() = item;
        if (item == 1) {
            if (stack.size() == 1) break;  // Return at the root: no choice
            up();
            continue;
        }
        // Row 1 is the way up, so row 2 is children[0].
        const ArchiveNode& node = list.children[item - 2];
        if (node.directory) {
            stack.push_back(&node);
            positions.push_back(1);
            continue;
        }
        chosen.path = path.empty() ? node.name : path + "/" + node.name;
        chosen.storedPath = node.storedPath;
        chosen.unpackedSize = node.unpackedSize;
        chosen.dosTime = node.dosTime;
        picked = true;
        break;
    }
    ui::CloseStatusLine(status);
    return picked;
}

}  // namespace

bool BrowseArchive(const std::string& archivePath, const std::string& searchName, ArchiveType& type,
                   FoundMember& chosen) {
    // True only when this call took the screen over. A caller that already had it still has it on
    // return.
    const bool took = !ui::ScreenTakenOver() && ui::TakeOverScreen();
    const std::string name = frame::FileNamePart(archivePath);
    const auto& colour = ui::CurrentPalette().viewWindow;
    ui::Popup complete;
    ui::StatusLine reading = ui::OpenStatusLine("Read archive " + Printable(name) + "...");
    ui::OpenPopupAt(1, 1, 20, 5, " Complete ", ui::kSingleFrame, colour[0], colour[1], complete);
    ui::ShowPercent(100, 0);
    ReadOutcome outcome;
    type = DetectArchiveFile(archivePath);
    if (type == ArchiveType::kNone) {
        // Detection answers kNone both for a file it cannot open and for an unknown format. A
        // second look at the path parts them: a missing path or a directory becomes an open error,
        // a regular file a read error.
        outcome.result = kArchiveReadError;
        platform::FileInfo info;
        if (!platform::StatPath(archivePath, info) || !info.isRegular)
            outcome.result = kArchiveOpenError;
    } else {
        ReadOptions options;
        options.searchName = searchName;
        options.progress = [&](uint64_t done, uint64_t total) {
            ui::ShowPercent(100, static_cast<uint32_t>(total ? done * 100 / total : 100));
            ui::FlushScreen();
            // Empties the key queue; keys other than Esc are dropped. Returning false stops the
            // walk without an error, so the entries read so far can still be browsed.
            while (ui::KeyWaiting()) {
                if (ui::ReadEvent() == ui::kEsc && ui::AskAbortProcess()) return false;
            }
            return true;
        };
        outcome = ReadArchiveFile(archivePath, type, options);
    }
    ui::ClosePopup(complete);
    ui::CloseStatusLine(reading);
    bool picked = false;
    // Tested before the terminal, so a search can succeed in a run that has no terminal to show a
    // list on.
    if (outcome.result == kArchiveFound) {
        chosen = outcome.found;
        picked = true;
    } else if (!ui::AttachedTerminal()) {
        // No one to show the directory to.
    } else if (outcome.result != kArchiveOk) {
        ui::MessageBox("Message", {ReadErrorText(outcome.result, type)});
    } else {
        picked = RunBrowser(outcome.tree.Root(), type, name, chosen);
    }
    if (took) ui::GiveBackScreen();
    return picked;
}

// The origin is noted only for a file that was really extracted. It is noted under archivePath as
// given, so callers pass a full path, which LastPickedMember needs for its exact comparison.
bool BrowseAndExtract(const std::string& archivePath, const std::string& searchName,
                      std::string& extracted) {
    ArchiveType type = ArchiveType::kNone;
    FoundMember chosen;
    if (!BrowseArchive(archivePath, searchName, type, chosen)) return false;
    extracted = ExtractChosenFile(archivePath, type, chosen);
    if (extracted.empty()) return false;
    engine::NoteArchiveOrigin(extracted, archivePath);
    return true;
}

std::string LastPickedMember(const std::string& archive) {
    std::string exact, fallback;
    const std::string wantedName = frame::UpperCase(frame::FileNamePart(archive));
    for (const auto& e : engine::FilelistDb().Entries()) {
        if (e.archive.empty()) continue;
        // An exact path ends the scan, while the first match by name alone is only remembered. For
        // /new/LISTS.ZIP, an entry from /old/lists.zip is used when no entry has the full path, or
        // when the one that has it names no filelist.
        if (e.archive == archive) {
            exact = e.filelist;
            break;
        }
        if (fallback.empty() && frame::UpperCase(frame::FileNamePart(e.archive)) == wantedName)
            fallback = e.filelist;
    }
    const std::string& filelist = exact.empty() ? fallback : exact;
    // The unpackers write a member into the current directory without its path, so what is
    // left of the filelist's path below the directories it shares with the archive is its name.
    return frame::FileNamePart(filelist);
}

namespace {

bool LooksLikeArchiveName(const std::string& path) {
    const std::string ext = frame::ExtensionPart(path);
    return ext == "zip" || ext == "arj" || ext == "rar" || ext == "lzh" || ext == "lha" ||
           ext == "ha";
}

bool Readable(const std::string& path) {
    platform::FileInfo info;
    return platform::StatPath(path, info).ok() && info.isRegular;
}

}  // namespace

// A readable file is judged by its contents, whatever its extension. A missing lists.zip still
// counts as an archive, so the run ends with the archive's own message instead of taking the name
// for a plain filelist.
bool IsArchiveArgument(const std::string& argument) {
    if (argument.empty()) return false;
    const std::string path = frame::FullPath(argument);
    return Readable(path) ? DetectArchiveFile(path) != ArchiveType::kNone
                          : LooksLikeArchiveName(path);
}

std::string ResolveArchivedFilelist(const std::string& argument) {
    return IsArchiveArgument(argument) ? ExtractArchivedFilelist(argument) : argument;
}

std::string ExtractArchivedFilelist(const std::string& argument) {
    const std::string path = frame::FullPath(argument);
    const bool readable = Readable(path);
    frame::ModeBanner("File archiv viewer");
    frame::WriteLog("View ARC file: " + path);
    if (!readable) frame::FatalError("File archiv name not found");
    std::string extracted;
    const bool got = BrowseAndExtract(path, LastPickedMember(path), extracted);
    ui::GiveBackScreen();
    if (!got) frame::FatalError("Filelist name argument missing");
    return extracted;
}

void InstallArchiveBrowser() {
    // kNotArchive is kept apart from kNothing so that the dialog can tell an ordinary file from a
    // pick that was cancelled or failed. The empty search name means the user is shown the tree.
    SetArchiveBrowser([](const std::string& path, std::string& chosen) {
        if (DetectArchiveFile(path) == ArchiveType::kNone) return ArchiveChoice::kNotArchive;
        return BrowseAndExtract(frame::FullPath(path), {}, chosen) ? ArchiveChoice::kExtracted
                                                                   : ArchiveChoice::kNothing;
    });
}

}  // namespace tolvane::archives
