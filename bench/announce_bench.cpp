// Announcing 10,000 new files (every hundredth entry, full form) of the generated
// 1,000,000-entry filelist, next to compiling the same filelist. The filelist is generated once
// into $TOLVANE_BENCH_DIR (default /tmp/tolvane-bench-announce); the packet is written there
// and deleted again. BM_AnnounceRun is what the user waits for: a real `tolvane -a` process,
// from its start to its end, the wait for the packet serials included. BM_Announce10000New is
// the packet writing alone, with a simulated clock that never waits.
//
//   build-x/bench/announce_bench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_report.h"
#include "engine/compiler.h"
#include "engine/index_file.h"
#include "fidonet/announce_maker.h"
#include "filelist_generator.h"

// POSIX leaves this declaration to the program. BM_AnnounceRun copies the list it points to when
// it builds the child's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int kEntries = 1'000'000;
// Applied as i % kNewEvery == 0, so the slots 0, 100, 200 up to 999,900 are new: 1,000,000 / 100 =
// 10,000.
constexpr int kNewEvery = 100;  // 10,000 new files

// A variable that is set but empty counts as unset. The directory is created on each call, so
// callers can write into it at once.
fs::path BenchDir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    fs::path dir = d && *d ? fs::path(d) : fs::path("/tmp/tolvane-bench-announce");
    fs::create_directories(dir);
    return dir;
}

// The generated 1,000,000-entry filelist of the benchmarks (made on first use).
fs::path Filelist() {
    fs::path path = BenchDir() / "BIG.LST";
    std::error_code ec;
    // The size test tells a finished list from the stump of an interrupted generation: a file of
    // 50,000,000 bytes or less is generated again over the old one.
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 50'000'000) return path;
    bench::GeneratedList info;
    if (!bench::GenerateFilelist(path.string(), kEntries, info)) std::abort();
    return path;
}

// Wall-clock seconds of the last iteration of each benchmark, kept for the ratio that main prints.
// Zero means that the benchmark did not get as far as measuring.
double compileSeconds = 0, loadSeconds = 0, announceSeconds = 0;

// Besides its timing, this leaves BIG.PIN in the bench directory, the index that
// BM_LoadIndexForAnnounce and BM_Announce10000New open.
void BM_Compile(benchmark::State& state) {
    const fs::path list = Filelist();
    for (auto _ : state) {
        engine::CompileRequest r;
        r.filelist = list;
        r.index = BenchDir() / "BIG.PIN";
        auto start = std::chrono::steady_clock::now();
        engine::CompileResult result = engine::CompileFilelist(r);
        compileSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.written) state.SkipWithError("compile wrote no index");
        state.counters["files"] = static_cast<double>(result.files);
    }
}

void BM_Announce10000New(benchmark::State& state) {
    const fs::path list = Filelist();
    // A --benchmark_filter may leave BM_Compile out, so the index is built here when there is
    // none. One from an earlier run is taken as it is.
    if (!fs::exists(BenchDir() / "BIG.PIN")) {
        engine::CompileRequest r;
        r.filelist = list;
        r.index = BenchDir() / "BIG.PIN";
        engine::CompileFilelist(r);
    }
    engine::IndexOpenRequest req;
    req.filelist = list;
    req.role = engine::IndexRole::Announcer;
    // The hook answers with the bench directory's index whatever path it is asked about.
    req.hooks.findIndex = [](const fs::path&) { return BenchDir() / "BIG.PIN"; };
    engine::OpenedIndex opened;
    if (engine::OpenIndex(req, opened) != engine::IndexOpenStatus::Loaded) {
        state.SkipWithError("index not loaded");
        return;
    }
    fidonet::AnnounceIndex index;
    // The states are changed only in this copy in memory. BIG.PIN keeps its own, so the other
    // benchmarks load the same index whether or not this one ran.
    index.files = opened.files;
    index.areas = opened.areas;
    for (size_t i = 0; i < index.files.size(); ++i)
        index.files[i].state = i % kNewEvery == 0 ? engine::kStateNew : engine::kStateKnown;
    fidonet::AnnounceOptions options;
    options.fullForm = true;
    fidonet::AnnounceIdentity::Make("2:5020/52", "TOLVANE.ANOUNCE", options.identity);
    options.packetDir = BenchDir();
    std::time_t t = 1700000000;
    // The second function stands in for sleeping: it moves t on by one second and returns at once,
    // whatever wait it was given. A loop that waits for the time to change therefore ends without
    // real delay.
    options.clock = {[&t] { return t; }, [&t](int) { ++t; }};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fidonet::AnnounceResult r = fidonet::WriteAnnouncePacket(list, index, options);
        announceSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok) state.SkipWithError(r.error.c_str());
        state.counters["listed"] = static_cast<double>(r.listedNew);
        state.counters["messages"] = r.messages;
        // The size has to be read before the packet is removed. Both steps come after
        // announceSeconds is taken, so they count in the benchmark's own time but not in the
        // summary's.
        std::error_code ec;
        state.counters["packet_bytes"] = static_cast<double>(fs::file_size(r.packet, ec));
        fs::remove(r.packet, ec);
        // The next iteration starts at a later second than this one ended with.
        ++t;
    }
}

