// The file-selection dialog and the windows it opens: the list of the current directory with
// the comments of its files, the comment editor (Ins), deletion (Del), the disk information
// window (Alt-I), the mask-change dialog (Space); and the save-as dialog that uses the list as
// its picker. All run on the attached screen (taking it over for the time they run).
//
// The current directory of the process is the dialog's state: it moves as the user goes into
// directories and is put back at the end with the restore-directory flag or when nothing was
// chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "archives/file_selection.h"

namespace tolvane::archives {

// What choosing a file that may be an archive gives (the archive browser plugs in here).
enum class ArchiveChoice {
    kNotArchive,  // no archive: the file itself is the choice
    kNothing,     // an archive, nothing chosen inside it: the list is shown again
    kExtracted,   // a member was extracted; `chosen` holds its full path
};
using ArchiveBrowser = std::function<ArchiveChoice(const std::string& path, std::string& chosen)>;
// Until one is set, every file counts as no archive.
void SetArchiveBrowser(ArchiveBrowser browser);

// The file-selection dialog over `maskList` (FILESDIRMASK, a mask typed on the command line, or
// a save-as answer). Returns the chosen file's full path (the directory, "/" and the name as it
// is on disk), or the path of the member extracted from a chosen archive; empty when nothing was
// chosen. Ctrl-Enter on an archive takes the archive itself.
std::string ChooseFile(std::string_view maskList, bool restoreDirectory);

// The save-as dialog: the typed or picked name (blanks removed), or empty when cancelled or when
// the name is a DOS device or has neither name nor extension. Alt-D, and Enter on a text with
// "*" or "?" or on an empty one, open the file-selection dialog as a picker.
std::string AskFileName(std::string_view title, std::string_view prompt, std::string_view proposed,
                        uint32_t helpTopic);

// The comment editor for a file or directory row: the new comment, written into the comment
// file of the row (DESCRIPT.ION when its comment came from there, FILES.BBS otherwise) of the
// current directory (local) or of the program directory (global); empty when nothing was
// written (Esc, an unchanged or emptied comment, or a write that failed, which is reported).
std::string EditFileComment(const SelectionRow& row);

// The mask-change dialog (Space in the list); true when the list changed.
bool ChangeMaskList(std::string& maskList);

// The disk information window (Alt-I in the list): memory, the file system of the current
// directory, and the counts of the current directory.
void ShowDiskInformation();

// Help topics of the three dialogs (the help hook shows nothing for them).
inline constexpr uint32_t kFileSelectionHelp = 0x5301;
inline constexpr uint32_t kCommentEditorHelp = 0x5302;
inline constexpr uint32_t kMaskChangeHelp = 0x5303;

}  // namespace tolvane::archives
