// HA: "HA", a 16-bit member count that is not 0, then from offset 4 one header per member, each
// followed by its packed data:
//   0 method(1) | 1 packed(4) | 5 unpacked(4) | 9 seconds since 1970(4) | 13 CRC(4)
//   17 directory path, NUL-terminated (at most 255 bytes; 0xFF separates) | the name,
//   NUL-terminated (at most 255 bytes) | 3 bytes | the packed data
// The walk ends when fewer than 24 bytes remain behind the next header's position. There is no
// search behind an executable image.
#include <string>

#include "archives/archive_walk.h"
#include "frame/little_endian.h"

namespace tolvane::archives::detail {
namespace {

using frame::GetLe16;
using frame::GetLe32;

constexpr size_t kFixed = 17;
constexpr size_t kMaxText = 255;
constexpr uint64_t kMinRest = 24;

// A NUL-terminated text of at most 255 bytes at `at`; false when there is no NUL within them.
bool ReadText(Walk& walk, uint64_t at, std::string& text) {
    char buf[kMaxText + 1];
    const int64_t got = walk.Read(at, buf, sizeof buf);
    if (got <= 0) return false;
    const std::string_view bytes(buf, static_cast<size_t>(got));
    const size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) return false;
    text.assign(buf, nul);
    return true;
}

}  // namespace

int ReadHa(Walk& walk) {
    uint8_t head[4];
    if (!walk.ReadExact(0, head, sizeof head)) return kArchiveNotThisType;
    if (head[0] != 'H' || head[1] != 'A' || GetLe16(head + 2) == 0) return kArchiveNotThisType;
    if (walk.CheckOnly()) return kArchiveOk;
    uint64_t at = 4;
    std::string path;
    std::string name;
    while (walk.Size() >= kMinRest && at <= walk.Size() - kMinRest) {
        if (!walk.Step(at)) return kArchiveOk;
        uint8_t h[kFixed];
        if (!walk.ReadExact(at, h, sizeof h)) return kArchiveReadError;
        const uint64_t packed = GetLe32(h + 1);
        const uint64_t unpacked = GetLe32(h + 5);
        const uint32_t seconds = GetLe32(h + 9);
        if (!ReadText(walk, at + kFixed, path)) return kArchiveReadError;
        if (!ReadText(walk, at + kFixed + path.size() + 1, name)) return kArchiveReadError;
        const uint64_t next = at + kFixed + path.size() + 1 + name.size() + 1 + 3 + packed;
        for (char& c : path)
            if (c == '\xFF') c = '/';
        if (!path.empty() && path.back() != '/') path += '/';
        const std::string full = path + name;
        const int added =
            walk.Add({full, walk.DosTimeOf(static_cast<int64_t>(seconds)), unpacked, packed}, "/");
        if (added != kArchiveOk) return added;
        at = next;
    }
    return kArchiveOk;
}

}  // namespace tolvane::archives::detail
