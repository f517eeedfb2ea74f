// The viewer over the generated 1,000,000-entry filelist (index compiled once, warm cache):
// opening it up to the first painted page (the index read into the file table and the area
// table, the page filled and every row painted), held keys (Down and Up with the page painted
// after each, PgDn and PgUp through the whole list, End, Ctrl-PgDn) and the file table's bytes
// per entry. Targets: the first page within 0.15 s, the file table at most 6 bytes an entry,
// every held key under 1 ms, End and Ctrl-PgDn no more than a PgDn.
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list and its index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "filelist_generator.h"
#include "viewer/file_table.h"
#include "viewer/filelist_source.h"
#include "viewer/page_model.h"
#include "viewer/row_painter.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;

constexpr int64_t kEntries = 1000000;
constexpr int kPageRows = 45;  // an 80 x 50 screen

fs::path Dir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return fs::path(d && *d ? d : "/tmp") / "tolvane-bench-viewer";
}

// The list and its compiled index, made on first use.
const fs::path& List() {
    static const fs::path path = [] {
        fs::create_directories(Dir());
        fs::path p = Dir() / "FILES.LST";
        std::error_code ec;
        if (!fs::exists(p, ec)) {
            bench::GeneratedList info;
            if (!bench::GenerateFilelist(p.string(), kEntries, info)) {
                std::perror(p.c_str());
                std::exit(1);
            }
        }
        if (!fs::exists(Dir() / "FILES.PIN", ec)) {
            engine::CompileRequest c;
            c.filelist = p;
            c.index = Dir() / "FILES.PIN";
            std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            engine::CompileFilelist(c);
        }
        return p;
    }();
    return path;
}

struct Opened {
    viewer::FileTable files;
    std::vector<engine::AreaInfo> areas;
};

// What the view driver does up to the main window, without the console lines.
void Open(Opened& o) {
    engine::IndexOpenRequest request;
    request.filelist = List();
    request.hooks.findIndex = [](const fs::path&) { return Dir() / "FILES.PIN"; };
    o.files.Reserve(static_cast<size_t>(kEntries));
    request.onFile = [&](const engine::FileRecord& r, int64_t) {
        o.files.Append(r.state, r.lineOffset);
    };
    engine::OpenedIndex opened;
    if (engine::OpenIndex(request, opened) != engine::IndexOpenStatus::Loaded) std::abort();
    o.areas = std::move(opened.areas);
}

void PaintPage(const viewer::PageModel& page, const viewer::FileTable& files) {
    const viewer::ViewerColours colours;
    for (int r = 1; r <= page.Rows(); ++r) {
        const auto painted = viewer::PaintRow(page.Row(r).text, page.Row(r).offset,
                                              r == page.Cursor(), true, files, colours);
        benchmark::DoNotOptimize(painted);
    }
}

void BM_OpenToFirstPage(benchmark::State& state) {
    List();
    for (auto _ : state) {
        Opened o;
        Open(o);
        viewer::FilelistSource text(30);
        if (!text.Open(List())) std::abort();
        viewer::PageModel page(text, kPageRows);
        page.Fill(0);
        PaintPage(page, o.files);
        state.counters["entries"] = o.files.Count();
        const double bytes = static_cast<double>(o.files.States().capacity()) * 1 +
                             static_cast<double>(o.files.Count()) * 4;
        state.counters["table_bytes_per_entry"] = bytes / o.files.Count();
    }
}
BENCHMARK(BM_OpenToFirstPage)->Unit(benchmark::kMillisecond)->Iterations(5);

struct Viewing {
    Opened o;
    viewer::FilelistSource text{30};
    std::unique_ptr<viewer::PageModel> page;
    Viewing() {
        Open(o);
        if (!text.Open(List())) std::abort();
        page = std::make_unique<viewer::PageModel>(text, kPageRows);
    }
};

Viewing& View() {
    static Viewing v;
    return v;
}

// One key, then the page painted as the main window paints it after the key.
template <typename Key>
void HeldKey(benchmark::State& state, int64_t start, Key key) {
    Viewing& v = View();
    v.page->Fill(start);
    v.page->SetCursor(state.range(0) ? v.page->Rows() : 1);
    int64_t keys = 0;
    for (auto _ : state) {
        if (!key(*v.page)) {
            state.PauseTiming();
            v.page->Fill(start);
            v.page->SetCursor(state.range(0) ? v.page->Rows() : 1);
            state.ResumeTiming();
        }
        PaintPage(*v.page, v.o.files);
        ++keys;
    }
    state.SetItemsProcessed(keys);
}

void BM_HeldDown(benchmark::State& state) {
    HeldKey(state, 0, [](viewer::PageModel& p) { return p.Down() != viewer::PageChange::kNone; });
}
BENCHMARK(BM_HeldDown)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HeldUp(benchmark::State& state) {
    HeldKey(state, View().text.End(),
            [](viewer::PageModel& p) { return p.Up() != viewer::PageChange::kNone; });
}
BENCHMARK(BM_HeldUp)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HeldPgDn(benchmark::State& state) {
    HeldKey(state, 0,
            [](viewer::PageModel& p) { return p.PageDown() == viewer::PageChange::kPage; });
}
BENCHMARK(BM_HeldPgDn)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_HeldPgUp(benchmark::State& state) {
    HeldKey(state, View().text.End(),
            [](viewer::PageModel& p) { return p.PageUp() == viewer::PageChange::kPage; });
}
BENCHMARK(BM_HeldPgUp)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_End(benchmark::State& state) {
    HeldKey(state, 0, [](viewer::PageModel& p) {
        p.End();
        p.Home();
        p.End();
        return true;
    });
}
BENCHMARK(BM_End)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_LastEntry(benchmark::State& state) {
    const int64_t last = View().o.files.Offset(View().o.files.Count());
    HeldKey(state, 0, [last](viewer::PageModel& p) {
        p.LastEntry(last);
        return true;
    });
}
BENCHMARK(BM_LastEntry)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
