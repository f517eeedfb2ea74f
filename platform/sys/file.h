// The file layer: every file the program reads, writes, replaces, creates or looks up goes
// through here, so that no other code opens files, retries EINTR or renames temporaries itself.
//
//   std::string text;                                  // a whole settings-like file
//   if (FileStatus st = ReadWholeFile(path, text, kMaxSettingsFile); !st)
//       Report(path, st.Reason());                     // "No such file or directory", ...
//
//   FileStatus st = ReplaceFile(target, bytes);        // atomic replace in one call
//
//   AtomicFile out;                                    // atomic replace, written piece by piece
//   if (FileStatus st = out.Begin(target); !st) ...    // unique temporary beside `target`
//   out.Write(part1); out.Write(part2);                // errors are kept: check Commit() only
//   if (FileStatus st = out.Commit(); !st) ...         // flushed, renamed over `target`;
//                                                      // on any failure, or without Commit(),
//                                                      // the temporary is removed
//
//   File flag;                                         // exclusive create: busy flags, packets
//   if (flag.CreateExclusive(path).error == EEXIST) ...
//
//   File f;                                            // random access
//   f.Open(path, File::Access::kRead); f.ReadAt(offset, buffer, size, got);
//
//   LookUpNoCase(dir, "TOLVANE.INI", EntryKind::kFile) // the one case-insensitive look-up
//
// Rules kept everywhere: reads open regular files only (a FIFO, a device or a directory is
// refused at once, never waited on); temporaries and exclusive creates never follow a symbolic
// link (O_CREAT | O_EXCL | O_NOFOLLOW); a rename replaces a symbolic link at the target instead of
// writing through it; a failed write leaves nothing half-written behind; every failure carries
// its errno, and Reason() says it in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::platform {

// The outcome of a file operation: `error` is 0 on success, else an errno value or one of the
// codes below.
struct FileStatus {
    int error = 0;

    bool ok() const { return error == 0; }
    explicit operator bool() const { return error == 0; }
    // "No space left on device", "Permission denied", "not a regular file", ...
    std::string Reason() const;
};

// Codes beyond errno.
inline constexpr int kErrorNotRegular = -1;  // a FIFO, device, socket or directory
inline constexpr int kErrorShortFile = -2;   // the file ended before the bytes asked for

// The size limit of ReadWholeFile for settings-like files (TOLVANE.INI, TOLVANE.LDR, ...).
inline constexpr uint64_t kMaxSettingsFile = uint64_t{64} << 20;

struct FileInfo;

// One open file; closed by the destructor. Every transfer retries EINTR and short transfers.
class File {
  public:
    enum class Access { kRead, kReadWrite };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // An existing regular file (symbolic links to one are followed). Anything else is refused
    // without blocking: kErrorNotRegular, or EISDIR for a directory.
    FileStatus Open(const std::filesystem::path& path, Access access);
    // Any file but a directory for reading (filelists may come through a pipe); never blocks
    // at the open.
    FileStatus OpenStream(const std::filesystem::path& path);
    // A second descriptor of the same open file (it shares the file offset).
    FileStatus Duplicate(const File& other);
    // A new file that did not exist (EEXIST otherwise), never through a symbolic link; opened for
    // reading and writing with `mode` less the umask.
    FileStatus CreateExclusive(const std::filesystem::path& path, unsigned mode = 0666);
    // A regular file for reading and writing, created when missing (lock files); never through
    // a symbolic link.
    FileStatus OpenOrCreate(const std::filesystem::path& path, unsigned mode = 0666);
    // An existing regular file for appending, else a new one (exclusively); `created` tells which.
    FileStatus OpenAppend(const std::filesystem::path& path, bool* created = nullptr);
    // Takes over an open descriptor (the caller gives up its ownership).
    void Adopt(int fd);
    FileStatus Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The open descriptor (-1 when closed), for writers that must work from a signal handler.
    int Descriptor() const { return fd_; }

    // Exactly `size` bytes from the current position; kErrorShortFile when the file ends first.
    FileStatus Read(void* data, size_t size);
    // Up to `size` bytes from the current position in one read; `got` 0 at the end of the file.
    FileStatus ReadSome(void* data, size_t size, size_t& got);
    // Up to `size` bytes from `offset` (fewer only at the end of the file); the position stays.
    FileStatus ReadAt(int64_t offset, void* data, size_t size, size_t& got);
    // One positioned read (EINTR retried): `got` may be short before the end of the file.
    FileStatus ReadSomeAt(int64_t offset, void* data, size_t size, size_t& got);
    // All bytes, at the current position / at `offset`.
    FileStatus Write(const void* data, size_t size);
    FileStatus Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    FileStatus WriteAt(int64_t offset, const void* data, size_t size);

