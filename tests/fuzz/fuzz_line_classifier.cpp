// Filelist lines through the line parser and the area recogniser, exactly as the compiler
// classifies them. Input: the bytes of a filelist; when it starts with "HDR\n", the next 8 lines
// are an areas header file (user template) and the rest is the filelist.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/index_file.h"
#include "engine/line_parser.h"
#include "frame/text_reader.h"

using namespace tolvane::engine;

namespace {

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
    tolvane::frame::TextReader a(64), b(64);
    if (!a.Open(path) || !b.Open(path)) return;
    unsigned space = size % 3 == 0 ? 0 : 30;
    LineReader strings(a, space), views(b, space);
    FilelistLine s;
    FilelistLineView v;
    for (;;) {
        bool more = strings.Read(s);
        if (views.Read(v) != more) __builtin_trap();
        if (!more) break;
        if (v.offset != s.offset || v.raw != s.raw || v.work != s.work) __builtin_trap();
    }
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
