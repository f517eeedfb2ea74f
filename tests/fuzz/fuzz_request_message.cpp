// Outside text given to the request parts: a display line, the names of a request (from a
// filelist or typed), message file names of an outbound and the addresses of the settings. The
// request name fits 12 characters, every batch fits the subject, the message decodes back to
// what was built and message numbers stay in the signed 16-bit range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fidonet/request_message.h"
#include "fidonet/stored_message.h"

namespace {

// The input cut into fields at NUL bytes.
std::string_view Field(std::string_view& rest) {
    const size_t nul = rest.find('\0');
    std::string_view field = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view line = Field(rest), names = Field(rest), fileName = Field(rest),
                           own = Field(rest), bbs = Field(rest), transit = Field(rest);

    const std::string name = fidonet::RequestNameOfLine(line);
    if (name.size() > fidonet::kRequestNameLength) std::abort();
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) std::abort();

    fidonet::RequestBatcher batcher;
    for (const std::string& word : fidonet::RequestWords(names)) {
        if (word.empty() || word.find(' ') != std::string::npos) std::abort();
        const std::string cut = word.substr(0, fidonet::kRequestNameLength);
        if (auto full = batcher.Add(cut); full && full->size() > fidonet::kBatchLimit) std::abort();
    }
    if (batcher.Finish().size() > fidonet::kBatchLimit) std::abort();

    if (auto n = fidonet::MessageNumberOfName(fileName);
        n && (*n < 0 || *n > fidonet::kMaxMessageNumber))
        std::abort();
    int32_t counter = static_cast<int32_t>(size % 40000);
    if (auto n = fidonet::ChooseMessageNumber(counter, size % 2 == 0, static_cast<int32_t>(size));
        n && (*n < fidonet::kFirstMessageNumber || *n > fidonet::kMaxMessageNumber))
        std::abort();

    fidonet::NetmailRequest request;
    request.names = std::string(names);
    request.fromName = std::string(line);
    (void)frame::ParseAddress(own, request.own);
    (void)frame::ParseAddress(bbs, request.bbs);
    request.bbsAddressText = std::string(bbs);
    request.transit = !transit.empty();
    request.transitTarget = std::string(transit);
    request.dateText = "05 Mar 97  14:03:09";
    if (const auto message = fidonet::BuildRequestMessage(request)) {
        fidonet::StoredMessageHeader header;
        if (!fidonet::DecodeStoredMessageHeader(*message, header)) std::abort();
        if (message->size() <= fidonet::kStoredMessageHeaderSize) std::abort();
        if (message->back() != '\r' ||
            message->find('\0', fidonet::kStoredMessageHeaderSize) != std::string::npos)
            std::abort();
        if (header.subject.size() > fidonet::kSubjectSize) std::abort();
    } else if (!request.transit) {
        std::abort();
    }
    return 0;
}
