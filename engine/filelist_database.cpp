/*
 * Keeps the database as raw text lines and parses a line into an entry whenever its fields are
 * needed, so accepted text goes back to disk as it was read. RecordFilelistInDatabase makes paths
 * absolute, fetches the stamps and passes them to FilelistDatabase::Record, which rewrites one
 * line or appends a new one. The first call of FilelistDb loads the file and registers the save
 * for the end of the run. That save takes place only if changed_ is set, and Save refuses when
 * unreadable_ is. An archive noted with NoteArchiveOrigin takes effect only in records made after
 * it.
 */
#include "engine/filelist_database.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "engine/index_file.h"
#include "frame/console.h"
#include "frame/file_ops.h"
#include "frame/program_paths.h"
#include "frame/run_end.h"
#include "platform/sys/file.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Exactly eight digits fill the 32 bits, so the shifts lose nothing. On a bad digit `value` is
// left half built; callers use it only after true.
bool ParseStamp(std::string_view hex, uint32_t& value) {
    if (hex.size() != 8) return false;
    value = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// `letter` must be a capital; the second comparison derives the small one ('S' - 'A' + 'a' is
// 's'). Only the three-character prefix is tested, so a bare ":S:" is a marker too, and ParseStamp
// then rejects its empty rest.
bool IsMarker(std::string_view token, char letter) {
    return token.size() >= 3 && token[0] == ':' && token[2] == ':' &&
           (token[1] == letter || token[1] == letter - 'A' + 'a');
}

// Splits at spaces; a token that starts with a double quote runs to the closing one.
bool Tokens(std::string_view line, std::vector<std::string>& out, std::vector<bool>& quoted) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string token;
        // Remembered because the quotes are stripped: a quoted ":S:" is a path, an unquoted one a
        // stamp.
        quoted.push_back(line[i] == '"');
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // A backslash takes the next character literally, whatever it is. As the last
                // character of the line it is kept as itself, and the token then fails as
                // unclosed.
                if (c == '\\' && i < line.size()) {
                    token += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    token += c;
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') token += line[i++];
        }
        out.push_back(std::move(token));
    }
    return true;
}

std::string Quoted(const std::string& path) {
    // Backslashes alone need no quotes, since Tokens unescapes only inside them: a\b is written as
    // it is, while "a b\c" becomes "a b\\c".
    const bool plain = !path.empty() && path.find_first_of(" \t\"") == std::string::npos &&
                       path[0] != ';' && !IsMarker(path, 'S') && !IsMarker(path, 'A');
    if (plain) return path;
    std::string q = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + '"';
}

bool HasControlBytes(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control bytes, which would reject paths with non-ASCII letters.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

}  // namespace

std::string StampText(uint32_t stamp) {
    static const char* kHex = "0123456789ABCDEF";
    std::string s(8, '0');
    // Fills from the right, lowest four bits first: 0x2B7A5C21 puts '1' in s[7], then '2' in s[6].
    // All eight places are written, so small stamps keep their leading zeros.
    for (int i = 7; i >= 0; --i, stamp >>= 4) s[static_cast<size_t>(i)] = kHex[stamp & 15];
    return s;
}

std::optional<DatabaseEntry> ParseDatabaseEntry(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || HasControlBytes(line)) return std::nullopt;
    std::vector<std::string> tokens;
    std::vector<bool> quoted;
    if (!Tokens(line, tokens, quoted)) return std::nullopt;
    DatabaseEntry e;
    // Ends as the index of the first unquoted :S: token, which is also the number of paths before
    // it: 1 for a filelist alone, 2 with an archive.
    size_t s = 0;
    while (s < tokens.size() && (quoted[s] || !IsMarker(tokens[s], 'S'))) ++s;
    // The filelist's path, optionally the archive's, then the stamps.
    if (s == 0 || s > 2 || s == tokens.size()) return std::nullopt;
    if (!ParseStamp(std::string_view(tokens[s]).substr(3), e.stamp)) return std::nullopt;
    e.filelist = tokens[0];
    if (s == 2) e.archive = tokens[1];
    if (e.filelist.empty() || (s == 2 && e.archive.empty())) return std::nullopt;
    // After :S: only a single :A: stamp may follow; a second one or any other token rejects the
    // whole line.
    for (size_t i = s + 1; i < tokens.size(); ++i) {
        uint32_t a = 0;
        if (quoted[i] || !IsMarker(tokens[i], 'A') || e.archiveStamp ||
            !ParseStamp(std::string_view(tokens[i]).substr(3), a))
            return std::nullopt;
        e.archiveStamp = a;
    }
    return e;
}

std::string FormatDatabaseEntry(const DatabaseEntry& e) {
    std::string line = Quoted(e.filelist);
    if (!e.archive.empty()) line += ' ' + Quoted(e.archive);
    line += " :S:" + StampText(e.stamp);
    if (e.archiveStamp) line += " :A:" + StampText(*e.archiveStamp);
    return line;
}

void FilelistDatabase::LoadText(std::string_view text) {
    lines_.clear();
    changed_ = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(start, end - start));
        // Every line that is not kept (blank lines and comments too) is dropped from the file
        // the next time it is written.
        if (ParseDatabaseEntry(line))
            lines_.emplace_back(line);
        else
            changed_ = true;
        // CR LF counts as one line end. Taken as two, it would yield an empty line each time and
        // mark an otherwise unchanged file as changed.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

