#include "engine/packed_index.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/implode.h"
#include "engine/index_file.h"
#include "engine/index_naming.h"
#include "frame/console.h"
#include "frame/run_end.h"
#include "frame/settings.h"
#include "platform/sys/file.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

namespace {

constexpr size_t kStep = 64 * 1024;

void SetReason(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
}

std::string ReasonText(std::string_view what, const platform::FileStatus& st) {
    return std::string(what) + ": " + st.Reason();
}

int Percent(uint64_t done, uint64_t total) {
    return total == 0 ? 100 : static_cast<int>(done * 100 / total);
}

// Opens the input of a pack or unpack and takes its size; false with the reason set.
bool OpenInput(const fs::path& path, platform::File& in, int64_t& size, std::string* reason) {
    platform::FileStatus st = in.Open(path, platform::File::Access::kRead);
    if (st) st = in.Size(size);
    if (!st) SetReason(reason, ReasonText("can't open " + path.string(), st));
    return st.ok();
}

// Hands the imploder its next input, at most kStep bytes: `n` of them (0 at the end), `taken`
// false when the imploder refused them (its sink failed); a failure's status is returned.
using PackInput = std::function<platform::FileStatus(Imploder& imploder, size_t& n, bool& taken)>;

// Packs `total` bytes from `input` into `packed` (under a temporary name, renamed when complete).
bool PackInto(const fs::path& packed, uint64_t total, const PackInput& input, std::string* reason,
              const PackProgress& progress) {
    platform::FileStatus st;
    platform::AtomicFile out;
    if (st = out.Begin(packed); !st) {
        SetReason(reason, ReasonText("can't create " + packed.string(), st));
        return false;
    }
    out.Write(kPackedSignature);
    // The disk takes the packed file as it grows: the flush before the rename has little left
    // to wait for.
    out.Output().WriteBackEvery(platform::File::kLargeFileWriteBack);
    Imploder imploder([&](const uint8_t* data, size_t n) { return out.Write(data, n).ok(); });
    uint64_t done = 0;
    int shown = -1;
    for (;;) {
        size_t n = 0;
        bool taken = true;
        if (st = input(imploder, n, taken); !st) {
            SetReason(reason, ReasonText("read error", st));
            return false;
        }
        if (n == 0 || !taken) break;
        done += n;
        const int pct = Percent(done, total);
        if (progress && pct != shown) progress(shown = pct);
    }
    imploder.Finish();
    if (st = out.Commit(); !st) {
        SetReason(reason, ReasonText("write error", st));
        return false;
    }
    return true;
}

}  // namespace

bool PackIndexFile(const fs::path& index, const fs::path& packed, std::string* reason,
                   const PackProgress& progress) {
    platform::File in;
    int64_t size = 0;
    if (!OpenInput(index, in, size, reason)) return false;
    const PackInput read = [&in](Imploder& imploder, size_t& n, bool& taken) {
        // Straight into the imploder's buffer.
        const std::span<uint8_t> room = imploder.InputRoom();
        const platform::FileStatus st = in.ReadSome(room.data(), std::min(room.size(), kStep), n);
        if (st && n > 0) taken = imploder.TakeInput(n);
        return st;
    };
    return PackInto(packed, static_cast<uint64_t>(size), read, reason, progress);
}

bool PackIndexImage(const IndexFile& index, const fs::path& packed, std::string* reason,
                    const PackProgress& progress) {
    // An index that went on on the disk has no image left: packing it would give an empty one.
    if (!index.InMemory()) {
        SetReason(reason, "the index is not held in memory");
        return false;
    }
    const std::vector<IndexFile::ImagePiece> pieces = index.Image();
    size_t piece = 0, at = 0;
    // The pieces stay as they are while the index is packed: the imploder reads what it can of
    // them in place instead of copying.
    const PackInput write = [&](Imploder& imploder, size_t& n, bool& taken) {
        n = 0;
        if (piece == pieces.size()) return platform::FileStatus{};
        if (at == 0) imploder.KeepsInPlace(pieces[piece].data, pieces[piece].size);
        n = std::min(kStep, pieces[piece].size - at);
        taken = imploder.Write(pieces[piece].data + at, n);
        if ((at += n) == pieces[piece].size) {
            ++piece;
            at = 0;
        }
        return platform::FileStatus{};
    };
    return PackInto(packed, static_cast<uint64_t>(index.ImageSize()), write, reason, progress);
}

