// The announce maker's packet writing: the new files and new versions of a loaded index, listed
// from the filelist text into echomail messages of one packet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/index_file.h"
#include "fidonet/announce_message.h"
#include "fidonet/packet_writer.h"

namespace tolvane::fidonet {

// What the opening protocol loaded from the index.
struct AnnounceIndex {
    std::vector<engine::FileSlot> files;  // in filelist order
    std::vector<engine::AreaInfo> areas;  // pseudo-areas included, in filelist order
    std::string bbsAddress;
};

struct AnnounceOptions {
    bool fullForm = false;  // -a: technical header, information lines, BBS name in subjects
    AnnounceIdentity identity;
    std::string bbsName;                 // the comment of the filelist's file, raw
    std::vector<std::string> skipAreas;  // trimmed, upper-cased area names
    unsigned spaceToComment = 30;
    std::filesystem::path packetDir;  // empty: the current directory
    PacketClock clock;
    // The last MSGID serial of earlier runs (fidonet/msgid_store.h): the run starts above it
    // and saves its own last serial before the packet gets its name. Empty: serials from the
    // clock only (tests and benchmarks).
    std::filesystem::path msgIdFile;
};

struct AnnounceResult {
    bool ok = false;
    std::string error;  // when !ok: why (the packet was deleted)
    std::filesystem::path packet;
    int messages = 0;
    int64_t newFiles = 0, newVersions = 0;  // counted in the index
    int64_t listedNew = 0, listedNewVersions = 0;
    std::vector<std::string> subjects;  // of the messages written, in order
};

// The skip-areas file: one area name per line, trimmed and upper-cased; empty lines dropped.
std::vector<std::string> ReadSkipAreas(const std::filesystem::path& ariFile);

// Writes the whole packet: the technical header (full form), the new-version messages and the
// new-file messages, in parts of about 7000 bytes. Console status lines as the run shows them.
// A packet that cannot be completed (a write or filelist read failure) is deleted, and so is a
// packet that would hold no message (ok, with an empty packet path).
AnnounceResult WriteAnnouncePacket(const std::filesystem::path& filelist,
                                   const AnnounceIndex& index, const AnnounceOptions& options);

}  // namespace tolvane::fidonet
