#include "archives/file_comments.h"

#include <cerrno>

#include "frame/cp866.h"
#include "frame/strings.h"
#include "frame/text_reader.h"
#include "platform/sys/file.h"

namespace tolvane::archives {
namespace {

namespace fs = std::filesystem;

// Lines longer than this are compared by their first 255 characters only.
constexpr size_t kMaxLine = 255;

using frame::Trim;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The first word of a comment-file line in upper case: the text before the first blank of the
// trimmed line, the whole line when it has no blank.
std::string FirstWordUpper(std::string_view line) {
    line = Trim(line.substr(0, std::min(line.size(), kMaxLine)));
    size_t blank = 0;
    while (blank < line.size() && !IsBlank(line[blank])) ++blank;
    return frame::UpperCase(line.substr(0, blank));
}

// The line end a text already uses: the first one found; CR LF when there is none.
std::string_view LineEndOf(std::string_view text) {
    size_t p = text.find_first_of("\r\n");
    if (p == std::string_view::npos) return "\r\n";
    if (text[p] == '\n') return "\n";
    return p + 1 < text.size() && text[p + 1] == '\n' ? "\r\n" : "\r";
}

// Splits text into lines at LF, CR LF or a lone CR; a last line without a line end counts.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            fn(text.substr(pos));
            return;
        }
        fn(text.substr(pos, end - pos));
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
}

}  // namespace

std::string_view CommentFileName(CommentFile file) {
    return file == CommentFile::kDescriptIon ? "DESCRIPT.ION" : "FILES.BBS";
}

fs::path CommentFilePath(const fs::path& directory, CommentFile file) {
    const std::string wanted(CommentFileName(file));
    const fs::path found = platform::LookUpNoCase(directory, wanted, platform::EntryKind::kFile);
    return found.empty() ? directory / wanted : found;
}

std::string ReadFileComment(const fs::path& path, std::string_view fileName) {
    const std::string key = frame::UpperCase(fileName);
    if (key.empty()) return {};
    frame::TextReader reader(64 * 1024);
    if (!reader.Open(path)) return {};
    std::string_view raw;
    while (reader.NextLine(raw, kMaxLine)) {
        std::string line(raw);
        for (char& c : line)
            if (c == '\t') c = ' ';
        size_t blank = line.find(' ');
        if (blank == std::string::npos || blank == 0) continue;
        if (blank != key.size()) continue;
        if (frame::UpperCase(std::string_view(line).substr(0, blank)) != key) continue;
        return std::string(Trim(std::string_view(line).substr(blank + 1)));
    }
    return {};
}

std::string LookUpFileComment(std::string_view fileName, const fs::path& programDir,
                              const fs::path& currentDir) {
    std::string comment =
        ReadFileComment(CommentFilePath(currentDir, CommentFile::kDescriptIon), fileName);
    if (comment.empty())
        comment = ReadFileComment(CommentFilePath(currentDir, CommentFile::kFilesBbs), fileName);
    if (comment.empty() && !programDir.empty())
        comment = ReadFileComment(CommentFilePath(programDir, CommentFile::kDescriptIon), fileName);
    return comment;
}

bool WriteFileComment(std::string_view fileName, std::string_view comment,
                      const fs::path& directory, CommentFile file) {
    const std::string key = frame::UpperCase(fileName);
    if (key.empty() || key.find_first_of(" \t\r\n") != std::string::npos) return false;
    std::string text(Trim(comment));
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    text = std::string(Trim(text));
    if (text.empty()) return false;
    const std::string entry = key + " " + text;

    const fs::path path = CommentFilePath(directory, file);
    std::string old;
    const platform::FileStatus read = platform::ReadWholeFile(path, old);
    // A file that is there but cannot be read is never replaced by one without its lines.
    if (!read && read.error != ENOENT) return false;
    const bool exists = read.ok();
    bool named = false;
    if (exists) {
        ForEachLine(old, [&](std::string_view line) {
            if (!named && FirstWordUpper(line) == key) named = true;
        });
    }
    const std::string_view eol = LineEndOf(old);

    if (!named) {
        // Append, starting a fresh line when the file does not end with a line end.
        std::string add;
        if (!old.empty() && old.back() != '\n' && old.back() != '\r') add += eol;
        add += entry;
        add += eol;
        platform::File out;
        if (!out.OpenAppend(path)) return false;
        const bool ok = out.Write(add).ok();
        return out.Close().ok() && ok;
    }

    std::string out;
    out.reserve(old.size() + entry.size() + 2);
    ForEachLine(old, [&](std::string_view line) {
        if (Trim(line).empty()) return;
        out += FirstWordUpper(line) == key ? std::string_view(entry) : line;
        out += eol;
    });
    return platform::ReplaceFile(path, out).ok();
}

}  // namespace tolvane::archives
