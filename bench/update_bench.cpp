// Updates the index of the generated 1,000,000-entry filelist from a copy in which about 1% of
// the entries changed (a third new files, a third new sizes, a third removed), and compiles the
// changed copy in the same run, then prints both and their ratio. Target: update <= 1.5 x compile.
// Both are timed in this process and as `tolvane -C` / `tolvane -U` processes of their own. Also:
// the update of a list of 200,000 copies of one name.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated lists.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench_report.h"
#include "engine/compiler.h"
#include "engine/index_file.h"
#include "engine/updater.h"
#include "filelist_generator.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

std::string BenchDir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return d && *d ? d : "/tmp";
}

struct Lists {
    std::string original, changed, oldIndex, index, compiled;
    int64_t added = 0, resized = 0, removed = 0;
};

// Entry lines of the generated list start with a letter or digit in column 1.
bool IsEntryLine(const std::string& line) {
    return line.size() > 24 &&
           ((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= '0' && line[0] <= '9'));
}

// Compiles `list` into `index` with the console quiet; the run ends when that fails.
void CompileOrExit(const std::string& list, const std::string& index) {
    tolvane::bench::QuietStdout quiet;
    tolvane::engine::CompileRequest r;
    r.filelist = list;
    r.index = index;
    if (!tolvane::engine::CompileFilelist(r).written) std::exit(1);
}

// Puts the old index back before an update, written as the program writes an index (in its
// append blocks), so that the page cache holds it as it holds an index that a compile or an
// update left: a plain file copy leaves it in small pieces, which cost the update's rename a
// few milliseconds more to free than the program's own index would.
// Its bytes are read once per old index.
void PutOldIndex(const std::string& from, const std::string& to) {
    static std::map<std::string, std::string> read;
    auto [it, first] = read.try_emplace(from);
    std::string& bytes = it->second;
    if (first) {
        std::ifstream in(from, std::ios::binary);
        bytes.resize(static_cast<size_t>(fs::file_size(from)));
        if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            std::fprintf(stderr, "can't read the old index %s\n", from.c_str());
            std::exit(1);
        }
    }
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = true;
    for (size_t at = 0; ok && fd >= 0 && at < bytes.size();) {
        const size_t piece = std::min(bytes.size() - at, tolvane::engine::IndexFile::kAppendBlock);
        const ssize_t n = ::write(fd, bytes.data() + at, piece);
        ok = n > 0;
        if (ok) at += static_cast<size_t>(n);
    }
    if (fd < 0 || ::close(fd) != 0 || !ok) {
        std::fprintf(stderr, "can't put the old index in %s\n", to.c_str());
        std::exit(1);
    }
}

// Updates `index` from `list`, with the console quiet, no packing and no database.
tolvane::engine::UpdateResult UpdateQuietly(const std::string& list, const std::string& index) {
    tolvane::bench::QuietStdout quiet;
    tolvane::engine::UpdateRequest r;
    r.filelist = list;
    r.hooks.findIndex = [&](const fs::path&) { return fs::path(index); };
    r.hooks.pack = [] {};
    r.hooks.recordInDatabase = [](const fs::path&) {};
    return tolvane::engine::UpdateFilelist(r);
}

bool WriteChangedCopy(const std::string& from, const std::string& to, Lists& l) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    if (!in || !out) return false;
    std::string line;
    int64_t entry = 0;
    while (std::getline(in, line)) {
        if (!IsEntryLine(line)) {
            out << line << '\n';
            continue;
        }
        const int64_t k = entry++;
        switch (k % 300) {
            case 7:
                ++l.removed;
                continue;
            case 107:
                // A new size in the size column (columns 14-23).
                line.replace(13, 10, "    424242");
                ++l.resized;
                break;
            case 207: {
                out << line << '\n';
                // Names the generator never makes (it has no '_'), unique within 8 characters.
                std::string name = "N_" + std::to_string(k / 300) + ".ZIP";
                name.resize(13, ' ');
                line = name + "     12345  01-01-99  a new file";
                ++l.added;
                break;
            }
            default:
                break;
        }
        out << line << '\n';
    }
    return static_cast<bool>(out.flush());
}

Lists& Prepared() {
    static Lists l = [] {
        Lists p;
        p.original = BenchDir() + "/tolvane-bench-1000000.lst";
        p.changed = BenchDir() + "/tolvane-bench-1000000-changed.lst";
        p.oldIndex = BenchDir() + "/tolvane-bench-1000000-old.pin";
        p.index = BenchDir() + "/tolvane-bench-1000000-changed.pin";
        p.compiled = BenchDir() + "/tolvane-bench-1000000-compiled.pin";
        std::error_code ec;
        if (!fs::exists(p.original, ec)) {
            tolvane::bench::GeneratedList info;
            if (!tolvane::bench::GenerateFilelist(p.original, 1000000, info)) std::exit(1);
        }
        if (!WriteChangedCopy(p.original, p.changed, p)) std::exit(1);
        CompileOrExit(p.original, p.oldIndex);  // the old index
        return p;
    }();
    return l;
}

