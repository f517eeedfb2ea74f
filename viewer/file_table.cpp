#include "viewer/file_table.h"

#include <algorithm>

namespace tolvane::viewer {

void FileTable::Reserve(size_t items) {
    states_.reserve(items);
    offsets_.reserve(items);
}

void FileTable::Append(uint8_t state, int32_t lineOffset) {
    states_.push_back(state);
    offsets_.push_back(lineOffset);
}

void FileTable::Clear() {
    states_ = {};
    offsets_ = {};
}

uint32_t FileTable::FirstAtOrAfter(int64_t offset) const {
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), offset,
                               [](int32_t a, int64_t b) { return a < b; });
    return static_cast<uint32_t>(it - offsets_.begin()) + 1;
}

uint32_t FileTable::Find(int64_t offset) const {
    const uint32_t n = FirstAtOrAfter(offset);
    return n <= Count() && offsets_[n - 1] == offset ? n : 0;
}

}  // namespace tolvane::viewer
