/*
 * Keeps an index of fixed-size records, where a record's byte offset is its number times
 * kRecordSize. The bytes live in an opened file, in the temporary of a replacement, or in memory
 * pieces, and ReadBytes and WriteBytes pick the right one. Reading, writing and appending share
 * position_; appended records gather in a block buffer that is flushed before a read, a seek or an
 * overwrite. A new index takes its target's place only through Commit, while Close abandons it.
 * The free functions at the end judge an index by its header and store changed states in place.
 */
#include "engine/index_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "frame/little_endian.h"

namespace tolvane::engine {

using frame::PutLe32;

// Fails for a directory as for a missing file, and leaves stamp untouched then. The time is
// converted to DOS form because InspectIndex compares it for equality with the one in the header.
bool StampOfFile(const std::filesystem::path& path, FilelistStamp& stamp) {
    platform::FileInfo info;
    if (!platform::StatPath(path, info) || info.isDirectory) return false;
    stamp.size = info.size;
    stamp.dosDateTime = DosDateTime(static_cast<std::time_t>(info.modifiedSeconds));
    return true;
}

// ---------------------------------------------------------------------------------------------
IndexFile::~IndexFile() {
    // The result of Close is lost here, so a caller who must know that the last block was written
    // calls Flush, Commit or Close first.
    Close();
}

bool IndexFile::Failed(const platform::FileStatus& st) {
    error_ = st;
    return false;
}

// Leaves the append buffer and the read block alone, so Close has to run before it. It also clears
// any error that Close has just stored.
void IndexFile::Reset(const std::filesystem::path& path, bool writable) {
    error_ = {};
    writable_ = writable;
    path_ = path;
    position_ = 0;
    atEnd_ = false;
    readLen_ = readPos_ = 0;
    inMemory_ = false;
    image_.clear();
    imageSize_ = 0;
}

bool IndexFile::OpenRead(const std::filesystem::path& path) {
    Close();
    Reset(path, false);
    if (const platform::FileStatus st = file_.Open(path, platform::File::Access::kRead); !st)
        return Failed(st);
    return true;
}

// writable_ is true from the start, which keeps MakeWritable from opening path_, here the target
// and not the temporary.
bool IndexFile::CreateReplacing(const std::filesystem::path& target) {
    Close();
    Reset(target, true);
    if (const platform::FileStatus st = replacing_.Begin(target); !st) return Failed(st);
    // The disk takes the new index as it grows, so that the flush before the rename has little
    // left to wait for.
    replacing_.Output().WriteBackEvery(platform::File::kLargeFileWriteBack);
    return true;
}

// mostBytes bounds the end offset of a write, not the number of records. The first write to end
// beyond it moves the whole index to the temporary.
bool IndexFile::CreateInMemory(const std::filesystem::path& target, int64_t mostBytes) {
    Close();
    Reset(target, true);
    mostInMemory_ = mostBytes;
    // Its temporary is created at once, empty: a directory that takes no new index fails here,
    // as CreateReplacing does, and Commit has the file at hand.
    if (const platform::FileStatus st = replacing_.Begin(target); !st) return Failed(st);
    inMemory_ = true;
    return true;
}

// Works only on an index begun by one of the Create methods; one from OpenRead gets EBADF. The
// buffered block must go out before the image is spilled, and both before the rename. A failure on
// the way abandons the temporary.
bool IndexFile::Commit(const platform::AtomicFile::RenameStep& rename) {
    if (!replacing_.IsOpen()) return Failed({EBADF});
    bool flushed = FlushAppend();
    // One held in memory goes to its temporary now, as a new index on the disk would be there.
    if (flushed && inMemory_)
        if (const platform::FileStatus spilled = Spill(); !spilled) flushed = Failed(spilled);
    if (!flushed) replacing_.Abandon();
    // Copied before Close, which may store an error of its own; the first failure is the one
    // reported.
    const platform::FileStatus st = flushed ? replacing_.Commit(rename) : error_;
    Close();
    if (!st) return Failed(st);
    return true;
}

// Flushes before the temporary is abandoned and file_ closed, since the block needs them. error_
// is not cleared, so a failure can still be read afterwards.
bool IndexFile::Close() {
    bool ok = true;
    if (IsOpen()) ok = FlushAppend();
    replacing_.Abandon();
    inMemory_ = false;
    image_.clear();
    imageSize_ = 0;
    if (const platform::FileStatus st = file_.Close(); !st) ok = Failed(st);
    writable_ = false;
    blockReading_ = false;
    readBuf_.clear();
    readBuf_.shrink_to_fit();
    readLen_ = readPos_ = 0;
    appendBuf_.clear();
    appendLen_ = appendCut_ = 0;
    appendAt_ = -1;
    return ok;
}

// Counts whole records only, so a partial one at the end is left out. A closed index and a failed
// size query both give 0.
int64_t IndexFile::RecordCount() const {
    int64_t size = imageSize_;
    if (!IsOpen() || (!inMemory_ && !Io().Size(size))) return 0;
    int64_t onDisk = size / static_cast<int64_t>(kRecordSize);
    // Buffered records count too. With 10 records stored and an append begun at record 8, five
    // buffered ones give 13; a single one gives 9, and the stored 10 stands.
    if (appendAt_ >= 0) {
        const int64_t end =
            (appendAt_ + static_cast<int64_t>(appendLen_)) / static_cast<int64_t>(kRecordSize);
        if (end > onDisk) onDisk = end;
    }
    return onDisk;
}

// A number past the end is accepted, and the next read then reports the end. The flush comes first
// because the buffered block belongs to the old position.
bool IndexFile::Seek(int64_t recordNo) {
    if (!IsOpen() || recordNo < 0) return false;
    if (!FlushAppend()) return false;
    position_ = recordNo;
    atEnd_ = false;
    if (blockReading_) {
        // The place just behind the block is kept as well. For a block of 50 records from 100,
        // record 120 gives readPos_ 20 and 150 gives 50, which makes the next read refill; 99 or
        // 151 empties the block.
        if (recordNo >= readBufStart_ && recordNo <= readBufStart_ + static_cast<int64_t>(readLen_))
            readPos_ = static_cast<size_t>(recordNo - readBufStart_);
        else
            readLen_ = readPos_ = 0;
    }
    return true;
}

// Has to follow the open, because Close, which each open runs first, switches block reading off
// and frees the buffer.
void IndexFile::StartBlockReading() {
    blockReading_ = true;
    readBuf_.resize(kBlockRecords * kRecordSize);
    readLen_ = readPos_ = 0;
}

// position_ counts the records handed out, not those read ahead, so single reads carry on at the
// right record.
void IndexFile::StopBlockReading() {
    blockReading_ = false;
    readLen_ = readPos_ = 0;
}

// False means either the end, with atEnd_ set, or a failed read, with error_ set. Bytes of a
// partial last record are dropped by the division.
bool IndexFile::FillBlock() {
    if (readPos_ < readLen_) return true;
    size_t got = 0;
    if (const platform::FileStatus st = ReadBytes(position_ * static_cast<int64_t>(kRecordSize),
                                                  readBuf_.data(), readBuf_.size(), got);
        !st)
        return Failed(st);
    readBufStart_ = position_;
    readLen_ = got / kRecordSize;
    readPos_ = 0;
    if (readLen_ == 0) {
        atEnd_ = true;
        return false;
    }
    return true;
}

// Goes straight to file_, past position_, the append buffer and the memory image, so it serves an
// index opened by OpenRead. A failure is only returned, not kept in error_.
platform::FileStatus IndexFile::ReadRecordsAt(int64_t recordNo, uint8_t* out, size_t count,
                                              size_t& got) {
    size_t bytes = 0;
    const platform::FileStatus st =
        file_.ReadAt(recordNo * static_cast<int64_t>(kRecordSize), out, count * kRecordSize, bytes);
    got = bytes / kRecordSize;
    return st;
}

bool IndexFile::ReadNext(IndexRecord& r) {
    if (!IsOpen()) return false;
    // Records just appended can be read back only once they have left the buffer.
    if (!FlushAppend()) return false;
    const int64_t at = position_ * static_cast<int64_t>(kRecordSize);
    size_t got = 0;
    if (blockReading_) {
        if (!FillBlock()) return false;
        r = IndexRecord::Decode(readBuf_.data() + readPos_ * kRecordSize);
        ++readPos_;
        ++position_;
        return true;
    }
    uint8_t bytes[kRecordSize];
    if (const platform::FileStatus st = ReadBytes(at, bytes, kRecordSize, got); !st)
        return Failed(st);
    // A partial record counts as the end, in line with RecordCount.
    if (got < kRecordSize) {
        atEnd_ = true;
        return false;
    }
    r = IndexRecord::Decode(bytes);
    ++position_;
    return true;
}

// Opens a second handle and swaps it in only on success, so a file that refuses writing stays
// readable through the old one.
bool IndexFile::MakeWritable() {
    if (!IsOpen()) return false;
    if (writable_) return true;
    platform::File rw;
    if (const platform::FileStatus st = rw.Open(path_, platform::File::Access::kReadWrite); !st)
        return Failed(st);
    file_ = std::move(rw);
    writable_ = true;
    return true;
}

// Overwrites the record at position_ and steps past it. Pending appends go out first, so that they
// cannot later land on top of this record.
bool IndexFile::Write(const IndexRecord& r) {
    if (!FlushAppend() || !MakeWritable()) return false;
    RecordBytes b = r.Encode();
    if (const platform::FileStatus st =
            WriteBytes(position_ * static_cast<int64_t>(kRecordSize), b.data(), kRecordSize);
        !st)
        return Failed(st);
    // The block's copy is patched too, or a later ReadNext would return the old record.
    if (blockReading_ && position_ >= readBufStart_ &&
        position_ < readBufStart_ + static_cast<int64_t>(readLen_))
        std::memcpy(readBuf_.data() + (position_ - readBufStart_) * kRecordSize, b.data(),
                    kRecordSize);
    ++position_;
    // Follows the moved position by the same rule as Seek: still inside the block or just behind
    // it, otherwise the block is dropped.
    if (blockReading_) {
        if (position_ >= readBufStart_ &&
            position_ <= readBufStart_ + static_cast<int64_t>(readLen_))
            readPos_ = static_cast<size_t>(position_ - readBufStart_);
        else
            readLen_ = readPos_ = 0;
    }
    return true;
}

bool IndexFile::WriteAt(int64_t recordNo, const IndexRecord& r) {
    return Seek(recordNo) && Write(r);
}

// The kind is the first byte of a record, so one byte is enough. Unlike WriteAt, this leaves
// position_ where it was.
bool IndexFile::WriteKindAt(int64_t recordNo, uint8_t kind) {
    if (recordNo < 0 || !FlushAppend() || !MakeWritable()) return false;
    if (const platform::FileStatus st =
            WriteBytes(recordNo * static_cast<int64_t>(kRecordSize), &kind, 1);
        !st)
        return Failed(st);
    if (blockReading_ && recordNo >= readBufStart_ &&
        recordNo < readBufStart_ + static_cast<int64_t>(readLen_))
        readBuf_[(recordNo - readBufStart_) * kRecordSize] = kind;
    return true;
}

// Leaves the position right behind the header. A caller who rewrites the header and wants to
// append more has to seek to the end first.
bool IndexFile::WriteHeader(const IndexHeader& h, bool final) {
    auto records = EncodeHeader(h, final);
    if (!Seek(0)) return false;
    for (const auto& r : records)
        if (!Write(r)) return false;
    return true;
}

// Adds at position_, not at the end of the file. To extend an opened index, seek to RecordCount()
// first, or the records from position_ on are overwritten.
bool IndexFile::Append(const IndexRecord& r) {
    uint8_t* out = AppendSlot();
    if (!out) return false;
    r.EncodeTo(out);
    return AppendDone();
}

bool IndexFile::AppendStartingBlock(const FileRecord& f) {
    uint8_t* out = AppendSlot();
    if (!out) return false;
    PutFileRecord(out, f);
    return AppendDone();
}

// Gives room for one record, already counted in appendLen_. The caller fills it and then calls
// AppendDone, which moves position_ and writes a full block.
uint8_t* IndexFile::AppendSlot() {
    // A block being filled belongs to an open file (closing flushes it).
    if (appendAt_ < 0) {
        if (!IsOpen() || !MakeWritable()) return nullptr;
        appendAt_ = position_ * static_cast<int64_t>(kRecordSize);
        // Room for the block and the part of a record past its end.
        appendBuf_.resize(kAppendBlock + kRecordSize);
        appendLen_ = 0;
        // The first block is shortened so that later ones start at multiples of kAppendBlock. If
        // that were 1000, a start at offset 300 would give a cut of 700 and the next block would
        // begin at 1000.
        appendCut_ = kAppendBlock - static_cast<size_t>(appendAt_) % kAppendBlock;
    }
    // It fits, because AppendDone leaves appendLen_ below appendCut_, which is at most
    // kAppendBlock.
    uint8_t* slot = appendBuf_.data() + appendLen_;
    appendLen_ += kRecordSize;
    return slot;
}

bool IndexFile::AppendDone() {
    ++position_;
    if (appendLen_ < appendCut_) return true;
    // The block is full: written out, and what lies past its end begins the next one.
    if (const platform::FileStatus st = WriteBytes(appendAt_, appendBuf_.data(), appendCut_); !st) {
        // The failed run is dropped, so a later flush has nothing of it to write; the caller
        // learns of the loss from this false and error_.
        appendLen_ = appendCut_ = 0;
        appendAt_ = -1;
        return Failed(st);
    }
    // With a cut of 1000 and records of 300 bytes, the fourth brings appendLen_ to 1200, and 200
    // bytes move to the front. A very short first block can make the two ranges overlap, hence
    // memmove.
    const size_t rest = appendLen_ - appendCut_;
    std::memmove(appendBuf_.data(), appendBuf_.data() + appendCut_, rest);
    appendAt_ += static_cast<int64_t>(appendCut_);
    appendLen_ = rest;
    appendCut_ = kAppendBlock;
    return true;
}

bool IndexFile::Flush() {
    return FlushAppend();
}

// Ends the run whether or not the write succeeds. position_ already counts the buffered records,
// so the next Append goes on behind them.
bool IndexFile::FlushAppend() {
    if (appendAt_ < 0) return true;
    platform::FileStatus st;
    // A block that was filled exactly leaves a run with nothing in it.
    if (appendLen_ > 0) st = WriteBytes(appendAt_, appendBuf_.data(), appendLen_);
    appendLen_ = appendCut_ = 0;
    appendAt_ = -1;
    return st ? true : Failed(st);
}

platform::FileStatus IndexFile::WriteBytes(int64_t offset, const uint8_t* data, size_t size) {
    // In memory: blocks of kImagePiece bytes, added as the index grows (zeroed where nothing
    // was written, as a file's gap reads). Past its bound, or without memory, on the disk.
    const uint64_t end = static_cast<uint64_t>(offset) + size;
    if (inMemory_) {
        try {
            // Reaching the bound takes the same way out as a failed allocation. With a bound of
            // 1000, a write ending at 1000 stays in memory and one ending at 1001 spills.
            if (end > static_cast<uint64_t>(mostInMemory_)) throw std::bad_alloc();
            while (image_.size() * kImagePiece < end) image_.emplace_back(kImagePiece);
        } catch (const std::bad_alloc&) {
            if (const platform::FileStatus st = Spill(); !st) return st;
        }
    }
    if (!inMemory_) return Io().WriteAt(offset, data, size);
    uint64_t at = static_cast<uint64_t>(offset);
    // A write may cross pieces: with pieces of 1000 bytes, 120 bytes at offset 950 put 50 into the
    // first and 70 into the second.
    while (size > 0) {
        const size_t inPiece = static_cast<size_t>(at % kImagePiece);
        const size_t n = std::min(size, kImagePiece - inPiece);
        std::memcpy(static_cast<uint8_t*>(image_[at / kImagePiece].Data()) + inPiece, data, n);
        data += n;
        at += n;
        size -= n;
    }
    // An overwrite near the start, such as the header, must not shrink the size.
    imageSize_ = std::max(imageSize_, static_cast<int64_t>(end));
    return {};
}

// Reaching the end is no error: got is merely smaller than size, and callers look at it.
platform::FileStatus IndexFile::ReadBytes(int64_t offset, uint8_t* out, size_t size, size_t& got) {
    if (!inMemory_) return Io().ReadAt(offset, out, size, got);
    got = 0;
    uint64_t at = static_cast<uint64_t>(offset);
    while (got < size && at < static_cast<uint64_t>(imageSize_)) {
        const size_t inPiece = static_cast<size_t>(at % kImagePiece);
        // The image's size is a limit of its own, as the last piece is usually longer than its
        // contents. With pieces of 1000 and 1200 bytes held, reading 400 at 900 copies 100, then
        // 200.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(
            {size - got, kImagePiece - inPiece, static_cast<uint64_t>(imageSize_) - at}));
        std::memcpy(out + got,
                    static_cast<const uint8_t*>(image_[at / kImagePiece].Data()) + inPiece, n);
        got += n;
        at += n;
    }
    return {};
}

