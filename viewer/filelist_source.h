// The filelist text as the viewer reads it: display lines by byte offset through the positioned
// text reader, and the line before an offset found by reading backwards in small blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/line_parser.h"
#include "frame/text_reader.h"
#include "viewer/page_model.h"

namespace tolvane::viewer {

class FilelistSource : public LineSource {
  public:
    explicit FilelistSource(unsigned spaceToComment);
    // False (errno in Error()) when the file cannot be opened.
    bool Open(const std::filesystem::path& path);
    void Close();
    bool IsOpen() const { return reader_.IsOpen(); }
    int64_t Size() const { return reader_.Size(); }
    int Error() const { return reader_.Error(); }

    bool ReadLine(int64_t offset, std::string& text, int64_t& next) override;
    int64_t LineBefore(int64_t offset) override;
    int64_t End() const override { return end_; }
    bool Failed() const override { return failed_; }

    // The reader itself, for commands that read the text line after line (find, save). They put
    // it back where they found it or call ReadLine, which seeks first.
    frame::TextReader& Reader() { return reader_; }

  private:
    static constexpr int64_t kBlock = 8192;
    // The byte at `pos` (0 <= pos < Size()); -1 on a read error or past the real end.
    int ByteAt(int64_t pos);
    int64_t FindEnd();

    frame::TextReader reader_;
    engine::LineReader lines_;
    std::string raw_;
    int64_t end_ = 0;
    bool failed_ = false;
    std::vector<char> block_;
    int64_t blockStart_ = -1;
    int64_t blockLength_ = 0;
};

}  // namespace tolvane::viewer
