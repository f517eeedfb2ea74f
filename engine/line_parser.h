// Filelist lines: reading them the way every reader does, and deciding whether a line is a file
// entry (name column, size).
//
// A filelist line is at most 79 bytes of the physical line (Ctrl-Z bytes inside it are stepped
// over and do not count); tabs are expanded to stops at columns 9, 17, 25, ...; a continuation
// mark (" >", " +", "+") at the start is replaced by SPACETOCOMMENT spaces; trailing blanks go.
// The raw line keeps the box characters and leading spaces (the area recogniser sees it); the
// working line has B3/BA replaced by spaces and up to 4 leading spaces removed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/text_reader.h"

namespace tolvane::engine {

inline constexpr size_t kLineKeep = 79;
inline constexpr size_t kLineMax = 255;

// Pure: physical line bytes (without the line end) to the raw line.
std::string MakeRawLine(std::string_view physical, unsigned spaceToComment);
// Pure: raw line to working line.
std::string MakeWorkingLine(std::string_view raw);

// Is file entry. On true the first 12 characters of `work` are upper-cased in place; on false
// `work` is left as it was. `areaSeen`: an area header was recognised earlier in this filelist
// (before that, a line whose name is "BBS" is no file entry).
bool IsFileEntry(std::string& work, bool areaSeen);
// The same test without changing the line: on true `upperName` holds the first 12 characters
// upper-cased (what IsFileEntry writes into the line).
bool IsFileEntryView(std::string_view work, bool areaSeen, char (&upperName)[12]);
// The same, also giving the length of the name column's word (at most 12) and its dots (bit i
// set when character i of the word is '.'): the index key is made from upperName's first
// nameLength characters and those dots.
bool IsFileEntryView(std::string_view work, bool areaSeen, char (&upperName)[12],
                     size_t& nameLength, uint32_t& nameDots);
// Size of entry: digits after the 12-character name column (',' and '.' skipped), times 1024 for
// a following K and 1048576 for M. 0 when there are no digits or they do not fit 31 bits.
int64_t SizeOfEntry(std::string_view work);
// The same, with SizeFingerprint of the size, taken from the digits where they are the size's.
int64_t SizeOfEntry(std::string_view work, uint8_t& fingerprint);
// The first word of an entry line: up to the first space (the index key is made from it).
std::string_view FirstWord(std::string_view work);
// The first 12 characters, padded with spaces.
std::string NameColumn(std::string_view work);

struct FilelistLine {
    int64_t offset = 0;  // byte offset of the physical line's first byte
    std::string raw;
    std::string work;
};

// The same line as views: into the reader's buffer for the common line (nothing to step over,
// expand or replace), else into the line reader's own strings. Valid until the next read.
struct FilelistLineView {
    int64_t offset = 0;
    std::string_view raw;
    std::string_view work;
};

// Reads filelist lines through the positioned text reader.
class LineReader {
  public:
    LineReader(frame::TextReader& reader, unsigned spaceToComment)
        : reader_(reader), spaceToComment_(spaceToComment) {}

    // False at the end of the file (a trailing run of Ctrl-Z padding counts as the end) or on a
    // read error (reader.Failed()).
    bool ReadRaw(std::string& raw, int64_t& offset);
    bool Read(FilelistLine& line);
    bool Read(FilelistLineView& line);

  private:
    // The common line taken straight from the reader's buffer: its end, the byte after a CR
    // and its first 80 bytes lie in the buffer, and its kept part needs no work (no control
    // byte, no B3/BA, no continuation mark). False, with nothing read, for any other line.
    bool ReadPlain(FilelistLineView& line);
    bool Physical(std::string_view& view, int64_t& offset);
    // A line whose 79 kept bytes hold Ctrl-Z is read again with more kept, until 79 bytes of
    // text are in the view (or the line ends).
    bool WidenForCtrlZ(std::string_view& view, int64_t offset);
    // The raw line of a physical line that needs work (Ctrl-Z, tabs, marks); false when it is
    // the Ctrl-Z padding at the end of the file.
    bool FinishRaw(std::string_view view, std::string& raw);

    frame::TextReader& reader_;
    unsigned spaceToComment_;
    std::string physical_;
    std::string raw_, work_;
};

}  // namespace tolvane::engine
