// The viewer's file table: one item per file record of the index, in line-offset order, holding
// the file state and the line offset of the entry's line. Items are numbered from 1. The states
// and the offsets are kept in two flat arrays (5 bytes an item), so a list of a million entries
// costs 5 MB and an offset is found by binary search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::viewer {

class FileTable {
  public:
    void Reserve(size_t items);
    void Append(uint8_t state, int32_t lineOffset);
    void Clear();

    uint32_t Count() const { return static_cast<uint32_t>(offsets_.size()); }
    bool Empty() const { return offsets_.empty(); }
    // Item n, 1 <= n <= Count().
    uint8_t State(uint32_t n) const { return states_[n - 1]; }
    int32_t Offset(uint32_t n) const { return offsets_[n - 1]; }
    void SetState(uint32_t n, uint8_t state) { states_[n - 1] = state; }
    // The item whose line starts at `offset`; 0 when none does. An index whose records are out
    // of order (damaged) is searched through a sorted copy of the item numbers.
    uint32_t Find(int64_t offset) const;
    // The first item whose line starts at or after `offset` (Count() + 1 when none).
    uint32_t FirstAtOrAfter(int64_t offset) const;
    // All states, item 1 first (the write-back compares them with the index).
    const std::vector<uint8_t>& States() const { return states_; }
    // All line offsets, item 1 first (the scans of Find walk them).
    const std::vector<int32_t>& Offsets() const { return offsets_; }
    // Bytes held per item, for the memory figures.
    static constexpr size_t kBytesPerItem = sizeof(uint8_t) + sizeof(int32_t);

  private:
    std::vector<uint8_t> states_;
    std::vector<int32_t> offsets_;
    bool ordered_ = true;
    mutable std::vector<uint32_t> byOffset_;  // only for a table out of order
};

}  // namespace tolvane::viewer
