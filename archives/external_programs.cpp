/*
 * Starts other programs on the user's terminal and builds on that to extract one archive member
 * into the current directory. An extraction goes from a checked member name to a case-blind look
 * at the disk, if needed the overwrite question, then the configured unpacker's argument vector
 * and the run. It ends with another look at the disk, because the file found there decides the
 * result and not the exit code. Extracted files join the shared unpacked-files list, which the
 * window at the end shows and edits.
 */
#include "archives/external_programs.h"

#include <algorithm>
#include <cstdio>

#include "archives/archive_browser.h"
#include "archives/unpacked_files.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/paths.h"
#include "frame/program_paths.h"
#include "frame/strings.h"
#include "platform/sys/directory.h"
#include "platform/sys/dos_time.h"
#include "platform/sys/file.h"
#include "platform/sys/process.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"

namespace tolvane::archives {
namespace {

// Set after either shell returns, even when the program could not be started, and not cleared
// again in this code.
bool gShellRun = false;
bool gShellUsed = false;  // the command shell's first use writes an empty line first

std::string Shell() {
    const std::string& shell = frame::ShellPath();
    return shell.empty() ? std::string("/bin/sh") : shell;
}

}  // namespace

// Every field is padded with zeros, so a four-digit year gives 19 characters and two such texts
// line up under each other in the overwrite window.
std::string DosDateTimeText(uint32_t dosTime) {
    const auto t = platform::UnpackDosTime(dosTime);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

// An empty vector returns -1 before anything is logged or the screen is given up.
int RunExternalProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    frame::WriteLog("Exec  : " + Printable(platform::QuoteCommand(argv)));
    platform::RunResult result;
    ui::RunOutsideScreen([&] {
        // Text still buffered here must reach the terminal before the child writes to it, or the
        // two outputs would appear in the wrong order.
        std::fflush(stdout);
        result = platform::RunProgram(argv[0], argv);
    });
    // exitCode has a meaning only for a program that started, so a failed start is logged and
    // returned as -1.
    const int code = result.started ? result.exitCode : -1;
    frame::WriteLog("Return code: " + std::to_string(code));
    // Keys left over from the program's run would otherwise be read as commands by the next
    // window.
    ui::DiscardKeys();
    return code;
}

// Does its own logging and key discarding instead of calling RunExternalProgram, because the hint
// must be written after the user's screen is back and before the shell starts.
void RunCommandShell() {
    const std::string dir = platform::CurrentDirectory();
    const std::string shell = Shell();
    frame::WriteLog("Exec  : " + platform::QuoteCommand({shell}));
    platform::RunResult result;
    ui::RunOutsideScreen([&] {
        if (!gShellUsed) frame::ConsoleWrite("\n");
        gShellUsed = true;
        frame::ColouredWrite(frame::ConsoleColour::kWhite, "Type ");
        frame::ColouredWrite(frame::ConsoleColour::kYellow, "EXIT");
        frame::ColouredWrite(frame::ConsoleColour::kWhite, " for return to viewer BBS filelist...");
        frame::ConsoleWrite(" \n");
        std::fflush(stdout);
        result = platform::RunProgram(shell, {shell});
        std::fflush(stdout);
    });
    frame::WriteLog("Return code: " + std::to_string(result.started ? result.exitCode : -1));
    if (!dir.empty()) platform::ChangeDirectory(dir);
    gShellRun = true;
    ui::DiscardKeys();
}

// The setting is passed as one argument after -c, so the shell does the splitting and expanding.
// The exit code is logged but not used.
void RunUserShell() {
    const std::string dir = platform::CurrentDirectory();
    RunExternalProgram({Shell(), "-c", frame::Config().userDosShell});
    if (!dir.empty()) platform::ChangeDirectory(dir);
    gShellRun = true;
}

bool ShellWasRun() {
    return gShellRun;
}

// Returns a reference into the live settings, not a copy. ZIP and kNone both end at the ZIP
// unpacker.
const frame::CommandSetting& UnpackerSetting(ArchiveType type) {
    const frame::Settings& s = frame::Config();
    switch (type) {
        case ArchiveType::kArj:
            return s.unpackArj;
        case ArchiveType::kRar:
            return s.unpackRar;
        case ArchiveType::kLzh:
            return s.unpackLzh;
        case ArchiveType::kHa:
            return s.unpackHa;
        case ArchiveType::kZip:
        case ArchiveType::kNone:
            break;
    }
    return s.unpackZip;
}

// Quotes have no special meaning in the parameters, so one parameter cannot hold a blank. For " e
// -y" the first word is cut at 1 to 2 and the second at 4 to 6, which gives program, "e", "-y",
// archive, member. Archive and member are added whole, so blanks inside them split nothing.
std::vector<std::string> UnpackerCommand(const std::string& programPath,
                                         std::string_view parameters, const std::string& archive,
                                         const std::string& member) {
    std::vector<std::string> argv{programPath};
    size_t at = 0;
    while (at < parameters.size()) {
        const size_t start = parameters.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        size_t end = parameters.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = parameters.size();
        argv.emplace_back(parameters.substr(start, end - start));
        at = end;
    }
    argv.push_back(archive);
    argv.push_back(member);
    return argv;
}

// The dash is tested on storedPath, since that text goes on the unpacker's command line, while the
// result comes from path. "docs/a.txt" gives "a.txt"; "docs/" leaves nothing after the slash and
// is refused.
std::string ExtractedName(const FoundMember& member) {
    if (member.storedPath.empty() || member.storedPath[0] == '-') return {};
    const size_t slash = member.path.rfind('/');
    std::string name = slash == std::string::npos ? member.path : member.path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos)
        return {};
    return name;
}