bool UnpackIndexFile(const fs::path& packed, const fs::path& index, std::string* reason,
                     const PackProgress& progress) {
    platform::File in;
    int64_t size = 0;
    if (!OpenInput(packed, in, size, reason)) return false;
    platform::FileStatus st;
    uint8_t signature[kPackedSignature.size()];
    if (!in.Read(signature, sizeof signature) ||
        std::memcmp(signature, kPackedSignature.data(), sizeof signature) != 0) {
        SetReason(reason, packed.string() + " is not a packed index file");
        return false;
    }
    platform::AtomicFile out;
    if (st = out.Begin(index); !st) {
        SetReason(reason, ReasonText("can't create " + index.string(), st));
        return false;
    }
    const uint64_t total = static_cast<uint64_t>(size);
    uint64_t done = sizeof signature;
    int shown = -1;
    platform::FileStatus readStatus;
    const ByteSource source = [&](uint8_t* buffer, size_t max) -> ptrdiff_t {
        size_t n = 0;
        if (readStatus = in.ReadSome(buffer, std::min(max, kStep), n); !readStatus) return -1;
        done += n;
        const int pct = Percent(done, total);
        if (progress && pct != shown) progress(shown = pct);
        return static_cast<ptrdiff_t>(n);
    };
    std::string head;  // the first record, to tell an index from other data
    const ByteSink sink = [&](const uint8_t* data, size_t n) {
        if (head.size() < kRecordSize)
            head.append(reinterpret_cast<const char*>(data),
                        std::min(n, kRecordSize - head.size()));
        return out.Write(data, n).ok();
    };
    const ExplodeResult r = Explode(source, sink, kMaxUnpackedIndex);
    if (!r.ok()) {
        const platform::FileStatus failed = !readStatus ? readStatus : out.Status();
        if (!failed)
            SetReason(reason, ReasonText(ExplodeErrorText(r.error), failed));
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
    if (st = out.Commit(); !st) {
        SetReason(reason, ReasonText("write error", st));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

// The unpacked copy's identity: modification time to the nanosecond, size and inode, so that a
// write within the two seconds a DOS time stamp resolves is not missed.
bool PackedIndexes::Stamp::Of(const fs::path& file) {
    platform::FileInfo info;
    if (!platform::StatPath(file, info)) return false;
    seconds = info.modifiedSeconds;
    nanoseconds = info.modifiedNanoseconds;
    size = info.size;
    inode = info.inode;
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

bool PackedIndexes::PacksNewIndex(const fs::path& index, bool packPin) const {
    return packPin && mode_ != Mode::None && index == index_;
}

bool PackedIndexes::PackNewFromMemory(const IndexFile& index, bool packPin) {
    if (!PacksNewIndex(index.Path(), packPin)) return false;
    const fs::path target = mode_ == Mode::Marker ? PackedNameOf(index_) : packed_;
    frame::StatusLine(frame::kPack, target.string());
    std::string reason;
    const bool ok = PackIndexImage(index, target, &reason, ConsoleProgress());
    frame::FreshLine();
    // Either way nothing is left to pack in this run: the index is in its packed copy, or it
    // is written out as it is.
    mode_ = Mode::None;
    packed_.clear();
    if (!ok) {
        frame::ErrorLine("Pack error");
        frame::WriteLog(reason);
        return false;
    }
    ScheduleDelete(index_);
    return true;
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
        // A file's own permissions do not stand in the way of deleting it here.
        const platform::FileStatus st = platform::RemoveFile(f);
        if (!st && st.error != ENOENT) frame::WriteLog("Can't delete: " + f.string());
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
