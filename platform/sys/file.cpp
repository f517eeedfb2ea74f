/*
 * Wraps a POSIX descriptor in an owning File whose calls report errors as a FileStatus, and builds
 * whole-file reads, atomic replacement and case-blind name lookup on top. Opening or adopting
 * closes whatever the File held before, and reads, writes, syncs and locks cut short by a signal
 * are repeated. AtomicFile is used in the order Begin, writes, then Commit or CommitNew: the bytes
 * gather in a temporary beside the target, which takes the target's name only at the end. Until
 * then the target is untouched, and Abandon removes the temporary after a failure or on
 * destruction.
 */
#include "platform/sys/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tolvane::platform {
namespace fs = std::filesystem;

namespace {

// Error 0 means success in a FileStatus, so a failure that left errno at 0 is reported as EIO
// rather than passing for success.
FileStatus Fail(int error) {
    return FileStatus{error == 0 ? EIO : error};
}
FileStatus Errno() {
    return Fail(errno);
}

// Opens without blocking on a FIFO or a device, then keeps only regular files.
int OpenRegular(const fs::path& path, int flags, FileStatus& status, mode_t mode = 0) {
    // O_NONBLOCK matters only for the open itself, which could otherwise wait for the other end of
    // a FIFO. O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        status = Errno();
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Taken before close, which may overwrite errno.
        status = Errno();
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        status = FileStatus{S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegular};
        ::close(fd);
        return -1;
    }
    // Back to blocking mode for the reads and writes that follow; a failure here is ignored.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    status = {};
    return fd;
}

FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.isRegular = S_ISREG(st.st_mode);
    info.isDirectory = S_ISDIR(st.st_mode);
    info.size = static_cast<int64_t>(st.st_size);
    info.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    info.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    info.inode = static_cast<uint64_t>(st.st_ino);
    info.device = static_cast<uint64_t>(st.st_dev);
    return info;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// stat follows links, so a link fits the kind of its target and a dangling one fits nothing.
bool KindFits(const fs::path& path, EntryKind kind) {
    if (kind == EntryKind::kAny) return PathExists(path);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return kind == EntryKind::kFile ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

std::string RandomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[6];
    // A short result counts as a failure too, since all six bytes are needed.
    if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
        // Without the kernel's generator: the clock and a counter are unique enough, since the
        // create is exclusive anyway.
        static unsigned counter = 0;
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t v = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 20) ^
                     (++counter * 0x9E3779B97F4A7C15ull);
        for (auto& b : raw) {
            b = static_cast<unsigned char>(v);
            v >>= 8;
        }
    }
    std::string out;
    // sizeof counts the terminating NUL, hence the - 1: 62 characters remain, and a byte of 200
    // gives 200 % 62 = 14, the letter 'o'.
    for (unsigned char b : raw) out += kChars[b % (sizeof kChars - 1)];
    return out;
}

}  // namespace

std::string FileStatus::Reason() const {
    switch (error) {
        case 0:
            return "no error";
        case kErrorNotRegular:
            return "not a regular file";
        case kErrorShortFile:
            return "unexpected end of file";
        default:
            return std::strerror(error);
    }
}

// ---------------------------------------------------------------------------------------------
File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(other.fd_), writeBackStep_(other.writeBackStep_), sinceWriteBack_(other.sinceWriteBack_) {
    // The source must let go of the descriptor, or both destructors would close it.
    other.fd_ = -1;
    other.writeBackStep_ = 0;
}

File& File::operator=(File&& other) noexcept {
    // Without this test a self-assignment would close the file and lose it.
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        writeBackStep_ = other.writeBackStep_;
        sinceWriteBack_ = other.sinceWriteBack_;
        other.fd_ = -1;
        other.writeBackStep_ = 0;
    }
    return *this;
}

// On failure OpenRegular returns -1, so the File is left closed, not holding its earlier file.
FileStatus File::Open(const fs::path& path, Access access) {
    Close();
    FileStatus st;
    fd_ = OpenRegular(path, access == Access::kRead ? O_RDONLY : O_RDWR, st);
    return st;
}