char AskOverwrite(const std::string& name, uint64_t archiveSize, uint32_t archiveTime,
                  uint64_t diskSize, uint32_t diskTime) {
    if (!ui::AttachedTerminal()) return 'N';  // no one to ask: the file on disk stays
    // The screen is given back at the end only if it was taken over here; a caller that already
    // holds it keeps it.
    const bool took = !ui::ScreenTakenOver() && ui::TakeOverScreen();
    const auto& colour = ui::CurrentPalette().getWindow;
    ui::Popup popup;
    const std::string shown = Printable(frame::UpperCase(name));
    // The size rows need 42 cells from column 4, so the width stays at 52 for names of up to 42
    // characters; a name of 50 widens it to 60.
    const int width = std::max(static_cast<int>(shown.size()) + 10, 52);
    const bool opened = ui::OpenPopup(1, 1, width, 11, " File already exists. Overwrite ? ",
                                      ui::kSingleFrame, colour[0], colour[3], popup);
    ui::StatusLine status = ui::OpenStatusLine(
        ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(0x1559) + "~Y~ overwrite`" +
        ui::HintKey(0x314E) + "~N~ do not overwrite`" + ui::HintKey(ui::kEsc) + "~ESC~ cancel`");
    // Aligns sizes to the right in 13 cells. The length test also keeps the unsigned subtraction
    // from wrapping for longer texts.
    auto sizeText = [](uint64_t n) {
        std::string t = frame::WithThousands(static_cast<int64_t>(n));
        return std::string(t.size() < 13 ? 13 - t.size() : 0, ' ') + t;
    };
    if (opened) {
        ui::WriteCentered(2, shown, colour[3]);
        ui::WriteCells(4, 4,
                       "ARCHIV: " + sizeText(archiveSize) + "  " + DosDateTimeText(archiveTime),
                       colour[3]);
        ui::WriteCells(4, 5, "DISK  : " + sizeText(diskSize) + "  " + DosDateTimeText(diskTime),
                       colour[3]);
    }
    const int c = ui::CenterColumn();
    ui::ButtonBox box;
    box.buttons = {{"Yes", 0x1559, c - 16, 7, c - 7, 8},
                   {"No", 0x314E, c - 5, 7, c + 4, 8},
                   {"Cancel", ui::kEsc, c + 6, 7, c + 17, 8}};
    box.helpTopic = kOverwriteHelp;
    // Turns a key into an index into box.buttons, or -1 for no button. Y and N are matched by scan
    // code alone, so the character that came with the key does not matter.
    box.choose = [](ui::KeyCode k) {
        if (k == ui::kEsc) return 2;
        if (ui::ScanOf(k) == 0x15) return 0;
        if (ui::ScanOf(k) == 0x31) return 1;
        return -1;
    };
    // Must stay in the order of box.buttons: 0 is Yes, 1 is No, 2 is Cancel.
    static constexpr char kAnswers[3] = {'Y', 'N', 0x1B};
    const char answer = kAnswers[ui::RunButtonBox(box, opened, colour[3])];
    ui::CloseStatusLine(status);
    ui::ClosePopup(popup);
    if (took) ui::GiveBackScreen();
    return answer;
}

