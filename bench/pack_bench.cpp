// Packs and unpacks two indexes with our implode/explode and, in the same run, with StormLib's
// (SCompImplode/SCompExplode), all in memory, and prints speeds and sizes: the index of the
// generated 1,000,000-entry filelist (set 0) and the index of the largest real filelist of the
// corpus beside the project (set 1: real names, descriptions and areas; skipped without the
// corpus). Targets: our implode at least twice StormLib's speed at no more than 1.02 x its size,
// our explode at least its speed. BM_CompileAndPack/BM_Compile: a compile as `tolvane -C` makes
// it under PACKPIN YES (packed from memory) against one without, in this process and as the
// program run as a process (BM_FirstCompileProcess, the figure the target is about); target <= 3.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list and its index.
#include <StormLib.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_report.h"
#include "engine/compiler.h"
#include "engine/explode.h"
#include "engine/implode.h"
#include "engine/packed_index.h"
#include "filelist_generator.h"
#include "frame/settings.h"
#include "run_tool.h"

#ifndef TOLVANE_SOURCE_DIR
#define TOLVANE_SOURCE_DIR "."
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string BenchDir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return d && *d ? d : "/tmp";
}

const char* const kSetNames[] = {"generated 1,000,000-entry list",
                                 "corpus walnut_cpmcd_00-INDEX.TXT"};

std::string GeneratedList() {
    const std::string list = BenchDir() + "/tolvane-bench-1000000.lst";
    std::error_code ec;
    if (!fs::exists(list, ec)) {
        tolvane::bench::GeneratedList info;
        if (!tolvane::bench::GenerateFilelist(list, 1000000, info)) std::exit(1);
    }
    return list;
}

// The compiled index of a filelist; empty when the filelist is not there.
Bytes CompiledIndex(const fs::path& list, const fs::path& pin) {
    std::error_code ec;
    if (!fs::exists(list, ec)) return {};
    tolvane::bench::QuietStdout quiet;
    tolvane::engine::CompileRequest r;
    r.filelist = list;
    r.index = pin;
    if (!tolvane::engine::CompileFilelist(r).written) std::exit(1);
    std::ifstream f(pin, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

const Bytes& Index(int set) {
    static const Bytes generated =
        CompiledIndex(GeneratedList(), BenchDir() + "/tolvane-bench-1000000-pack.pin");
    static const Bytes corpus = CompiledIndex(
        fs::path(TOLVANE_SOURCE_DIR) / "../shared/corpus/filelists/walnut_cpmcd_00-INDEX.TXT",
        BenchDir() + "/tolvane-bench-corpus-pack.pin");
    return set == 0 ? generated : corpus;
}

Bytes StormImplode(const Bytes& in) {
    Bytes out(in.size() + in.size() / 2 + 4096);
    int n = static_cast<int>(out.size());
    if (!SCompImplode(out.data(), &n, const_cast<uint8_t*>(in.data()), static_cast<int>(in.size())))
        n = 0;
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes OursImplode(const Bytes& in) {
    return tolvane::engine::ImplodeBuffer(in.data(), in.size());
}

const Bytes& OursPacked(int set) {
    static const Bytes b[] = {OursImplode(Index(0)), OursImplode(Index(1))};
    return b[set];
}

// The set of the benchmark's argument, or a skip when it is not there.
const Bytes* SetOf(benchmark::State& state) {
    const Bytes& in = Index(static_cast<int>(state.range(0)));
    if (in.empty()) {
        state.SkipWithError("no corpus beside the project");
        return nullptr;
    }
    return &in;
}

void BM_ImplodeOurs(benchmark::State& state) {
    const Bytes* in = SetOf(state);
    if (!in) return;
    for (auto _ : state) benchmark::DoNotOptimize(OursImplode(*in));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in->size()));
}

void BM_ImplodeStorm(benchmark::State& state) {
    const Bytes* in = SetOf(state);
    if (!in) return;
    for (auto _ : state) benchmark::DoNotOptimize(StormImplode(*in));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in->size()));
}

