// Index files through the opening protocol of the readers. The input is the index; its stamp
// records are set to the filelist's so that damaged bodies (file records, area images, totals)
// get read, not just refused for being stale. Fatal errors end a run by exception: fine here.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/index_file.h"
#include "frame/run_end.h"

using namespace tolvane::engine;
namespace fs = std::filesystem;

namespace {
fs::path dir;
fs::path filelist, indexFile;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/tolvane-fuzz-XXXXXX";
    dir = mkdtemp(tmpl);
    filelist = dir / "F.LST";
    indexFile = dir / "F.PIN";
    FILE* f = std::fopen(filelist.c_str(), "wb");
    std::fputs("FILE.ZIP     12 a file\r\n", f);
    std::fclose(f);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FilelistStamp stamp;
    StampOfFile(filelist, stamp);
    if (bytes.size() >= 2 * kRecordSize && (bytes.empty() || bytes[0] != 'x')) {
        uint8_t v[4];
        for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(stamp.size >> (8 * i));
        std::memcpy(bytes.data() + 13, v, 4);
        for (int i = 0; i < 4; ++i) v[i] = static_cast<uint8_t>(stamp.dosDateTime >> (8 * i));
        std::memcpy(bytes.data() + kRecordSize + 13, v, 4);
    }
    FILE* f = std::fopen(indexFile.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    for (IndexRole role : {IndexRole::Viewer, IndexRole::Announcer}) {
        IndexOpenRequest req;
        req.filelist = filelist;
        req.role = role;
        req.hooks.findIndex = [](const fs::path&) { return indexFile; };
        req.hooks.compile = [](const fs::path&, const fs::path&) { return false; };
        req.hooks.update = [](const fs::path&, char) { return false; };
        OpenedIndex out;
        try {
            if (OpenIndex(req, out) == IndexOpenStatus::Loaded) {
                if (out.areas.empty()) __builtin_trap();
                for (const AreaInfo& a : out.areas)
                    if (a.name.size() > kAreaStringMax) __builtin_trap();
            }
        } catch (const tolvane::frame::RunEnded&) {
        }
    }
    return 0;
}
