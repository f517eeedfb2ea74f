/*
 * Maps the first bytes of a regular file read-only and keeps a guard over those pages while they
 * stay mapped. Map sets the members only after every step has succeeded, so a failed call leaves
 * the object empty. CutShort asks the guard whether it was hit, so the question must come before
 * Release or another Map drops it.
 */
#include "platform/sys/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <utility>

#include "platform/posix/signals/signals.h"

namespace tolvane::platform {

MappedFile::MappedFile() = default;

MappedFile::~MappedFile() {
    Release();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(std::move(other.guard_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        guard_ = std::move(other.guard_);
    }
    return *this;
}

bool MappedFile::Map(const std::filesystem::path& path, size_t bytes) {
    Release();
    if (bytes == 0) return false;
    // O_NONBLOCK keeps a FIFO from stalling the open; the S_ISREG test then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    void* p = MAP_FAILED;
    // A shorter file is refused, since touching a page wholly past its end raises SIGBUS.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= bytes)
        p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (p == MAP_FAILED) return false;
    // The whole pages of the mapping are guarded: the last one's tail past the bytes asked for
    // is the file's too.
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds up: 5000 bytes with 4096-byte pages give 8192.
    const size_t pages =
        page > 0 ? (bytes + size_t(page) - 1) / size_t(page) * size_t(page) : bytes;
    auto guard = std::unique_ptr<MappedRangeGuard>(new (std::nothrow) MappedRangeGuard(p, pages));
    if (!guard || !guard->Guarding()) {
        ::munmap(p, bytes);
        return false;
    }
    data_ = p;
    size_ = bytes;
    guard_ = std::move(guard);
    return true;
}

bool MappedFile::CutShort() const {
    // False when nothing is mapped.
    return guard_ && guard_->Hit();
}

void MappedFile::Release() {
    guard_.reset();  // before the pages go: another mapping may take their place
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tolvane::platform
