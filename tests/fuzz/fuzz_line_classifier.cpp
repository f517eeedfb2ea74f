// Filelist lines through the line parser and the area recogniser, exactly as the compiler
// classifies them, and the whole pass cut into chunks against the unbroken pass. Input: the bytes
// of a filelist; when it starts with "HDR\n", the next 8 lines are an areas header file (user
// template) and the rest is the filelist.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/filelist_scan.h"
#include "engine/index_file.h"
#include "engine/line_parser.h"
#include "frame/text_reader.h"

using namespace tolvane::engine;

namespace {

// What one pass over the file gives: every record with its size, the areas, the totals.
std::string PassOver(const std::string& path, unsigned space, int helpers, int64_t chunkBytes) {
    tolvane::frame::TextReader reader(64);
    if (!reader.Open(path)) return {};
    AreaRecogniser recogniser;
    ScanTuning tuning;
    tuning.helpers = helpers;
    tuning.chunkBytes = chunkBytes;
    std::string seen;
    tuning.progress = [&](int64_t at, bool area) {
        seen += "p" + std::to_string(at) + (area ? "*" : "");
    };
    const FilelistScan scan = ScanFilelist(
        reader, recogniser, space,
        [&](const FileRecord& r, int64_t size) {
            const RecordBytes b = r.ToRecord().Encode();
            seen.append(reinterpret_cast<const char*>(b.data()), b.size());
            seen += std::to_string(size);
        },
        tuning);
    for (const AreaInfo& a : scan.areas)
        seen += "a" + std::to_string(a.offset) + a.name + std::to_string(a.fileCount);
    return seen + "t" + std::to_string(scan.files) + "/" + std::to_string(scan.totalSize);
}

// The pass cut into chunks (shared out over helper threads) gives what one unbroken pass gives.
void CompareChunkedPass(const std::string& path, size_t size) {
    const unsigned space = size % 3 == 0 ? 0 : 30;
    const std::string whole = PassOver(path, space, 0, int64_t{1} << 40);
    const int64_t chunk = 1 + static_cast<int64_t>(size % 29);
    if (PassOver(path, space, static_cast<int>(size % 3), chunk) != whole) __builtin_trap();
}

// Both forms of the compiler's entry test (plain, and with AVX2 where the processor has it) give
// the same columns.
void SameColumnsBothWays(std::string_view work) {
    using namespace tolvane::engine::line_parser_detail;
    if (!WideForms()) return;
    EntryColumns a, b;
    const bool plain = ReadEntryColumnsPlain(work, a);
    if (ReadEntryColumnsWide(work, b) != plain) __builtin_trap();
    if (plain && (a.size != b.size || a.fingerprint != b.fingerprint ||
                  std::memcmp(a.upper, b.upper, 12) != 0 || a.nameLength != b.nameLength ||
                  a.nameDots != b.nameDots))
        __builtin_trap();
}

// The compiler reads lines as views (fast path) and the other readers as strings: both must
// give the same lines for any file.
void CompareReaders(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        char tmpl[] = "/tmp/tolvane-fuzz-lines-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    // The view reader takes common lines straight from a buffer that holds them whole.
    tolvane::frame::TextReader a(64), b(size % 2 ? 64 : 4096), c(size % 2 ? 64 : 4096),
        d(size % 2 ? 97 : 4096);
    if (!a.Open(path) || !b.Open(path) || !c.Open(path) || !d.Open(path)) return;
    unsigned space = size % 3 == 0 ? 0 : 30;
    LineReader strings(a, space), views(b, space), wideViews(c, space), cursorViews(d, space);
    // The wide form (AVX2) of the view reader where the processor has it.
    const bool wide = line_parser_detail::WideForms();
    FilelistLine s;
    FilelistLineView v, w, x;
    LineReader::Cursor cursor;
    for (;;) {
        bool more = strings.Read(s);
        if (views.Read(v) != more) __builtin_trap();
        if (wide && wideViews.ReadWith<true>(w) != more) __builtin_trap();
        // Through a cursor, as the pass alone reads.
        if ((wide ? cursorViews.ReadWith<true>(x, cursor)
                  : cursorViews.ReadWith<false>(x, cursor)) != more)
            __builtin_trap();
        if (!more) break;
        if (v.offset != s.offset || v.raw != s.raw || v.work != s.work) __builtin_trap();
        if (x.offset != s.offset || x.raw != s.raw || x.work != s.work) __builtin_trap();
        if (wide && (w.offset != s.offset || w.raw != s.raw || w.work != s.work)) __builtin_trap();
        SameColumnsBothWays(v.work);
    }
    CompareChunkedPass(path, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CompareReaders(data, size);
    std::string_view in(reinterpret_cast<const char*>(data), size);
    AreaRecogniser recogniser;
    if (in.substr(0, 4) == "HDR\n") {
        in.remove_prefix(4);
        std::vector<std::string> hdr;
        for (int i = 0; i < 8 && !in.empty(); ++i) {
            size_t nl = in.find('\n');
            hdr.emplace_back(in.substr(0, nl));
            in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
        }
        recogniser.UseUserTemplate(MakeUserTemplate(hdr));
    }
    bool areaSeen = false;
    int64_t offset = 0;
    std::string name;
    int64_t areaOffset = 0;
    while (!in.empty()) {
        size_t nl = in.find_first_of("\r\n");
        std::string_view physical = in.substr(0, nl);
        std::string raw = MakeRawLine(physical, static_cast<unsigned>(size % 40));
        std::string work = MakeWorkingLine(raw);
        if (raw.size() > kLineMax) __builtin_trap();
        if (IsFileEntry(work, areaSeen)) {
            int64_t s = SizeOfEntry(work);
            if (s < 0) __builtin_trap();
            FileKey key = MakeFileKey(FirstWord(work));
            (void)key;
            (void)SizeFingerprint(s);
            recogniser.ClearPrevious();
        } else if (recogniser.Feed(raw, offset, name, areaOffset)) {
            if (name.empty() || areaOffset > offset) __builtin_trap();
            AreaInfo a;
            a.offset = static_cast<int32_t>(areaOffset);
            a.name = name;
            auto image = EncodeAreaImage(a);
            if (image[0] > kAreaStringMax) __builtin_trap();
            recogniser.Acknowledge();
            areaSeen = true;
        }
        offset += static_cast<int64_t>(physical.size()) + 1;
        in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
    }
    return 0;
}
