/*
 * Turns the lines of a configuration text into fields of a Settings object through a table that
 * pairs each keyword with a handler. ReadFile enters ReadLevel, which gets a line source from the
 * open hook and passes its lines, numbered from 1, to ApplyLine. ApplyLine cleans the line, finds
 * the keyword and calls its handler; a handler that returns false becomes a reported error.
 * INCLUDE has no handler and leads back into ReadLevel one level deeper. The error and file
 * counters live in the reader and are not reset, so they run on over several ReadFile calls.
 */
#include "frame/settings_reader.h"

#include <algorithm>
#include <array>

#include "frame/cp866.h"
#include "frame/fido_address.h"

namespace tolvane::frame {
namespace {

// Owns its copy of the text; pos_ stands at the start of the next line. "a\r\n\nb" gives "a", ""
// and "b", and a line end at the very end of the text adds no empty line after it.
class TextLines : public SettingsLineSource {
  public:
    explicit TextLines(std::string text) : text_(std::move(text)) {}
    bool NextLine(std::string& line) override {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find_first_of("\r\n", pos_);
        if (end == std::string::npos) end = text_.size();
        line.assign(text_, pos_, end - pos_);
        pos_ = end;
        if (pos_ < text_.size()) {
            // CR LF is stepped over as one line end. Otherwise the LF would come out as an extra
            // empty line and shift the line numbers in error messages.
            if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
            ++pos_;
        }
        return true;
    }

