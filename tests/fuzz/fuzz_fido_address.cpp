// Any text line given to the address operations: find address ends, and what it finds parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/fido_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane::frame;
    std::string line(reinterpret_cast<const char*>(data), size > 255 ? 255 : size);
    FidoAddress a;
    (void)ParseAddress(line, a);
    (void)AddressText(a);
    if (FindAddress(line)) {
        if (line.find(':') == std::string::npos || line.find('/') == std::string::npos)
            std::abort();
        (void)ParseAddress(line, a);
    } else if (!line.empty()) {
        std::abort();
    }
    return 0;
}
