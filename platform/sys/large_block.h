// A large block of memory that starts out zeroed, for tables of many megabytes filled in random
// order. It is mapped straight from the system and asks for huge pages: the table is then
// faulted in a few large pages rather than thousands of small ones, and handed back as quickly.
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

// Memory for a std::vector that grows to many megabytes and is read in order (the old index's
// files): blocks of 2 MB and more are mapped with huge pages as LargeBlock's are, smaller ones
// come from the heap. Throws std::bad_alloc when there is no room.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes) noexcept;

template <typename T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tolvane::platform