    FileStatus Seek(int64_t offset);
    FileStatus Position(int64_t& offset) const;
    FileStatus Size(int64_t& size) const;
    FileStatus Truncate(int64_t size);
    // What the open file is (regular, its size, ...).
    FileStatus Info(FileInfo& info) const;
    // Tells the kernel the file is read from start to end (more read-ahead).
    void AdviseSequential();
    // Flushes the file's data to the disk.
    FileStatus Sync();
    // Starts writing back what was written so far without waiting for it (a later Sync then
    // has less to wait for).
    void StartWriteBack();
    // While a large file is written: StartWriteBack each time `bytes` more were written (0: never),
    // so that the disk takes the file as it grows. The step the program's large files use:
    static constexpr uint64_t kLargeFileWriteBack = uint64_t{1} << 20;
    void WriteBackEvery(uint64_t bytes) {
        writeBackStep_ = bytes;
        sinceWriteBack_ = 0;
    }

    // An advisory lock on the whole file (flock), shared or exclusive. Without `wait` a lock
    // held by another process gives EWOULDBLOCK at once. Released by Unlock or Close.
    enum class LockKind { kShared, kExclusive };
    FileStatus Lock(LockKind kind, bool wait);
    FileStatus Unlock();

  private:
    void Written(size_t bytes);  // counts towards the next write-back
    int fd_ = -1;
    uint64_t writeBackStep_ = 0;
    uint64_t sinceWriteBack_ = 0;
};

// The whole content of a regular file of at most `maxSize` bytes (EFBIG beyond).
FileStatus ReadWholeFile(const std::filesystem::path& path, std::string& bytes,
                         uint64_t maxSize = kMaxSettingsFile);

// A file that replaces `target` as a whole when it is complete. The temporary is created
// exclusively in the target's directory under a unique name (".NAME.XXXXXX.tmp", hidden from
// programs that scan for NAME's extension), never through a symbolic link. It gets the old
// target's permissions when there is one, else 0666 less the umask.
class AtomicFile {
  public:
    AtomicFile() = default;
    ~AtomicFile();  // removes the temporary unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    FileStatus Begin(const std::filesystem::path& target);
    // The first failure is kept and returned again by Commit.
    FileStatus Write(const void* data, size_t size);
    FileStatus Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    FileStatus WriteAt(int64_t offset, const void* data, size_t size);
    // The temporary, for readers and writers that need more than Write (Seek, ReadAt, ...).
    File& Output() { return file_; }
    // Flushes the temporary to the disk and renames it over the target (through `rename` when
    // given: tests make it fail). On failure the target is left as it was and the temporary is
    // removed.
    using RenameStep = std::function<FileStatus(const std::filesystem::path& from,
                                                const std::filesystem::path& to)>;
    FileStatus Commit(const RenameStep& rename = {});
    // As Commit, but never replaces anything: EEXIST (and the temporary removed) when the target
    // exists. For files whose name is taken by whoever comes first (numbered messages).
    FileStatus CommitNew();
    // Removes the temporary; the target stays as it was.
    void Abandon();

    bool IsOpen() const { return file_.IsOpen(); }
    // The first write failure so far (success while there is none).
    FileStatus Status() const { return failed_; }
    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& TemporaryPath() const { return temp_; }

  private:
    File file_;
    std::filesystem::path target_, temp_;
    FileStatus failed_;
};

// Writes `bytes` as the new content of `target` through an AtomicFile.
FileStatus ReplaceFile(const std::filesystem::path& target, std::string_view bytes);

// Creates an empty file exclusively (busy flags, lock files); EEXIST when it exists.
FileStatus CreateFlagFile(const std::filesystem::path& path);
// Deletes a file (not a directory); ENOENT when it is missing.
FileStatus RemoveFile(const std::filesystem::path& path);
// Removes an empty directory.
FileStatus RemoveDirectory(const std::filesystem::path& path);
// Renames within one file system, replacing `to` (a symbolic link there is replaced, not
// followed).
FileStatus RenameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames without replacing: EEXIST when `to` exists (a new packet never overwrites another).
FileStatus RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// What a path is, following symbolic links.
struct FileInfo {
    bool isRegular = false;
    bool isDirectory = false;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;  // Unix time
    int64_t modifiedNanoseconds = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
};
FileStatus StatPath(const std::filesystem::path& path, FileInfo& info);
// Something (of any kind) exists at `path` (a dangling symbolic link counts as nothing).
bool PathExists(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// The one case-insensitive look-up rule. Names are compared with the ASCII letters folded (names
// on disk are bytes; other bytes compare exactly). The exact name wins; among several entries
// that differ only in case, the first in byte order. `kind` restricts what counts.
enum class EntryKind { kAny, kFile, kDirectory };

bool SameNameNoCase(std::string_view a, std::string_view b);
// The entry of `dir` (empty: the current directory, and the result is then the bare name) named
// `name` without regard to case; empty when there is none of that kind.
std::filesystem::path LookUpNoCase(const std::filesystem::path& dir, std::string_view name,
                                   EntryKind kind = EntryKind::kAny);
// `relative` ('/'-separated) under `dir`, each component looked up as above (directories for all
// but the last). From the first component that does not exist on, the rest is appended as given,
// so the result is the name to create.
std::filesystem::path ResolveNoCase(const std::filesystem::path& dir, std::string_view relative);

}  // namespace tolvane::platform
