/*
 * Connects the settings reader to the disk and the console. LoadSettings looks for the program's
 * INI file in the program directory and LoadSettingsFile takes a name from the caller; both end in
 * Read, which gives SettingsReader its hooks for opening files, printing errors and prompting, and
 * returns the error count. OpenConfig supplies a line source together with an identity and a full
 * path to show.
 */
#include "frame/settings_file.h"

#include "frame/console.h"
#include "frame/file_ops.h"
#include "frame/groups.h"
#include "frame/paths.h"
#include "frame/program_paths.h"
#include "frame/settings_reader.h"
#include "frame/text_reader.h"
#include "platform/sys/file.h"

namespace tolvane::frame {
namespace {

class FileLines : public SettingsLineSource {
  public:
    bool Open(const std::string& path) { return reader_.Open(path, true); }
    int Error() const { return reader_.Error(); }
    bool NextLine(std::string& line) override {
        std::string_view view;
        if (!reader_.NextLine(view, kMaxSettingsLine)) return false;
        // Copies the text, so the caller's line does not depend on the reader's buffer.
        line.assign(view);
        return true;
    }

  private:
    TextReader reader_{16 * 1024};
};

// Only regular files are read: a directory, a device or a pipe named by INCLUDE is skipped.
bool RegularFile(const std::string& path, platform::FileInfo& info) {
    return platform::StatPath(path, info) && info.isRegular;
}

std::unique_ptr<SettingsLineSource> OpenConfig(const std::string& name, std::string& identity,
                                               std::string& shownName) {
    platform::FileInfo st;
    std::string path;
    // The name is tried as given first, so a relative one is looked up from the current directory
    // before the program directory. An absolute name gets no second try.
    if (RegularFile(name, st)) {
        path = name;
    } else if (!name.empty() && name[0] != '/') {
        std::string inProgramDir = platform::LookUpNoCase(ProgramDir(), name).string();
        if (RegularFile(inProgramDir, st)) path = inProgramDir;
    }
    // Null is returned both here and when opening fails, but only the failed opening prints a
    // message.
    if (path.empty()) return nullptr;
    auto lines = std::make_unique<FileLines>();
    if (!lines->Open(path)) {
        // It exists but cannot be read (permissions): said once, then the defaults stay.
        FreshLine();
        ConsoleWrite("Error: cannot read " + FullPath(path) + ": " +
                     platform::FileStatus{lines->Error()}.Reason() + "\n");
        return nullptr;
    }
    // st describes the file that passed the test last. Device and inode give one file the same
    // identity under different spellings or hard links, such as "a.ini" and "./a.ini".
    identity = std::to_string(st.device) + ":" + std::to_string(st.inode);
    shownName = FullPath(path);
    return lines;
}

int Read(Settings& settings, const std::string& name) {
    SettingsHooks hooks;
    hooks.open = OpenConfig;
    hooks.error = [](std::string_view message) {
        FreshLine();
        ConsoleWrite(std::string(message) + "\n");
    };
    hooks.checkFile = [](std::string_view shown) { CheckFilePrompt(std::string(shown)); };
    SettingsReader reader(settings, hooks);
    reader.ReadFile(name);
    return reader.ErrorCount();
}

}  // namespace

int LoadSettings(Settings& settings) {
    // Follows the executable's name: a program started as "foo" looks for "FOO.INI", in any case.
    std::string name = ProgramName() + ".INI";
    std::string path = platform::LookUpNoCase(ProgramDir(), name).string();
    // The result is the same 0 as for a file read without errors, so callers cannot tell the two
    // apart.
    if (path.empty()) return 0;  // no configuration file: the defaults stay
    return Read(settings, path);
}

int LoadSettingsFile(Settings& settings, const std::string& name) {
    return Read(settings, name);
}

// May not return, because Esc at the prompt ends the run; this also applies to a Read in progress,
// which calls it through the checkFile hook.
void CheckFilePrompt(const std::string& name) {
    FreshLine();
    ContinueOrQuitPrompt("Please, check file: " + name);
}

}  // namespace tolvane::frame
