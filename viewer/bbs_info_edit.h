// The BBS information edit: the dialog for the BBS name and the BBS's FidoNet address of a
// filelist. Enter writes a changed name as the file comment of the filelist (DESCRIPT.ION in its
// directory) and of the archive it came from; Esc changes nothing.
#pragma once

#include <filesystem>
#include <string>

namespace tolvane::viewer {

enum class BbsInfoMode {
    kEdit = 0,           // Alt-E in the viewer
    kBeforeRequest = 1,  // before a file request when the address is empty: address focused
    kAfterCompile = 2,   // at the end of an interactive compile: an empty name becomes the address
};

struct BbsInfo {
    std::string name;                // code page 866
    std::string address;             // at most kAddressLength characters
    std::filesystem::path filelist;  // the filelist whose comment holds the name
    std::filesystem::path archive;   // the archive the filelist came from; empty when none
};

inline constexpr size_t kAddressLength = 33;

// Runs the dialog on the attached screen (taking it over for the time it runs). Except in
// kAfterCompile the name is read again from the filelist's comment first. True when the user
// ended it with Enter; `info` then holds the edited name and address.
bool EditBbsInformation(BbsInfoMode mode, BbsInfo& info, const std::filesystem::path& programDir);

// The name an interactive compile offers: the filelist's comment (DESCRIPT.ION, FILES.BBS in its
// directory, then DESCRIPT.ION of the program directory); when there is none, the base name in
// lower case with a capital first letter + " BBS", and " (" + address + ")" when it is known.
std::string CompileBbsName(const std::filesystem::path& filelist, const std::string& address,
                           const std::filesystem::path& programDir);

// The end of an interactive compile: prepares the name, takes the address out of it when the
// address is still empty, and runs the dialog; `address` is the edited one after Enter.
void CompileBbsInformation(const std::filesystem::path& filelist, std::string& address,
                           const std::filesystem::path& programDir);

}  // namespace tolvane::viewer
