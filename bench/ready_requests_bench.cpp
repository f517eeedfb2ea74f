// The ready-requests scan of a large outbound (request lists in the outbound and in point
// directories), its sort orders, and the list browser paging through a long list headless.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fidonet/ready_requests.h"
#include "platform/headless/headless_terminal.h"
#include "ui/list_browser.h"
#include "ui/screen.h"

namespace fs = std::filesystem;
using namespace tolvane;

namespace {

// 2,000 nodes with 5 names each, 500 of them with a point list of 2 names: 11,000 names.
const fs::path& Outbound() {
    static const fs::path dir = [] {
        const char* base = std::getenv("TOLVANE_BENCH_DIR");
        fs::path d = fs::path(base ? base : "/tmp") / "tolvane-bench-outbound";
        if (fs::exists(d / "done")) return d;
        fs::remove_all(d);
        fs::create_directories(d);
        for (int n = 0; n < 2000; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "%04x%04x", 100 + n % 50, n);
            std::ofstream req(d / (std::string(name) + ".req"), std::ios::binary);
            for (int i = 0; i < 5; ++i) req << "FILE" << (n * 7 + i) % 1000 << ".ZIP\r\n";
            if (n % 4 == 0) {
                fs::create_directories(d / (std::string(name) + ".pnt"));
                std::ofstream pnt(d / (std::string(name) + ".pnt") / "00000001.req",
                                  std::ios::binary);
                pnt << "POINT.ARJ\r\nPOINT.TXT\r\n";
            }
        }
        std::ofstream(d / "done") << "";
        return d;
    }();
    return dir;
}

void BM_ScanRequestLists(benchmark::State& state) {
    fidonet::ReadyRequests requests;
    for (auto _ : state) {
        requests.Scan(Outbound(), fidonet::RequestStyle::kBinkley);
        benchmark::DoNotOptimize(requests.Names().size());
    }
    state.counters["names"] = static_cast<double>(requests.Names().size());
}
BENCHMARK(BM_ScanRequestLists)->Unit(benchmark::kMillisecond);

void BM_SortByAddress(benchmark::State& state) {
    fidonet::ReadyRequests requests;
    requests.Scan(Outbound(), fidonet::RequestStyle::kBinkley);
    for (auto _ : state) {
        requests.Sort(fidonet::RequestSortOrder::kAddress);
        requests.Sort(fidonet::RequestSortOrder::kName);
    }
}
BENCHMARK(BM_SortByAddress)->Unit(benchmark::kMillisecond);

// Paging from the first to the last of 50,000 items with PgDn (20 rows: 2,500 pages).
void BM_ListPaging(benchmark::State& state) {
    platform::HeadlessTerminal term(25);
    ui::AttachTerminal(&term);
    std::vector<std::string> items;
    for (int i = 0; i < 50000; ++i) items.push_back("ITEM" + std::to_string(i) + ".ZIP");
    for (auto _ : state) {
        ui::ListBrowser list({10, 3, 60, 23}, "Bench", nullptr);
        list.SetItems(items);
        for (int i = 0; i < 2500; ++i) term.PushKey(ui::kPgDn);
        term.PushKey(ui::kEnter);
        benchmark::DoNotOptimize(list.Run());
    }
    ui::AttachTerminal(nullptr);
}
BENCHMARK(BM_ListPaging)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
