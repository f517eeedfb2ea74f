// NAME.HDR beside an index, of any content, loaded from disk into the area recogniser and then
// used on a few banner lines: never a crash, and the built-in table is back afterwards.
#include "engine/area_recogniser.h"
#include "engine/filelist_scan.h"
#include "frame/text_reader.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzz::QuietStdout();
    fuzz::WriteScratch("FILES.HDR", fuzz::Bytes(data, size));
    static const auto filelist = fuzz::WriteScratch(
        "FILES.LST",
        "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA Area \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n"
        "A.ZIP   100  01-02-97  a file\r\n== Games ==\r\nB.ZIP   7  01-02-97  b\r\n");
    engine::AreaRecogniser recogniser;
    const bool user = engine::LoadAreasHeader(fuzz::ScratchDir() / "FILES.PIN", recogniser);
    frame::TextReader reader(4096);
    if (reader.Open(filelist)) {
        (void)engine::ScanFilelist(reader, recogniser, 30,
                                   [](const engine::FileRecord&, int64_t) {});
    }
    if (user) recogniser.UseBuiltIn();
    return 0;
}
