// Compiles the generated 1,000,000-entry filelist and, in the same run, times `wc -l` on the
// same file (warm cache), then prints both and their ratio, in this process and as the program
// run as a process (the figure the target is about). Target: compile <= 5 x wc -l on one
// processor, <= 3 on all.
// The compile uses as many helper threads as the process may (see taskset); BM_ScanHelpers
// times the filelist pass alone with a fixed number of them.
// Peak memory of a compile is taken in child processes for the full list and for a tenth of
// it, to show that it does not grow with the filelist.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated lists.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_report.h"
#include "engine/area_recogniser.h"
#include "engine/compiler.h"
#include "engine/filelist_scan.h"
#include "engine/line_parser.h"
#include "filelist_generator.h"
#include "frame/text_reader.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string BenchDir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return d && *d ? d : "/tmp";
}

std::string ListPath(int64_t entries) {
    return BenchDir() + "/tolvane-bench-" + std::to_string(entries) + ".lst";
}

// The list for `entries`, generated on first use.
std::string EnsureList(int64_t entries) {
    std::string path = ListPath(entries);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        tolvane::bench::GeneratedList info;
        if (!tolvane::bench::GenerateFilelist(path, entries, info)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::fprintf(stderr, "generated %s: %lld entries, %lld areas, %lld bytes\n", path.c_str(),
                     static_cast<long long>(info.entries), static_cast<long long>(info.areas),
                     static_cast<long long>(info.bytes));
    }
    return path;
}

bool CompileOnce(const std::string& list) {
    tolvane::engine::CompileRequest r;
    r.modeLetter = 'C';
    r.filelist = list;
    r.index = list + ".pin";
    return tolvane::engine::CompileFilelist(r).written;
}

int RunWc(const std::string& list) {
    return tolvane::bench::RunTool({"wc", "-l", list}, "/dev/null");
}

void BM_Compile(benchmark::State& state) {
    std::string list = EnsureList(state.range(0));
    for (auto _ : state) {
        tolvane::bench::QuietStdout quiet;
        if (!CompileOnce(list)) state.SkipWithError("compile wrote no index");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(list)));
}

void BM_WcL(benchmark::State& state) {
    std::string list = EnsureList(state.range(0));
    for (auto _ : state) {
        // As before each run of the program (BM_CompileProcess), so that both start alike.
        state.PauseTiming();
        sync();
        state.ResumeTiming();
        if (RunWc(list) != 0) state.SkipWithError("wc -l failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(list)));
}

// The floor under the compiler: the positioned text reader alone, and the line reader that
// builds the raw and working lines.
void BM_TextReaderOnly(benchmark::State& state) {
    std::string list = EnsureList(state.range(0));
    for (auto _ : state) {
        tolvane::frame::TextReader reader(256 * 1024);
        reader.Open(list);
        std::string_view line;
        int64_t n = 0;
        while (reader.NextLine(line, 79)) ++n;
        benchmark::DoNotOptimize(n);
    }
}

void BM_LineReaderOnly(benchmark::State& state) {
    std::string list = EnsureList(state.range(0));
    for (auto _ : state) {
        tolvane::frame::TextReader reader(256 * 1024);
        reader.Open(list);
        tolvane::engine::LineReader lines(reader, 30);
        tolvane::engine::FilelistLineView line;
        int64_t n = 0;
        while (lines.Read(line)) ++n;
        benchmark::DoNotOptimize(n);
    }
}

// The filelist pass alone with 0, 1, 2 and 4 helper threads (0: the calling thread reads and
// classifies every chunk itself, the cost of the whole pass on one processor).
void BM_ScanHelpers(benchmark::State& state) {
    std::string list = EnsureList(1000000);
    for (auto _ : state) {
        tolvane::frame::TextReader reader;
        reader.Open(list);
        tolvane::engine::AreaRecogniser recogniser;
        tolvane::engine::ScanTuning tuning;
        tuning.helpers = static_cast<int>(state.range(0));
        tuning.progress = [](int64_t, bool) {};
        uint64_t sum = 0;
        const auto scan = tolvane::engine::ScanFilelist(
            reader, recogniser, 30,
            [&](const tolvane::engine::FileRecord& r, int64_t) { sum += r.fingerprint; }, tuning);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(scan.files);
    }
}

BENCHMARK(BM_TextReaderOnly)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LineReaderOnly)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanHelpers)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_Compile)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// `tolvane -C` as users run it: the program as a process of its own, over the index it left the
// run before. Its figure is the one the target is about: BM_Compile runs the same source in this
// process, but the link of each program lays the compile's inlined loop out anew, and the
// process pays for its start, its fresh memory and the freeing of the old index.
void BM_CompileProcess(benchmark::State& state) {
    static const tolvane::bench::ProgramDir dir = tolvane::bench::PrepareProgramDir(
        BenchDir() + "/tolvane-bench-compile-process", EnsureList(state.range(0)), "PACKPIN NO\n");
    for (auto _ : state) {
        // The disk settled first: the run before left its 17 MB index to write, and this run's
        // flush would wait behind it.
        state.PauseTiming();
        sync();
        state.ResumeTiming();
        if (tolvane::bench::RunProgram(TOLVANE_BINARY, dir, {"-C", dir.list}) != 0)
            state.SkipWithError("tolvane -C failed");
    }
}

BENCHMARK(BM_CompileProcess)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();
// Timed by the clock: the work is in the child process, whose time the benchmark's own
// processor time would not count (it would run the child thousands of times to fill 3 s).
BENCHMARK(BM_WcL)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Peak resident memory (KB) of a child process that compiles `list` once.
long ChildPeakKb(const std::string& list) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        tolvane::bench::QuietStdout quiet;
        _exit(CompileOnce(list) ? 0 : 1);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string big = EnsureList(1000000);
    std::string small = EnsureList(100000);
    // Warm the page cache with one full read.
    RunWc(big);
    tolvane::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double compileMs = reporter.Ms("BM_Compile/1000000"),
                 wcMs = reporter.Ms("BM_WcL/1000000");
    if (compileMs > 0 && wcMs > 0)
        std::printf(
            "\ncompile %.1f ms, wc -l %.1f ms %s: ratio %.2f (target <= 5 on one, <= 3 on all)\n",
            compileMs, wcMs, tolvane::bench::ProcessorsText().c_str(), compileMs / wcMs);
    const double processMs = reporter.Ms("BM_CompileProcess/1000000");
    if (processMs > 0 && wcMs > 0)
        std::printf("as a process: tolvane -C %.1f ms, wc -l %.1f ms %s: ratio %.2f\n", processMs,
                    wcMs, tolvane::bench::ProcessorsText().c_str(), processMs / wcMs);
    long kbSmall = ChildPeakKb(small), kbBig = ChildPeakKb(big);
    std::printf("peak memory of a compile: %ld KB for %lld bytes, %ld KB for %lld bytes\n", kbSmall,
                static_cast<long long>(fs::file_size(small)), kbBig,
                static_cast<long long>(fs::file_size(big)));
    benchmark::Shutdown();
    return 0;
}
