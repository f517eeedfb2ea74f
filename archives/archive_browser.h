// The archive browser: the directory of an archive as a tree the user walks, and the picking of
// an archived filelist (the filelist argument of a run, the viewer's next filelist, a file
// chosen in the file-selection dialog).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archives/archive_reader.h"

namespace tolvane::archives {

// ---- rows and title (pure) -------------------------------------------------------------------

// Row kinds, the marker character each row starts with (not shown).
inline constexpr char kUpRow = 0;
inline constexpr char kDirectoryRow = 1;
inline constexpr char kFileRow = 2;

// "..             Up-Dir   " in a subdirectory, "..             Return   " at the root.
std::string ArchiveUpRowText(bool atRoot);
// NAME    .EXT + "   Directory".
std::string ArchiveDirectoryRowText(std::string_view name);
// name    .ext, the unpacked and packed sizes, the saving and the date.
std::string ArchiveFileRowText(std::string_view name, uint64_t unpacked, uint64_t packed,
                               uint32_t dosTime);
// 100 - packed / unpacked x 100, rounded; "0" for an unpacked size of 0.
std::string SavingText(uint64_t unpacked, uint64_t packed);
// Type text, "/", the archive's name, ":", the current path and "/*.*"; longer than 51
// characters, the path part is shortened with "...".
std::string BrowserTitle(ArchiveType type, std::string_view archiveName, std::string_view path);
// The text with control bytes shown as '?' (names come from outside).
std::string Printable(std::string_view text);

// ---- screens ---------------------------------------------------------------------------------

// Reads the archive (the " Complete " window, Esc asks " Abort process ? ") and, unless the
// search name found a member, lets the user walk it. False when nothing was chosen (a message
// box said why after an error). `type` gets the archive's type.
bool BrowseArchive(const std::string& archivePath, const std::string& searchName, ArchiveType& type,
                   FoundMember& chosen);

// Browses the archive and extracts the choice into the current directory: true with the
// extracted file's full path, false when nothing was chosen or extracted.
bool BrowseAndExtract(const std::string& archivePath, const std::string& searchName,
                      std::string& extracted);

// The filelist argument of a run when it names an archive: the banner "File archiv viewer",
// "View ARC file: " in the log, the member picked last time found through TOLVANE.LDR, the
// browser otherwise; the extracted filelist is the result (and joins the unpacked-files list).
// Ends the run with "File archiv name not found" or "Filelist name argument missing". Any other
// argument comes back unchanged.
std::string ResolveArchivedFilelist(const std::string& argument);
// The same for an argument already known to name an archive (IsArchiveArgument).
std::string ExtractArchivedFilelist(const std::string& argument);
// The argument names an archive (or, when it cannot be read, has an archive's extension).
bool IsArchiveArgument(const std::string& argument);

// The search name of the filelist last taken from `archive` (full path): from the TOLVANE.LDR
// entries that carry the archive, one with that exact path preferred, one with the same name and
// extension the fallback; empty when there is none.
std::string LastPickedMember(const std::string& archive);

// Makes the file-selection dialog open archives in the browser.
void InstallArchiveBrowser();

}  // namespace tolvane::archives
