// The outbound's request files as found on disk: stored-message headers and texts, request
// lists and their names. Whatever the bytes, parsing gives names or nothing, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fidonet/ready_requests.h"
#include "fidonet/stored_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tolvane::fidonet::StoredMessageHeader header;
    if (tolvane::fidonet::DecodeStoredMessageHeader(bytes, header)) {
        const auto again = tolvane::fidonet::EncodeStoredMessageHeader(header);
        (void)again;
    }
    tolvane::frame::FidoAddress address;
    std::vector<std::string> names;
    tolvane::fidonet::ParseRequestMessage(bytes, address, names);
    for (const auto& name : tolvane::fidonet::ParseRequestListLines(bytes)) {
        (void)tolvane::fidonet::RequestRowText(name, address);
    }
    tolvane::fidonet::ParseRequestListName(bytes.substr(0, 64), address);
    return 0;
}
