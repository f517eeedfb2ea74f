// A text-file reader that knows the byte offset of every line it returns.
//
// Lines end at LF, CR LF or a lone CR. Reads go through one large buffer (no per-character
// system calls); a line that crosses the buffer's end is assembled in a side string. Every
// filelist reader (compiler, updater, viewer, announces) goes through this class.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"

namespace tolvane::frame {

class TextReader {
  public:
    static constexpr size_t kDefaultBufferSize = 256 * 1024;

    explicit TextReader(size_t bufferSize = kDefaultBufferSize);
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Opens the file read-only: any file but a directory (a filelist may come through a pipe),
    // or with `regularOnly` (settings files) a regular file only, checked on the open file, so
    // that a FIFO or a device put in its place is refused at once. False (the error kept in
    // Error()) when it cannot be opened.
    bool Open(const std::filesystem::path& path, bool regularOnly = false);
    // A second reader over the file `other` has open (the same open file, its own position and
    // buffer), at offset 0. Readers of one file may then be used from different threads.
    bool OpenSame(const TextReader& other);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    // A regular file: reads name their offset, and OpenSame readers may work side by side.
    bool Positional() const { return positional_; }

    // Size of the file in bytes, taken at Open.
    int64_t Size() const { return size_; }
    // Byte offset of the next character the reader will return.
    int64_t Position() const { return bufStart_ + static_cast<int64_t>(pos_); }
    // Byte offset of the first byte of the line last returned by NextLine.
    int64_t LineStart() const { return lineStart_; }
    // Moves to any byte offset (inside the buffer when it is buffered). False on an I/O error.
    bool Seek(int64_t offset);

    // Returns the next physical line without its line end. At most maxKeep bytes of the line are
    // kept; the rest of the physical line is skipped. The view stays valid until the next call.
    // False at end of file or on a read error (see Failed()).
    bool NextLine(std::string_view& line, size_t maxKeep = SIZE_MAX);
    // The same line, and in the same pass over its bytes whether it is plain: true when the
    // kept part holds no control byte (below 0x20) and neither a nor b. False is also given for
    // some lines that are plain (one that crosses the buffer's end, for instance).
    bool NextLine(std::string_view& line, size_t maxKeep, unsigned char a, unsigned char b,
                  bool& plain);

    // The buffered bytes not read yet, filled first when there are none: a caller that finds a
    // whole line in them takes it with TakeLine. False at end of file or on a read error.
    bool Window(const char*& begin, const char*& end) {
        if (pos_ >= len_ && !Fill()) return false;
        begin = buf_.data() + pos_;
        end = buf_.data() + len_;
        return true;
    }
    // The line at the window's begin was taken: it is n bytes long with its line end. LineStart()
    // stays as it was (it names the line NextLine returned; the taker knows where its line began).
    void TakeLine(size_t n) { pos_ += n; }

    // Reads up to n bytes at `offset` without moving the reader (0 at the end of the file, -1 on
    // an error). Safe to call while other readers of the same file are in use.
    long ReadAt(int64_t offset, char* to, size_t n) const;

    bool AtEnd();
    bool Failed() const { return failed_; }
    int Error() const { return error_; }

  private:
    bool Fill();   // refills the buffer from pos_; false at end of file or error
    bool Start();  // after the open: size, state, advice
    size_t FindLineEnd(size_t from);

    mutable platform::File file_;
    bool positional_ = false;  // a regular file: reads name their offset (pread), no lseek
    int64_t size_ = 0;
    std::vector<char> buf_;
    size_t len_ = 0;        // valid bytes in buf_
    size_t pos_ = 0;        // next byte in buf_
    int64_t bufStart_ = 0;  // file offset of buf_[0]
    int64_t lineStart_ = 0;
    std::string spill_;  // a line that crossed the buffer's end
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace tolvane::frame
