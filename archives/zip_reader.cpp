// ZIP: the local file headers are walked from the start of the archive (or from behind an
// executable image). A member with a data descriptor (its sizes follow its data) and an archive
// whose local headers cannot be reached (a self-extractor whose image size says nothing) are
// listed from the central directory instead.
//
// Local file header (little-endian):
//   0 "PK\3\4" | 4 version(2) | 6 flags(2) | 8 method(2) | 10 DOS time(2) date(2) | 14 CRC(4)
//   18 packed(4) | 22 unpacked(4) | 26 name length n(2) | 28 extra length e(2) | 30 name(n)
//   | extra(e) | data(packed)
// Central directory header:
//   0 "PK\1\2" | 8 flags(2) | 12 DOS time(4) | 20 packed(4) | 24 unpacked(4) | 28 n(2) | 30 e(2)
//   32 comment length c(2) | 46 name(n) | extra(e) | comment(c)
// End of central directory: 0 "PK\5\6" | 10 entries(2) | 12 size(4) | 16 offset(4) | 20 c(2)
// ZIP64: sizes of 0xFFFFFFFF are in the extra field 0x0001 (unpacked, then packed, 8 bytes
// each); the ZIP64 end record ("PK\6\6", found through the locator "PK\6\7" 20 bytes before the
// end record) holds the entry count at 32, the size at 40 and the offset at 48 (8 bytes each).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archives/archive_walk.h"
#include "frame/little_endian.h"

namespace tolvane::archives::detail {
namespace {

using frame::GetLe16;
using frame::GetLe32;

constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;
constexpr uint16_t kMaxName = 2048;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

uint64_t GetLe64(const uint8_t* p) {
    return GetLe32(p) | static_cast<uint64_t>(GetLe32(p + 4)) << 32;
}

bool Signature(const uint8_t* p, uint8_t a, uint8_t b) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

// The ZIP64 sizes of an extra field: `unpacked` and `packed` are replaced where they hold
// 0xFFFFFFFF. False when the field they need is missing or short.
bool Zip64Sizes(const std::string& extra, uint64_t& unpacked, uint64_t& packed) {
    const bool wantUnpacked = unpacked == 0xFFFFFFFFu;
    const bool wantPacked = packed == 0xFFFFFFFFu;
    if (!wantUnpacked && !wantPacked) return true;
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data());
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t id = GetLe16(p + at);
        const uint16_t size = GetLe16(p + at + 2);
        if (at + 4 + size > extra.size()) break;
        if (id == 0x0001) {
            size_t field = at + 4;
            const size_t end = field + size;
            if (wantUnpacked) {
                if (field + 8 > end) return false;
                unpacked = GetLe64(p + field);
                field += 8;
            }
            if (wantPacked) {
                if (field + 8 > end) return false;
                packed = GetLe64(p + field);
            }
            return true;
        }
        at += 4 + size;
    }
    return false;
}

struct CentralDirectory {
    uint64_t start = 0;
    uint64_t entries = 0;
};

// The central directory through the end record near the file's end; false when there is none.
bool FindCentralDirectory(Walk& walk, CentralDirectory& found) {
    const uint64_t size = walk.Size();
    if (size < kEndSize) return false;
    const uint64_t tail = std::min<uint64_t>(size, kEndSize + 0xFFFF);
    std::vector<uint8_t> buf(tail);
    if (!walk.ReadExact(size - tail, buf.data(), buf.size())) return false;
    for (size_t i = buf.size() - kEndSize + 1; i-- > 0;) {
        const uint8_t* e = buf.data() + i;
        if (!Signature(e, 5, 6)) continue;
        const uint64_t at = size - tail + i;
        if (at + kEndSize + GetLe16(e + 20) > size) continue;
        uint64_t entries = GetLe16(e + 10);
        uint64_t cdSize = GetLe32(e + 12);
        uint64_t cdOffset = GetLe32(e + 16);
        uint64_t endAt = at;
        if (entries == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
            uint8_t locator[20];
            uint8_t record[56];
            if (at >= 20 && walk.ReadExact(at - 20, locator, sizeof locator) &&
                Signature(locator, 6, 7)) {
                const uint64_t recordAt = GetLe64(locator + 8);
                if (walk.ReadExact(recordAt, record, sizeof record) && Signature(record, 6, 6)) {
                    entries = GetLe64(record + 32);
                    cdSize = GetLe64(record + 40);
                    cdOffset = GetLe64(record + 48);
                    endAt = recordAt;
                }
            }
        }
        // A self-extractor whose offsets were not adjusted: the directory ends where the end
        // record starts.
        uint8_t sig[4];
        for (uint64_t start : {endAt >= cdSize ? endAt - cdSize : UINT64_MAX, cdOffset}) {
            if (start == UINT64_MAX) continue;
            if (entries == 0 && start == endAt) {
                found = {start, 0};
                return true;
            }
            if (walk.ReadExact(start, sig, 4) && Signature(sig, 1, 2)) {
                found = {start, entries};
                return true;
            }
        }
        return false;
    }
    return false;
}

