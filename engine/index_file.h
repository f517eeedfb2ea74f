// The index file: one open index and the protocol every reader follows to open one. The record
// layout and its codecs are in engine/index_records.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/index_records.h"
#include "frame/little_endian.h"
#include "platform/sys/file.h"
#include "platform/sys/large_block.h"

namespace tolvane::engine {

class IndexLock;

// Size and mtime of a file; false when it cannot be examined.
bool StampOfFile(const std::filesystem::path& path, FilelistStamp& stamp);

// ---------------------------------------------------------------------------------------------
// One open index file, 17-byte records. All operations return success; the caller chooses the
// message. Writes at the end of a created file are buffered; Flush/Close write them out.
class IndexFile {
  public:
    IndexFile() = default;
    ~IndexFile();
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    // Read-only. False when missing, unreadable or not a regular file; Error() tells which.
    bool OpenRead(const std::filesystem::path& path);
    // A new, empty index that replaces `target` only when committed. Until then it is written
    // under a unique temporary name beside the target (never through a symbolic link), so the
    // old index survives any failure or kill; without Commit it is removed again. The disk
    // takes it a megabyte at a time as it grows (the flush of Commit has little left to wait).
    bool CreateReplacing(const std::filesystem::path& target);
    // A new index that replaces `target` only when committed, held in memory until then: its
    // temporary is created (empty) as CreateReplacing's, but nothing more reaches the disk
    // before Commit writes the index out. For an index that is packed at once and never needed
    // unpacked (Image() is what the packer reads); without Commit it is dropped, the temporary
    // removed. Should it grow past `mostBytes` (or the memory run out), it goes on in its
    // temporary on the disk from there, as CreateReplacing's (InMemory() then false).
    static constexpr int64_t kMostInMemory = int64_t{64} << 20;
    bool CreateInMemory(const std::filesystem::path& target, int64_t mostBytes = kMostInMemory);
    // Writes out what is buffered, flushes the new index to the disk and renames it over its
    // target. `rename` stands in for that step; tests make it fail. False on failure, with
    // the temporary removed and the target as it was.
    bool Commit(const platform::AtomicFile::RenameStep& rename = {});
    // Closes; a new index that was not committed is removed. False when buffered writes could
    // not be written.
    bool Close();
    bool IsOpen() const { return inMemory_ || Io().IsOpen(); }
    bool InMemory() const { return inMemory_; }
    // The index (for a new one: its target).
    const std::filesystem::path& Path() const { return path_; }
    // Where a new index is written until it is committed; empty otherwise.
    const std::filesystem::path& TemporaryPath() const { return replacing_.TemporaryPath(); }
    // The last failure ("Permission denied", "No space left on device", ...).
    const platform::FileStatus& Error() const { return error_; }

    // Whole records in the file (a trailing partial record does not count).
    int64_t RecordCount() const;
    // Absolute positioning by record number.
    bool Seek(int64_t recordNo);
    int64_t Position() const { return position_; }

    // Reads the record at the current position and advances. False at the end of the file
    // (AtEnd() then true) or on a read error.
    bool ReadNext(IndexRecord& r);
    bool AtEnd() const { return atEnd_; }
    // While on, ReadNext takes records from a read-ahead buffer of kBlockRecords records.
    void StartBlockReading();
    void StopBlockReading();
    // Up to `count` records from record `recordNo` on, as kRecordSize-byte images (fewer only
    // where the file ends; `got` counts the whole ones), whatever the position. Leaves the
    // position and Error() as they are, so that several threads may read parts of one index
    // opened with OpenRead at once.
    platform::FileStatus ReadRecordsAt(int64_t recordNo, uint8_t* out, size_t count, size_t& got);

    // Writes a record at the current position and advances; a read-only file is reopened for
    // writing first (and stays so). False on failure.
    bool Write(const IndexRecord& r);
    bool WriteAt(int64_t recordNo, const IndexRecord& r);
    // Writes one byte: the kind byte of record n, leaving the other 16 bytes as they are.
    bool WriteKindAt(int64_t recordNo, uint8_t kind);
    // Records 0-3 from the header values; the position is left after record 3.
    bool WriteHeader(const IndexHeader& h, bool final);
    // Appends records after the last one through a write buffer (compiler and updater). The
    // buffer goes to the file in blocks that begin and end on multiples of kAppendBlock bytes
    // (a record may span two blocks): the kernel then keeps the new index in large pieces of
    // its page cache, which take a third less of its time to fill, write out and free than
    // blocks cut at the records' ends.
    static constexpr size_t kAppendBlock = size_t{1} << 18;
    bool Append(const IndexRecord& r);
    // The same as Append(f.ToRecord()), without the copies in between; inline while the
    // current block has room (the compiler and the updater append every entry).
    bool Append(const FileRecord& f) {
        if (appendLen_ + kRecordSize >= appendCut_) return AppendStartingBlock(f);
        PutFileRecord(appendBuf_.data() + appendLen_, f);
        appendLen_ += kRecordSize;
        ++position_;
        return true;
    }
    bool Flush();

