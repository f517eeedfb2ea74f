// Packs and unpacks the index of the generated 1,000,000-entry filelist with our implode/explode
// and, in the same run, with StormLib's (SCompImplode/SCompExplode), all in memory, and prints
// times and sizes. Targets: ours at least as fast both ways, our packed data at most 2% larger.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list and its index.
#include <StormLib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/compiler.h"
#include "engine/explode.h"
#include "engine/implode.h"
#include "filelist_generator.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string BenchDir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return d && *d ? d : "/tmp";
}

const Bytes& Index() {
    static const Bytes index = [] {
        const std::string list = BenchDir() + "/tolvane-bench-1000000.lst";
        const std::string pin = BenchDir() + "/tolvane-bench-1000000-pack.pin";
        std::error_code ec;
        if (!fs::exists(list, ec)) {
            tolvane::bench::GeneratedList info;
            if (!tolvane::bench::GenerateFilelist(list, 1000000, info)) std::exit(1);
        }
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO), null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        tolvane::engine::CompileRequest r;
        r.filelist = list;
        r.index = pin;
        const bool ok = tolvane::engine::CompileFilelist(r).written;
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null);
        close(saved);
        if (!ok) std::exit(1);
        std::ifstream f(pin, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }();
    return index;
}

Bytes StormImplode(const Bytes& in) {
    Bytes out(in.size() + in.size() / 2 + 4096);
    int n = static_cast<int>(out.size());
    if (!SCompImplode(out.data(), &n, const_cast<uint8_t*>(in.data()), static_cast<int>(in.size())))
        n = 0;
    out.resize(static_cast<size_t>(n));
    return out;
}

const Bytes& OursPacked() {
    static const Bytes b = tolvane::engine::ImplodeBuffer(Index().data(), Index().size());
    return b;
}
const Bytes& TheirsPacked() {
    static const Bytes b = StormImplode(Index());
    return b;
}

std::map<std::string, double> g_ms;

void BM_ImplodeOurs(benchmark::State& state) {
    const Bytes& in = Index();
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvane::engine::ImplodeBuffer(in.data(), in.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_ImplodeStorm(benchmark::State& state) {
    const Bytes& in = Index();
    for (auto _ : state) benchmark::DoNotOptimize(StormImplode(in));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_ExplodeOurs(benchmark::State& state) {
    const Bytes& packed = OursPacked();
    Bytes out;
    for (auto _ : state) {
        out.clear();
        out.reserve(Index().size());
        if (!tolvane::engine::ExplodeBuffer(packed.data(), packed.size(), out).ok() ||
            out != Index())
            state.SkipWithError("explode failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Index().size()));
}

void BM_ExplodeStorm(benchmark::State& state) {
    const Bytes& packed = OursPacked();
    Bytes out(Index().size() + 1);
    for (auto _ : state) {
        int n = static_cast<int>(out.size());
        if (!SCompExplode(out.data(), &n, const_cast<uint8_t*>(packed.data()),
                          static_cast<int>(packed.size())) ||
            static_cast<size_t>(n) != Index().size())
            state.SkipWithError("their explode failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Index().size()));
}

BENCHMARK(BM_ImplodeOurs)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ImplodeStorm)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ExplodeOurs)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ExplodeStorm)->Unit(benchmark::kMillisecond)->MinTime(3.0);

class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            g_ms[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const size_t in = Index().size(), ours = OursPacked().size(), theirs = TheirsPacked().size();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nindex %zu bytes; packed: ours %zu, StormLib %zu (ours %+.2f%%, target <= +2%%)\n", in,
        ours, theirs, 100.0 * (static_cast<double>(ours) / static_cast<double>(theirs) - 1));
    auto ratio = [](const char* a, const char* b) {
        return g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0 ? g_ms[a] / g_ms[b] : 0.0;
    };
    std::printf("implode ours/StormLib time %.2f, explode ours/StormLib time %.2f (target <= 1)\n",
                ratio("BM_ImplodeOurs", "BM_ImplodeStorm"),
                ratio("BM_ExplodeOurs", "BM_ExplodeStorm"));
    benchmark::Shutdown();
    return 0;
}