FileStatus File::CreateExclusive(const fs::path& path, unsigned mode) {
    Close();
    // O_EXCL makes an existing name fail with EEXIST, even when it is a dangling link;
    // AtomicFile::Begin relies on that to try another name.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 static_cast<mode_t>(mode));
    return fd_ < 0 ? Errno() : FileStatus{};
}

FileStatus File::OpenOrCreate(const fs::path& path, unsigned mode) {
    Close();
    FileStatus st;
    // There is no O_TRUNC, so an existing file keeps its contents. O_NOFOLLOW refuses a symbolic
    // link as the last part of the path.
    fd_ = OpenRegular(path, O_RDWR | O_CREAT | O_NOFOLLOW, st, static_cast<mode_t>(mode));
    return st;
}

// Unlike Open, this accepts FIFOs and devices; only directories are refused.
FileStatus File::OpenStream(const fs::path& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return Errno();
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        // `st` starts zeroed, so after a failed fstat the directory test is false and errno is
        // used, read before Close can change it.
        const FileStatus failed = S_ISDIR(st.st_mode) ? FileStatus{EISDIR} : Errno();
        Close();
        return failed;
    }
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl >= 0) ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK);
    return {};
}

FileStatus File::Duplicate(const File& other) {
    Close();
    if (other.fd_ < 0) return Fail(EBADF);
    // The copy has its own descriptor but shares the file position and any flock lock with
    // `other`: reading through one moves both.
    fd_ = ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
    return fd_ < 0 ? Errno() : FileStatus{};
}

FileStatus File::OpenAppend(const fs::path& path, bool* created) {
    Close();
    if (created) *created = false;
    FileStatus st;
    // The existing file is tried first, and only ENOENT leads on to creation. Because the second
    // open is exclusive, `created` is true only when this call made the file; one that appears in
    // between gives EEXIST.
    fd_ = OpenRegular(path, O_WRONLY | O_APPEND, st);
    if (fd_ >= 0 || st.error != ENOENT) return st;
    fd_ =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) return Errno();
    if (created) *created = true;
    return {};
}

// Takes over ownership: `fd` is closed by this object from now on.
void File::Adopt(int fd) {
    Close();
    fd_ = fd;
}

FileStatus File::Close() {
    // Periodic write-back is a setting of the open file, so it has to be chosen again after each
    // open.
    writeBackStep_ = 0;
    if (fd_ < 0) return {};
    const int r = ::close(fd_);
    // Cleared before the result is looked at, so a failed close is never repeated on a number that
    // may already belong to another file.
    fd_ = -1;
    // A close interrupted by a signal has still released the descriptor on Linux.
    if (r != 0 && errno != EINTR) return Errno();
    return {};
}

// All or nothing for the caller: the end of the file before `size` bytes is kErrorShortFile,
// though the buffer may already be partly filled.
FileStatus File::Read(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        size_t got = 0;
        if (FileStatus st = ReadSome(p, size, got); !st) return st;
        if (got == 0) return FileStatus{kErrorShortFile};
        p += got;
        size -= got;
    }
    return {};
}

