#include "engine/filelist_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/index_naming.h"
#include "engine/line_parser.h"
#include "frame/console.h"

namespace tolvane::engine {

namespace {

// The area being read: its counters until the next banner.
struct OpenArea {
    bool present = false;
    int32_t files = 0;
    int64_t sum = 0;
};

void CloseArea(OpenArea& current, std::vector<AreaInfo>& areas) {
    if (current.present && current.files > 0) {
        AreaInfo& a = areas.back();
        a.hasCounts = true;
        a.fileCount = current.files;
        a.sizeKb = std::trunc(static_cast<double>(current.sum) / 1024.0);
    }
    current.files = 0;
    current.sum = 0;
}

}  // namespace

namespace {

// The key of the first n characters of an upper-cased name column (n <= 12), with a dot mask and
// no searches. The column was just written (8 bytes, then 4): reads that straddle those writes
// would wait for them, so the bytes are read one by one or as those same 8.
inline FileKey KeyOfColumn(const char (&w)[12], size_t n) {
    uint32_t dots = 0;  // bit i: w[i] is '.'
#pragma GCC unroll 12
    for (size_t i = 0; i < 12; ++i) dots |= static_cast<uint32_t>(w[i] == '.') << i;
    dots &= (uint32_t{1} << n) - 1;
    size_t nameLength = n, extAt = 0, extLength = 0;
    if (dots) {
        // Cut at the fourth character after the first dot; the extension follows the last dot.
        const size_t first = static_cast<size_t>(__builtin_ctz(dots));
        if (n > first + 4) {
            n = first + 4;
            dots &= (uint32_t{1} << n) - 1;
        }
        const size_t last = 31 - static_cast<size_t>(__builtin_clz(dots));
        nameLength = last;
        extAt = last + 1;
        extLength = n - extAt;
    }
    FileKey key;
    if constexpr (std::endian::native == std::endian::little) {
        // The name part as one word: bytes at or past its length become blanks.
        uint64_t name;
        std::memcpy(&name, w, 8);
        const uint64_t keep =
            nameLength >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * nameLength)) - 1;
        name = (name & keep) | (uint64_t{0x2020202020202020} & ~keep);
        std::memcpy(key.data(), &name, 8);
    } else {
        for (size_t i = 0; i < 8; ++i) key[i] = i < nameLength ? w[i] : ' ';
    }
#pragma GCC unroll 3
    for (size_t i = 0; i < 3; ++i)
        key[8 + i] = i < extLength && extAt + i < 12 ? w[extAt + i] : ' ';
    return key;
}

}  // namespace

FileKey EntryKey(std::string_view word) {
    if (word.size() > 12) return MakeFileKey(word);
    char column[12] = {};
    std::memcpy(column, word.data(), word.size());
    return KeyOfColumn(column, word.size());
}

FilelistScan ScanFilelist(
    frame::TextReader& reader, AreaRecogniser& recogniser, unsigned spaceToComment,
    const std::function<void(const FileRecord& record, int64_t size)>& onFile) {
    FilelistScan scan;
    scan.areas.reserve(200);
    OpenArea current;
    bool detection = true;  // off after more than 25 entries without any area
    bool areaSeen = false;
    const int64_t size = reader.Size();
    frame::ProgressLine("0% complete");
    LineReader lines(reader, spaceToComment);
    FilelistLineView line;
    char upperName[12];
    std::string name;
    int64_t areaOffset = 0;
    unsigned sinceProgress = 500;
    for (;;) {
        if (sinceProgress >= 500) {
            sinceProgress = 0;
            const int64_t at = reader.Position();
            const int64_t pct = size > 0 ? at * 100 / size : 100;
            frame::ProgressLine(std::to_string(pct) + "% complete" +
                                (scan.areas.empty() ? "" : "*"));
        }
        ++sinceProgress;
        if (!lines.Read(line)) {
            if (reader.Failed()) frame::FatalError("read error");
            break;
        }
        size_t nameLength = 0;
        if (IsFileEntryView(line.work, areaSeen, upperName, nameLength)) {
            const int64_t entrySize = SizeOfEntry(line.work);
            ++current.files;
            current.sum += entrySize;
            if (detection && scan.areas.empty() && current.files > 25) detection = false;
            scan.totalSize += entrySize;
            ++scan.files;
            scan.lastFileOffset = line.offset;
            recogniser.ClearPrevious();
            FileRecord rec;
            rec.state = kStateNew;
            // The key comes from the name column's word, which the entry test upper-cased.
            rec.key = KeyOfColumn(upperName, nameLength);
            rec.fingerprint = SizeFingerprint(entrySize);
            rec.lineOffset = static_cast<int32_t>(line.offset);
            onFile(rec, entrySize);
        } else if (detection) {
            if (recogniser.Feed(line.raw, line.offset, name, areaOffset)) {
                CloseArea(current, scan.areas);
                AreaInfo a;
                a.offset = static_cast<int32_t>(areaOffset);
                a.name = name.substr(0, kAreaNameMax);
                scan.areas.push_back(std::move(a));
                current.present = true;
                recogniser.Acknowledge();
                areaSeen = true;
            }
        } else {
            recogniser.ClearPrevious();
        }
    }
    CloseArea(current, scan.areas);
    return scan;
}

bool LoadAreasHeader(const std::filesystem::path& index, AreaRecogniser& recogniser) {
    const std::filesystem::path hdr = AreasHeaderPath(index);
    if (hdr.empty()) return false;
    frame::StatusLine(frame::kLoad, "areas header file");
    AreaTemplate t;
    if (!LoadUserTemplate(hdr, t)) return false;
    recogniser.UseUserTemplate(std::move(t));
    return true;
}

std::vector<IndexRecord> AreaTableRecords(const FilelistScan& scan, int64_t* areasStored) {
    std::vector<IndexRecord> out;
    int64_t stored = 0;
    if (!scan.areas.empty()) {
        out.push_back(MarkerRecord(kTextAreaMarker));
        for (const AreaInfo& a : scan.areas) {
            if (a.offset >= scan.lastFileOffset) continue;
            const auto image = EncodeAreaImage(a);
            for (size_t i = 0; i < kAreaImageRecords; ++i)
                out.push_back(IndexRecord::Decode(image.data() + i * kRecordSize));
            ++stored;
        }
    }
    if (areasStored) *areasStored = stored;
    return out;
}

}  // namespace tolvane::engine