// Offsets in the temporary equal those in memory, so position_ and a pending append stay valid.
platform::FileStatus IndexFile::Spill() {
    platform::FileStatus st;
    int64_t at = 0;
    replacing_.Output().WriteBackEvery(platform::File::kLargeFileWriteBack);
    for (const ImagePiece& piece : Image()) {
        if (st = replacing_.Output().WriteAt(at, piece.data, piece.size); !st) return st;
        at += static_cast<int64_t>(piece.size);
    }
    // Switched only after every piece is written; a failure before this keeps the image in use.
    inMemory_ = false;
    image_.clear();
    imageSize_ = 0;
    return st;
}

// The pieces point into image_ and are of no use once Spill or Close clears it. Records still in
// the append buffer are not included.
std::vector<IndexFile::ImagePiece> IndexFile::Image() const {
    std::vector<ImagePiece> pieces;
    for (size_t i = 0; i < image_.size(); ++i) {
        const uint64_t from = i * kImagePiece;
        // A write that ran out of memory may have added pieces beyond the size before it spilled.
        if (from >= static_cast<uint64_t>(imageSize_)) break;
        pieces.push_back({static_cast<const uint8_t*>(image_[i].Data()),
                          static_cast<size_t>(std::min<uint64_t>(
                              kImagePiece, static_cast<uint64_t>(imageSize_) - from))});
    }
    return pieces;
}

