// The background count of the statistics window (Alt-C) over the generated 1,000,000-entry
// filelist, run as the viewer runs it: the real window on a headless screen, the count in
// slices of 600 items between key checks, the rows refreshed after each slice; timed until the
// status line offers Space. Beside it a compile of the same list. Target: the count at most
// 2 x the compile.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/compiler.h"
#include "engine/line_parser.h"
#include "filelist_generator.h"
#include "frame/settings.h"
#include "frame/text_reader.h"
#include "platform/headless/headless_terminal.h"
#include "ui/events.h"
#include "ui/screen.h"
#include "viewer/info_commands.h"
#include "viewer/viewer_session.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int64_t kEntries = 1000000;

const std::string& List() {
    static const std::string path = bench::BenchList(kEntries);
    return path;
}

// The session as the viewer holds it after loading: every file entry line, states spread 0-5.
viewer::ViewerSession& Session() {
    static viewer::ViewerSession* s = [] {
        auto* session = new viewer::ViewerSession(30);
        session->filelist = List();
        frame::TextReader reader;
        reader.Open(List());
        engine::LineReader lines(reader, 30);
        engine::FilelistLineView line;
        char upper[12];
        uint32_t n = 0;
        while (lines.Read(line)) {
            if (!engine::IsFileEntryView(line.work, true, upper)) continue;
            session->files.Append(static_cast<uint8_t>((++n * 7919) % 6),
                                  static_cast<int32_t>(line.offset));
        }
        session->areas = {{0, "Local area"}};
        return session;
    }();
    return *s;
}

// Types Esc once the count has finished (the status line offers Space).
struct EscWhenDone : ui::IdleTask {
    explicit EscWhenDone(platform::HeadlessTerminal& t) : term(t) {
        interval = 0;
        ui::RegisterIdleTask(this);
    }
    ~EscWhenDone() override { ui::UnregisterIdleTask(this); }
    void OnIdle() override {
        if (!done && term.RowText(term.Grid().Rows()).find("time recive") != std::string::npos) {
            done = true;
            term.PushKey(ui::kEsc);
        }
    }
    platform::HeadlessTerminal& term;
    bool done = false;
};

void BM_Compile(benchmark::State& state) {
    for (auto _ : state) {
        bench::QuietStdout quiet;
        engine::CompileRequest r;
        r.modeLetter = 'C';
        r.filelist = List();
        r.index = List() + ".statistics.pin";
        if (!engine::CompileFilelist(r).written) state.SkipWithError("compile wrote no index");
    }
}

void BM_StatisticsCount(benchmark::State& state) {
    viewer::ViewerSession& s = Session();
    platform::HeadlessTerminal term(25, false);
    ui::AttachTerminal(&term);
    for (auto _ : state) {
        ui::ResetEvents();
        EscWhenDone esc(term);
        viewer::Statistics(s);
        if (!esc.done || s.readError) state.SkipWithError("the count did not finish");
    }
    ui::AttachTerminal(nullptr);
    state.counters["entries"] = s.files.Count();
}

BENCHMARK(BM_Compile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StatisticsCount)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type != Run::RT_Aggregate)
                ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Session();  // the list generated and read once (warm cache)
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double compile = reporter.ms["BM_Compile"], count = reporter.ms["BM_StatisticsCount"];
    if (compile > 0)
        std::printf("\nstatistics count %.1f ms: %.2f x compile (target <= 2)\n", count,
                    count / compile);
    benchmark::Shutdown();
    return 0;
}
