#include "platform/sys/large_block.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace tolvane::platform {

namespace {

// Huge pages are asked for from this size on: below it the block would not fill one.
constexpr size_t kHugePage = size_t{2} << 20;

// Zeroed pages straight from the system, huge ones asked for when the block fills one.
void* MapZeroed(size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    // Only advice: without huge pages the block works the same, in small pages.
    if (bytes >= kHugePage) (void)::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace

LargeBlock::LargeBlock(size_t bytes) {
    if (bytes == 0) return;
    data_ = MapZeroed(bytes);
    size_ = bytes;
}

LargeBlock::~LargeBlock() {
    Release();
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void LargeBlock::Release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tolvane::platform
