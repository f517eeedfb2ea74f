// The announce run (-A short form, -a full form): opens the filelist's index through the opening
// protocol (updating it first when the filelist changed), and writes the announce packet of its
// new files and new versions into the current directory.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "fidonet/packet_writer.h"

namespace tolvane::fidonet {

struct AnnounceRunHooks {
    // Brings a not-current index up to date (mode letter 'U'). Empty: the run reports that the
    // index is not current and ends with exit code 1.
    std::function<bool(const std::filesystem::path& filelist, char modeLetter)> update;
    // Where the index is, unpacking a packed copy. Empty: the naming rule with PINPATH.
    std::function<std::filesystem::path(const std::filesystem::path& filelist)> findIndex;
    // Records the filelist in the filelist database at the end of a run that read the index.
    std::function<void(const std::filesystem::path& filelist)> recordInDatabase;
    // After the index was read (packing it under PACKPIN). Empty: nothing.
    std::function<void()> afterUse;
    // The BBS name: the file comment of the filelist's file. Empty: no name.
    std::function<std::string(const std::filesystem::path& filelist)> bbsName;
    PacketClock clock;
};

// The whole run with its console and log lines. `modeLetter` 'A' makes the short form, 'a' the
// full form. Returns normally after "Done." or "Nothing to do"; every failure ends the run
// through the fatal paths (exit code 1).
void RunAnnounce(char modeLetter, const std::string& fileName, const AnnounceRunHooks& hooks = {});

}  // namespace tolvane::fidonet
