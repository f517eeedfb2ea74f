// One pass over a filelist as the compiler and the updater both read it: every line classified
// (file entry, area banner, other), the area list with each area's file count and size, and the
// totals. Whoever writes an index hands in what to do with each file entry; both writers use
// this one pass, so the same filelist always gives the same entries and areas.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/index_file.h"
#include "frame/text_reader.h"

namespace tolvane::engine {

struct FilelistScan {
    std::vector<AreaInfo> areas;  // every area found, closed with its counts
    int64_t files = 0;
    int64_t totalSize = 0;
    int64_t lastFileOffset = -1;
};

// Ends the run with "Write error: " and the reason `out` failed for (a new index that could
// not be written).
[[noreturn]] void EndWithWriteError(const IndexFile& out);

// The index key of a word, the same as MakeFileKey's, found with bit masks instead of
// searches (the scan makes one for every entry).
FileKey EntryKey(std::string_view word);

// How the pass is shared out. The file is cut into chunks at line starts; helper threads
// classify chunks ahead (line reading, the entry test, size, key, fingerprint) while the calling
// thread takes them in order for everything that depends on what came before (the recogniser,
// the area counters, `onFile`). The results are the same whatever the tuning.
struct ScanTuning {
    // Helper threads: -1 chooses from the machine, 0 reads on the calling thread alone.
    int helpers = -1;
    // Bytes of filelist per chunk (at least 1).
    int64_t chunkBytes = int64_t{256} << 10;
    // When set, gets what the progress line would show (the reader's position, whether an area
    // was found) instead of the console.
    std::function<void(int64_t position, bool areaFound)> progress;
    // When set, the keys and size fingerprints of each chunk's file entries, in file order, are
    // handed here by the thread that classified the chunk (a helper, or the calling thread), and
    // each entry's note reaches onFile. It may block (a table still being built) and is called
    // from several threads at once.
    std::function<void(const FileKey* const* keys, const uint8_t* fingerprints, size_t count,
                       uint64_t* notes)>
        lookUp;
    // When set, runs before each chunk is filled (`helper`: on a helper thread, else on the
    // calling one); it may throw std::bad_alloc to stand for a chunk buffer that cannot be had.
    std::function<void(int64_t chunk, bool helper)> beforeFill;
};

// Reads from the reader's position to the end. `onFile` gets each entry's record (state 0, key,
// fingerprint, line offset) and its size, in file order on the calling thread. The progress line
// ("NN% complete", with '*' once an area was found) is shown every 500 lines. A read error is the
// fatal "read error". The reader's position afterwards is unspecified.
FilelistScan ScanFilelist(frame::TextReader& reader, AreaRecogniser& recogniser,
                          unsigned spaceToComment,
                          const std::function<void(const FileRecord& record, int64_t size)>& onFile,
                          const ScanTuning& tuning = {});

// The compiler's pass: ScanFilelist with each entry's record (state 0) appended to `out` by the
// pass itself, in file order, with no call per entry (the disk gets them as they come: see
// IndexFile::CreateReplacing). A write error ends the run with "Write error: " and the reason.
FilelistScan ScanFilelistInto(frame::TextReader& reader, AreaRecogniser& recogniser,
                              unsigned spaceToComment, IndexFile& out,
                              const ScanTuning& tuning = {});

// The pass as an object, for a caller with work of its own before the in-order part (the
// updater): the helpers start classifying chunks when it is made, RunInto takes them in order.
class FilelistPass {
  public:
    FilelistPass(frame::TextReader& reader, unsigned spaceToComment, const ScanTuning& tuning = {});
    ~FilelistPass();
    FilelistPass(const FilelistPass&) = delete;
    FilelistPass& operator=(const FilelistPass&) = delete;

    // Helper threads at work beside the calling thread.
    int Helpers() const;
    // A note with kNoteStateGiven settles its entry: its state is the byte at kNoteStateShift.
    static constexpr uint64_t kNoteStateGiven = uint64_t{1} << 63;
    static constexpr int kNoteStateShift = 40;
    // The in-order part, once, as ScanFilelistInto runs it, with each entry's note from
    // tuning.lookUp (0 without one) and its state from the note: an entry whose note settles it
    // is appended by the pass alone; for any other entry `stateOf` gives the state, and gets the
    // last settling note since its call before (0: none). Most entries of an update are settled
    // by the look-up, so that the in-order part makes no call for them. The helpers have
    // stopped when it returns.
    using StateOf = std::function<uint8_t(const FileRecord& record, int64_t size, uint64_t note,
                                          uint64_t lastSettled)>;
    FilelistScan RunInto(AreaRecogniser& recogniser, IndexFile& out, const StateOf& stateOf);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Loads the areas header file beside the index, when there is one ("Load  : areas header
// file"), into the recogniser as its only template. True when that template is in use (the
// caller goes back to the built-in table after the filelist).
bool LoadAreasHeader(const std::filesystem::path& index, AreaRecogniser& recogniser);

// Appends the area table as it is stored: the marker and the five-record images of the areas
// that begin before the last file entry; nothing when no area was found. A write error ends the
// run ("Write error: "). The number of areas stored.
int64_t AppendAreaTable(const FilelistScan& scan, IndexFile& out);

}  // namespace tolvane::engine
