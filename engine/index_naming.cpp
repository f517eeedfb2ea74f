/*
 * Derives the names of a filelist's companion files and looks for them on disk. CompanionName
 * builds the bare name, and the other functions combine it with a directory and a look-up that
 * ignores case. LocateIndex settles the order of places: an index beside the filelist wins, then
 * one in PINPATH, and only when neither exists is a packed copy looked for.
 */
#include "engine/index_naming.h"

#include <system_error>

#include "frame/cp866.h"
#include "platform/sys/file.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

namespace {

bool HasLowerCase(std::string_view s) {
    for (unsigned char c : s)
        if (frame::UpCase(c) != c) return true;
    return false;
}

}  // namespace

std::string CompanionName(const fs::path& filelist, std::string_view ext) {
    std::string name = filelist.filename().string();
    size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.lst" gives "a.b". A name whose only dot comes first, such
    // as ".lst", is kept whole.
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    std::string e(ext);
    if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
    return stem + (HasLowerCase(name) ? frame::LowerCase(e) : frame::UpperCase(e));
}

fs::path CompanionIn(const fs::path& dir, const fs::path& filelist, std::string_view ext) {
    std::string name = CompanionName(filelist, ext);
    fs::path found = platform::LookUpNoCase(dir, name);
    if (!found.empty()) return found;
    return dir.empty() ? fs::path(name) : dir / name;
}

IndexLocation LocateIndex(const fs::path& filelist, const std::string& pinPath) {
    IndexLocation loc;
    fs::path dir = filelist.parent_path();
    std::string pinName = CompanionName(filelist, ".PIN");
    fs::path beside = platform::LookUpNoCase(dir, pinName);
    if (!beside.empty()) {
        loc.index = beside;
        loc.indexExists = true;
        return loc;
    }
    if (!pinPath.empty()) {
        fs::path inPin = platform::LookUpNoCase(pinPath, pinName);
        if (!inPin.empty()) {
            loc.index = inPin;
            loc.indexExists = true;
            return loc;
        }
        // No index exists yet, so this is the path for a new one, while indexExists stays false.
        loc.index = fs::path(pinPath) / pinName;
    } else {
        loc.index = dir.empty() ? fs::path(pinName) : dir / pinName;
    }
    std::string packedName = CompanionName(filelist, ".P_N");
    loc.packed = platform::LookUpNoCase(dir, packedName);
    if (loc.packed.empty() && !pinPath.empty())
        loc.packed = platform::LookUpNoCase(pinPath, packedName);
    return loc;
}

fs::path IndexPathFor(const fs::path& filelist, const std::string& pinPath) {
    return LocateIndex(filelist, pinPath).index;
}

fs::path AreasHeaderPath(const fs::path& index) {
    // The index stands in for the filelist here: FILES.PIN leads to FILES.HDR.
    return platform::LookUpNoCase(index.parent_path(), CompanionName(index, ".HDR"));
}

}  // namespace tolvane::engine
