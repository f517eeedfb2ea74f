// The announce maker's .ARI skip list of any content, from disk: every name it gives is trimmed,
// upper case and not empty.
#include <cstdlib>

#include "fidonet/announce_maker.h"
#include "frame/cp866.h"
#include "frame/strings.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    const auto path = fuzz::WriteScratch("FILES.ARI", fuzz::Bytes(data, size));
    for (const std::string& name : fidonet::ReadSkipAreas(path)) {
        if (name.empty() || frame::Trim(name) != name || frame::UpperCase(name) != name)
            std::abort();
    }
    return 0;
}
