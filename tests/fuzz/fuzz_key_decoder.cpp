// The key decoder with arbitrary terminal input, fed in the pieces the input's first byte picks,
// with time-outs between them: no crash, pending input stays bounded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/keys/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 16;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    tolvane::platform::KeyDecoder decoder;
    for (size_t at = 0; at < input.size(); at += piece) {
        decoder.Feed(input.substr(at, piece));
        if ((input[at] & 0x0F) == 0) decoder.Timeout();
    }
    decoder.Timeout();
    if (decoder.Pending()) __builtin_trap();
    return 0;
}
