// flagpeek's message reader on a message file of any content: the attribute word of a complete
// 188-byte record, a read error for a shorter file.
#include <cstdlib>

#include "fuzz_files.h"
#include "message_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = tolvane::fuzz::WriteScratch("1.MSG", tolvane::fuzz::Bytes(data, size));
    unsigned attribute = 0;
    const flagpeek::ReadResult r = flagpeek::ReadAttribute(path.c_str(), attribute);
    if (size < flagpeek::kRecordSize) {
        if (r != flagpeek::ReadResult::kReadError) std::abort();
    } else if (r != flagpeek::ReadResult::kOk ||
               attribute != (data[186] | static_cast<unsigned>(data[187]) << 8)) {
        std::abort();
    }
    return 0;
}
