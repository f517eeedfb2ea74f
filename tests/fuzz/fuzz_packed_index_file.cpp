// A .P_N of any content unpacked end to end from disk: it gives a complete index or a reason,
// and on failure nothing is left beside the target (no temporary, the old file as it was).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/packed_index.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzz::ClearScratch();
    // The signature first, so that most inputs reach the decoder.
    std::string bytes(engine::kPackedSignature);
    bytes.append(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] == 'x') bytes.assign(reinterpret_cast<const char*>(data), size);
    const auto packed = fuzz::WriteScratch("FILES.P_N", bytes);
    const auto index = fuzz::WriteScratch("FILES.PIN", "old");
    std::string reason;
    const bool ok = engine::UnpackIndexFile(packed, index, &reason);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(fuzz::ScratchDir())) (void)e, ++files;
    if (files != 2) std::abort();  // a temporary was left behind
    if (!ok) {
        if (reason.empty()) std::abort();
        std::ifstream in(index, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        if (s.str() != "old") std::abort();
    }
    return 0;
}