int ListCentralDirectory(Walk& walk, const CentralDirectory& cd) {
    uint64_t at = cd.start;
    uint8_t h[kCentralSize];
    std::string name;
    std::string extra;
    for (uint64_t i = 0; i < cd.entries; ++i) {
        if (!walk.Step(at)) return kArchiveOk;
        if (!walk.ReadExact(at, h, sizeof h)) return kArchiveReadError;
        if (!Signature(h, 1, 2)) return kArchiveReadError;
        const uint16_t n = GetLe16(h + 28);
        const uint16_t e = GetLe16(h + 30);
        const uint16_t c = GetLe16(h + 32);
        uint64_t packed = GetLe32(h + 20);
        uint64_t unpacked = GetLe32(h + 24);
        name.resize(n);
        extra.resize(e);
        if (!walk.ReadExact(at + kCentralSize, name.data(), n) ||
            !walk.ReadExact(at + kCentralSize + n, extra.data(), e))
            return kArchiveReadError;
        if (!Zip64Sizes(extra, unpacked, packed)) return kArchiveReadError;
        if (n != 0 && n <= kMaxName && name.find('\0') == std::string::npos) {
            const int added = walk.Add({name, GetLe32(h + 12), unpacked, packed}, "/");
            if (added != kArchiveOk) return added;
        }
        at += kCentralSize + n + e + c;
    }
    return kArchiveOk;
}

// The first local header at `at` passes the tests of its kind.
bool FirstHeaderValid(Walk& walk, uint64_t at) {
    uint8_t h[kLocalSize];
    if (!walk.ReadExact(at, h, sizeof h)) return false;
    if (!Signature(h, 3, 4)) return false;
    if (!walk.CheckOnly()) return true;
    const uint64_t packed = GetLe32(h + 18);
    const uint64_t unpacked = GetLe32(h + 22);
    const uint16_t n = GetLe16(h + 26);
    const uint16_t e = GetLe16(h + 28);
    if (packed > unpacked + 1000 && packed != 0xFFFFFFFFu) return false;
    if (h[6] > 0x0F) return false;
    if (n > kMaxName) return false;
    return at + kLocalSize + n + e + (packed == 0xFFFFFFFFu ? 0 : packed) <= walk.Size();
}

}  // namespace

int ReadZip(Walk& walk) {
    uint64_t at = 0;
    if (!FirstHeaderValid(walk, 0)) {
        const uint64_t image = ExecutableImageSize(walk.Source());
        if (image != 0 && FirstHeaderValid(walk, image)) {
            at = image;
        } else {
            CentralDirectory cd;
            if (!FindCentralDirectory(walk, cd)) return kArchiveNotThisType;
            return walk.CheckOnly() ? kArchiveOk : ListCentralDirectory(walk, cd);
        }
    }
    if (walk.CheckOnly()) return kArchiveOk;
    uint8_t h[kLocalSize];
    std::string name;
    std::string extra;
    for (;;) {
        if (!walk.Step(at)) return kArchiveOk;
        const int64_t got = walk.Read(at, h, sizeof h);
        if (got == 0) return kArchiveOk;  // the archive ends right after a member
        if (got < 0) return kArchiveReadError;
        if (got >= 4 && h[0] == 'P' && h[1] == 'K' && !Signature(h, 3, 4))
            return kArchiveOk;  // the central directory or the end record
        if (got != static_cast<int64_t>(sizeof h)) return kArchiveReadError;
        if (h[0] != 'P' || h[1] != 'K') return kArchiveReadError;
        if (GetLe16(h + 6) & kFlagDataDescriptor) {
            CentralDirectory cd;
            if (!FindCentralDirectory(walk, cd)) return kArchiveReadError;
            // The members read so far are listed again from the directory.
            walk.ClearTree();
            return ListCentralDirectory(walk, cd);
        }
        const uint16_t n = GetLe16(h + 26);
        const uint16_t e = GetLe16(h + 28);
        if (n == 0 || n > kMaxName) return kArchiveOk;
        name.resize(n);
        extra.resize(e);
        if (!walk.ReadExact(at + kLocalSize, name.data(), n)) return kArchiveReadError;
        if (name.find('\0') != std::string::npos) return kArchiveOk;
        uint64_t packed = GetLe32(h + 18);
        uint64_t unpacked = GetLe32(h + 22);
        if (packed == 0xFFFFFFFFu || unpacked == 0xFFFFFFFFu) {
            if (!walk.ReadExact(at + kLocalSize + n, extra.data(), e)) return kArchiveReadError;
            if (!Zip64Sizes(extra, unpacked, packed)) return kArchiveReadError;
        }
        const int added = walk.Add({name, GetLe32(h + 10), unpacked, packed}, "/");
        if (added != kArchiveOk) return added;
        const uint64_t next = at + kLocalSize + n + e + packed;
        if (next < at || next > walk.Size()) return kArchiveReadError;
        at = next;
    }
}

}  // namespace tolvane::archives::detail
