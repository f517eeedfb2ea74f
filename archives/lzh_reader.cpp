// LZH (LHarc and LHA): a chain of headers, each followed by its member's packed data; a header
// size of 0 ends the archive. The level at offset 20 decides the layout.
//
// Levels 0 and 1:
//   0 header size z(1), 0 ends, below 16 invalid | 1 checksum(1) | 2 method "-lh?-"(5), "-lhd-"
//   a directory | 7 packed(4) | 11 unpacked(4) | 15 DOS time(4) | 19 attribute(1) | 20 level(1)
//   21 name length n(1) | 22 name(n) | CRC(2) | level 1: system(1), then extended headers
//   The next header is at z + 2 + packed; in level 1 the packed size counts the extended headers.
// Level 2:
//   0 total header size(2) | 2 method(5) | 7 packed(4) | 11 unpacked(4) | 15 seconds since
//   1970(4) | 19 reserved | 20 level 2 | 21 CRC(2) | 23 system(1) | 24 first extended header's
//   size(2). The next header is at the total header size + packed.
// Extended headers: size(2, itself included; 0 ends the chain) of which the next one's size is
// the last two bytes, type(1), data: 0x01 the name, 0x02 the directory (0xFF separates).
//
// In names "\" and 0xFF become "/"; in levels 0 and 1 a name longer than 12 characters must be
// a path: without a "/" the header is invalid.
#include <string>

#include "archives/archive_walk.h"
#include "frame/little_endian.h"

namespace tolvane::archives::detail {
namespace {

using frame::GetLe16;
using frame::GetLe32;

enum class Header { kEnd, kValid, kInvalid, kReadError };

struct LzhHeader {
    bool directory = false;
    uint32_t dosTime = 0;
    uint64_t packed = 0;
    uint64_t unpacked = 0;
    std::string name;
    uint64_t next = 0;
};

std::string Slashes(std::string text) {
    for (char& c : text)
        if (c == '\\' || c == '\xFF') c = '/';
    return text;
}

// The extended headers from `at` (the first one's size already read as `size`), up to `end`
// (level 1: the end of the packed size). Name and directory taken when present.
Header ReadExtended(Walk& walk, uint64_t at, uint16_t size, uint64_t end, std::string& name,
                    std::string& directory, uint64_t& consumed) {
    consumed = 0;
    std::string field;
    while (size != 0) {
        if (size < 3 || at + size > end) return Header::kReadError;
        field.resize(size);
        if (!walk.ReadExact(at, field.data(), size)) return Header::kReadError;
        const uint8_t type = static_cast<uint8_t>(field[0]);
        std::string data = field.substr(1, size - 3);
        if (type == 0x01) name = data;
        if (type == 0x02) directory = data;
        size = GetLe16(reinterpret_cast<const uint8_t*>(field.data()) + size - 2);
        at += field.size();
        consumed += field.size();
    }
    return Header::kValid;
}

Header ReadHeader(Walk& walk, uint64_t at, LzhHeader& out) {
    uint8_t h[256 + 2];
    const int64_t got = walk.Read(at, h, 22);
    if (got < 0) return Header::kReadError;
    if (got >= 1 && h[0] == 0) return Header::kEnd;
    if (got < 22) return Header::kInvalid;
    if (h[2] != '-' || h[3] != 'l' || h[4] != 'h' || h[6] != '-') return Header::kInvalid;
    const uint8_t level = h[20];
    out.directory = h[5] == 'd';
    out.packed = GetLe32(h + 7);
    out.unpacked = GetLe32(h + 11);
    std::string name;
    std::string directory;
    if (level == 0 || level == 1) {
        const uint8_t z = h[0];
        if (z < 16) return Header::kInvalid;
        if (walk.CheckOnly() && h[1] == 0) return Header::kInvalid;
        if (!walk.ReadExact(at, h, z + 2u)) return Header::kReadError;
        const uint8_t n = h[21];
        if (22u + n > z + 2u) return Header::kInvalid;
        out.dosTime = GetLe32(h + 15);
        name = Slashes(std::string(reinterpret_cast<const char*>(h + 22), n));
        if (name.size() > 12 && name.find('/') == std::string::npos) return Header::kInvalid;
        out.next = at + z + 2u + out.packed;
        if (level == 1) {
            // The last two bytes of the base header are the first extended header's size.
            if (22u + n + 5u > z + 2u) return Header::kInvalid;
            uint64_t consumed = 0;
            const Header ext = ReadExtended(walk, at + z + 2u, GetLe16(h + z), out.next, name,
                                            directory, consumed);
            if (ext != Header::kValid) return ext;
            out.packed -= consumed;
        }
    } else if (level == 2) {
        if (!walk.ReadExact(at, h, 26)) return Header::kReadError;
        const uint16_t total = GetLe16(h);
        if (total < 26) return Header::kInvalid;
        out.dosTime = walk.DosTimeOf(static_cast<int64_t>(GetLe32(h + 15)));
        uint64_t consumed = 0;
        const Header ext =
            ReadExtended(walk, at + 26, GetLe16(h + 24), at + total, name, directory, consumed);
        if (ext != Header::kValid) return ext;
        out.next = at + total + out.packed;
    } else {
        return Header::kInvalid;
    }
    if (!directory.empty()) {
        directory = Slashes(std::move(directory));
        if (directory.back() != '/') directory += '/';
        name = directory + name;
    }
    out.name = std::move(name);
    return Header::kValid;
}

}  // namespace

int ReadLzh(Walk& walk) {
    LzhHeader header;
    uint64_t at = 0;
    if (ReadHeader(walk, 0, header) != Header::kValid) {
        const uint64_t image = ExecutableImageSize(walk.Source());
        if (image == 0 || ReadHeader(walk, image, header) != Header::kValid)
            return kArchiveNotThisType;
        at = image;
    }
    if (walk.CheckOnly()) return kArchiveOk;
    for (;;) {
        if (!walk.Step(at)) return kArchiveOk;
        if (at == walk.Size()) return kArchiveOk;  // no end byte
        const Header h = ReadHeader(walk, at, header);
        if (h == Header::kEnd) return kArchiveOk;
        if (h != Header::kValid) return kArchiveReadError;
        if (!header.directory && !header.name.empty()) {
            const int added =
                walk.Add({header.name, header.dosTime, header.unpacked, header.packed}, "/");
            if (added != kArchiveOk) return added;
        }
        if (header.next <= at || header.next > walk.Size()) return kArchiveReadError;
        at = header.next;
    }
}

}  // namespace tolvane::archives::detail
