#include "engine/packed_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/implode.h"
#include "engine/index_file.h"
#include "engine/index_naming.h"
#include "frame/console.h"
#include "frame/run_end.h"
#include "frame/settings.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

namespace {

constexpr size_t kStep = 64 * 1024;

// An open descriptor that closes itself.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

ptrdiff_t ReadSome(int fd, uint8_t* buffer, size_t max) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, max);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void SetReason(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
}

std::string ErrnoText(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The output file under a temporary name beside its target; removed unless committed.
class TemporaryOutput {
  public:
    explicit TemporaryOutput(const fs::path& target) : target_(target) {
        std::string tmpl = target.string() + ".tmp-XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ >= 0) {
            path_ = name.data();
            ::fchmod(fd_, 0644 & ~CurrentUmask());
        }
    }
    ~TemporaryOutput() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    bool Commit(std::string* reason) {
        const int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            SetReason(reason, ErrnoText("write error"));
            return false;
        }
        if (::rename(path_.c_str(), target_.c_str()) != 0) {
            SetReason(reason, ErrnoText("rename"));
            return false;
        }
        path_.clear();
        return true;
    }

  private:
    static mode_t CurrentUmask() {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }
    fs::path target_;
    fs::path path_;
    int fd_ = -1;
};

int Percent(uint64_t done, uint64_t total) {
    return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

}  // namespace

