#include "viewer/filelist_source.h"

namespace tolvane::viewer {
namespace {
constexpr int kCtrlZ = 0x1A;
// The viewer reads the text through a buffer of 62 KB, the rest of the line being skipped.
constexpr size_t kViewerBuffer = 62 * 1024;
}  // namespace

FilelistSource::FilelistSource(unsigned spaceToComment)
    : reader_(kViewerBuffer), lines_(reader_, spaceToComment) {}

bool FilelistSource::Open(const std::filesystem::path& path) {
    failed_ = false;
    blockStart_ = -1;
    if (!reader_.Open(path)) return false;
    end_ = FindEnd();
    return true;
}

void FilelistSource::Close() {
    reader_.Close();
    blockStart_ = -1;
}

int FilelistSource::ByteAt(int64_t pos) {
    if (pos < 0 || pos >= reader_.Size()) return -1;
    if (blockStart_ < 0 || pos < blockStart_ || pos >= blockStart_ + blockLength_) {
        block_.resize(static_cast<size_t>(kBlock));
        blockStart_ = pos - pos % kBlock;
        const long got = reader_.ReadAt(blockStart_, block_.data(), block_.size());
        if (got <= 0) {
            blockStart_ = -1;
            if (got < 0) failed_ = true;
            return -1;
        }
        blockLength_ = got;
        if (pos >= blockStart_ + blockLength_) return -1;
    }
    return static_cast<unsigned char>(block_[static_cast<size_t>(pos - blockStart_)]);
}

int64_t FilelistSource::FindEnd() {
    // Ctrl-Z bytes after the last line end (record padding) are no line.
    int64_t end = reader_.Size();
    int64_t run = end;
    while (run > 0 && ByteAt(run - 1) == kCtrlZ) --run;
    if (run < end) {
        const int before = run > 0 ? ByteAt(run - 1) : '\n';
        if (before == '\n' || before == '\r') end = run;
    }
    return end;
}

bool FilelistSource::ReadLine(int64_t offset, std::string& text, int64_t& next) {
    text.clear();
    if (offset < 0 || offset >= end_) return false;
    if (!reader_.Seek(offset)) {
        failed_ = true;
        return false;
    }
    int64_t at = 0;
    if (!lines_.ReadRaw(raw_, at)) {
        if (reader_.Failed()) failed_ = true;
        return false;
    }
    next = reader_.Position();
    if (raw_.size() > engine::kLineKeep) raw_.resize(engine::kLineKeep);
    text = raw_;
    return true;
}

int64_t FilelistSource::LineBefore(int64_t offset) {
    if (offset <= 0) return 0;
    int64_t i = offset - 1;
    // Step back over the line end of the line before.
    int c = ByteAt(i);
    if (c < 0) return failed_ ? -1 : 0;
    if (c == '\n') {
        --i;
        if (i >= 0 && ByteAt(i) == '\r') --i;
    } else if (c == '\r') {
        --i;
    }
    for (; i >= 0; --i) {
        c = ByteAt(i);
        if (c < 0) return failed_ ? -1 : 0;
        if (c == '\n' || c == '\r') return i + 1;
    }
    return 0;
}

}  // namespace tolvane::viewer
