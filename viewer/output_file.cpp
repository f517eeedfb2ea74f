/*
 * Writes text lines through a buffer, either onto the end of a file or into a replacement. Start
 * picks the way, Line collects, and Finish completes the file or calls Discard; after a failure,
 * status_ blocks further writing.
 */
#include "viewer/output_file.h"

#include <cerrno>

namespace tolvane::viewer {
namespace {

constexpr size_t kBlock = 64 * 1024;

}  // namespace

OutputFile::Open OutputFile::Start(const std::filesystem::path& path, bool append) {
    append_ = append;
    buffer_.clear();
    status_ = {};
    const Open failure = append ? Open::kAppendFailed : Open::kCreateFailed;
    platform::FileInfo info;
    if (platform::StatPath(path, info) && !info.isRegular) {
        status_.error = info.isDirectory ? EISDIR : platform::kErrorNotRegular;
        return failure;
    }
    if (append) {
        status_ = appended_.OpenAppend(path);
        // The old length is taken before anything is written, because Discard cuts the file back
        // to it.
        if (status_) status_ = appended_.Size(oldSize_);
    } else {
        status_ = replacement_.Begin(path);
    }
    return status_ ? Open::kDone : failure;
}

bool OutputFile::Flush() {
    if (!status_) return false;
    if (!buffer_.empty())
        status_ = append_ ? appended_.Write(buffer_) : replacement_.Write(buffer_);
    buffer_.clear();
    return status_.ok();
}

bool OutputFile::Line(std::string_view text) {
    if (!status_) return false;
    buffer_.append(text);
    buffer_.append("\r\n");
    // Reaching 64 KB triggers a write, so an error may surface several lines after the one that
    // caused it.
    return buffer_.size() < kBlock || Flush();
}

bool OutputFile::Finish() {
    if (!Flush()) {
        Discard();
        return false;
    }
    status_ = append_ ? appended_.Close() : replacement_.Commit();
    if (!status_) Discard();
    return status_.ok();
}

void OutputFile::Discard() {
    if (append_) {
        if (appended_.IsOpen()) appended_.Truncate(oldSize_);
        appended_.Close();
    } else {
        replacement_.Abandon();
    }
}

}  // namespace tolvane::viewer
