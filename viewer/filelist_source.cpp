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
    // Record padding after the last line is no line: a line that starts with Ctrl-Z, followed by
    // nothing but Ctrl-Z bytes and line ends, and everything after it.
    const int64_t size = reader_.Size();
    auto padding = [](int c) { return c == kCtrlZ || c == '\r' || c == '\n'; };
    int64_t run = size;
    while (run > 0 && padding(ByteAt(run - 1))) --run;
    for (int64_t z = run; z < size; ++z) {
        if (ByteAt(z) != kCtrlZ) continue;
        const int before = z > 0 ? ByteAt(z - 1) : '\n';
        if (before == '\n' || before == '\r') return z;
    }
    return size;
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
