#include "viewer/index_writeback.h"

#include <algorithm>
#include <string>

#include "platform/sys/file.h"

namespace tolvane::viewer {
namespace {
// An index holds at most one record per line of a filelist below 2 GiB.
constexpr uint64_t kMaxIndexBytes = uint64_t{8} << 30;
}  // namespace

bool WriteIndexChanges(const std::filesystem::path& index, const IndexChanges& changes) {
    std::string bytes;
    if (!platform::ReadWholeFile(index, bytes, kMaxIndexBytes)) return false;
    const auto size = static_cast<int64_t>(bytes.size());
    const int64_t records = size / static_cast<int64_t>(engine::kRecordSize);
    if (changes.header && records >= static_cast<int64_t>(engine::kHeaderRecords)) {
        const auto header = engine::EncodeHeader(*changes.header, true);
        for (size_t i = 0; i < header.size(); ++i)
            header[i].EncodeTo(reinterpret_cast<uint8_t*>(bytes.data()) + i * engine::kRecordSize);
    }
    if (changes.loaded && changes.current) {
        const size_t n = std::min(changes.loaded->size(), changes.current->size());
        for (size_t i = 0; i < n; ++i) {
            const int64_t record = static_cast<int64_t>(engine::kHeaderRecords + i);
            if (record >= records) break;
            // Only a file record's state byte: a record that is a marker (the index changed
            // under the viewer) is left alone.
            const size_t at = static_cast<size_t>(record) * engine::kRecordSize;
            const auto r =
                engine::IndexRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
            if (r.IsAreaMarker() || r.IsTotalsMarker()) break;
            if ((*changes.loaded)[i] != (*changes.current)[i])
                bytes[at] = static_cast<char>((*changes.current)[i]);
            if (changes.progress && (i + 1) % 500 == 0)
                changes.progress(static_cast<int>((i + 1) * 100 / std::max<size_t>(n, 1)));
        }
    }
    return static_cast<bool>(platform::ReplaceFile(index, bytes));
}

}  // namespace tolvane::viewer
