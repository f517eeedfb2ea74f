// The file-selection rows over any bytes: a comment file read into rows built from names taken
// out of the input, the mask-list normalisation, the title, and the save-as answer. Checks the
// fixed layout: every file and directory row keeps its 24 leading columns, a comment starts
// after " - ".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archives/file_selection.h"

namespace {

// A temporary of this run, removed at its end.
char gPath[] = "/tmp/tolvane-fuzz-descript-XXXXXX";

const char* CommentFilePath() {
    static const bool made = [] {
        const int fd = mkstemp(gPath);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(gPath); });
        return fd >= 0;
    }();
    return made ? gPath : "/nonexistent";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane::archives;
    const std::string all(reinterpret_cast<const char*>(data), size);
    // Names: the first word of every line, as a listing would hold them.
    std::vector<tolvane::platform::DirEntry> entries;
    size_t pos = 0;
    while (pos < all.size() && entries.size() < 64) {
        size_t end = all.find_first_of(" \r\n", pos);
        if (end == std::string::npos) end = all.size();
        if (end > pos)
            entries.push_back({all.substr(pos, end - pos),
                               static_cast<uint8_t>(entries.size() % 3 ? 0x20 : 0x10),
                               entries.size() * 977, 0});
        const size_t line = all.find('\n', end);
        pos = line == std::string::npos ? all.size() : line + 1;
    }
    FILE* f = std::fopen(CommentFilePath(), "wb");
    if (!f) return 0;
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    std::vector<SelectionRow> rows = BuildRows(entries, "*.*", false);
    ReadCommentsIntoRows(CommentFilePath(), CommentOrigin::kFilesBbs, rows);
    SortRows(rows);
    for (const SelectionRow& r : rows) {
        if (r.kind == RowKind::kParent) continue;
        if (r.display.size() < kRowFixedWidth) std::abort();
        if (r.HasComment() && r.display.compare(kRowFixedWidth, 3, " - ") != 0) std::abort();
    }
    const MaskList masks = NormaliseMaskList(all);
    if (masks.masks.empty()) std::abort();
    if (SelectionTitle(masks.directory, masks.masks).size() > 74) std::abort();
    (void)CleanSaveAsName(all);
    (void)CleanMaskInput(all);
    return 0;
}