void BM_CompileChanged(benchmark::State& state) {
    const Lists& l = Prepared();
    for (auto _ : state) {
        tolvane::bench::QuietStdout quiet;
        tolvane::engine::CompileRequest r;
        r.filelist = l.changed;
        r.index = l.compiled;
        if (!tolvane::engine::CompileFilelist(r).written) state.SkipWithError("no index");
    }
}

void BM_UpdateChanged(benchmark::State& state) {
    const Lists& l = Prepared();
    int64_t newFiles = 0, newVersions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PutOldIndex(l.oldIndex, l.index);
        state.ResumeTiming();
        const auto result = UpdateQuietly(l.changed, l.index);
        newFiles = result.newFiles;
        newVersions = result.newVersions;
    }
    state.counters["new_files"] = static_cast<double>(newFiles);
    state.counters["new_versions"] = static_cast<double>(newVersions);
}

// The same as users run them: `tolvane -C` and `tolvane -U` as processes of their own (a fresh
// process each time, so neither finds its memory warm from the run before), with settings of
// their own (no packing).
std::string ProcessHome() {
    static const std::string home = [] {
        const std::string dir = BenchDir() + "/tolvane-bench-update-home";
        std::error_code ec;
        fs::create_directories(dir, ec);
        setenv("TOLVANE_HOME", dir.c_str(), 1);
        return dir;
    }();
    return home;
}

void BM_CompileChangedProcess(benchmark::State& state) {
    const Lists& l = Prepared();
    ProcessHome();
    for (auto _ : state)
        if (tolvane::bench::RunTool({TOLVANE_BINARY, "-C", l.changed}, "/dev/null") != 0)
            state.SkipWithError("tolvane -C failed");
}

void BM_UpdateChangedProcess(benchmark::State& state) {
    const Lists& l = Prepared();
    ProcessHome();
    for (auto _ : state) {
        state.PauseTiming();
        PutOldIndex(l.oldIndex, l.index);
        state.ResumeTiming();
        if (tolvane::bench::RunTool({TOLVANE_BINARY, "-U", l.changed}, "/dev/null") != 0)
            state.SkipWithError("tolvane -U failed");
    }
}

// A list made of one name: 200,000 entries named README.TXT, updated from a copy with every
// 300th entry left out. Each old file of that name is a duplicate, the hard case of the old
// files' table (it must not grow with the copies of a name).
struct Copies {
    std::string changed, oldIndex, index;
};

const Copies& PreparedCopies() {
    static const Copies c = [] {
        Copies p;
        const std::string original = BenchDir() + "/tolvane-bench-copies.lst";
        p.changed = BenchDir() + "/tolvane-bench-copies-changed.lst";
        p.oldIndex = BenchDir() + "/tolvane-bench-copies-old.pin";
        p.index = BenchDir() + "/tolvane-bench-copies-changed.pin";
        std::ofstream all(original, std::ios::binary), fewer(p.changed, std::ios::binary);
        for (int i = 0; i < 200000; ++i) {
            const std::string line = "README.TXT   " + std::to_string(1000 + i % 977) +
                                     "  01-01-99  copy " + std::to_string(i) + "\r\n";
            all << line;
            if (i % 300 != 7) fewer << line;
        }
        if (!all.flush() || !fewer.flush()) std::exit(1);
        CompileOrExit(original, p.oldIndex);
        return p;
    }();
    return c;
}

void BM_UpdateManyCopiesOfOneName(benchmark::State& state) {
    const Copies& c = PreparedCopies();
    for (auto _ : state) {
        state.PauseTiming();
        PutOldIndex(c.oldIndex, c.index);
        state.ResumeTiming();
        UpdateQuietly(c.changed, c.index);
    }
}

BENCHMARK(BM_CompileChanged)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_UpdateChanged)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_CompileChangedProcess)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_UpdateChangedProcess)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_UpdateManyCopiesOfOneName)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const Lists& l = Prepared();
    std::printf("changed copy: %lld new files, %lld new sizes, %lld removed entries\n",
                static_cast<long long>(l.added), static_cast<long long>(l.resized),
                static_cast<long long>(l.removed));
    tolvane::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double compileMs = reporter.Ms("BM_CompileChanged"),
                 updateMs = reporter.Ms("BM_UpdateChanged");
    if (compileMs > 0 && updateMs > 0)
        std::printf("\nupdate %.1f ms, compile %.1f ms %s: ratio %.2f (target <= 1.5)\n", updateMs,
                    compileMs, tolvane::bench::ProcessorsText().c_str(), updateMs / compileMs);
    const double compileProcessMs = reporter.Ms("BM_CompileChangedProcess"),
                 updateProcessMs = reporter.Ms("BM_UpdateChangedProcess");
    if (compileProcessMs > 0 && updateProcessMs > 0)
        std::printf("as processes: tolvane -U %.1f ms, tolvane -C %.1f ms %s: ratio %.2f\n",
                    updateProcessMs, compileProcessMs, tolvane::bench::ProcessorsText().c_str(),
                    updateProcessMs / compileProcessMs);
    const double copiesMs = reporter.Ms("BM_UpdateManyCopiesOfOneName");
    if (copiesMs > 0)
        std::printf("update of 200,000 copies of one name: %.1f ms %s\n", copiesMs,
                    tolvane::bench::ProcessorsText().c_str());
    benchmark::Shutdown();
    return 0;
}