std::string ExtractChosenFile(const std::string& archive, ArchiveType type,
                              const FoundMember& member) {
    const std::string name = ExtractedName(member);
    if (name.empty()) {
        ui::MessageBox("Message", {"Member name not allowed:", Printable(member.storedPath)});
        return {};
    }
    const std::string cwd = platform::CurrentDirectory();
    // Looks at the disk afresh on each call: before the run, after a first LZH attempt and at the
    // end. Case is ignored because the unpacker may write the name in another case than the
    // archive shows.
    auto onDisk = [&]() { return platform::LookUpNoCase(cwd, name, platform::EntryKind::kFile); };
    std::filesystem::path existing = onDisk();
    if (!existing.empty()) {
        uint32_t diskTime = 0;
        platform::FileInfo info;
        platform::StatPath(existing, info);
        platform::FileDosTime(existing, diskTime);
        // Size and DOS time both equal: the file counts as this member already unpacked, and
        // neither the question nor the unpacker is needed.
        if (static_cast<uint64_t>(info.size) == member.unpackedSize && diskTime == member.dosTime) {
            UnpackedFileList().Add(existing.string());
            return existing.string();
        }
        const char answer = AskOverwrite(name, member.unpackedSize, member.dosTime,
                                         static_cast<uint64_t>(info.size), diskTime);
        // The path is returned without joining the unpacked-files list, as this file was not
        // unpacked here.
        if (answer == 'N') return existing.string();
        if (answer != 'Y') return {};
    }
    // The unpacker is looked up before the old file is removed, so a missing program costs the
    // user nothing on disk.
    const frame::CommandSetting& setting = UnpackerSetting(type);
    const std::string program = platform::FindProgram(setting.program);
    if (program.empty()) {
        ui::MessageBox("Message", {"Unpacker not found"});
        return {};
    }
    // Once the old file is gone, its name is not in the unpacker's way, and a file found after the
    // run is one the run wrote.
    if (!existing.empty()) platform::RemoveFile(existing);
    // RAR stores "\" between directories; the unpackers of this system name members with "/".
    std::string memberArgument = member.storedPath;
    if (type == ArchiveType::kRar)
        std::replace(memberArgument.begin(), memberArgument.end(), '\\', '/');
    int code =
        RunExternalProgram(UnpackerCommand(program, setting.arguments, archive, memberArgument));
    if (!cwd.empty()) platform::ChangeDirectory(cwd);
    // lha shows the names of MS-DOS archives in lower case and finds a member only by that form.
    const std::string lower = frame::LowerCase(member.storedPath);
    // The second attempt is made only when the first left no file and the stored name has no
    // lower-case letter: "README.TXT" is tried again as "readme.txt", "ReadMe.txt" is not. Its
    // exit code replaces the first one, so only the last attempt is reported.
    if (type == ArchiveType::kLzh && onDisk().empty() && lower != member.storedPath &&
        !frame::HasLowerCase(member.storedPath)) {
        code = RunExternalProgram(UnpackerCommand(program, setting.arguments, archive, lower));
        if (!cwd.empty()) platform::ChangeDirectory(cwd);
    }
    // A nonzero code brings a message but does not end the extraction; a file that is there is
    // still listed and returned.
    if (code != 0)
        ui::MessageBox("Message",
                       {"??? Unpacker return error (#" + std::to_string(code) + ") ???"});
    existing = onDisk();
    if (existing.empty()) return {};
    UnpackedFileList().Add(existing.string());
    return existing.string();
}

namespace {

constexpr uint16_t kCmdDeleteItem = 6101;

// Keeps its own printable copy of the paths. items_ and UnpackedFileList() must stay in the same
// order, since one index serves both.
class UnpackedList : public ui::ListBrowser {
  public:
    UnpackedList(const ui::ListRect& rect) : ListBrowser(rect, "Unpacked files list", nullptr) {
        for (const auto& p : UnpackedFileList().Paths()) items_.push_back(Printable(p));
        SetHelpTopic(kUnpackedFilesHelp);
    }

  protected:
    uint16_t CommandForKey(ui::KeyCode key) override {
        if (key == ui::kDel) return kCmdDeleteItem;
        return ListBrowser::CommandForKey(key);
    }
    bool HandleCommand(uint16_t command) override {
        if (command != kCmdDeleteItem) return false;
        // Items count from 1. With no valid item the command still counts as handled.
        const uint32_t item = CurrentIndex();
        if (item == 0 || item > items_.size()) return true;
        UnpackedFileList().Remove(item - 1);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(item - 1));
        if (items_.empty()) {
            Finish(ui::kCmdChoose);
            return true;
        }
        const int row = CurrentRow();
        // After the removal the same number means the following entry. Deleting item 3 of 3 gives
        // min(3, 2), so the cursor goes to the new last entry.
        ItemsChanged(std::min<uint32_t>(item, static_cast<uint32_t>(items_.size())), row);
        return true;
    }
};

}  // namespace

void ShowUnpackedFilesWindow() {
    if (UnpackedFileList().Empty()) {
        ui::MessageBox("Message", {"File unpacked list is null"});
        return;
    }
    const bool took = !ui::ScreenTakenOver() && ui::TakeOverScreen();
    ui::StatusLine status =
        ui::OpenStatusLine(ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kUp) + "~\x18~" +
                           ui::HintKey(ui::kDown) + "~\x19~ browse`" + ui::HintKey(ui::kDel) +
                           "~Del~ delete item`" + ui::HintKey(ui::kEnter) + "~Enter~,~ESC~ exit`");
    {
        // The block ends the list's life before the status line is closed and the screen given
        // back.
        UnpackedList list({4, 4, 76, ui::ScreenRows() - 2});
        list.Run();
    }
    ui::CloseStatusLine(status);
    if (took) ui::GiveBackScreen();
}

}  // namespace tolvane::archives
