// TOLVANE.LDR of any content through the file layer: loading from disk, recording and saving it
// back atomically; the saved file loads again to the same entries.
#include <cstdlib>

#include "engine/filelist_database.h"
#include "fuzz_files.h"
#include "platform/sys/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzz::ClearScratch();
    const auto file = fuzz::WriteScratch("TOLVANE.LDR", fuzz::Bytes(data, size));
    engine::FilelistDatabase db;
    if (!db.Load(file)) std::abort();  // a regular file always loads
    db.Record("/bbs/FILES.LST", 0x2A3B4C5D);
    if (!db.Save(file)) std::abort();
    engine::FilelistDatabase again;
    if (!again.Load(file) || again.SaveText() != db.SaveText()) std::abort();
    std::string raw;
    if (!platform::ReadWholeFile(file, raw) || raw != db.SaveText()) std::abort();
    return 0;
}