// What the announce run reads before it lists anything: the opening protocol loading the
// 1,000,000 file slots and the areas.
void BM_LoadIndexForAnnounce(benchmark::State& state) {
    const fs::path list = Filelist();
    for (auto _ : state) {
        engine::IndexOpenRequest req;
        req.filelist = list;
        req.role = engine::IndexRole::Announcer;
        // BIG.PIN must already be in the bench directory, as this benchmark does not build it.
        req.hooks.findIndex = [](const fs::path&) { return BenchDir() / "BIG.PIN"; };
        engine::OpenedIndex opened;
        auto start = std::chrono::steady_clock::now();
        if (engine::OpenIndex(req, opened) != engine::IndexOpenStatus::Loaded)
            state.SkipWithError("index not loaded");
        // Taken while opened is still alive, so freeing the million slots at the end of the
        // iteration is not part of loadSeconds.
        loadSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["files"] = static_cast<double>(opened.files.size());
    }
}

// A real `tolvane -a BIG.LST` in a directory of its own, with settings of its own: the index
// holds 10,000 new files (every hundredth entry), as after an update.
void BM_AnnounceRun(benchmark::State& state) {
    const fs::path list = Filelist();
    const fs::path dir = BenchDir() / "run";
    const fs::path home = BenchDir() / "home";
    fs::create_directories(dir);
    fs::create_directories(home);
    // The temporary stream is closed at the end of this statement, so the settings are complete on
    // disk before any child process reads them.
    std::ofstream(home / "TOLVANE.INI") << "ADDRESS 2:5020/52\nANOUNCEAREAPOST TOLVANE.ANOUNCE\n";
    const fs::path runList = dir / "BIG.LST";
    std::error_code ec;
    // A hard link gives the run directory its list without a second copy of the data. Where
    // linking fails, ec is set and the list is copied instead.
    if (!fs::exists(runList, ec)) fs::create_hard_link(list, runList, ec);
    if (ec) fs::copy_file(list, runList, fs::copy_options::overwrite_existing);
    {
        // Silences the setup only: the destructor at the end of this block brings standard output
        // back before the timed loop.
        bench::QuietStdout quiet;
        engine::CompileRequest r;
        r.filelist = runList;
        r.index = dir / "BIG.PIN";
        engine::CompileFilelist(r);
        engine::IndexOpenRequest req;
        req.filelist = runList;
        req.role = engine::IndexRole::Announcer;
        req.hooks.findIndex = [&](const fs::path&) { return dir / "BIG.PIN"; };
        engine::OpenedIndex opened;
        engine::OpenIndex(req, opened);
        // The slots as loaded are kept beside the marked copy, because WriteChangedStates takes
        // both the old and the new states.
        std::vector<engine::FileSlot> marked = opened.files;
        for (size_t i = 0; i < marked.size(); ++i)
            marked[i].state = i % kNewEvery == 0 ? engine::kStateNew : engine::kStateKnown;
        // The lock from the opening is given up before the same index is written to.
        opened.lock.reset();
        if (!engine::WriteChangedStates(dir / "BIG.PIN", opened.files, marked)) {
            state.SkipWithError("states not written");
            return;
        }
    }
    const std::string env = "TOLVANE_HOME=" + home.string();
    std::vector<char*> envp;
    // Drops an inherited TOLVANE_HOME so that the child sees one value, the bench home. The 13
    // characters compared include the equals sign, so a longer name with the same beginning is
    // kept. The vector holds bare pointers, so env must outlive every spawn.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TOLVANE_HOME=", 13) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    // posix_spawn finds the end of the environment by this null pointer.
    envp.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // The child starts in the run directory, where the relative name BIG.LST resolves and
        // where the packets are looked for afterwards.
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        // Writable arrays, since argv takes char* and string literals are const.
        char program[] = TOLVANE_BINARY, mode[] = "-a", name[] = "BIG.LST";
        char* argv[] = {program, mode, name, nullptr};
        pid_t pid;
        // If the spawn fails, status stays -1. Its low seven bits are then all set, WIFEXITED is
        // false, and the iteration is reported as failed just like a nonzero exit.
        int status = -1;
        if (posix_spawn(&pid, program, &fa, nullptr, argv, envp.data()) == 0)
            waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("tolvane -a failed");
        // Finding and deleting the packets is kept out of the measured time. Deleting them also
        // means that the next iteration adds up only its own.
        state.PauseTiming();
        double bytes = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".PKT" || e.path().extension() == ".pkt") {
                bytes += static_cast<double>(e.file_size());
                fs::remove(e.path());
            }
        state.counters["packet_bytes"] = bytes;
        state.ResumeTiming();
    }
}

// Benchmarks run in the order registered here, so the compile has left its index before the others
// need it. The fixed iteration counts keep the library from choosing them by processor time, which
// would miss the work done in the child process.
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AnnounceRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadIndexForAnnounce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Announce10000New)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.Ran("BM_AnnounceRun"))
        std::printf("tolvane -a of 10,000 new files, the whole run with its waits, %s: %.3f s\n",
                    bench::ProcessorsText().c_str(), reporter.Ms("BM_AnnounceRun") / 1000);
    // Both figures are needed: the compile time is the divisor. For example, 0.2 s loading and 0.3
    // s announcing against a 2 s compile print a ratio of 0.250.
    if (compileSeconds > 0 && announceSeconds > 0)
        std::printf(
            "announce of 10,000 new files: %.3f s (+ %.3f s loading the index); compile of "
            "the 1,000,000-entry filelist: %.3f s; (load + announce)/compile = %.3f (last runs, "
            "%s)\n",
            announceSeconds, loadSeconds, compileSeconds,
            (loadSeconds + announceSeconds) / compileSeconds, bench::ProcessorsText().c_str());
    return 0;
}
