// Path parts on POSIX: '/' separates, the extension is what follows the last '.' of the last
// component (a leading '.' of a hidden name is no extension). The case of a path is the user's
// and is never changed, except where stated.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::frame {

// "LIST" + "PIN" -> "LIST.PIN"; "LIST.TXT" + ".PIN" -> "LIST.PIN"; "LIST.TXT" + "" -> "LIST.".
std::string ChangeExtension(std::string_view path, std::string_view extension);
// The directory with its trailing '/'; empty for a bare name.
std::string DirectoryPart(std::string_view path);
// The name without directory and extension.
std::string NamePart(std::string_view path);
// The name with its extension, without the directory.
std::string FileNamePart(std::string_view path);
// The extension without the dot, in lower case ("FILES.Pin" -> "pin").
std::string ExtensionPart(std::string_view path);
// An absolute, normalised path (relative ones against the current directory); the case kept.
std::string FullPath(std::string_view path);
// `dir` + '/' + `name` with exactly one '/' between them.
std::string JoinPath(std::string_view dir, std::string_view name);
// True when the text has a lower-case Latin or Cyrillic letter (code page 866).
bool HasLowerCase(std::string_view text);
// The extension for a file derived from `name`: upper case when the name has no lower-case
// letter, else lower case (FILES.LST -> FILES.PIN, files.lst -> files.pin).
std::string ExtensionInCaseOf(std::string_view name, std::string_view extension);

}  // namespace tolvane::frame