// ---------------------------------------------------------------------------------------------
IndexInspection InspectIndex(const std::filesystem::path& index, const FilelistStamp& filelist,
                             int64_t minRecords) {
    IndexInspection out;
    IndexFile f;
    if (index.empty()) return out;
    if (!f.OpenRead(index)) {
        if (f.Error().error != ENOENT) {
            out.state = IndexState::Unreadable;
            out.error = f.Error();
        }
        return out;
    }
    out.records = f.RecordCount();
    // At least two records are needed for the header check below. With minRecords 4, an index of 4
    // is too short and one of 5 passes.
    if (out.records <= minRecords || out.records < 2) {
        out.state = IndexState::TooShort;
        return out;
    }
    IndexRecord r0, r1;
    if (!f.ReadNext(r0)) {
        out.state = IndexState::TooShort;
        return out;
    }
    out.kind = r0.kind;
    if (r0.kind != kKindIndex && r0.kind != kKindConverted) {
        out.state = IndexState::WrongKind;
        return out;
    }
    if (r0.TextIs(kTextOldFormat)) {
        out.state = IndexState::OldFormat;
        return out;
    }
    if (r0.TextIs(kTextIncomplete)) {
        out.state = IndexState::Incomplete;
        return out;
    }
    if (!r0.TextIs(kTextComplete) || !f.ReadNext(r1) || !r1.TextIs(kTextPacked)) {
        out.state = IndexState::BadHeader;
        return out;
    }
    out.header.filelistSize = r0.value;
    out.header.filelistDateTime = static_cast<uint32_t>(r1.value);
    out.header.lineMode = r1.kind;
    // The address is optional: if these two records can't be read, the index is still Valid, with
    // addressRead left unset.
    IndexRecord r2, r3;
    if (f.ReadNext(r2) && f.ReadNext(r3)) {
        out.header.address = DecodeAddress(r2, r3);
        out.addressRead = true;
    }
    out.state = IndexState::Valid;
    // Valid speaks of the header alone; current also asks that both size and time match the file
    // list as it is now.
    out.current = static_cast<int64_t>(r0.value) == filelist.size &&
                  static_cast<uint32_t>(r1.value) == filelist.dosDateTime;
    return out;
}

std::string UnreadableIndexMessage(const std::filesystem::path& index,
                                   const platform::FileStatus& error) {
    return "can't open file index " + index.string() + ": " + error.Reason();
}

std::string NotIndexMessage(const std::filesystem::path& index) {
    return index.string() + " is not index filelist";
}

// Slot i belongs to record kHeaderRecords + i, so both lists must keep the order of the index.
// Slots beyond the shorter list are ignored. If nothing differs, the file is never opened for
// writing; a failure midway leaves the earlier changes in place.
bool WriteChangedStates(const std::filesystem::path& index, const std::vector<FileSlot>& original,
                        const std::vector<FileSlot>& current) {
    IndexFile f;
    if (!f.OpenRead(index)) return false;
    size_t n = std::min(original.size(), current.size());
    for (size_t i = 0; i < n; ++i) {
        if (original[i].state == current[i].state) continue;
        if (!f.WriteKindAt(static_cast<int64_t>(kHeaderRecords + i), current[i].state))
            return false;
    }
    return f.Close();
}

}  // namespace tolvane::engine
