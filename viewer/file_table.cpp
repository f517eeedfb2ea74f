/*
 * Keeps states and line offsets in parallel arrays and finds items by binary search. Append notes
 * whether the offsets still rise, and Find uses this to choose between the offsets themselves and
 * a sorted list of item numbers.
 */
#include "viewer/file_table.h"

#include <algorithm>

namespace tolvane::viewer {

void FileTable::Reserve(size_t items) {
    states_.reserve(items);
    offsets_.reserve(items);
}

void FileTable::Append(uint8_t state, int32_t lineOffset) {
    // Equal offsets still count as ordered; one drop switches Find to the sorted list until Clear.
    if (!offsets_.empty() && lineOffset < offsets_.back()) ordered_ = false;
    byOffset_.clear();
    states_.push_back(state);
    offsets_.push_back(lineOffset);
}

void FileTable::Clear() {
    states_ = {};
    offsets_ = {};
    byOffset_ = {};
    ordered_ = true;
}

uint32_t FileTable::FirstAtOrAfter(int64_t offset) const {
    auto it = std::lower_bound(offsets_.begin(), offsets_.end(), offset,
                               [](int32_t a, int64_t b) { return a < b; });
    // With offsets 100, 250, 400, offset 250 gives 2 and 401 gives 4.
    return static_cast<uint32_t>(it - offsets_.begin()) + 1;
}

uint32_t FileTable::Find(int64_t offset) const {
    if (!ordered_) {
        if (byOffset_.empty()) {
            byOffset_.resize(offsets_.size());
            for (uint32_t i = 0; i < byOffset_.size(); ++i) byOffset_[i] = i + 1;
            // Offsets 300, 100, 200 give 2, 3, 1. Equal offsets keep the lower item first.
            std::stable_sort(byOffset_.begin(), byOffset_.end(),
                             [this](uint32_t a, uint32_t b) { return Offset(a) < Offset(b); });
        }
        auto it = std::lower_bound(byOffset_.begin(), byOffset_.end(), offset,
                                   [this](uint32_t n, int64_t o) { return Offset(n) < o; });
        return it != byOffset_.end() && Offset(*it) == offset ? *it : 0;
    }
    const uint32_t n = FirstAtOrAfter(offset);
    return n <= Count() && offsets_[n - 1] == offset ? n : 0;
}

}  // namespace tolvane::viewer
