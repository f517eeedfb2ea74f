#include "frame/text_reader.h"

#include <cerrno>
#include <cstring>

#include "frame/byte_scan.h"

namespace tolvane::frame {
// The first LF or CR in buf_ from `from` on, as an index (len_ when there is none): one pass
// for both bytes, so a line costs its own length whatever the file's line ends are.
size_t TextReader::FindLineEnd(size_t from) {
    return FindLineBreak(buf_.data(), from, len_);
}

TextReader::TextReader(size_t bufferSize) : buf_(bufferSize < 16 ? 16 : bufferSize) {}

TextReader::~TextReader() {
    Close();
}

bool TextReader::Open(const std::filesystem::path& path, bool regularOnly) {
    Close();
    if (const platform::FileStatus st =
            regularOnly ? file_.Open(path, platform::File::Access::kRead) : file_.OpenStream(path);
        !st) {
        error_ = st.error;
        return false;
    }
    return Start();
}

bool TextReader::OpenSame(const TextReader& other) {
    Close();
    if (const platform::FileStatus st = file_.Duplicate(other.file_); !st) {
        error_ = st.error;
        return false;
    }
    return Start();
}

bool TextReader::Start() {
    platform::FileInfo info;
    if (const platform::FileStatus st = file_.Info(info); !st || info.isDirectory) {
        error_ = info.isDirectory ? EISDIR : st.error;
        Close();
        return false;
    }
    size_ = info.size;
    // A duplicated descriptor shares its file offset: regular files are read by offset so that
    // readers of one file never move each other.
    positional_ = info.isRegular;
    len_ = pos_ = 0;
    bufStart_ = lineStart_ = 0;
    failed_ = false;
    error_ = 0;
    file_.AdviseSequential();
    return true;
}

long TextReader::ReadAt(int64_t offset, char* to, size_t n) const {
    if (!file_.IsOpen() || offset < 0) return -1;
    size_t got = 0;
    if (!file_.ReadSomeAt(offset, to, n, got)) return -1;
    return static_cast<long>(got);
}

void TextReader::Close() {
    file_.Close();
    len_ = pos_ = 0;
}

bool TextReader::Fill() {
    if (!file_.IsOpen() || failed_) return false;
    bufStart_ += static_cast<int64_t>(len_);
    len_ = pos_ = 0;
    size_t got = 0;
    const platform::FileStatus st = positional_
                                        ? file_.ReadSomeAt(bufStart_, buf_.data(), buf_.size(), got)
                                        : file_.ReadSome(buf_.data(), buf_.size(), got);
    if (!st) {
        failed_ = true;
        error_ = st.error;
        return false;
    }
    len_ = got;
    return got > 0;
}

bool TextReader::Seek(int64_t offset) {
    if (!file_.IsOpen()) return false;
    if (offset < 0) offset = 0;
    if (offset >= bufStart_ && offset <= bufStart_ + static_cast<int64_t>(len_)) {
        pos_ = static_cast<size_t>(offset - bufStart_);
        return true;
    }
    if (!positional_) {
        if (const platform::FileStatus st = file_.Seek(offset); !st) {
            failed_ = true;
            error_ = st.error;
            return false;
        }
    }
    failed_ = false;
    bufStart_ = offset;
    len_ = pos_ = 0;
    return true;
}

bool TextReader::AtEnd() {
    if (pos_ < len_) return false;
    return !Fill();
}

bool TextReader::NextLine(std::string_view& line, size_t maxKeep, unsigned char a, unsigned char b,
                          bool& plain) {
    if (pos_ >= len_ && !Fill()) return false;
    // The first byte that is a control byte, a or b: when it is the line end (inside the buffer,
    // with the byte after a CR), nothing before it needs a look.
    const char* begin = buf_.data() + pos_;
    const char* end = buf_.data() + len_;
    const char* p = buf_.data() + FindControlOr2(buf_.data(), pos_, len_, a, b);
    if (p < end && (*p == '\n' || (*p == '\r' && p + 1 < end))) {
        lineStart_ = Position();
        size_t n = static_cast<size_t>(p - begin);
        line = std::string_view(begin, n < maxKeep ? n : maxKeep);
        pos_ += n + 1;
        if (*p == '\r' && p[1] == '\n') ++pos_;
        plain = true;
        return true;
    }
    plain = false;
    return NextLine(line, maxKeep);
}

bool TextReader::NextLine(std::string_view& line, size_t maxKeep) {
    if (pos_ >= len_ && !Fill()) return false;
    lineStart_ = Position();
    // Fast path: the whole line, and the byte after a CR, lie inside the buffer.
    const char* begin = buf_.data() + pos_;
    const char* end = buf_.data() + len_;
    const char* p = buf_.data() + FindLineEnd(pos_);
    if (p < end && (*p == '\n' || p + 1 < end)) {
        size_t n = static_cast<size_t>(p - begin);
        line = std::string_view(begin, n < maxKeep ? n : maxKeep);
        pos_ += n + 1;
        if (*p == '\r' && p[1] == '\n') ++pos_;
        return true;
    }
    // Slow path: the line runs past the buffer's end.
    spill_.clear();
    for (;;) {
        begin = buf_.data() + pos_;
        end = buf_.data() + len_;
        p = buf_.data() + FindLineEnd(pos_);
        size_t n = static_cast<size_t>(p - begin);
        if (spill_.size() < maxKeep) spill_.append(begin, std::min(n, maxKeep - spill_.size()));
        pos_ += n;
        if (p < end) {
            char c = *p;
            ++pos_;
            if (c == '\r') {
                if (pos_ >= len_ && !Fill()) break;
                if (buf_[pos_] == '\n') ++pos_;
            }
            break;
        }
        if (!Fill()) break;
    }
    line = spill_;
    return !failed_;
}

}  // namespace tolvane::frame