  private:
    std::string text_;
    size_t pos_ = 0;
};

// The value of a keyword line: its text in the original case and upper-cased.
struct Value {
    std::string text;
    std::string upper;
};

// Up to `n` numbers separated by blanks or commas; numbers beyond n are ignored, fewer leave
// the rest unchanged. Nothing is stored unless all numbers read are valid.
template <typename T, size_t N>
bool ParseNumbers(const std::string& text, std::array<T, N>& target, uint32_t max) {
    // Starts as a copy of the target, so places without a number keep their value: {1, 2, 3} with
    // "7, 8" becomes {7, 8, 3}.
    std::array<T, N> parsed = target;
    size_t count = 0;
    size_t i = 0;
    while (i < text.size() && count < N) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
        if (i >= text.size()) break;
        size_t end = text.find_first_of(" ,", i);
        if (end == std::string::npos) end = text.size();
        uint32_t v;
        // Only the first N numbers get here, so text after them is not checked: "25 abc" is valid
        // where one number is wanted.
        if (!ParseDosNumber(std::string_view(text).substr(i, end - i), max, v)) return false;
        parsed[count++] = static_cast<T>(v);
        i = end;
    }
    // An empty value, or one of separators alone, counts as invalid.
    if (count == 0) return false;
    target = parsed;
    return true;
}

// One number into a single field (the first number of the value; the rest is ignored).
template <typename T>
bool ParseOne(const std::string& text, T& target, uint32_t max) {
    std::array<T, 1> one{target};
    if (!ParseNumbers(text, one, max)) return false;
    target = one[0];
    return true;
}

// The whole value must be the word, so "YES 1" is rejected. An empty or other value leaves the
// target as it was.
bool Flag(const Value& v, bool& target) {
    if (v.upper == "YES")
        target = true;
    else if (v.upper == "NO")
        target = false;
    else
        return false;
    return true;
}

// Takes off a single trailing '/', but keeps "/" itself, which would otherwise turn into an empty
// path.
std::string PathValue(const std::string& text) {
    std::string p = text;
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Splits at the first blank: "rar x -y" gives the program "rar" and the arguments "x -y". A
// program without arguments clears arguments left by an earlier line.
bool Command(const Value& v, CommandSetting& target) {
    if (v.text.empty()) return false;
    size_t space = v.text.find(' ');
    target.program = v.text.substr(0, space);
    target.arguments =
        space == std::string::npos ? std::string() : std::string(Trim(v.text.substr(space + 1)));
    return true;
}

// Checked and stored in upper case; a rejected value leaves the earlier target in place.
bool TransitTarget(const Value& v, std::string& target) {
    if (!IsTransitTarget(v.upper)) return false;
    target = v.upper;
    return true;
}

bool UserShell(const Value& v, Settings& s) {
    size_t comma = v.text.find(',');
    // Ignored (no error) unless the comma follows the fifth character and is not the last one.
    if (comma == std::string::npos || comma < 5 || comma + 1 >= v.text.size()) return true;
    // Blanks are trimmed before the cut, so they do not use up the 128 and 20 characters.
    // "/bin/sh, Shell" has its comma at index 7 and gives "/bin/sh" and "Shell".
    s.userDosShell = std::string(Trim(v.text.substr(0, comma))).substr(0, 128);
    s.userDosShellMenu = std::string(Trim(v.text.substr(comma + 1))).substr(0, 20);
    return true;
}

using Handler = bool (*)(Settings&, const Value&);

// A handler is a plain function pointer, so the lambdas in the table must not capture anything;
// they reach the settings through their first argument.
struct Keyword {
    std::string_view name;
    Handler handler;  // null: INCLUDE, handled by the reader
};

// The limit is tested before the number is cast to the element type, so 256 is refused here
// instead of being narrowed. Numbers may also be hexadecimal, as in 1FH.
#define BYTES(field) [](Settings& s, const Value& v) { return ParseNumbers(v.upper, s.field, 255); }
#define WORDS(field) \
    [](Settings& s, const Value& v) { return ParseNumbers(v.upper, s.field, 65535); }
#define WORD(field) [](Settings& s, const Value& v) { return ParseOne(v.upper, s.field, 65535); }
#define BYTE(field) [](Settings& s, const Value& v) { return ParseOne(v.upper, s.field, 255); }
#define FLAG(field) [](Settings& s, const Value& v) { return Flag(v, s.field); }
// Accepts the line and stores nothing, which keeps REM and CHECKDISKS from being reported as
// unknown.
#define ANY [](Settings&, const Value&) { return true; }

// Built on the first call and then shared. A new entry also shows up in SettingsKeywords, in table
// order.
const std::vector<Keyword>& Keywords() {
    static const std::vector<Keyword> table = {
        {"INCLUDE", nullptr},
        {"REM", ANY},
        {"SOUND", FLAG(sound)},
        {"STATUSBARCOLOR", BYTES(statusBarColor)},
        {"MENUBARCOLOR", BYTES(menuBarColor)},
        {"MENUCOLOR", BYTES(menuColor)},
        {"HELPMSGCOLOR", BYTES(helpMsgColor)},
        {"HELPCOLOR", BYTES(helpColor)},
        {"SCROLLBARCOLOR", BYTES(scrollBarColor)},
        {"EDITSTRCOLOR", BYTES(editStrColor)},
        {"MENUWINCOLOR", BYTES(menuWinColor)},
        {"GETWINDOWCOLOR", BYTES(getWindowColor)},
        {"VIEWWINDOWCOLOR", BYTES(viewWindowColor)},
        {"HELPMENUWINCOLOR", BYTES(helpMenuWinColor)},
        {"USEXMSMEMORY", WORD(useXmsMemory)},
        {"TEMPDRIVE",
         [](Settings& s, const Value& v) {
             s.tempDrive = v.upper;
             return true;
         }},
        {"CLOSEBUTTONCOLOR", BYTES(closeButtonColor)},
        {"TITLECOLOR", BYTES(titleColor)},
        {"SCRSAVETIME", WORD(scrSaveTime)},
        {"ERRORWINDOWCOLOR", BYTES(errorWindowColor)},
        // A file name: its case is the user's.
        {"LOGFILE",
         [](Settings& s, const Value& v) {
             s.logFile = v.text;
             return true;
         }},
        {"OLDWINDOWSTYLE", FLAG(oldWindowStyle)},
        {"VIRTUALMEMSIZE", WORD(virtualMemSize)},
        {"ERASELOGSIZE", WORD(eraseLogSize)},
        {"VISUALBLINKCHAR", FLAG(visualBlinkChar)},
        {"VIEWFILECOMM", FLAG(viewFileComm)},
        {"VIEWDIRARCHIVE", FLAG(viewDirArchive)},
        {"CHECKDISKS", ANY},
        {"AUTOHALT", WORDS(autoHalt)},
        {"USEUMB", FLAG(useUmb)},
        {"UNPACKRAR", [](Settings& s, const Value& v) { return Command(v, s.unpackRar); }},
        {"UNPACKARJ", [](Settings& s, const Value& v) { return Command(v, s.unpackArj); }},
        {"UNPACKZIP", [](Settings& s, const Value& v) { return Command(v, s.unpackZip); }},
        {"UNPACKLZH", [](Settings& s, const Value& v) { return Command(v, s.unpackLzh); }},
        {"UNPACKHA", [](Settings& s, const Value& v) { return Command(v, s.unpackHa); }},
        {"FILESDIRMASK",
         [](Settings& s, const Value& v) {
             // An empty value keeps the earlier mask and is no error.
             if (!v.upper.empty()) s.filesDirMask = v.upper;
             return true;
         }},
        {"SPACETOCOMMENT", BYTE(spaceToComment)},
        {"PINPATH",
         [](Settings& s, const Value& v) {
             s.pinPath = PathValue(v.text);
             return true;
         }},
        {"TRSFREQ", [](Settings& s, const Value& v) { return TransitTarget(v, s.trsFreq); }},
        {"INBOUNDFILES",
         [](Settings& s, const Value& v) {
             // Each line adds a directory instead of replacing the last one. From the tenth on,
             // and for empty values, the line is passed over without an error.
             if (s.inboundFiles.size() < 9 && !v.text.empty())
                 s.inboundFiles.push_back(PathValue(v.text));
             return true;
         }},
        {"WORK_FRAMECOLOR", BYTES(workFrameColor)},
        {"ADDRESS",
         [](Settings& s, const Value& v) {
             s.address = v.upper;
             return true;
         }},
        {"BINKLEYSTYLE", FLAG(binkleyStyle)},
        {"OUTBOUNDPATH",
         [](Settings& s, const Value& v) {
             std::string p = PathValue(v.text);
             // A non-empty outbound path always ends in '/', so "out" and "out/" are both stored
             // as "out/". An empty value clears the path.
             if (!p.empty() && p.back() != '/') p += '/';
             s.outboundPath = p;
             return true;
         }},
        {"DEFSCREENLINE",
         [](Settings& s, const Value& v) {
             uint8_t lines = s.defScreenLine;
             // Read into a local first: 40 is a valid byte but not an accepted line count, and
             // must not replace the present setting.
             if (!ParseOne(v.upper, lines, 255)) return false;
             if (lines != 25 && lines != 30 && lines != 34 && lines != 43 && lines != 50)
                 return false;
             s.defScreenLine = lines;
             return true;
         }},
        {"BINKMAILATTR",
         [](Settings& s, const Value& v) {
             std::string_view t = v.text;
             size_t dot = t.find('.');
             // Everything up to the first dot goes, so "*.DLO" and "DLO" both end as "dlo".
             if (dot != std::string_view::npos) t.remove_prefix(dot + 1);
             t = Trim(t);
             if (t.empty()) return false;
             // Outbound names are lower case on POSIX (mailers look for "dlo", not "DLO").
             s.binkMailAttr = LowerCase(t.substr(0, 3));
             return true;
         }},
        {"ARCMAILATTR", WORD(arcMailAttr)},
        // The sender's name of netmail requests, as written; a stored message keeps 36 bytes.
        {"USERNAME",
         [](Settings& s, const Value& v) {
             if (v.text.empty()) return false;
             // Cut by bytes, which are also characters in a single-byte code page.
             s.userName = v.text.substr(0, 36);
             return true;
         }},
        {"USERDOSSHELL", [](Settings& s, const Value& v) { return UserShell(v, s); }},
        {"FREQLIST", FLAG(freqList)},
        {"PACKPIN", FLAG(packPin)},
        {"MOUSE",
         [](Settings& s, const Value& v) {
             // Parsed into a local bool, so the setting is assigned only after a valid YES or NO.
             bool on = false;
             if (!Flag(v, on)) return false;
             s.mouse = on;
             return true;
         }},
        {"ANOUNCEAREAPOST",
         [](Settings& s, const Value& v) {
             // Only the first word counts; without a blank, find returns npos and substr takes the
             // whole value.
             std::string tag = v.upper.substr(0, v.upper.find(' '));
             if (tag.empty()) return false;
             s.anounceAreaPost = tag.substr(0, 40);
             return true;
         }},
    };
    return table;
}

#undef BYTES
#undef WORDS
#undef WORD
#undef BYTE
#undef FLAG
#undef ANY

bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::unique_ptr<SettingsLineSource> LinesOfText(std::string text) {
    return std::make_unique<TextLines>(std::move(text));
}

// The names are views of the string literals in the table, so they stay valid for the whole run.
const std::vector<std::string_view>& SettingsKeywords() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const auto& k : Keywords()) n.push_back(k.name);
        return n;
    }();
    return names;
}