bool PackIndexFile(const fs::path& index, const fs::path& packed, std::string* reason,
                   const PackProgress& progress) {
    Fd in(::open(index.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        SetReason(reason, ErrnoText("can't open " + index.string()));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetReason(reason, index.string() + " is not a file");
        return false;
    }
    TemporaryOutput out(packed);
    if (out.fd() < 0) {
        SetReason(reason, ErrnoText("can't create " + packed.string()));
        return false;
    }
    bool writeFailed = false;
    if (!WriteAll(out.fd(), reinterpret_cast<const uint8_t*>(kPackedSignature.data()),
                  kPackedSignature.size()))
        writeFailed = true;
    Imploder imploder([&](const uint8_t* data, size_t size) {
        if (!writeFailed && !WriteAll(out.fd(), data, size)) writeFailed = true;
        return !writeFailed;
    });
    std::vector<uint8_t> buf(kStep);
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    uint64_t done = 0;
    int shown = -1;
    while (!writeFailed) {
        const ptrdiff_t n = ReadSome(in.get(), buf.data(), buf.size());
        if (n < 0) {
            SetReason(reason, ErrnoText("read error"));
            return false;
        }
        if (n == 0) break;
        imploder.Write(buf.data(), static_cast<size_t>(n));
        done += static_cast<uint64_t>(n);
        const int pct = Percent(done, total);
        if (progress && pct != shown) progress(shown = pct);
    }
    if (!imploder.Finish() || writeFailed) {
        SetReason(reason, ErrnoText("write error"));
        return false;
    }
    return out.Commit(reason);
}

bool UnpackIndexFile(const fs::path& packed, const fs::path& index, std::string* reason,
                     const PackProgress& progress) {
    Fd in(::open(packed.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        SetReason(reason, ErrnoText("can't open " + packed.string()));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetReason(reason, packed.string() + " is not a file");
        return false;
    }
    uint8_t signature[kPackedSignature.size()];
    size_t got = 0;
    while (got < sizeof signature) {
        const ptrdiff_t n = ReadSome(in.get(), signature + got, sizeof signature - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != sizeof signature || std::memcmp(signature, kPackedSignature.data(), got) != 0) {
        SetReason(reason, packed.string() + " is not a packed index file");
        return false;
    }
    TemporaryOutput out(index);
    if (out.fd() < 0) {
        SetReason(reason, ErrnoText("can't create " + index.string()));
        return false;
    }
    const uint64_t total = static_cast<uint64_t>(st.st_size);
    uint64_t done = got;
    int shown = -1;
    bool readFailed = false, writeFailed = false;
    const ByteSource source = [&](uint8_t* buffer, size_t max) -> ptrdiff_t {
        const ptrdiff_t n = ReadSome(in.get(), buffer, std::min(max, kStep));
        if (n < 0) {
            readFailed = true;
            return -1;
        }
        done += static_cast<uint64_t>(n);
        const int pct = Percent(done, total);
        if (progress && pct != shown) progress(shown = pct);
        return n;
    };
    std::string head;  // the first record, to tell an index from other data
    const ByteSink sink = [&](const uint8_t* data, size_t size) {
        if (head.size() < kRecordSize)
            head.append(reinterpret_cast<const char*>(data),
                        std::min(size, kRecordSize - head.size()));
        if (!WriteAll(out.fd(), data, size)) writeFailed = true;
        return !writeFailed;
    };
    const ExplodeResult r = Explode(source, sink, kMaxUnpackedIndex);
    if (!r.ok()) {
        if (readFailed || writeFailed)
            SetReason(reason, ErrnoText(std::string(ExplodeErrorText(r.error))));
        else
            SetReason(reason, packed.string() + ": " + std::string(ExplodeErrorText(r.error)));
        return false;
    }
    // Well-formed packed data that does not hold an index would leave a file that blocks every
    // later open of the filelist; it is refused like damaged data.
    const bool isIndex = r.bytesOut >= (kHeaderRecords + 1) * kRecordSize &&
                         (static_cast<uint8_t>(head[0]) == kKindIndex ||
                          static_cast<uint8_t>(head[0]) == kKindConverted) &&
                         (head.compare(1, kTextSize, kTextComplete) == 0 ||
                          head.compare(1, kTextSize, kTextOldFormat) == 0);
    if (!isIndex) {
        SetReason(reason, packed.string() + " does not hold an index file");
        return false;
    }
    return out.Commit(reason);
}

// ---------------------------------------------------------------------------------------------

namespace {}  // namespace

// The unpacked copy's identity: modification time to the nanosecond, size and inode, so that a
// write within the two seconds a DOS time stamp resolves is not missed.
bool PackedIndexes::Stamp::Of(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    seconds = st.st_mtim.tv_sec;
    nanoseconds = st.st_mtim.tv_nsec;
    size = st.st_size;
    inode = st.st_ino;
    return true;
}

namespace {

// The .PIN beside a packed file, in the case of the packed file's extension.
fs::path UnpackedNameOf(const fs::path& packed) {
    const std::string ext = packed.extension().string();
    const bool lower = ext == ".p_n";
    fs::path p = packed;
    p.replace_extension(lower ? ".pin" : ".PIN");
    return p;
}

fs::path PackedNameOf(const fs::path& index) {
    const std::string ext = index.extension().string();
    const bool lower = ext == ".pin";
    fs::path p = index;
    p.replace_extension(lower ? ".p_n" : ".P_N");
    return p;
}

PackProgress ConsoleProgress() {
    return [](int percent) { frame::ProgressLine(std::to_string(percent) + "% complete"); };
}

}  // namespace

fs::path PackedIndexes::FindOrUnpack(const fs::path& filelist, const std::string& pinPath,
                                     bool packPin) {
    const IndexLocation loc = LocateIndex(filelist, pinPath);
    // Asked again for the index in use (the updater run by a reader): what is to be done with
    // it after use stays as it was.
    if (loc.indexExists && loc.index == index_ && mode_ != Mode::None) return index_;
    index_ = loc.index;
    mode_ = packPin ? Mode::Marker : Mode::None;
    packed_.clear();
    unpackedStamp_ = Stamp{};
    if (loc.indexExists || loc.packed.empty()) return index_;

    frame::StatusLine(frame::kUnpack, loc.packed.string());
    const fs::path target = UnpackedNameOf(loc.packed);
    std::string reason;
    const bool ok = UnpackIndexFile(loc.packed, target, &reason, ConsoleProgress());
    frame::FreshLine();
    if (!ok) {
        frame::ErrorLine("Unpack error");
        frame::WriteLog(reason);
        return index_;
    }
    index_ = target;
    mode_ = Mode::Unpacked;
    packed_ = loc.packed;
    if (!unpackedStamp_.Of(index_)) unpackedStamp_ = Stamp{};
    return index_;
}

void PackedIndexes::PackAfterUse(bool changesToKeep, bool packPin) {
    if (mode_ == Mode::None) return;
    fs::path target;
    if (mode_ == Mode::Marker) {
        target = PackedNameOf(index_);
    } else {
        Stamp now;
        if (now.Of(index_) && now == unpackedStamp_) {
            mode_ = Mode::None;
            return;
        }
        if (!changesToKeep) {
            mode_ = Mode::None;
            return;
        }
        target = packed_;
    }
    std::error_code ec;
    if (!fs::is_regular_file(index_, ec)) {
        mode_ = Mode::None;
        return;
    }
    frame::StatusLine(frame::kPack, target.string());
    std::string reason;
    const bool ok = PackIndexFile(index_, target, &reason, ConsoleProgress());
    frame::FreshLine();
    if (!ok) {
        frame::ErrorLine("Pack error");
        frame::WriteLog(reason);
        mode_ = Mode::None;
        packed_.clear();
        return;
    }
    if (packPin) ScheduleDelete(index_);
    // The index now has a packed copy. Should it change again in this run (a reader saving its
    // marks after the updater packed it), the next call packs it again instead of letting the
    // end of the run delete the changes.
    mode_ = Mode::Unpacked;
    packed_ = target;
    if (!unpackedStamp_.Of(index_)) mode_ = Mode::None;
}

void PackedIndexes::ScheduleDelete(const fs::path& file) {
    for (const fs::path& f : deletes_)
        if (f == file) return;
    deletes_.push_back(file);
    if (!exitHandler_ && this == &PackedIndex()) {
        exitHandler_ = true;
        frame::AtRunEnd([](int) { PackedIndex().DeleteScheduled(); });
    }
}

void PackedIndexes::DeleteScheduled() {
    if (deletes_.empty()) return;
    std::string line = "Delete unpacked PIN file";
    if (deletes_.size() > 1) line += "s " + std::to_string(deletes_.size());
    frame::WriteLog(line);
    for (const fs::path& f : deletes_) {
        if (::unlink(f.c_str()) == 0 || errno == ENOENT) continue;
        // A read-only file: clear what stands in the way and try once more.
        ::chmod(f.c_str(), S_IRUSR | S_IWUSR);
        if (::unlink(f.c_str()) != 0 && errno != ENOENT)
            frame::WriteLog("Can't delete: " + f.string());
    }
    deletes_.clear();
}

void PackedIndexes::Reset() {
    index_.clear();
    mode_ = Mode::None;
    packed_.clear();
    unpackedStamp_ = Stamp{};
}

PackedIndexes& PackedIndex() {
    static PackedIndexes instance;
    return instance;
}

fs::path FindOrUnpackIndex(const fs::path& filelist) {
    const frame::Settings& s = frame::Config();
    return PackedIndex().FindOrUnpack(filelist, s.pinPath, s.packPin);
}

void PackIndexAfterUse(bool changesToKeep) {
    PackedIndex().PackAfterUse(changesToKeep, frame::Config().packPin);
}

}  // namespace tolvane::engine
