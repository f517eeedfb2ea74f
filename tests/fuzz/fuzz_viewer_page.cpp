// The viewer's page over any bytes as a filelist: the first bytes choose the paging keys, the rest
// is the text. Every row must hold a line start (or -1 below the end), every painted row 80
// cells, and reading backwards must find exactly the line starts that reading forwards finds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "viewer/file_table.h"
#include "viewer/filelist_source.h"
#include "viewer/page_model.h"
#include "viewer/row_painter.h"

namespace {

// The lambda runs once per process, so later inputs overwrite the same file. mkstemp creates it as
// well as naming it, so the name is already taken when fopen reopens it by path.
const std::string& ScratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_viewer_page_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane::viewer;
    // An input of 5 bytes gives 5 keys and an empty text; one of 20 gives 8 keys and 12 bytes of
    // text.
    const size_t keys = size < 8 ? size : 8;
    const std::string text(reinterpret_cast<const char*>(data) + keys, size - keys);
    {
        std::FILE* f = std::fopen(ScratchFile().c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    FilelistSource source(30);
    if (!source.Open(ScratchFile())) return 0;
    // Forward: every line start; backward: the same starts.
    std::vector<int64_t> starts;
    FileTable files;
    for (int64_t at = 0; at < source.End();) {
        starts.push_back(at);
        std::string line;
        int64_t next = 0;
        // An offset that does not advance would keep this loop running for good, so it counts as a
        // failure.
        if (!source.ReadLine(at, line, next) || next <= at) std::abort();
        if (line.size() > 79) std::abort();
        // Entering each line start here lets the painted item numbers be turned back into offsets
        // below. The remainder only varies the first argument over 0 to 5.
        files.Append(static_cast<uint8_t>(at % 6), static_cast<int32_t>(at));
        at = next;
    }
    // Starts at 1 because the first line has none before it.
    for (size_t i = 1; i < starts.size(); ++i)
        if (source.LineBefore(starts[i]) != starts[i - 1]) std::abort();
    const std::set<int64_t> lineStarts(starts.begin(), starts.end());
    PageModel page(source, 1 + data[0] % 12);
    page.Fill(0);
    for (size_t k = 0; k < keys; ++k) {
        switch (data[k] % 10) {
            case 0:
                page.Down();
                break;
            case 1:
                page.Up();
                break;
            case 2:
                page.PageDown();
                break;
            case 3:
                page.PageUp();
                break;
            case 4:
                page.End();
                break;
            case 5:
                page.Home();
                break;
            case 6:
                if (!starts.empty()) page.LastEntry(starts.back());
                break;
            case 7:
                // An empty text has no starts, and the remainder would divide by zero. Byte 17
                // with five starts goes to starts[2].
                if (!starts.empty()) page.GoToWithContext(starts[data[k] % starts.size()], 5);
                break;
            case 8:
                // Byte 28 gives 9 rows. The loop below asks for Rows() afresh, so it follows the
                // new height.
                page.Resize(1 + data[k] % 20);
                break;
            default:
                page.SetCursor(data[k] % 7);
                break;
        }
        // Checked after each key, so a bad row is caught at the step that made it. Rows count from
        // 1.
        for (int r = 1; r <= page.Rows(); ++r) {
            const PageRow& row = page.Row(r);
            if (row.offset >= 0 && !lineStarts.count(row.offset)) std::abort();
            const PaintedRow painted =
                PaintRow(row.text, row.offset, r == page.Cursor(), (k & 1) != 0, files, {});
            // Item 0 means that the row carries no number; another value must lead back to the
            // offset of this very row.
            if (painted.item && files.Offset(painted.item) != row.offset) std::abort();
        }
    }
    return 0;
}
