#include "frame/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "frame/cp866.h"
#include "platform/sys/dos_time.h"

namespace tolvane::frame {

bool FileExists(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool FileTimeAndSize(const std::filesystem::path& path, uint32_t& dosTime, int64_t& size) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    dosTime = platform::DosTimeFromUnix(st.st_mtime);
    size = static_cast<int64_t>(st.st_size);
    return true;
}

bool DeleteFile(const std::filesystem::path& path, int* error) {
    if (::unlink(path.c_str()) == 0) return true;
    if (error) *error = errno;
    return false;
}

std::filesystem::path LookUpNoCase(const std::filesystem::path& dir, std::string_view name) {
    const std::filesystem::path base = dir.empty() ? std::filesystem::path(".") : dir;
    if (FileExists(base / std::string(name))) return base / std::string(name);
    DIR* d = opendir(base.c_str());
    if (!d) return {};
    const std::string wanted = UpperCase(name);
    std::filesystem::path found;
    while (dirent* de = readdir(d)) {
        if (UpperCase(de->d_name) == wanted) {
            found = base / de->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

bool ReplaceFile(const std::filesystem::path& path, std::string_view content, int* error) {
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Keep the old file's permissions when there is one.
    struct stat st {};
    if (ok && stat(path.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    else if (ok)
        fchmod(
            fd, 0644 & ~[] {
                mode_t m = umask(0);
                umask(m);
                return m;
            }());
    if (ok && fsync(fd) != 0) ok = false;
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && std::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tmpl.c_str());
        if (error) *error = savedErrno;
    }
    return ok;
}

DataFile::~DataFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool DataFile::Fail() {
    error_ = errno;
    return false;
}

bool DataFile::Open(const std::filesystem::path& path, Mode mode) {
    Close();
    error_ = 0;
    fd_ = ::open(path.c_str(), (mode == Mode::kRead ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd_ < 0) return Fail();
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool DataFile::Create(const std::filesystem::path& path) {
    Close();
    error_ = 0;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) return Fail();
    return true;
}

bool DataFile::Append(const std::filesystem::path& path, bool* created) {
    Close();
    error_ = 0;
    if (created) *created = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 && created) *created = true;
    }
    if (fd_ < 0) return Fail();
    return true;
}

bool DataFile::Close() {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    if (r != 0) return Fail();
    return true;
}

bool DataFile::Read(void* data, size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Fail();
        if (n == 0) {
            error_ = EIO;  // short file
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool DataFile::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? Fail() : (error_ = EIO, false);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool DataFile::Seek(int64_t offset) {
    if (fd_ < 0 || offset < 0) {
        error_ = fd_ < 0 ? EBADF : EINVAL;
        return false;
    }
    if (::lseek(fd_, offset, SEEK_SET) < 0) return Fail();
    return true;
}

int64_t DataFile::Size() {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        error_ = fd_ < 0 ? EBADF : errno;
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

int64_t DataFile::Position() {
    if (fd_ < 0) return -1;
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) Fail();
    return static_cast<int64_t>(p);
}

bool DataFile::Sync() {
    if (fd_ < 0 || fsync(fd_) != 0) return Fail();
    return true;
}

}  // namespace tolvane::frame
