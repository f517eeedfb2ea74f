// The updater reading a damaged old index from disk: whatever the bytes, it updates, compiles
// anew or ends the run with an error (RunEnded) — never a crash, never a hang.
#include "engine/updater.h"
#include "frame/run_end.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzz::QuietStdout();
    static const auto filelist = fuzz::WriteScratch(
        "FILES.LST",
        "\r\n========\r\n  Utilities\r\n========\r\nA.ZIP        100  01-02-97  a file\r\n"
        "B.ZIP        2000  01-02-97  b file\r\n");
    const auto index = fuzz::WriteScratch("FILES.PIN", fuzz::Bytes(data, size));
    engine::UpdateRequest r;
    r.modeLetter = 'U';
    r.filelist = filelist;
    r.hooks.findIndex = [index](const std::filesystem::path&) { return index; };
    r.hooks.compile = [](const std::filesystem::path&, const std::filesystem::path&, char) {};
    r.hooks.pack = [] {};
    r.hooks.recordInDatabase = [](const std::filesystem::path&) {};
    try {
        (void)engine::UpdateFilelist(r);
    } catch (const frame::RunEnded&) {
    }
    return 0;
}
