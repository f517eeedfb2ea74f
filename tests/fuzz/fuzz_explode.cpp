// Explode over arbitrary bytes: it must end, stay inside its output limit and, when it accepts
// a stream, hand over exactly what it counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/explode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t kLimit = 1 << 20;
    std::vector<uint8_t> out;
    const tolvane::engine::ExplodeResult r =
        tolvane::engine::ExplodeBuffer(data, size, out, kLimit);
    if (out.size() > kLimit) std::abort();
    if (r.ok() && (r.bytesOut != out.size() || r.bytesIn > size)) std::abort();
    return 0;
}