SettingsReader::SettingsReader(Settings& settings, SettingsHooks hooks)
    : settings_(settings), hooks_(std::move(hooks)) {}

// The main file is level 1. Its include line is 0 because no INCLUDE led to it; that number is
// used only for the loop error, which needs a file already open.
void SettingsReader::ReadFile(const std::string& name) {
    ReadLevel(name, 1, 0);
}

void SettingsReader::Error(std::string_view what, int lineNo) {
    ++errors_;
    std::string message = "Error in system environment. ";
    message += what;
    message += "Line " + std::to_string(lineNo);
    if (hooks_.error) hooks_.error(message);
}

void SettingsReader::ReadLevel(const std::string& name, int depth, int includeLine) {
    if (!hooks_.open) return;
    std::string identity, shownName;
    std::unique_ptr<SettingsLineSource> source = hooks_.open(name, identity, shownName);
    if (!source) return;  // a missing file is skipped; the values stay
    // Counted before the loop test, so an INCLUDE refused as a loop also uses up one of the
    // allowed files.
    ++filesRead_;
    // Only the chain of files now open is compared, so a file may be included twice in succession
    // but not from within itself. The error carries the line of the INCLUDE, which stands in the
    // including file.
    if (std::find(openFiles_.begin(), openFiles_.end(), identity) != openFiles_.end()) {
        Error("INCLUDE of a file that is being read. ", includeLine);
        return;
    }
    openFiles_.push_back(identity);
    const int errorsBefore = errors_;  // errors of the files read before this one
    std::string line;
    int lineNo = 0;
    while (source->NextLine(line)) {
        ++lineNo;
        if (line.size() > kMaxSettingsLine) line.resize(kMaxSettingsLine);
        ApplyLine(line, lineNo, depth);
    }
    // Must match the push above; a leftover identity would make a later INCLUDE of this file look
    // like a loop.
    openFiles_.pop_back();
    // The file is named when errors were reported while it was read: its own, or an included
    // file's not named yet.; errors from before it belong to the file that had them.
    if (errors_ > std::max(errorsShown_, errorsBefore)) {
        // Marks the errors so far as shown. If an included file has one error, errors_ and
        // errorsShown_ are both 1 afterwards, and the including file is not named unless it adds
        // errors of its own later.
        errorsShown_ = errors_;
        if (hooks_.checkFile) hooks_.checkFile(shownName.empty() ? name : shownName);
    }
}

