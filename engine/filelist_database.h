// The filelist database TOLVANE.LDR: one line for every filelist the program has compiled,
// updated, viewed or announced, with the DOS date/time stamps of the filelist and of the archive
// it was taken from:
//
//   /home/fido/lists/FILES.LST :S:2B7A5C21
//   /tmp/unpacked/FILES.LST /home/fido/in/FILES.ZIP :S:2B7A5C21 :A:2B7A5B10
//
// Stamps are 8 hexadecimal digits, capital letters, most significant first. Paths keep their
// case. A path that contains a space, a tab or a double quote, or that would read as a comment
// (';') or a stamp (":S:", ":A:"), is written in double quotes, with \" and \\ inside them, so
// that the fields stay apart; other paths are written as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::engine {

inline constexpr std::string_view kDatabaseFileName = "TOLVANE.LDR";

struct DatabaseEntry {
    std::string filelist;
    std::string archive;  // empty when the filelist was not taken from an archive
    uint32_t stamp = 0;
    std::optional<uint32_t> archiveStamp;
};

// A line to an entry; nothing for a line that is not a complete entry.
std::optional<DatabaseEntry> ParseDatabaseEntry(std::string_view line);
std::string FormatDatabaseEntry(const DatabaseEntry& entry);
// "2B7A5C21".
std::string StampText(uint32_t stamp);

class FilelistDatabase {
  public:
    // The lines of a database file: each line is trimmed; empty lines, comments (';') and lines
    // that are no complete entry are dropped, and dropping one marks the list changed so that
    // the next save leaves it out.
    void LoadText(std::string_view text);
    // A missing file gives an empty list. False only when an existing file cannot be read or
    // is no regular file; such a file is then never saved over.
    bool Load(const std::filesystem::path& file);

    // Adds or updates the entry of a filelist (full path) with its current stamp; `archive`
    // (with its stamp) when it was taken from an archive. Nothing changes when the entry is
    // there with the same stamps.
    void Record(const std::string& filelist, uint32_t stamp, const std::string& archive = {},
                uint32_t archiveStamp = 0);
    void Remove(size_t index);

    // Sorted, entries equal to their predecessor dropped, one per line.
    std::string SaveText() const;
    // Through a temporary file renamed over the old one. "Update: " + file in the log; errors
    // only reach the log ("Error : can't update file"). Clears the changed mark on success.
    bool Save(const std::filesystem::path& file);

    const std::vector<std::string>& Lines() const { return lines_; }
    std::vector<DatabaseEntry> Entries() const;
    bool Changed() const { return changed_; }

  private:
    std::vector<std::string> lines_;
    bool changed_ = false;
    bool unreadable_ = false;  // the loaded file could not be read: keep it as it is
};

// The run's database in the program directory: loaded on first use (or by LoadFilelistDatabase
// at start-up) and saved when the run ends if it changed.
FilelistDatabase& FilelistDb();
std::filesystem::path FilelistDatabasePath();
void LoadFilelistDatabase();

// Records a filelist (and the archive it came from) with their current stamps. Without an
// archive, the one NoteArchiveOrigin gave for the filelist is taken.
void RecordFilelistInDatabase(const std::filesystem::path& filelist,
                              const std::filesystem::path& archive = {});
// The filelist (an extracted file) was taken from `archive`: every record of it in this run
// names the archive.
void NoteArchiveOrigin(const std::filesystem::path& filelist, const std::filesystem::path& archive);

}  // namespace tolvane::engine
