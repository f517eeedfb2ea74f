// The scans of Find over the generated 1,000,000-entry filelist, beside `grep -c -F -i` on the
// same file and a compile of it, in one run (warm cache). Targets: a text search (kinds 2, 3) at
// most 2 x grep; a name search and every state kind at most the compile.
//
// The file table is built once from the list itself (every file entry line, states spread over
// 0-5), the way the viewer holds it: two flat arrays.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "engine/line_parser.h"
#include "filelist_generator.h"
#include "frame/text_reader.h"
#include "run_tool.h"
#include "viewer/find_scan.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int64_t kEntries = 1000000;
constexpr const char* kWord = "nodelist";

const std::string& List() {
    static const std::string path = bench::BenchList(kEntries);
    return path;
}

struct Table {
    std::vector<int32_t> offsets;
    std::vector<uint8_t> states;
};

std::string IndexPath() {
    return List() + ".find.pin";
}

bool CompileOnce() {
    bench::QuietStdout quiet;
    engine::CompileRequest r;
    r.modeLetter = 'C';
    r.filelist = List();
    r.index = IndexPath();
    return engine::CompileFilelist(r).written;
}

// The file records of the index, as the viewer reads them: offsets (and keys when asked for).
void ReadIndex(std::vector<int32_t>* offsets, std::vector<engine::FileKey>* keys) {
    engine::IndexFile index;
    if (!index.OpenRead(IndexPath()) || !index.Seek(engine::kHeaderRecords)) std::exit(1);
    index.StartBlockReading();
    engine::IndexRecord r;
    while (index.ReadNext(r) && !r.IsAreaMarker() && !r.IsTotalsMarker()) {
        const engine::FileRecord f = engine::FileRecord::FromRecord(r);
        if (offsets) offsets->push_back(f.lineOffset);
        if (keys) keys->push_back(f.key);
    }
}

// The viewer's file table of the list, states spread over 0-5.
const Table& Entries() {
    static const Table table = [] {
        Table t;
        if (!CompileOnce()) std::exit(1);
        ReadIndex(&t.offsets, nullptr);
        for (size_t i = 0; i < t.offsets.size(); ++i)
            t.states.push_back(static_cast<uint8_t>((i * 7919) % 6));
        return t;
    }();
    return table;
}

int RunGrep(const std::string& word) {
    // Not /dev/null: grep stops at the first match when its output goes there.
    return bench::RunTool({"grep", "-c", "-F", "-i", word, List()}, List() + ".grep-count");
}

void BM_Grep(benchmark::State& state) {
    for (auto _ : state)
        if (RunGrep(kWord) > 1) state.SkipWithError("grep failed");
}

void BM_Compile(benchmark::State& state) {
    for (auto _ : state)
        if (!CompileOnce()) state.SkipWithError("compile wrote no index");
}

// Kind as the argument: 1 name, 2 text, 4-8 states.
void BM_Find(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const Table& t = Entries();
    size_t found = 0;
    for (auto _ : state) {
        // A name search reads the index keys first, as the viewer does.
        std::vector<engine::FileKey> keys;
        if (kind == 1) ReadIndex(nullptr, &keys);
        const viewer::FindEntries entries{t.offsets, t.states, keys};
        frame::TextReader reader;
        reader.Open(List());
        viewer::ScanSetup setup{&reader, 30, {}};
        std::vector<viewer::FindHit> hits;
        viewer::ScanEnd end = viewer::IsTextKind(kind)
                                  ? viewer::ScanText(kWord, {}, setup, hits)
                                  : viewer::ScanEntries(kind, kind == 1 ? "*.zip" : "~", entries,
                                                        {}, false, setup, hits);
        if (end != viewer::ScanEnd::kDone) state.SkipWithError("scan failed");
        found = hits.size();
    }
    state.counters["hits"] = static_cast<double>(found);
}

BENCHMARK(BM_Grep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Find)
    ->ArgName("kind")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Keeps the median (or the only) time of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name;
            if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
            ms[name] = r.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunGrep(kWord);  // warms the page cache
    Entries();
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double grep = reporter.ms["BM_Grep"], compile = reporter.ms["BM_Compile"];
    std::printf("\n");
    for (const auto& [name, ms] : reporter.ms) {
        if (name.rfind("BM_Find", 0) != 0) continue;
        const bool text = name == "BM_Find/kind:2";
        const double base = text ? grep : compile;
        if (base > 0)
            std::printf("%s %.1f ms: %.2f x %s (target <= %s)\n", name.c_str(), ms, ms / base,
                        text ? "grep -c -F -i" : "compile", text ? "2" : "1");
    }
    benchmark::Shutdown();
    return 0;
}
