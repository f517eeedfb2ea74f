// Announcing 10,000 new files (every hundredth entry, full form) of the generated
// 1,000,000-entry filelist, next to compiling the same filelist. The filelist is generated once
// into $TOLVANE_BENCH_DIR (default /tmp/tolvane-bench-announce); the packet is written there
// and deleted again. The clock is simulated, so no run waits for the next second.
//
//   build-x/bench/announce_bench [--benchmark_...]
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "fidonet/announce_maker.h"
#include "filelist_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int kEntries = 1'000'000;
constexpr int kNewEvery = 100;  // 10,000 new files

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
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 50'000'000) return path;
    bench::GeneratedList info;
    if (!bench::GenerateFilelist(path.string(), kEntries, info)) std::abort();
    return path;
}

double compileSeconds = 0, loadSeconds = 0, announceSeconds = 0;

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
    if (!fs::exists(BenchDir() / "BIG.PIN")) {
        engine::CompileRequest r;
        r.filelist = list;
        r.index = BenchDir() / "BIG.PIN";
        engine::CompileFilelist(r);
    }
    engine::IndexOpenRequest req;
    req.filelist = list;
    req.role = engine::IndexRole::Announcer;
    req.hooks.findIndex = [](const fs::path&) { return BenchDir() / "BIG.PIN"; };
    engine::OpenedIndex opened;
    if (engine::OpenIndex(req, opened) != engine::IndexOpenStatus::Loaded) {
        state.SkipWithError("index not loaded");
        return;
    }
    fidonet::AnnounceIndex index;
    index.files = opened.files;
    index.areas = opened.areas;
    for (size_t i = 0; i < index.files.size(); ++i)
        index.files[i].state = i % kNewEvery == 0 ? engine::kStateNew : engine::kStateKnown;
    fidonet::AnnounceOptions options;
    options.fullForm = true;
    fidonet::AnnounceIdentity::Make("2:5020/52", "TOLVANE.ANOUNCE", options.identity);
    options.packetDir = BenchDir();
    options.waitForSerials = false;
    std::time_t t = 1700000000;
    options.clock = {[&t] { return t; }, [&t](int) { ++t; }};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        fidonet::AnnounceResult r = fidonet::WriteAnnouncePacket(list, index, options);
        announceSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok) state.SkipWithError(r.error.c_str());
        state.counters["listed"] = static_cast<double>(r.listedNew);
        state.counters["messages"] = r.messages;
        std::error_code ec;
        state.counters["packet_bytes"] = static_cast<double>(fs::file_size(r.packet, ec));
        fs::remove(r.packet, ec);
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
        req.hooks.findIndex = [](const fs::path&) { return BenchDir() / "BIG.PIN"; };
        engine::OpenedIndex opened;
        auto start = std::chrono::steady_clock::now();
        if (engine::OpenIndex(req, opened) != engine::IndexOpenStatus::Loaded)
            state.SkipWithError("index not loaded");
        loadSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["files"] = static_cast<double>(opened.files.size());
    }
}

BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadIndexForAnnounce)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Announce10000New)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (compileSeconds > 0 && announceSeconds > 0)
        std::printf(
            "announce of 10,000 new files: %.3f s (+ %.3f s loading the index); compile of "
            "the 1,000,000-entry filelist: %.3f s; (load + announce)/compile = %.3f\n",
            announceSeconds, loadSeconds, compileSeconds,
            (loadSeconds + announceSeconds) / compileSeconds);
    return 0;
}
