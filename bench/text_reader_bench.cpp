// The positioned text reader over a generated filelist of about 100 MB (warm cache): every line
// read with its offset, as every filelist reader does; and a raw read(2) pass over the same file
// for comparison. Reports bytes per second.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filelist_generator.h"
#include "frame/text_reader.h"

namespace {

constexpr int64_t kEntries = 1'500'000;

const std::string& ListPath() {
    static const std::string path = [] {
        const char* d = std::getenv("TOLVANE_BENCH_DIR");
        std::string p = std::string(d && *d ? d : "/tmp") + "/tolvane-bench-reader-" +
                        std::to_string(kEntries) + ".lst";
        if (!std::filesystem::exists(p)) {
            tolvane::bench::GeneratedList info;
            tolvane::bench::GenerateFilelist(p, kEntries, info);
        }
        return p;
    }();
    return path;
}

void BM_TextReaderLines(benchmark::State& state) {
    const std::string& path = ListPath();
    int64_t bytes = 0;
    for (auto _ : state) {
        tolvane::frame::TextReader reader;
        if (!reader.Open(path)) {
            state.SkipWithError("cannot open the generated filelist");
            return;
        }
        std::string_view line;
        int64_t lines = 0, lastOffset = 0;
        while (reader.NextLine(line, 79)) {
            ++lines;
            lastOffset = reader.LineStart();
        }
        benchmark::DoNotOptimize(lastOffset);
        state.counters["lines"] = static_cast<double>(lines);
        bytes += reader.Size();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TextReaderLines)->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& state) {
    const std::string& path = ListPath();
    std::vector<char> buf(256 * 1024);
    int64_t bytes = 0;
    for (auto _ : state) {
        int fd = open(path.c_str(), O_RDONLY);
        ssize_t n;
        int64_t newlines = 0;
        while ((n = read(fd, buf.data(), buf.size())) > 0) {
            for (ssize_t i = 0; i < n; ++i) newlines += buf[static_cast<size_t>(i)] == '\n';
            bytes += n;
        }
        close(fd);
        benchmark::DoNotOptimize(newlines);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
