// The global find over 100 generated filelists of 20,000 entries each (2,000,000 entries, every
// one compiled into its index), beside `grep -c -F -i` over the same files, in one run (warm
// cache). Targets: a name search within 0.5 s; a text search within 2 x grep.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated lists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "filelist_generator.h"
#include "run_tool.h"
#include "viewer/find_scan.h"
#include "viewer/global_find.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int kLists = 100;
constexpr int64_t kEntriesEach = 20000;
constexpr const char* kWord = "nodelist";

std::string Dir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return std::string(d && *d ? d : "/tmp") + "/tolvane-global-find";
}

// The lists and their indexes, made on first use.
const std::vector<engine::DatabaseEntry>& Entries() {
    static const std::vector<engine::DatabaseEntry> entries = [] {
        std::vector<engine::DatabaseEntry> out;
        fs::create_directories(Dir());
        const std::string one = bench::BenchList(kEntriesEach);
        for (int i = 1; i <= kLists; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/LIST%03d.LST", i);
            const std::string list = Dir() + name;
            std::error_code ec;
            if (!fs::exists(list, ec)) fs::copy_file(one, list, ec);
            const std::string index = list.substr(0, list.size() - 4) + ".PIN";
            if (!fs::exists(index, ec)) {
                bench::QuietStdout quiet;
                engine::CompileRequest r;
                r.filelist = list;
                engine::CompileFilelist(r);
            }
            engine::DatabaseEntry e;
            e.filelist = list;
            out.push_back(e);
        }
        return out;
    }();
    return entries;
}

int RunGrep() {
    std::vector<std::string> args{"grep", "-c", "-F", "-i", kWord};
    for (const auto& e : Entries()) args.push_back(e.filelist);
    // Not /dev/null: grep stops at the first match when its output goes there.
    return bench::RunTool(std::move(args), Dir() + "/grep-count");
}

void BM_Grep(benchmark::State& state) {
    for (auto _ : state)
        if (RunGrep() > 1) state.SkipWithError("grep failed");
}

void Search(benchmark::State& state, int kind, const std::string& value) {
    viewer::GlobalFindSetup setup;
    setup.programDir = Dir();
    size_t hits = 0;
    for (auto _ : state) {
        const viewer::GlobalFindResult r = viewer::GlobalFindAll(kind, value, Entries(), setup);
        if (r.searched != static_cast<size_t>(kLists)) state.SkipWithError("a list was skipped");
        hits = r.hits.size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}

// A name the lists hold now and then, and every .ZIP (one entry in eight).
void BM_GlobalName(benchmark::State& state) {
    Search(state, viewer::kFindName, viewer::NormaliseMaskList("ab*"));
}
void BM_GlobalNameZip(benchmark::State& state) {
    Search(state, viewer::kFindName, "*.zip");
}
void BM_GlobalText(benchmark::State& state) {
    Search(state, viewer::kFindFreeText, kWord);
}

BENCHMARK(BM_Grep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GlobalName)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GlobalNameZip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GlobalText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Entries();
    RunGrep();  // warms the page cache
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double grep = reporter.ms["BM_Grep"];
    std::printf("\nname search %.1f ms, every .ZIP %.1f ms (target <= 500 ms)\n",
                reporter.ms["BM_GlobalName"], reporter.ms["BM_GlobalNameZip"]);
    if (grep > 0)
        std::printf("text search %.1f ms, grep -c -F -i %.1f ms: %.2f x (target <= 2)\n",
                    reporter.ms["BM_GlobalText"], grep, reporter.ms["BM_GlobalText"] / grep);
    benchmark::Shutdown();
    return 0;
}
