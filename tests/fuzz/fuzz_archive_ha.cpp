// The Ha reader over arbitrary bytes: detection, a full walk and a search must end with a
// result, keep the tree's rules (no file named "..", packed never above unpacked) and stay
// inside the tree's bounds.
#include "fuzz_archive_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tolvane::archives::FuzzOneArchive(data, size, tolvane::archives::ArchiveType::kHa);
}