bool FilelistDatabase::Load(const fs::path& file) {
    lines_.clear();
    changed_ = false;
    // Only a regular file is read: a FIFO or a device in its place is refused at once.
    std::string text;
    const platform::FileStatus st = platform::ReadWholeFile(file, text);
    unreadable_ = false;
    // A missing file leaves unreadable_ clear, so a later Save can create it.
    if (st.error == ENOENT) return true;
    if (!st) {
        unreadable_ = true;
        return false;
    }
    LoadText(text);
    return true;
}

void FilelistDatabase::Record(const std::string& filelist, uint32_t stamp,
                              const std::string& archive, uint32_t archiveStamp) {
    DatabaseEntry fresh;
    fresh.filelist = filelist;
    fresh.archive = archive;
    fresh.stamp = stamp;
    if (!archive.empty()) fresh.archiveStamp = archiveStamp;
    for (std::string& line : lines_) {
        const std::optional<DatabaseEntry> e = ParseDatabaseEntry(line);
        if (!e) continue;
        // With an archive the line is found by the archive's path alone, so the same archive
        // unpacked to another directory updates its old line instead of adding one.
        const bool same = archive.empty() ? e->filelist == filelist : e->archive == archive;
        if (!same) continue;
        // A line without an :A: stamp counts as current when its :S: stamp matches, and stays as
        // it is.
        if (e->stamp == stamp && (!e->archiveStamp || *e->archiveStamp == archiveStamp)) return;
        line = FormatDatabaseEntry(fresh);
        changed_ = true;
        return;
    }
    lines_.push_back(FormatDatabaseEntry(fresh));
    changed_ = true;
}

void FilelistDatabase::Remove(size_t index) {
    // The index counts in Lines(), not in the saved file, whose order SaveText changes.
    if (index >= lines_.size()) return;
    lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(index));
    changed_ = true;
}

std::string FilelistDatabase::SaveText() const {
    // Sorting a copy keeps the indexes of Lines() valid across a save. The sort must precede
    // unique, which only drops neighbours.
    std::vector<std::string> sorted = lines_;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string text;
    for (const std::string& l : sorted) text += l + '\n';
    return text;
}

bool FilelistDatabase::Save(const fs::path& file) {
    frame::WriteLog(std::string(frame::kUpdate) + file.string());
    // unreadable_ is tested first, so ReplaceFile is not even called for such a file. After a
    // failure changed_ stays set.
    if (unreadable_ || !platform::ReplaceFile(file, SaveText())) {
        frame::WriteLog("Error : can't update file");
        return false;
    }
    changed_ = false;
    return true;
}

std::vector<DatabaseEntry> FilelistDatabase::Entries() const {
    std::vector<DatabaseEntry> out;
    for (const std::string& l : lines_)
        if (auto e = ParseDatabaseEntry(l)) out.push_back(std::move(*e));
    return out;
}

// ---------------------------------------------------------------------------------------------

namespace {

bool g_loaded = false;

}  // namespace

fs::path FilelistDatabasePath() {
    const fs::path dir = frame::ProgramDir();
    // A file already there under another letter case, such as tolvane.ldr, is used in place of a
    // second one beside it.
    const fs::path found = platform::LookUpNoCase(dir, kDatabaseFileName);
    return found.empty() ? dir / std::string(kDatabaseFileName) : found;
}

FilelistDatabase& FilelistDb() {
    static FilelistDatabase db;
    if (!g_loaded) {
        g_loaded = true;
        const fs::path file = FilelistDatabasePath();
        if (!db.Load(file)) frame::WriteLog("Error : can't read " + file.string());
        // Registered once, and after a failed load too; Save then logs an error and leaves the
        // file alone.
        frame::AtRunEnd([](int) {
            FilelistDatabase& d = FilelistDb();
            if (!d.Changed()) return;
            frame::EnsureProgramDir();
            d.Save(FilelistDatabasePath());
        });
    }
    return db;
}

void LoadFilelistDatabase() {
    FilelistDb();
}

namespace {
std::map<std::string, std::string>& ArchiveOrigins() {
    static std::map<std::string, std::string> origins;
    return origins;
}
}  // namespace

void NoteArchiveOrigin(const fs::path& filelist, const fs::path& archive) {
    std::error_code ec;
    fs::path full = fs::absolute(filelist, ec).lexically_normal();
    // The key must be built exactly as RecordFilelistInDatabase builds its own (absolute,
    // normalised, the given path on error), or the look-up there misses. A later note for the same
    // filelist replaces the earlier one.
    ArchiveOrigins()[(ec ? filelist : full).string()] = archive.string();
}

void RecordFilelistInDatabase(const fs::path& filelist, const fs::path& given) {
    std::error_code ec;
    fs::path full = fs::absolute(filelist, ec).lexically_normal();
    if (ec) full = filelist;
    fs::path archive = given;
    if (archive.empty()) {
        auto found = ArchiveOrigins().find(full.string());
        if (found != ArchiveOrigins().end()) archive = found->second;
    }
    FilelistStamp s;
    // Without a stamp for the filelist nothing is recorded.
    if (!StampOfFile(full, s)) return;
    std::string archivePath;
    uint32_t archiveStamp = 0;
    if (!archive.empty()) {
        fs::path a = fs::absolute(archive, ec).lexically_normal();
        if (ec) a = archive;
        FilelistStamp as;
        // If the archive's stamp cannot be had, the archive is still named, with stamp 0, written
        // as :A:00000000.
        if (StampOfFile(a, as)) archiveStamp = as.dosDateTime;
        archivePath = a.string();
    }
    FilelistDb().Record(full.string(), s.dosDateTime, archivePath, archiveStamp);
}

}  // namespace tolvane::engine
