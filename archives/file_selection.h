// The rows of the file-selection list and the texts around them, without a screen: what a
// directory listing becomes (name fields, sizes, "Directory", "Up-Dir"), how the comments of
// DESCRIPT.ION and FILES.BBS are read into the rows, the order of the rows, the mask list and the
// title, and the clean-up of a save-as answer.
//
// A row's item text is its kind byte followed by its display text; the list sorts by the item
// text, so files without comment come first, then files with a DESCRIPT.ION comment, files with
// a FILES.BBS comment, directories and the parent row. The display text of file and directory
// rows has a fixed layout: a 12-character name field, then two blanks and the size right-aligned
// in 10 columns, or "   Directory"; a comment follows from display column 28 on, after " - ".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archives/file_comments.h"
#include "platform/sys/directory.h"

namespace tolvane::archives {

enum class RowKind : uint8_t {
    kFile = 0,             // a file without comment
    kFileDescriptIon = 1,  // a file whose comment came from DESCRIPT.ION
    kFileFilesBbs = 2,     // a file whose comment came from FILES.BBS
    kDirectory = 3,
    kParent = 4,
};

// Where a row's comment came from.
enum class CommentOrigin : uint8_t { kNone = 0, kDescriptIon = 1, kFilesBbs = 2 };

inline constexpr std::string_view kParentRowText = "..             Up-Dir   ";
// Display columns before a comment (the " - " takes columns 25 to 27).
inline constexpr size_t kRowFixedWidth = 24;
// The masks of the archives the list shows too when VIEWDIRARCHIVE is on.
inline constexpr std::string_view kArchiveMasks = "*.arj,*.zip,*.rar,*.lzh,*.ha,";

struct SelectionRow {
    RowKind kind = RowKind::kFile;
    // The entry's name on disk, in its own case (empty for the parent row). This, not the name
    // field, is what is compared with comment-file names, deleted, entered and chosen.
    std::string name;
    std::string display;
    CommentOrigin origin = CommentOrigin::kNone;  // a directory notes it here; files by kind

    std::string ItemText() const;
    bool IsFile() const { return kind <= RowKind::kFileFilesBbs; }
    bool IsDirectory() const { return kind == RowKind::kDirectory; }
    bool HasComment() const { return origin != CommentOrigin::kNone; }
    // The comment shown (display column 28 on); empty when the row has none.
    std::string Comment() const;
    // The comment file a new comment of this row goes to: DESCRIPT.ION when the present one came
    // from there, FILES.BBS otherwise.
    CommentFile FileToWrite() const;
    // The display text becomes its first 24 characters (padded), " - " and the comment; the row
    // keeps its kind and origin.
    void SetComment(std::string_view comment);
};

// A name as the list shows it: code page 866 bytes as they are; a name in UTF-8 whose characters
// all exist in code page 866 (Cyrillic names written by a Linux system) is converted to them.
std::string DisplayName(std::string_view name);

// The 12-character name field: the name part padded and cut to 8, then the extension with its
// dot padded and cut to 4 (README.TXT -> "readme  .txt"). The name is split at its last dot (a
// leading dot is no extension). Directories in upper case, files in lower case.
std::string NameField(std::string_view name, bool directory);
std::string FileRowText(std::string_view name, uint64_t size);
std::string DirectoryRowText(std::string_view name);

// The rows of a directory listing: the parent row unless `atRoot`, a directory row for every
// directory whose name does not start with ".", and a file row for every other entry that is not
// hidden (a name starting with "."), whose size is not 0 and whose name matches one of the masks.
std::vector<SelectionRow> BuildRows(const std::vector<platform::DirEntry>& entries,
                                    std::string_view maskList, bool atRoot);

// Reads one comment file into the rows (nothing when it cannot be opened): for each line (at
// most 250 characters, trimmed) with a blank, the name before it (at most 80 characters) gives
// its comment, the rest trimmed, to the first row, in the order the rows were added, that is a
// file or directory row without comment and whose name equals it without regard to case.
void ReadCommentsIntoRows(const std::filesystem::path& commentFile, CommentOrigin origin,
                          std::vector<SelectionRow>& rows);

// Stable, byte-wise by item text (kind byte first).
void SortRows(std::vector<SelectionRow>& rows);

// A mask list made ready for a pass: `directory` is the directory part of the first mask (empty
// when it has none; its case kept), `masks` the masks joined by "," with their directory parts
// cut off, upper-cased and without blanks; ",," becomes ",", one trailing "," goes, an empty
// mask becomes "*.*".
struct MaskList {
    std::string directory;
    std::string masks;
};
MaskList NormaliseMaskList(std::string_view maskList);

// The list's title: the directory, a "/" unless it ends with one, and the mask list; longer
// than 74 characters it becomes its first 3 characters, "..." and its last 68.
std::string SelectionTitle(std::string_view directory, std::string_view maskList);

// "..." in the middle when `text` is longer than `limit` (keeping `head` characters in front).
std::string ShortenMiddle(std::string_view text, size_t limit, size_t head);

// The save-as answer: the text without blanks; empty when it has neither a name part nor an
// extension, or when its name part in upper case is a DOS device (COM1-COM4, LPT, PRN, CON,
// NUL).
std::string CleanSaveAsName(std::string_view input);

// The mask-change dialog's answer: the input without blanks, "*.*" when that is empty.
std::string CleanMaskInput(std::string_view input);

}  // namespace tolvane::archives
