// TOLVANE.INI: the reader of the system configuration file, as a pure core over lines of text.
// Files, the console and the prompt are reached through hooks, so the whole procedure runs from
// strings in tests; settings_file.h binds it to real files and the console.
//
// One keyword per line: "KEYWORD value", "KEYWORD = value" or "KEYWORD =value" (the keyword ends
// at the first blank, so "KEYWORD=value" is a line without a blank: an error); ';' starts a
// comment; "UNIX." and "COLOR." prefixes apply, "DOS.", "OS/2." and "MONO." lines are skipped;
// %NAME% is replaced by the environment variable; INCLUDE reads another file in place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/settings.h"
#include "frame/strings.h"

namespace tolvane::frame {

// The lines of one configuration file.
class SettingsLineSource {
  public:
    virtual ~SettingsLineSource() = default;
    // The next physical line without its line end; false at the end of the file.
    virtual bool NextLine(std::string& line) = 0;
};

// Lines of an in-memory text (LF, CR LF or CR end a line).
std::unique_ptr<SettingsLineSource> LinesOfText(std::string text);

struct SettingsHooks {
    // Opens a configuration file by the name written in the file (or the main file's name).
    // Null when it does not exist (it is then skipped silently). `identity` receives a key that
    // is the same for every name of the same file (loop detection); `shownName` the name for
    // "Please, check file: ".
    std::function<std::unique_ptr<SettingsLineSource>(
        const std::string& name, std::string& identity, std::string& shownName)>
        open;
    // An error message; the caller starts it on a fresh console line.
    std::function<void(std::string_view message)> error;
    // After a file in which errors were reported: "Please, check file: " and the prompt. It may
    // end the run (Esc).
    std::function<void(std::string_view shownName)> checkFile;
    EnvLookup env = ProcessEnv;
};

// Includes nest at most this deep (the main file is level 1).
inline constexpr int kMaxIncludeDepth = 16;
// At most this many files are read in one run of the reader (includes of includes included), so
// that files which include each other many times over cannot keep it busy.
inline constexpr int kMaxIncludedFiles = 256;
// Lines are read up to this many characters; the rest of a longer line is dropped.
inline constexpr size_t kMaxSettingsLine = 255;

class SettingsReader {
  public:
    SettingsReader(Settings& settings, SettingsHooks hooks);
    // Reads one configuration file with its includes into the settings.
    void ReadFile(const std::string& name);
    // Errors reported so far.
    int ErrorCount() const { return errors_; }

  private:
    void ReadLevel(const std::string& name, int depth, int includeLine);
    void ApplyLine(std::string_view raw, int lineNo, int depth);
    void Error(std::string_view what, int lineNo);

    Settings& settings_;
    SettingsHooks hooks_;
    std::vector<std::string> openFiles_;  // identities of the files being read (the include chain)
    int errors_ = 0;
    int errorsShown_ = 0;  // errors already followed by a prompt
    int filesRead_ = 0;
    bool tooManyReported_ = false;
};

// The names of all keywords of TOLVANE.INI, in the order of the documentation.
const std::vector<std::string_view>& SettingsKeywords();

}  // namespace tolvane::frame
