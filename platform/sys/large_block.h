// A large block of memory that starts out zeroed, for tables of many megabytes (filled in random
// order, or read into in one go). It is mapped straight from the system and asks for huge
// pages: the table is then faulted in a few large pages rather than thousands of small ones, and
// handed back as quickly.
#pragma once

#include <cstddef>
#include <new>

namespace tolvane::platform {

class LargeBlock {
  public:
    LargeBlock() = default;
    // `bytes` zeroed bytes (none for 0); throws std::bad_alloc when the system has no room.
    explicit LargeBlock(size_t bytes);
    ~LargeBlock();
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    void* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    void Release();
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace tolvane::platform
