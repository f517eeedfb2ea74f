/*
 * Reads group definitions and magic words from the program directory and puts a chosen group's
 * values into the settings. Group lines go one by one into GroupsParser::Feed, which tracks
 * whether it is inside a group and collects errors; Finish then hands everything over. ParseGroups
 * drives the parser from memory and LoadGroups from the file; LoadGroups also shows the errors and
 * may end the run through the prompt. Magic words take a separate path that needs no parser state.
 */
#include "frame/groups.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/fido_address.h"
#include "frame/run_end.h"
#include "frame/strings.h"
#include "frame/text_reader.h"
#include "platform/sys/console_keys.h"
#include "platform/sys/file.h"

namespace tolvane::frame {
namespace {

constexpr size_t kMaxLine = 255;
constexpr std::string_view kGroupsError = "Error in groups environment. Incorrect number. Line ";
constexpr std::string_view kSystemError = "Error in system environment. Incorrect number. Line ";

// One word: decimal, or hexadecimal with a trailing H; the first of several numbers.
bool ParseWord(std::string_view text, uint16_t& out) {
    std::string_view s = Trim(text);
    s = s.substr(0, s.find_first_of(" ,"));
    uint32_t value = 0;
    if (!ParseDosNumber(s, 0xFFFF, value)) return false;
    out = static_cast<uint16_t>(value);
    return true;
}

std::string FirstWordUpper(const std::string& line, std::string* rest) {
    size_t space = line.find(' ');
    if (rest) *rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    return UpperCase(line.substr(0, space));
}

// Lines end at LF, CR LF or a lone CR; each is cut to kMaxLine characters.
void SplitLines(std::string_view text, const std::function<bool(std::string_view)>& sink) {
    size_t i = 0;
    while (i < text.size()) {
        size_t e = text.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = text.size();
        std::string_view line = text.substr(i, e - i);
        if (!sink(line.substr(0, std::min(line.size(), kMaxLine)))) return;
        i = e + 1;
        // A CR LF pair is one line end. Without this step it would give an extra empty line, and
        // the line numbers in error messages would run ahead.
        if (e < text.size() && text[e] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
}

bool KeepMagicWord(std::string_view raw, std::vector<std::string>& words) {
    std::string line(Trim(raw));
    if (!line.empty() && line[0] != ';' && line.find(',') != std::string::npos) {
        words.push_back(std::move(line));
    }
    return true;
}

PromptKeyReader& Reader() {
    static PromptKeyReader reader;
    return reader;
}

}  // namespace

std::string NormaliseGroupLine(std::string_view line) {
    return CollapseBlanks(line);
}

GroupsParser::GroupsParser(const Settings& base) {
    // Copies just the request part of the settings. Feed starts each group from this copy, so a
    // key that a group leaves out keeps the program's value and nothing carries over from the
    // group before.
    static_cast<RequestSettings&>(base_) = base;
}

void GroupsParser::Error(std::string_view prefix) {
    // Records the current line and lets reading go on, so one pass can report several mistakes.
    // Call it while that line is being handled, as lineNo_ moves on with the next Feed.
    result_.errors.push_back(std::string(prefix) + std::to_string(lineNo_));
    result_.failed = true;
}

void GroupsParser::SetBodyValue(const std::string& key, const std::string& value) {
    if (key == "ADDRESS") {
        current_.address = value.substr(0, 127);
    } else if (key == "OUTBOUNDPATH") {
        current_.outboundPath = value;
        if (current_.outboundPath.empty() || current_.outboundPath.back() != '/')
            current_.outboundPath += '/';
    } else if (key == "BINKLEYSTYLE") {
        std::string v = UpperCase(value);
        if (v == "YES")
            current_.binkleyStyle = true;
        else if (v == "NO")
            current_.binkleyStyle = false;
        else
            Error(kSystemError);
    } else if (key == "TRSFREQ") {
        if (IsTransitTarget(value))
            current_.trsFreq = value;
        else
            Error(kSystemError);
    } else if (key == "ARCMAILATTR") {
        uint16_t word;
        if (ParseWord(value, word))
            current_.arcMailAttr = word;
        else
            Error(kSystemError);
    } else if (key == "BINKMAILATTR") {
        size_t dot = value.find('.');
        // Keeps at most three characters after the first dot, or of the whole value when it has
        // none: "*.CUTX" gives "CUT".
        std::string ext(Trim(dot == std::string::npos ? value : value.substr(dot + 1)));
        current_.binkMailAttr = ext.substr(0, 3);
    } else if (key == "PINPATH") {
        current_.pinPath = value;
        // A lone "/" stays, since removing it would leave an empty path.
        if (current_.pinPath.size() > 1 && current_.pinPath.back() == '/')
            current_.pinPath.pop_back();
    } else if (key == "FILESDIRMASK") {
        if (!value.empty()) current_.filesDirMask = UpperCase(value);
    } else {
        Error(kGroupsError);
    }
}

bool GroupsParser::Feed(std::string_view raw) {
    if (ended_) return false;
    // Counted before blank lines and comments are skipped, so that the number in a message matches
    // the file.
    ++lineNo_;
    std::string line = NormaliseGroupLine(raw.substr(0, std::min(raw.size(), kMaxLine)));
    if (line.empty() || line[0] == ';') return true;
    std::string rest;
    std::string word = FirstWordUpper(line, &rest);
    if (!inGroup_) {
        if (line.find(' ') == std::string::npos || word != "GROUP") {
            // Any other line between groups ends the list without an error; the groups read so far
            // stand.
            ended_ = true;
            return false;
        }
        if (rest.empty()) {
            Error(kGroupsError);
            return true;
        }
        current_ = base_;
        current_.name = rest;
        inGroup_ = true;
        return true;
    }
    // Tested before the check for a blank below, which would take a bare END for a stray line and
    // drop its group.
    if (word == "END") {
        result_.groups.push_back(current_);
        inGroup_ = false;
        return true;
    }
    if (line.find(' ') == std::string::npos) {
        inGroup_ = false;  // the group being read is dropped
        ended_ = true;
        return false;
    }
    SetBodyValue(word, rest);
    return true;
}

void GroupsParser::ReadFailed() {
    result_.errors.push_back("Read error group file");
    result_.failed = true;
    // Keeps Finish from adding the half-read group.
    inGroup_ = false;
    ended_ = true;
}

GroupsResult GroupsParser::Finish() {
    // Input that ends inside a group counts as its END. The result is moved out below, so Finish
    // is meant for one call, after the last Feed.
    if (inGroup_) result_.groups.push_back(current_);
    inGroup_ = false;
    ended_ = true;
    return std::move(result_);
}

GroupsResult ParseGroups(std::string_view text, const Settings& base) {
    GroupsParser parser(base);
    SplitLines(text, [&](std::string_view line) { return parser.Feed(line); });
    return parser.Finish();
}

void SetPromptKeyReader(PromptKeyReader reader) {
    Reader() = std::move(reader);
}

void ContinueOrQuitPrompt(std::string_view firstLine) {
    ConsoleWrite(std::string(firstLine) + "\n");
    ConsoleWrite("Press key to continue, ESCape to quit (or wait 6 seconds)...");
    int key;
    if (Reader()) {
        key = Reader()(6000);
    } else {
        // Keys typed before the question must not answer it.
        platform::DiscardPendingKeys();
        key = platform::WaitConsoleKey(6000);
    }
    ConsoleWrite("\n");
    // Only ESC ends the run; any other result of the wait lets it go on.
    if (key == 0x1B) {
        ConsoleWrite("Program terminated\n");
        WriteLog("Program terminated");
        EndRun(50);
    }
}

std::vector<Group> LoadGroups(const std::filesystem::path& programDir, const Settings& base) {
    const std::filesystem::path file =
        platform::LookUpNoCase(programDir, "TOLVANE.GRP", platform::EntryKind::kFile);
    if (file.empty()) return {};
    GroupsParser parser(base);
    TextReader reader(64 * 1024);
    if (!reader.Open(file)) {
        parser.ReadFailed();
    } else {
        std::string_view line;
        while (reader.NextLine(line, kMaxLine)) {
            if (!parser.Feed(line)) break;
        }
        // The loop can also stop on a read error, which must not pass for the end of the file.
        if (reader.Failed()) parser.ReadFailed();
    }
    GroupsResult result = parser.Finish();
    for (const std::string& error : result.errors) ErrorLine(error);
    // All or nothing: a single recorded error discards the good groups too, and the caller goes on
    // with an empty list unless ESC ends the run.
    if (!result.failed) return std::move(result.groups);
    ErrorLine("Group file not loaded");
    ContinueOrQuitPrompt("Please, check file your group file");
    return {};
}

void ApplyGroup(const Group& group, Settings& settings) {
    // Assigns the RequestSettings part alone; the other fields of settings stay as they are.
    static_cast<RequestSettings&>(settings) = group;
}

std::vector<std::string> ParseMagicWords(std::string_view text) {
    std::vector<std::string> words;
    SplitLines(text, [&](std::string_view raw) { return KeepMagicWord(raw, words); });
    return words;
}

std::vector<std::string> LoadMagicWords(const std::filesystem::path& programDir) {
    const std::filesystem::path file =
        platform::LookUpNoCase(programDir, "TOLVANE.MGW", platform::EntryKind::kFile);
    // Without the file there is one built-in entry, for which MagicWordRequestName gives "Files";
    // a file that is found but cannot be opened gives an empty list instead.
    if (file.empty()) return {"Request new filelist BBS,Files"};
    std::vector<std::string> words;
    TextReader reader(64 * 1024);
    if (!reader.Open(file)) return words;
    std::string_view raw;
    while (reader.NextLine(raw, kMaxLine)) KeepMagicWord(raw, words);
    return words;
}

std::string MagicWordRequestName(std::string_view entry) {
    size_t comma = entry.find(',');
    if (comma == std::string_view::npos) return {};
    std::string_view rest = entry.substr(comma + 1);
    // Takes the text between the first and second comma as it stands: "a,b,c" gives "b", and a
    // blank after the comma is kept.
    return std::string(rest.substr(0, rest.find(',')));
}

}  // namespace tolvane::frame