void BM_ExplodeOurs(benchmark::State& state) {
    const Bytes* in = SetOf(state);
    if (!in) return;
    const Bytes& packed = OursPacked(static_cast<int>(state.range(0)));
    Bytes out;
    for (auto _ : state) {
        out.clear();
        out.reserve(in->size());
        if (!tolvane::engine::ExplodeBuffer(packed.data(), packed.size(), out).ok() || out != *in)
            state.SkipWithError("explode failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in->size()));
}

void BM_ExplodeStorm(benchmark::State& state) {
    const Bytes* in = SetOf(state);
    if (!in) return;
    const Bytes& packed = OursPacked(static_cast<int>(state.range(0)));
    Bytes out(in->size() + 1);
    for (auto _ : state) {
        int n = static_cast<int>(out.size());
        if (!SCompExplode(out.data(), &n, const_cast<uint8_t*>(packed.data()),
                          static_cast<int>(packed.size())) ||
            static_cast<size_t>(n) != in->size())
            state.SkipWithError("their explode failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in->size()));
}

// The generated list under a name of its own (a link where the file system allows one), so
// that its index and packed index are this benchmark's alone.
std::string PackPinList() {
    const std::string list = BenchDir() + "/tolvane-bench-1000000-packpin.lst";
    std::error_code ec;
    fs::remove(list, ec);
    fs::create_hard_link(GeneratedList(), list, ec);
    if (ec && !fs::copy_file(GeneratedList(), list, ec)) std::exit(1);
    return list;
}

// A compile of the generated list, without and with packing as `tolvane -C` does under
// PACKPIN YES (the index held in memory and packed from there, no unpacked index left; before
// each run neither the index nor its packed copy is there).
void CompileGenerated(benchmark::State& state, bool pack) {
    static const std::string list = PackPinList();
    const fs::path pin = fs::path(list).replace_extension(".pin");
    tolvane::frame::Config().packPin = pack;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(pin, ec);
        fs::remove(fs::path(pin).replace_extension(".p_n"), ec);
        state.ResumeTiming();
        tolvane::bench::QuietStdout quiet;
        tolvane::engine::CompileRequest r;
        r.filelist = list;
        r.packFromMemory = pack;
        if (!tolvane::engine::CompileFilelist(r).written) std::exit(1);
        tolvane::engine::PackedIndex().DeleteScheduled();
    }
    tolvane::frame::Config().packPin = false;
}

void BM_Compile(benchmark::State& state) {
    CompileGenerated(state, false);
}

void BM_CompileAndPack(benchmark::State& state) {
    CompileGenerated(state, true);
}

// `tolvane -C` as users run it, with PACKPIN NO (argument 0) and YES (1): the program as a process
// of its own, a first compile each time (neither the index nor its packed copy there before; a
// compile again under YES would first unpack the old packed index). The figures the target is
// about: the program's link lays out the compile's loop otherwise than this one's.
void BM_FirstCompileProcess(benchmark::State& state) {
    const bool yes = state.range(0) != 0;
    static const tolvane::bench::ProgramDir dirs[] = {
        tolvane::bench::PrepareProgramDir(BenchDir() + "/tolvane-bench-packpin-no", GeneratedList(),
                                          "PACKPIN NO\n"),
        tolvane::bench::PrepareProgramDir(BenchDir() + "/tolvane-bench-packpin-yes",
                                          GeneratedList(), "PACKPIN YES\n")};
    const tolvane::bench::ProgramDir& dir = dirs[yes ? 1 : 0];
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove(dir.index, ec);
        fs::remove(fs::path(dir.index).replace_extension(".P_N"), ec);
        sync();  // the disk settled: the run before left its index to write
        state.ResumeTiming();
        if (tolvane::bench::RunProgram(TOLVANE_BINARY, dir, {"-C", dir.list}) != 0)
            state.SkipWithError("tolvane -C failed");
    }
}

BENCHMARK(BM_ImplodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImplodeStorm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExplodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExplodeStorm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CompileAndPack)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FirstCompileProcess)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    tolvane::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%s:\n", tolvane::bench::ProcessorsText().c_str());
    for (int set = 0; set < 2; ++set) {
        const Bytes& in = Index(set);
        if (in.empty()) continue;
        const size_t ours = OursPacked(set).size(), theirs = StormImplode(in).size();
        std::printf(
            "%s: index %zu bytes; packed: ours %zu, StormLib %zu (ours %.4f x, target <= 1.02)\n",
            kSetNames[set], in.size(), ours, theirs,
            static_cast<double>(ours) / static_cast<double>(theirs));
        const std::string arg = "/" + std::to_string(set);
        auto speed = [&](const char* what, const std::string& ourName, const std::string& theirName,
                         const char* target) {
            const double a = reporter.Ms(ourName + arg), b = reporter.Ms(theirName + arg);
            if (a > 0 && b > 0)
                std::printf(
                    "  %s: ours %.1f ms, StormLib %.1f ms: ours %.2f x their speed (target %s)\n",
                    what, a, b, b / a, target);
        };
        speed("implode", "BM_ImplodeOurs", "BM_ImplodeStorm", ">= 2");
        speed("explode", "BM_ExplodeOurs", "BM_ExplodeStorm", ">= 1");
    }
    const double plain = reporter.Ms("BM_Compile"), packed = reporter.Ms("BM_CompileAndPack");
    if (plain > 0 && packed > 0)
        std::printf("compile %.1f ms, compile and pack %.1f ms: ratio %.2f (target <= 3)\n", plain,
                    packed, packed / plain);
    const double no = reporter.Ms("BM_FirstCompileProcess/0"),
                 yes = reporter.Ms("BM_FirstCompileProcess/1");
    if (no > 0 && yes > 0)
        std::printf("as processes: tolvane -C %.1f ms, with PACKPIN YES %.1f ms: ratio %.2f\n", no,
                    yes, yes / no);
    benchmark::Shutdown();
    return 0;
}
