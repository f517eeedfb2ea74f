// Implode over arbitrary bytes: the stream must explode to exactly the input, for every
// dictionary size, whether the input comes in one piece or in many, and be the same in both forms
// of the encoder and with one thread (whose segments join the stream without a shift). The first
// byte picks the dictionary and how large the input grows (copies of the rest with a few bytes
// changed in each, so that inputs span several of the encoder's segments); the second the size of
// the pieces.
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../support/processors.h"
#include "engine/explode.h"
#include "engine/implode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int dictBits = tolvane::engine::dcl::kMinDictBits + data[0] % 3;
    const size_t copies = data[0] >= 128 ? 1 + (data[0] & 127) * 64 : 1;
    const size_t piece = 1 + size_t{data[1]} * 37;
    data += 2;
    size -= 2;
    std::vector<uint8_t> input;
    for (size_t k = 0; k < copies && input.size() < (size_t{1} << 20); ++k) {
        const size_t at = input.size();
        input.insert(input.end(), data, data + size);
        if (size > 0) input[at + k % size] ^= static_cast<uint8_t>(k);
    }

    const std::vector<uint8_t> whole =
        tolvane::engine::ImplodeBuffer(input.data(), input.size(), dictBits);
    // The encoder's plain form gives the same stream as the one for AVX2 and BMI2.
    tolvane::engine::implode_detail::UseWideForm(false);
    const std::vector<uint8_t> plain =
        tolvane::engine::ImplodeBuffer(input.data(), input.size(), dictBits);
    tolvane::engine::implode_detail::UseWideForm(true);
    if (plain != whole) std::abort();
    // One thread where the process may use more (the imploder takes as many threads as the
    // processors it may run on).
    cpu_set_t saved;
    if (sched_getaffinity(0, sizeof saved, &saved) == 0 && CPU_COUNT(&saved) > 1) {
        const cpu_set_t one = tolvane::test::FirstProcessors(saved, 1);
        if (sched_setaffinity(0, sizeof one, &one) == 0) {
            const std::vector<uint8_t> alone =
                tolvane::engine::ImplodeBuffer(input.data(), input.size(), dictBits);
            sched_setaffinity(0, sizeof saved, &saved);
            if (alone != whole) std::abort();
        }
    }
    std::vector<uint8_t> pieces;
    tolvane::engine::Imploder imploder(
        [&](const uint8_t* bytes, size_t n) {
            pieces.insert(pieces.end(), bytes, bytes + n);
            return true;
        },
        dictBits);
    for (size_t at = 0; at < input.size(); at += piece)
        if (!imploder.Write(input.data() + at, std::min(piece, input.size() - at))) std::abort();
    if (!imploder.Finish() || pieces != whole) std::abort();

    std::vector<uint8_t> back;
    const tolvane::engine::ExplodeResult r =
        tolvane::engine::ExplodeBuffer(whole.data(), whole.size(), back, input.size());
    if (!r.ok() || back != input) std::abort();
    return 0;
}
