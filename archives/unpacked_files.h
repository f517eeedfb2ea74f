// The files this run extracted from archives: remembered in the order they were added and
// deleted when the run ends, on every way out (a normal end, a fatal error, SIGINT, SIGTERM,
// SIGHUP). The log gets "Delete unpacked file" (with "s " and the count when there are several)
// and "Can't delete: " + path for a file that stays.
#pragma once

#include <string>
#include <vector>

namespace tolvane::archives {

class UnpackedFiles {
  public:
    // A path already listed is not added twice.
    void Add(const std::string& fullPath);
    // Removes entry `index` from the list; the file itself stays.
    void Remove(size_t index);
    // Forgets every entry; the files stay.
    void Clear();
    const std::vector<std::string>& Paths() const { return paths_; }
    bool Empty() const { return paths_.empty(); }
    // Deletes the files (a read-only one after its permissions are set), logs, and empties the
    // list.
    void DeleteAll();

  private:
    void Publish();
    std::vector<std::string> paths_;
};

// The run's list; the first use installs its deletion at the end of the run.
UnpackedFiles& UnpackedFileList();

// For a terminating signal: unlinks the listed files (async-signal-safe; no log).
void DeleteUnpackedFilesForSignal();

}  // namespace tolvane::archives