    // The bytes of an index created in memory, in order: pieces of kImagePiece bytes (the last
    // one shorter). Flush first: what is still buffered is not in them.
    struct ImagePiece {
        const uint8_t* data;
        size_t size;
    };
    static constexpr size_t kImagePiece = size_t{2} << 20;
    std::vector<ImagePiece> Image() const;
    int64_t ImageSize() const { return imageSize_; }

  private:
    platform::File& Io() { return replacing_.IsOpen() ? replacing_.Output() : file_; }
    const platform::File& Io() const {
        return replacing_.IsOpen() ? const_cast<platform::AtomicFile&>(replacing_).Output() : file_;
    }
    bool Failed(const platform::FileStatus& st);
    // The bytes of the index, on the disk or in memory.
    platform::FileStatus WriteBytes(int64_t offset, const uint8_t* data, size_t size);
    platform::FileStatus ReadBytes(int64_t offset, uint8_t* out, size_t size, size_t& got);
    // Moves an index held in memory to its temporary on the disk.
    platform::FileStatus Spill();
    void Reset(const std::filesystem::path& path, bool writable);
    bool MakeWritable();
    bool FillBlock();  // refills the read-ahead buffer when it is used up
    bool FlushAppend();
    uint8_t* AppendSlot();  // room for one more record in the append buffer; null on error
    bool AppendDone();      // after the slot's record: a full block is written out
    bool AppendStartingBlock(const FileRecord& f);  // Append when a block starts or fills
    // The file record's layout: state, key, fingerprint, line offset (see ToRecord).
    static void PutFileRecord(uint8_t* out, const FileRecord& f) {
        out[0] = f.state;
        std::memcpy(out + 1, f.key.data(), kKeySize);
        out[12] = f.fingerprint;
        frame::PutLe32(out + 13, static_cast<uint32_t>(f.lineOffset));
    }