FileStatus File::ReadSome(void* data, size_t size, size_t& got) {
    got = 0;
    if (fd_ < 0) return Fail(EBADF);
    for (;;) {
        const ssize_t n = ::read(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Errno();
        // Success with `got` at 0 is the end of the file when `size` is not 0; fewer bytes than
        // asked for is normal on pipes and terminals.
        got = static_cast<size_t>(n);
        return {};
    }
}

// Fills the buffer as far as the file goes without moving the file position. The end of the file
// is no error here: 20 bytes asked at offset 90 of a 100-byte file give `got` = 10, so callers
// must check it.
FileStatus File::ReadAt(int64_t offset, void* data, size_t size, size_t& got) {
    got = 0;
    if (fd_ < 0) return Fail(EBADF);
    if (offset < 0) return Fail(EINVAL);
    char* p = static_cast<char*>(data);
    while (got < size) {
        const ssize_t n =
            ::pread(fd_, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Errno();
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return {};
}

// One successful pread at most, so `got` may fall short even before the end of the file; ReadAt is
// the form that keeps going.
FileStatus File::ReadSomeAt(int64_t offset, void* data, size_t size, size_t& got) {
    got = 0;
    if (fd_ < 0) return Fail(EBADF);
    if (offset < 0) return Fail(EINVAL);
    for (;;) {
        const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Errno();
        got = static_cast<size_t>(n);
        return {};
    }
}

FileStatus File::Write(const void* data, size_t size) {
    if (fd_ < 0) return Fail(EBADF);
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Errno();
        // A write that takes nothing without an error would keep this loop running for ever, so it
        // is reported as a full disk.
        if (n == 0) return Fail(ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
        Written(static_cast<size_t>(n));
    }
    return {};
}

// Uses pwrite, so the position used by Read and Write stays where it is. After an error, part of
// the data may already be in the file.
FileStatus File::WriteAt(int64_t offset, const void* data, size_t size) {
    if (fd_ < 0) return Fail(EBADF);
    if (offset < 0) return Fail(EINVAL);
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, p + done, size - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Errno();
        if (n == 0) return Fail(ENOSPC);
        done += static_cast<size_t>(n);
        Written(static_cast<size_t>(n));
    }
    return {};
}

FileStatus File::Seek(int64_t offset) {
    if (fd_ < 0) return Fail(EBADF);
    if (offset < 0) return Fail(EINVAL);
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 ? Errno() : FileStatus{};
}

FileStatus File::Position(int64_t& offset) const {
    offset = -1;
    if (fd_ < 0) return Fail(EBADF);
    // Moving by 0 from the current place only reports it; on a pipe this fails and `offset` stays
    // -1.
    const off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) return Errno();
    offset = static_cast<int64_t>(p);
    return {};
}

FileStatus File::Size(int64_t& size) const {
    size = -1;
    if (fd_ < 0) return Fail(EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Errno();
    size = static_cast<int64_t>(st.st_size);
    return {};
}

FileStatus File::Truncate(int64_t size) {
    if (fd_ < 0) return Fail(EBADF);
    // A larger size extends the file with zeros, and the file position does not move either way.
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return Errno();
    }
    return {};
}

FileStatus File::Info(FileInfo& info) const {
    info = {};
    if (fd_ < 0) return Fail(EBADF);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Errno();
    info = InfoOf(st);
    return {};
}

void File::AdviseSequential() {
#ifdef POSIX_FADV_SEQUENTIAL
    // A length of 0 means to the end of the file. This is only a hint for read-ahead, so its
    // result is ignored.
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

FileStatus File::Sync() {
    if (fd_ < 0) return Fail(EBADF);
    while (::fsync(fd_) != 0) {
        if (errno != EINTR) return Errno();
    }
    return {};
}

void File::StartWriteBack() {
    // Starts writing dirty pages from offset 0 to the end without waiting for them. It spreads the
    // disk work but makes nothing durable; that still takes Sync.
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void File::Written(size_t bytes) {
    // A step of 0 turns this off. With a step of 1000, two writes of 600 reach 1200 on the second,
    // which starts a write-back; the count then restarts at 0, without the extra 200.
    if (writeBackStep_ == 0 || (sinceWriteBack_ += bytes) < writeBackStep_) return;
    sinceWriteBack_ = 0;
    StartWriteBack();
}

FileStatus File::Lock(LockKind kind, bool wait) {
    if (fd_ < 0) return Fail(EBADF);
    // Without `wait`, a lock held elsewhere fails at once with EWOULDBLOCK. flock locks are
    // advisory: they bind only programs that ask for them.
    const int op = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    while (::flock(fd_, op) != 0) {
        if (errno != EINTR) return Errno();
    }
    return {};
}

FileStatus File::Unlock() {
    if (fd_ < 0) return Fail(EBADF);
    return ::flock(fd_, LOCK_UN) != 0 ? Errno() : FileStatus{};
}

// ---------------------------------------------------------------------------------------------
FileStatus ReadWholeFile(const fs::path& path, std::string& bytes, uint64_t maxSize) {
    bytes.clear();
    File f;
    if (FileStatus st = f.Open(path, File::Access::kRead); !st) return st;
    int64_t size = 0;
    if (FileStatus st = f.Size(size); !st) return st;
    if (static_cast<uint64_t>(size) > maxSize) return FileStatus{EFBIG};
    // The size is only a first guess for the buffer. The loop reads to the real end, so files that
    // report 0, as many under /proc do, are still read whole.
    bytes.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (;;) {
        size_t got = 0;
        if (FileStatus st = f.ReadSome(buf, sizeof buf, got); !st) {
            bytes.clear();
            return st;
        }
        if (got == 0) break;
        if (bytes.size() + got > maxSize) {  // grew while being read
            bytes.clear();
            return FileStatus{EFBIG};
        }
        bytes.append(buf, got);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
AtomicFile::~AtomicFile() {
    Abandon();
}

FileStatus AtomicFile::Begin(const fs::path& target) {
    // A Begin on an object still in use discards the unfinished temporary, and the next line
    // clears its remembered error.
    Abandon();
    failed_ = {};
    target_ = target;
    const fs::path dir = target.parent_path();
    const std::string name = target.filename().string();
    if (name.empty()) return Fail(EISDIR);
    // The target's permissions when it exists; a new file gets 0666 less the umask.
    struct stat old {};
    const bool keepMode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    FileStatus st;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The temporary sits in the target's own directory because a rename cannot cross file
        // systems. The leading dot hides it from plain listings.
        const fs::path candidate = dir / ("." + name + "." + RandomSuffix() + ".tmp");
        st = file_.CreateExclusive(candidate, 0666);
        if (st) {
            temp_ = candidate;
            // fchmod is not subject to the umask, so the old bits are carried over exactly; the
            // mask drops the file type bits.
            if (keepMode) ::fchmod(file_.Descriptor(), old.st_mode & 07777);
            return {};
        }
        // Only a name collision is worth another try; a missing directory or a full disk would
        // fail the same way each time.
        if (st.error != EEXIST) break;
    }
    return st;
}

FileStatus AtomicFile::Write(const void* data, size_t size) {
    // The first error sticks: later writes do nothing and return it, and both commits refuse to
    // publish the file. Callers may therefore skip the checks on single writes.
    if (!failed_) return failed_;
    if (!file_.IsOpen()) return failed_ = Fail(EBADF);
    if (FileStatus st = file_.Write(data, size); !st) failed_ = st;
    return failed_;
}

FileStatus AtomicFile::WriteAt(int64_t offset, const void* data, size_t size) {
    if (!failed_) return failed_;
    if (!file_.IsOpen()) return failed_ = Fail(EBADF);
    if (FileStatus st = file_.WriteAt(offset, data, size); !st) failed_ = st;
    return failed_;
}

FileStatus AtomicFile::Commit(const RenameStep& rename) {
    FileStatus st = failed_;
    if (st && !file_.IsOpen()) st = Fail(EBADF);
    // The data must reach the disk before the name changes, or a crash could leave the target's
    // name on an empty or partial file. Each step runs only if the ones before it succeeded.
    if (st) st = file_.Sync();
    if (st) st = file_.Close();
    if (st) st = rename ? rename(temp_, target_) : RenameFile(temp_, target_);
    if (!st) {
        Abandon();
        return st;
    }
    // The temporary's name is gone after the rename; clearing it keeps the destructor from
    // unlinking a file that later takes that name.
    temp_.clear();
    return {};
}

FileStatus AtomicFile::CommitNew() {
    FileStatus st = failed_;
    if (st && !file_.IsOpen()) st = Fail(EBADF);
    if (st) st = file_.Sync();
    if (st) st = file_.Close();
    // link fails with EEXIST when the target exists, where a rename would replace it.
    if (st && ::link(temp_.c_str(), target_.c_str()) != 0) {
        st = Errno();
        // A file system without hard links: a rename, unless the name is taken.
        if (st.error == EPERM || st.error == ENOTSUP || st.error == EXDEV || st.error == EMLINK) {
            struct stat existing {};
            // lstat also counts a dangling link as a taken name.
            st = ::lstat(target_.c_str(), &existing) == 0 ? Fail(EEXIST)
                                                          : RenameFile(temp_, target_);
            // After a rename there is no temporary left for Abandon to remove.
            if (st) temp_.clear();
        }
    }
    Abandon();  // the temporary's name goes; a linked target keeps the file
    return st;
}

void AtomicFile::Abandon() {
    file_.Close();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

FileStatus ReplaceFile(const fs::path& target, std::string_view bytes) {
    AtomicFile out;
    if (FileStatus st = out.Begin(target); !st) return st;
    // The result can be ignored because Commit returns the remembered error.
    out.Write(bytes);
    return out.Commit();
}

// ---------------------------------------------------------------------------------------------
FileStatus CreateFlagFile(const fs::path& path) {
    File f;
    // An existing flag gives EEXIST, so of several processes trying at once only one succeeds.
    if (FileStatus st = f.CreateExclusive(path, 0666); !st) return st;
    return f.Close();
}

FileStatus RemoveFile(const fs::path& path) {
    return ::unlink(path.c_str()) == 0 ? FileStatus{} : Errno();
}

FileStatus RemoveDirectory(const fs::path& path) {
    // rmdir removes only an empty directory.
    return ::rmdir(path.c_str()) == 0 ? FileStatus{} : Errno();
}

FileStatus RenameFile(const fs::path& from, const fs::path& to) {
    // An existing file at `to` is replaced in one step; a move to another file system fails with
    // EXDEV.
    return std::rename(from.c_str(), to.c_str()) == 0 ? FileStatus{} : Errno();
}

FileStatus RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // These two codes can mean that the flag is not supported. Others, EEXIST among them, are the
    // real answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return Errno();
    // A file system without the flag: a hard link fails the same way when `to` exists.
    if (::link(from.c_str(), to.c_str()) != 0) return Errno();
    ::unlink(from.c_str());
    return {};
}

FileStatus StatPath(const fs::path& path, FileInfo& info) {
    info = {};
    struct stat st {};
    // Set explicitly for the same reason PathExists tests for it: an empty path names nothing.
    if (path.empty()) return Fail(ENOENT);
    if (::stat(path.c_str(), &st) != 0) return Errno();
    info = InfoOf(st);
    return {};
}

bool PathExists(const fs::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------------------------
bool SameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only a-z and A-Z are folded, whatever the locale; bytes of accented UTF-8 letters must match
    // exactly.
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

fs::path LookUpNoCase(const fs::path& dir, std::string_view name, EntryKind kind) {
    if (name.empty()) return {};
    const fs::path base = dir.empty() ? fs::path(".") : dir;
    // With an empty `dir` the search runs in ".", but the result stays a bare name without a "./"
    // in front.
    const auto result = [&](std::string_view found) {
        return dir.empty() ? fs::path(std::string(found)) : dir / std::string(found);
    };
    // The exact spelling wins and spares the directory scan.
    if (KindFits(base / std::string(name), kind)) return result(name);
    DIR* d = ::opendir(base.c_str());
    if (!d) return {};
    std::optional<std::string> best;
    while (const dirent* de = ::readdir(d)) {
        const std::string_view entry = de->d_name;
        // Of several matches the smallest in byte order is kept, so the answer does not depend on
        // the order of readdir: for "readme", "README" beats "Readme".
        if (!SameNameNoCase(entry, name) || (best && entry >= *best)) continue;
        if (KindFits(base / std::string(entry), kind)) best = std::string(entry);
    }
    ::closedir(d);
    return best ? result(*best) : fs::path();
}

// Walks the path one part at a time, each looked up in the directory found so far: "data/a.txt"
// may become "DATA/A.TXT". Parts before the last must be directories.
fs::path ResolveNoCase(const fs::path& dir, std::string_view relative) {
    fs::path current = dir;
    while (!relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        const bool last = slash == std::string_view::npos;
        const fs::path found =
            LookUpNoCase(current, part, last ? EntryKind::kAny : EntryKind::kDirectory);
        // From the first part not found, the rest is added as spelled, so the result may name
        // something that does not exist yet.
        if (found.empty()) return current / std::string(relative);
        current = found;
        relative = last ? std::string_view() : relative.substr(slash + 1);
    }
    return current;
}

}  // namespace tolvane::platform
