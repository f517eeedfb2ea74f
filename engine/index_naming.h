// Names of a filelist's own files: the index (.PIN), the packed index (.P_N) and the areas
// header (.HDR).
//
// The index lies beside the filelist, or, when it does not exist there and PINPATH names a
// directory, in that directory. Existing files are matched without regard to case within the
// directory looked in; a new file gets the extension in upper case when the filelist's name has
// no lower-case letter, else in lower case (FILES.LST -> FILES.PIN, files.lst -> files.pin).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::engine {

// The filelist's name with its extension replaced by `ext` (".PIN", ".HDR", ...), in the case
// the rule above gives for a new file.
std::string CompanionName(const std::filesystem::path& filelist, std::string_view ext);

// A companion of the filelist in `dir`: the existing one in any case, else the new name.
std::filesystem::path CompanionIn(const std::filesystem::path& dir,
                                  const std::filesystem::path& filelist, std::string_view ext);

struct IndexLocation {
    std::filesystem::path index;  // where the index is, or is to be created
    bool indexExists = false;
    std::filesystem::path packed;  // an existing packed index (.P_N), when no index exists
};

// Beside the filelist first, then in `pinPath` (when not empty). The index of a filelist seen
// for the first time is created beside it when no PINPATH is set, else in PINPATH.
IndexLocation LocateIndex(const std::filesystem::path& filelist, const std::string& pinPath);
// LocateIndex(...).index.
std::filesystem::path IndexPathFor(const std::filesystem::path& filelist,
                                   const std::string& pinPath);

// The areas header file beside the index, when it exists (any case); else empty.
std::filesystem::path AreasHeaderPath(const std::filesystem::path& index);

}  // namespace tolvane::engine
