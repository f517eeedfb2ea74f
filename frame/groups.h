// Work groups (TOLVANE.GRP) and magic words (TOLVANE.MGW).
//
// A work group is a named set of request settings: own address, outbound, transit request
// target, mailer style, message attribute, flow-file extension, index directory and filelist
// masks. Every field of a group starts with the program-wide value current when the groups file
// is read; a GROUP block overrides only the keys it names. Applying a group copies all of its
// fields into the program-wide settings.
//
// TOLVANE.GRP:
//   ; comment
//   GROUP Home net
//     ADDRESS 2:5020/1.7
//     OUTBOUNDPATH /var/spool/fido/out
//     BINKLEYSTYLE YES
//   END
//
// TOLVANE.MGW: one "description,request name[,anything]" line per magic word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/settings.h"

namespace tolvane::frame {

// A group's request settings start as the program-wide ones of the groups file's reading.
struct Group : RequestSettings {
    std::string name;
};

// The outcome of reading a groups file. When `failed` is set the caller must drop `groups`.
struct GroupsResult {
    std::vector<Group> groups;
    std::vector<std::string> errors;  // in the order they were found, each a whole message
    bool failed = false;
};

// Reads groups from lines fed one at a time (each line already cut at its line end).
// Pure: no files, no console.
class GroupsParser {
  public:
    explicit GroupsParser(const Settings& base);
    // False when the reading of the file has ended (the remaining lines are not looked at).
    bool Feed(std::string_view line);
    // A read failure of the file: reported, error flag set, reading ends.
    void ReadFailed();
    GroupsResult Finish();

  private:
    void Error(std::string_view prefix);
    void SetBodyValue(const std::string& key, const std::string& value);

    Group base_;
    Group current_;
    bool inGroup_ = false;
    bool ended_ = false;
    int lineNo_ = 0;
    GroupsResult result_;
};

GroupsResult ParseGroups(std::string_view text, const Settings& base);

// Normalises a settings line: tabs to spaces, runs of spaces collapsed, trimmed.
std::string NormaliseGroupLine(std::string_view line);

// How the error prompt waits for a key: returns the key's first byte, or -1 on time-out or end of
// input. The argument is the time-out in milliseconds.
using PromptKeyReader = std::function<int(int timeoutMs)>;
// Replaces the reader (tests and the full-screen modes install their own). Null restores the
// default, the console key of the platform (standard input without a terminal).
void SetPromptKeyReader(PromptKeyReader reader);

// "Press key to continue, ESCape to quit (or wait 6 seconds)..." after the given first line; Esc
// prints "Program terminated" and ends the run with exit code 50.
void ContinueOrQuitPrompt(std::string_view firstLine);

// Loads TOLVANE.GRP from the directory (name matched without regard to case). A missing file
// gives an empty list without a message. Errors are shown on the console and end in the prompt;
// after errors the list is empty.
std::vector<Group> LoadGroups(const std::filesystem::path& programDir, const Settings& base);

// Replaces the request settings with the group's.
void ApplyGroup(const Group& group, Settings& settings);

// Magic words: the whole trimmed lines that are not empty, not comments and contain a comma.
std::vector<std::string> ParseMagicWords(std::string_view text);
// Loads TOLVANE.MGW; a missing file gives the single entry "Request new filelist BBS,Files".
std::vector<std::string> LoadMagicWords(const std::filesystem::path& programDir);
// The text after the first comma, cut at a second comma.
std::string MagicWordRequestName(std::string_view entry);

}  // namespace tolvane::frame
