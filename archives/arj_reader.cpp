// ARJ: a chain of headers, each a basic header followed by extended headers and the member's
// packed data. The first header is the archive's main header.
//
//   0 id 0xEA60(2) | 2 basic header size s(2), at most 2600; 0 ends the archive
//   4 basic header (s bytes):
//       +0 first header size f; 0 ends the archive | +4 flags | +6 file type (0 binary, 1 text,
//       2 main header, others not listed) | +8 DOS time(4) | +12 packed(4) | +16 unpacked(4)
//       +f name, NUL-terminated (at most 2060 bytes), then the comment
//   4+s CRC of the basic header(4) | extended headers: size(2), 0 ends them; size bytes, CRC(4)
//   then the packed data (none after the main header)
//
// The name begins after the first header (f bytes): 30 in the classic layout, 34 when flag bit 3
// adds an extended file position, more in later versions that add dates.
#include <string>

#include "archives/archive_walk.h"
#include "frame/little_endian.h"

namespace tolvane::archives::detail {
namespace {

using frame::GetLe16;
using frame::GetLe32;

constexpr uint16_t kHeaderId = 0xEA60;
constexpr uint16_t kMaxBasicSize = 2600;
constexpr size_t kMaxName = 2060;
constexpr uint8_t kMinFirstSize = 30;

enum class Header { kEnd, kValid, kInvalid, kReadError };

struct ArjHeader {
    uint8_t type = 0;
    uint32_t dosTime = 0;
    uint64_t packed = 0;
    uint64_t unpacked = 0;
    std::string name;
    uint64_t next = 0;  // where the next header starts
};

Header ReadHeader(Walk& walk, uint64_t at, ArjHeader& out) {
    uint8_t head[4];
    const int64_t got = walk.Read(at, head, sizeof head);
    if (got < 0) return Header::kReadError;
    if (got < 4)
        return got >= 2 && GetLe16(head) == kHeaderId ? Header::kReadError : Header::kInvalid;
    if (GetLe16(head) != kHeaderId) return Header::kInvalid;
    const uint16_t s = GetLe16(head + 2);
    if (s == 0) return Header::kEnd;
    if (s > kMaxBasicSize) return Header::kInvalid;
    std::string basic(s, '\0');
    if (!walk.ReadExact(at + 4, basic.data(), s)) return Header::kReadError;
    const auto* b = reinterpret_cast<const uint8_t*>(basic.data());
    const uint8_t first = b[0];
    if (first == 0) return Header::kEnd;
    if (first < kMinFirstSize || first >= s) return Header::kInvalid;
    const size_t nul = basic.find('\0', first);
    if (nul == std::string::npos || nul - first > kMaxName) return Header::kInvalid;
    out.type = b[6];
    out.dosTime = GetLe32(b + 8);
    out.packed = GetLe32(b + 12);
    out.unpacked = GetLe32(b + 16);
    out.name = basic.substr(first, nul - first);
    // CRC, then the extended headers.
    uint64_t pos = at + 4 + s + 4;
    for (;;) {
        uint8_t size[2];
        if (!walk.ReadExact(pos, size, 2)) return Header::kReadError;
        pos += 2;
        const uint16_t extended = GetLe16(size);
        if (extended == 0) break;
        pos += extended + 4u;
        if (pos > walk.Size()) return Header::kReadError;
    }
    out.next = pos + (out.type == 2 ? 0 : out.packed);
    return Header::kValid;
}

}  // namespace

int ReadArj(Walk& walk) {
    ArjHeader header;
    uint64_t at = 0;
    Header first = ReadHeader(walk, 0, header);
    if (first != Header::kValid) {
        const uint64_t image = ExecutableImageSize(walk.Source());
        first = Header::kInvalid;
        if (image != 0) {
            for (uint64_t start : {image + 2, image}) {
                first = ReadHeader(walk, start, header);
                if (first == Header::kValid) {
                    at = start;
                    break;
                }
            }
        }
        if (first != Header::kValid) return kArchiveNotThisType;
    }
    if (walk.CheckOnly()) return kArchiveOk;
    for (;;) {
        if (!walk.Step(at)) return kArchiveOk;
        const Header h = ReadHeader(walk, at, header);
        if (h == Header::kEnd) return kArchiveOk;
        if (h != Header::kValid) return kArchiveReadError;
        if (header.type == 0 || header.type == 1) {
            const int added =
                walk.Add({header.name, header.dosTime, header.unpacked, header.packed}, "/\\");
            if (added != kArchiveOk) return added;
        }
        if (header.next <= at) return kArchiveReadError;
        at = header.next;
        if (at > walk.Size()) return kArchiveReadError;  // packed data past the end
        if (at == walk.Size()) return kArchiveOk;        // no end header
    }
}

}  // namespace tolvane::archives::detail