// Applies one line. " sound = yes ; x" is trimmed, gives the keyword SOUND and the value "= yes ;
// x", loses the comment and then the '=', and reaches the handler as "yes" and "YES".
void SettingsReader::ApplyLine(std::string_view raw, int lineNo, int depth) {
    std::string_view trimmed = Trim(raw);
    if (trimmed.empty() || trimmed[0] == ';') return;
    std::string text = CollapseBlanks(trimmed);
    // This also catches a known keyword that stands alone, even REM.
    if (text.find(' ') == std::string::npos) {
        Error("", lineNo);
        return;
    }
    // Keywords are matched in upper case while values keep their case. Positions found in `upper`
    // are used on `text`, so both must stay equally long and be shortened together.
    std::string upper = UpperCase(text);
    // Line prefixes of this build: "UNIX." and "COLOR." apply, the others belong elsewhere.
    for (;;) {
        // Prefixes may be stacked: "UNIX.COLOR.SOUND YES" is cut twice and leaves "SOUND YES",
        // while "UNIX.DOS.SOUND YES" is skipped.
        if (StartsWith(upper, "UNIX.") || StartsWith(upper, "COLOR.")) {
            size_t n = upper.find('.') + 1;
            text.erase(0, n);
            upper.erase(0, n);
            continue;
        }
        if (StartsWith(upper, "DOS.") || StartsWith(upper, "OS/2.") || StartsWith(upper, "MONO."))
            return;
        break;
    }
    size_t space = upper.find(' ');
    std::string keyword = upper.substr(0, space);
    const auto& table = Keywords();
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const Keyword& k) { return k.name == keyword; });
    if (it == table.end()) {
        Error("Unknown identifier. ", lineNo);
        return;
    }
    std::string value = space == std::string::npos ? std::string() : text.substr(space + 1);
    // The comment is cut before variables are expanded, so a ';' inside a variable's value
    // survives and names within the comment are not looked up.
    size_t comment = value.find(';');
    if (comment != std::string::npos) value.resize(comment);
    value = ExpandEnvironment(value, hooks_.env);
    // Removes one '=' with at most one blank on each side. A second '=' belongs to the value: "=
    // =x" gives "=x".
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    if (!value.empty() && value[0] == '=') value.erase(0, 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    Value v;
    v.text = std::string(Trim(value));
    v.upper = UpperCase(v.text);
    if (!it->handler) {  // INCLUDE
        // INCLUDE without a name is passed over, not reported.
        if (v.text.empty()) return;
        // A file at level 15 may still include one at level 16; INCLUDE lines in that one are
        // errors.
        if (depth >= kMaxIncludeDepth) {
            Error("INCLUDE nested too deep. ", lineNo);
            return;
        }
        // The main file is counted too, so a single ReadFile on a new reader leaves room for 255
        // includes.
        if (filesRead_ >= kMaxIncludedFiles) {
            // Said once; the further INCLUDE lines are passed over quietly.
            if (!tooManyReported_) Error("Too many INCLUDE files. ", lineNo);
            tooManyReported_ = true;
            return;
        }
        ReadLevel(v.text, depth + 1, lineNo);
        return;
    }
    // Every value a handler rejects gets this same message, whether it is a number, a YES/NO word
    // or an empty name.
    if (!it->handler(settings_, v)) Error("Incorrect number. ", lineNo);
}

}  // namespace tolvane::frame
