// A deterministic generator of large filelists for benchmarks: banners of asterisks every
// 150-250 entries, entries "NAME.EXT  size  date  description", and description continuation
// lines under about four entries in ten. The same arguments always give the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane::bench {

struct GeneratedList {
    int64_t entries = 0;
    int64_t areas = 0;
    int64_t lines = 0;
    int64_t bytes = 0;
};

// Writes the filelist; false when the file cannot be written.
bool GenerateFilelist(const std::string& path, int64_t entries, GeneratedList& info);

// The shared list of `entries` entries in $TOLVANE_BENCH_DIR (default /tmp), named
// tolvane-bench-<entries>.lst, generated on first use; the program ends when it cannot be.
std::string BenchList(int64_t entries);

// While it lives, standard output goes to /dev/null (the console lines of a timed job).
class QuietStdout {
  public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

  private:
    int saved_;
};

}  // namespace tolvane::bench