    platform::File file_;             // an existing index
    platform::AtomicFile replacing_;  // a new index on its way to replace path_
    platform::FileStatus error_;
    bool writable_ = false;
    std::filesystem::path path_;
    int64_t position_ = 0;  // record number of the next read or write
    bool atEnd_ = false;
    bool blockReading_ = false;
    std::vector<uint8_t> readBuf_;
    size_t readLen_ = 0, readPos_ = 0;
    int64_t readBufStart_ = 0;        // record number of readBuf_[0]
    std::vector<uint8_t> appendBuf_;  // one block, of which appendLen_ bytes are filled
    size_t appendLen_ = 0;
    size_t appendCut_ = 0;   // where the block ends in appendBuf_; 0 while there is none
    int64_t appendAt_ = -1;  // the file offset of appendBuf_[0]; -1 while there is no block
    bool inMemory_ = false;  // a new index held in memory (CreateInMemory)
    std::vector<platform::LargeBlock> image_;  // its bytes, kImagePiece in each block
    int64_t imageSize_ = 0;
    int64_t mostInMemory_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Looking at an index without loading it.
enum class IndexState {
    Missing,     // does not exist
    Unreadable,  // exists but cannot be opened (permissions, not a regular file): see `error`
    TooShort,    // records too few (viewer: 3 or fewer, updater: 4 or fewer)
    WrongKind,   // record 0 kind other than 42/43 (45: an interrupted conversion)
    OldFormat,   // "P FileList42": needs the index conversion
    Incomplete,  // "No complete": the last compile did not finish
    BadHeader,   // unknown texts in record 0 or 1
    Valid,       // "P FileList43" + "Fill packed"
};

struct IndexInspection {
    IndexState state = IndexState::Missing;
    int64_t records = 0;
    uint8_t kind = 0;
    IndexHeader header;    // for a Valid index: size, date/time, line mode, address
    bool current = false;  // Valid and the stamp matches the filelist's
    bool addressRead = false;
    platform::FileStatus error;  // why an Unreadable index cannot be opened
};

// "can't open file index NAME: Permission denied": the fatal message for an Unreadable index.
std::string UnreadableIndexMessage(const std::filesystem::path& index,
                                   const platform::FileStatus& error);

// Reads records 0-3. `minRecords`: the index needs more records than this to count (3 for the
// viewer and the announce maker, 4 for the updater).
IndexInspection InspectIndex(const std::filesystem::path& index, const FilelistStamp& filelist,
                             int64_t minRecords = 3);

// " is not index filelist" preceded by the index's name: the message for wrong kinds and texts.
std::string NotIndexMessage(const std::filesystem::path& index);

// Converts an index of the older format in place ("P FileList42" -> "P FileList43", NAME.EXT
// texts -> padded keys). The stamp is left as it was, so the next open runs the updater.
// Console and log lines as the conversion shows them; fatal errors end the run.
void ConvertOldIndex(const std::filesystem::path& index);

// ---------------------------------------------------------------------------------------------
// The opening protocol that every reader follows.
enum class IndexRole { Viewer, Announcer, Updater };

// State and line offset of one file record (what a reader keeps per file).
struct FileSlot {
    uint8_t state = 0;
    int32_t lineOffset = 0;
};

struct IndexHooks {
    // Where the index of a filelist is (naming rule with PINPATH, unpacking a packed copy).
    // Empty: FindOrUnpackIndex(filelist) (engine/packed_index.h).
    std::function<std::filesystem::path(const std::filesystem::path& filelist)> findIndex;
    // When set, runs once an index was found that has records to check, before its record 0 is
    // checked (the announce maker shows "Open  : " and "Read  : " with the index name there).
    std::function<void(const std::filesystem::path& index)> beforeChecks;
    // Compiles the filelist into `index` (mode letter 'C'); true when an index was written.
    // Empty: the compiler of this library.
    std::function<bool(const std::filesystem::path& filelist, const std::filesystem::path& index)>
        compile;
    // Brings a not-current index up to date (mode letter 'u' for the viewer, 'U' for the
    // announce maker); true when it ran. Empty: the updater of this library (engine/updater.h).
    std::function<bool(const std::filesystem::path& filelist, char modeLetter)> update;
};

struct IndexOpenRequest {
    std::filesystem::path filelist;
    IndexRole role = IndexRole::Viewer;
    IndexHooks hooks;
    // When set, every file record goes here (in file order, with its record number) instead of
    // into OpenedIndex::files.
    std::function<void(const FileRecord& record, int64_t recordNo)> onFile;
};

struct OpenedIndex {
    std::filesystem::path indexPath;
    IndexHeader header;
    std::vector<FileSlot> files;  // record number of files[i] is kHeaderRecords + i
    std::vector<AreaInfo> areas;  // the pseudo-areas included
    bool hasAreaTable = false;
    bool hasTotals = false;
    uint8_t newsFlag = 0;  // as read, before the viewer marks it seen
    double totalSize = 0, newSize = 0, newVersionSize = 0;
    int64_t fileCount = 0;
    // The run's lock on the index (engine/index_lock.h), held as long as this is kept.
    std::shared_ptr<IndexLock> lock;
};

enum class IndexOpenStatus {
    Loaded,       // `out` is filled
    NothingToDo,  // the announce maker found no usable index ("Nothing to do" shown)
    NotCurrent,   // no updater available: reported on the console, nothing loaded
    NoIndex,      // the compiler made no index (not a filelist): nothing to read
};

// Runs the whole protocol: find, compile when missing/short/incomplete, convert the older
// format, update when not current (at most once), then load the file slots, the areas (with
// "Local area" / "Techinical area") and, for the viewer, the totals (marking news seen).
// Fatal errors (" is not index filelist", "internal error", "Read error", ...) end the run.
IndexOpenStatus OpenIndex(const IndexOpenRequest& request, OpenedIndex& out);

// Rewrites the kind byte of every file record whose state differs from `original`, in place.
// files[i] belongs to record kHeaderRecords + i. False on a write failure.
bool WriteChangedStates(const std::filesystem::path& index, const std::vector<FileSlot>& original,
                        const std::vector<FileSlot>& current);

}  // namespace tolvane::engine
