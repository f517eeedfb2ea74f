// RAR (the block format of versions 1.5 to 4.x): a marker block, then blocks to the end of the
// file. Every block starts with
//   0 CRC(2), 0x6152 in the marker | 2 type(1) | 3 flags(2) | 5 header size h(2)
//   7 packed size or added data size(4), present in files and in blocks with flag bit 15
// A file block (0x74) goes on with
//   11 unpacked(4) | 15 host system(1) | 16 CRC(4) | 20 DOS time(4) | 24 version(1)
//   25 method(1) | 26 name length n(2) | 28 attributes(4)
//   32 (flag 0x100, large files, RAR 2.9 on) high words of packed and unpacked(4 + 4)
//   32 or 40 the name (n bytes; with flag 0x200 a NUL ends the name and its Unicode form follows)
// Flags 0xE0 together mark a directory. The marker must read 52 61 72 21 1A 07 00 (CRC 0x6152,
// type 0x72, flags 0x1A21, size 7). Block types 0x72 to 0x7B are known (0x79 to 0x7B came with
// RAR 2.9: signature, sub-block, end of archive); any other makes the file no RAR archive.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archives/archive_walk.h"
#include "frame/little_endian.h"

namespace tolvane::archives::detail {
namespace {

using frame::GetLe16;
using frame::GetLe32;

constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kEndBlock = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kLargeFile = 0x0100;
constexpr uint16_t kDirectory = 0x00E0;
constexpr uint16_t kMaxName = 2060;
// How far into a self-extractor the marker is looked for when the image size misses it.
constexpr uint64_t kMarkerSearch = 1u << 20;

bool MarkerAt(Walk& walk, uint64_t at) {
    uint8_t m[7];
    return walk.ReadExact(at, m, sizeof m) && std::memcmp(m, kMarker, sizeof m) == 0;
}

bool FindMarker(Walk& walk, uint64_t& at) {
    if (MarkerAt(walk, 0)) return at = 0, true;
    const uint64_t image = ExecutableImageSize(walk.Source());
    if (image != 0 && MarkerAt(walk, image)) return at = image, true;
    const uint64_t limit = std::min(walk.Size(), kMarkerSearch);
    // Read a piece at a time into one buffer (a text file's first megabyte would otherwise be
    // a megabyte of fresh memory on every look); each piece begins with the last bytes of the
    // one before, so that a marker across two is seen whole.
    constexpr size_t kPiece = 64 * 1024;
    const std::unique_ptr<uint8_t[]> buf(new uint8_t[kPiece]);
    for (uint64_t from = 0; from + sizeof kMarker <= limit;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, limit - from));
        const int64_t got = walk.Read(from, buf.get(), want);
        if (got < static_cast<int64_t>(sizeof kMarker)) return false;
        // The marker's Ctrl-Z is rare in anything else (a text file is looked through at
        // memchr's pace): the first one with the rest of the marker around it is the first
        // marker.
        constexpr size_t kCtrlZAt = 4;
        const uint8_t* const begin = buf.get();
        const uint8_t* const last = begin + (static_cast<size_t>(got) - sizeof kMarker);
        for (const uint8_t* p = begin + kCtrlZAt; p <= last + kCtrlZAt;) {
            const void* z =
                std::memchr(p, kMarker[kCtrlZAt], static_cast<size_t>(last + kCtrlZAt - p) + 1);
            if (!z) break;
            const uint8_t* const start = static_cast<const uint8_t*>(z) - kCtrlZAt;
            if (std::memcmp(start, kMarker, sizeof kMarker) == 0) {
                at = from + static_cast<uint64_t>(start - begin);
                return true;
            }
            p = static_cast<const uint8_t*>(z) + 1;
        }
        if (static_cast<size_t>(got) < want) return false;
        from += static_cast<uint64_t>(got) - (sizeof kMarker - 1);
    }
    return false;
}

}  // namespace

int ReadRar(Walk& walk) {
    uint64_t at = 0;
    if (!FindMarker(walk, at)) return kArchiveNotThisType;
    if (walk.CheckOnly()) return kArchiveOk;
    std::vector<uint8_t> h;
    std::string name;
    for (;;) {
        if (at >= walk.Size()) return kArchiveOk;
        if (!walk.Step(at)) return kArchiveOk;
        uint8_t fixed[7];
        const int64_t got = walk.Read(at, fixed, sizeof fixed);
        if (got != static_cast<int64_t>(sizeof fixed)) return kArchiveReadError;
        const uint8_t type = fixed[2];
        const uint16_t flags = GetLe16(fixed + 3);
        const uint16_t size = GetLe16(fixed + 5);
        if (type < 0x72 || type > 0x7B) return kArchiveNotThisType;
        if (size < 7) return kArchiveReadError;  // a block that would not advance
        if (type == kEndBlock) return kArchiveOk;
        h.resize(size);
        if (!walk.ReadExact(at, h.data(), size)) return kArchiveReadError;
        uint64_t next = at + size;
        if (type == kFileBlock) {
            if (size < 32) return kArchiveReadError;
            uint64_t packed = GetLe32(h.data() + 7);
            uint64_t unpacked = GetLe32(h.data() + 11);
            size_t nameAt = 32;
            if (flags & kLargeFile) {
                if (size < 40) return kArchiveReadError;
                packed |= static_cast<uint64_t>(GetLe32(h.data() + 32)) << 32;
                unpacked |= static_cast<uint64_t>(GetLe32(h.data() + 36)) << 32;
                nameAt = 40;
            }
            const uint16_t n = GetLe16(h.data() + 26);
            if (nameAt + n > size) return kArchiveReadError;
            const bool directory = (flags & kDirectory) == kDirectory;
            if ((packed != 0 || unpacked != 0) && n < kMaxName + 1 && !directory) {
                name.assign(reinterpret_cast<const char*>(h.data() + nameAt), n);
                name.resize(std::min(name.size(), name.find('\0')));
                if (!name.empty()) {
                    const int added =
                        walk.Add({name, GetLe32(h.data() + 20), unpacked, packed}, "\\/");
                    if (added != kArchiveOk) return added;
                }
            }
            next += packed;
        } else if (flags & kLongBlock) {
            if (size < 11) return kArchiveReadError;
            uint64_t added = GetLe32(h.data() + 7);
            if ((flags & kLargeFile) && size >= 36)
                added |= static_cast<uint64_t>(GetLe32(h.data() + 32)) << 32;
            next += added;
        }
        if (next < at) return kArchiveReadError;
        if (next > walk.Size()) return kArchiveReadError;  // data past the end
        at = next;
    }
}

}  // namespace tolvane::archives::detail
