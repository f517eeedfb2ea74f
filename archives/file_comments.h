// File comments: the one-line descriptions a BBS keeps in DESCRIPT.ION and FILES.BBS. A line
// that carries a comment holds the file name (no directory), one blank and the comment; names
// are compared in upper case. The BBS name of a filelist is the comment of the filelist's file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::archives {

enum class CommentFile { kDescriptIon, kFilesBbs };

// "DESCRIPT.ION" or "FILES.BBS": the name a new comment file gets.
std::string_view CommentFileName(CommentFile file);

// The comment file of that kind in `directory`, its name matched without regard to case; the
// upper-case name in `directory` when none exists. An empty directory means the current one.
std::filesystem::path CommentFilePath(const std::filesystem::path& directory, CommentFile file);

// The comment of `fileName` from the comment file at `path`: the first line whose first word
// (tabs count as blanks, at least one character) equals the name in upper case gives the rest
// of the line, trimmed, in its own case. Empty when there is none or the file cannot be read.
std::string ReadFileComment(const std::filesystem::path& path, std::string_view fileName);

// Looks the comment of `fileName` up in DESCRIPT.ION and then FILES.BBS of `currentDir`, then
// in DESCRIPT.ION of `programDir`; the first file that yields a comment wins. Empty when none.
std::string LookUpFileComment(std::string_view fileName, const std::filesystem::path& programDir,
                              const std::filesystem::path& currentDir = {});

// Sets the comment of `fileName` in the comment file of that kind in `directory` (empty: the
// current directory). A file that does not name it yet gets the line NAME + " " + comment
// appended (the file is created when missing). A file that names it already is rewritten
// through a temporary file in the same directory and rename(2): every line of that name is
// replaced, blank lines are dropped, all other lines are kept byte for byte. On any failure the
// comment file is left as it was and false is returned. New lines use the line end the file
// already uses (CR LF for a new file). Line ends and NULs inside the comment become blanks. An
// empty comment, or a name that is empty or holds a blank or a line end, is refused (false),
// since such a line could not be read back.
bool WriteFileComment(std::string_view fileName, std::string_view comment,
                      const std::filesystem::path& directory, CommentFile file);

}  // namespace tolvane::archives
