// Any bytes given to the packet reader: it never reads beyond them (the address sanitizer
// watches), and every field it returns stays within its FTS-0001 size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fidonet/packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane::fidonet;
    ReadPacket p = DecodePacket(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const ReadMessage& m : p.messages) {
        if (m.toName.size() > kMaxNameLength || m.fromName.size() > kMaxNameLength ||
            m.subject.size() > kMaxSubjectLength)
            std::abort();
        (void)MessageLines(m.text);
    }
    return 0;
}
