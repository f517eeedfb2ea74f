// Bytes the terminal gets from the viewer's own screens: the real main window over a compiled
// filelist (the bundled sample, and the generated 100,000-entry list), driven by a key script on
// a headless screen whose every flush runs the real escape-sequence writer, as the tty terminal
// does. Counted for each step of the script (the bytes sent from one key until the next):
//   paint     the screen taken over and the main window's first page (the take-over sequences,
//             counted apart as "takeover", excluded; "paint_blank" is the part of it that
//             shows the screen as it was before the window was drawn, all blanks)
//   down      Down: the cursor bar one line on          pgdn      PgDn: the next page
//   find      F7: the Find dialog opened                key, key2 "a" then "b" typed into its line
//   bksp      Backspace, bksp2 a second one             find_esc  Esc: the dialog closed
//   areas     Space: the area list opened               area_esc  Esc: the list closed
//   tick      a second idle: the clock's seconds        resize    the terminal resized to the
//                                                                 other height (25 <-> 50)
// in every colour mode, at 80 x 25 and 80 x 50. The counters are bytes; the time is the whole
// scripted run (the index load, the paints and keys, the diffs).
//
// Environment: TOLVANE_BENCH_DIR (default /tmp) holds the generated list and the indexes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_report.h"
#include "engine/compiler.h"
#include "engine/index_file.h"
#include "filelist_generator.h"
#include "platform/headless/headless_terminal.h"
#include "platform/output/screen_writer.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/main_window.h"
#include "viewer/viewer_session.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using platform::ColourMode;

constexpr int kColumns = 80;

// The headless screen with the tty terminal's output path: every flush diffs the grid with the
// real screen writer against a terminal of the pretended size; the take-over and give-back
// sequences and the bell are counted as the tty sends them; a resize forgets what the terminal
// shows (the next flush repaints everything). `Marks` holds the bytes sent so far at the moment
// each scripted event was delivered, so that the bytes between two marks are the screen's answer
// to the first event.
class WireTerminal final : public platform::HeadlessTerminal {
  public:
    WireTerminal(int rows, ColourMode mode) : HeadlessTerminal(rows), writer_(mode), rows_(rows) {}

    void ResizeTo(int rows) {
        ResizeTerminal(rows);
        resizes_.push_back(rows);
    }
    uint64_t TakeOverBytes() const { return takeOverBytes_; }
    // The first flush after the take-over: the screen as it was before anything was drawn.
    uint64_t FirstFlushBytes() const { return firstFlushBytes_; }
    const std::vector<uint64_t>& Marks() const { return marks_; }

    bool TakeOver() override {
        if (!TakenOver()) {
            takeOverBytes_ = platform::EnterSequence(HasMouse()).size();
            sent_ += takeOverBytes_;
            writer_.Invalidate();
        }
        return HeadlessTerminal::TakeOver();
    }
    void GiveBack() override {
        if (TakenOver()) sent_ += platform::LeaveSequence(HasMouse()).size();
        HeadlessTerminal::GiveBack();
    }
    void Flush() override {
        HeadlessTerminal::Flush();
        if (!TakenOver()) return;
        const size_t bytes = writer_.Flush(Grid(), Cursor(), kColumns, rows_).size();
        if (flushes_++ == 0) firstFlushBytes_ = bytes;
        sent_ += bytes;
    }
    void Sleep(int ms) override {
        Flush();
        HeadlessTerminal::Sleep(ms);
    }
    void Bell() override {
        HeadlessTerminal::Bell();
        ++sent_;
    }
    std::optional<platform::InputEvent> WaitEvent(int timeoutMs) override {
        auto event = HeadlessTerminal::WaitEvent(timeoutMs);
        if (!event) return event;
        if (event->kind == platform::EventKind::kResize && !resizes_.empty()) {
            rows_ = resizes_.front();
            resizes_.pop_front();
            writer_.Invalidate();
        }
        marks_.push_back(sent_);
        return event;
    }

  private:
    platform::ScreenWriter writer_;
    int rows_;
    std::deque<int> resizes_;
    uint64_t sent_ = 0;
    uint64_t takeOverBytes_ = 0;
    uint64_t firstFlushBytes_ = 0;
    int flushes_ = 0;
    std::vector<uint64_t> marks_;
};

struct List {
    fs::path filelist;
    fs::path index;
};

fs::path Dir() {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    return fs::path(d && *d ? d : "/tmp") / "tolvane-bench-terminal";
}

// 0: the bundled sample (13 areas, Cyrillic descriptions), 1: the generated 100,000 entries.
// Each is compiled once into the bench's directory.
const List& Lists(int which) {
    static const std::vector<List> lists = [] {
        fs::create_directories(Dir());
        std::vector<List> l(2);
        l[0].filelist = Dir() / "FILES.LST";
        fs::copy_file(fs::path(TOLVANE_SOURCE_DIR) / "samples" / "FILES.LST", l[0].filelist,
                      fs::copy_options::overwrite_existing);
        l[1].filelist = bench::BenchList(100000);
        l[0].index = Dir() / "FILES.PIN";
        l[1].index = Dir() / "GENERATED.PIN";
        for (const List& one : l) {
            bench::QuietStdout quiet;
            engine::CompileRequest c;
            c.filelist = one.filelist;
            c.index = one.index;
            if (!engine::CompileFilelist(c).written) {
                std::fprintf(stderr, "%s: no index written\n", one.filelist.c_str());
                std::exit(1);
            }
        }
        return l;
    }();
    return lists[static_cast<size_t>(which)];
}

// What the view driver loads before the main window, for a list viewed before (no news box).
bool Load(viewer::ViewerSession& s, const List& list) {
    s.filelist = list.filelist;
    if (!s.text.Open(list.filelist)) return false;
    engine::StampOfFile(list.filelist, s.stamp);
    engine::IndexOpenRequest request;
    request.filelist = list.filelist;
    request.hooks.findIndex = [&list](const fs::path&) { return list.index; };
    request.onFile = [&s](const engine::FileRecord& r, int64_t) {
        s.AddFile(r.state, r.state, r.lineOffset);
    };
    engine::OpenedIndex opened;
    if (engine::OpenIndex(request, opened) != engine::IndexOpenStatus::Loaded) return false;
    s.TakeIndex(std::move(opened));
    s.newsFlag = engine::kNewsSeen;
    return true;
}

// The steps of the script, each answered by the screen before the next one comes.
const char* const kSteps[] = {"paint", "down",     "pgdn",  "find",     "key",  "key2",  "bksp",
                              "bksp2", "find_esc", "areas", "area_esc", "tick", "resize"};
constexpr size_t kStepCount = sizeof kSteps / sizeof kSteps[0];

void Script(WireTerminal& term, int otherRows) {
    const auto key = [&term](ui::KeyCode k) {
        // The next key comes after a full idle pass of the key reader (50 ms at most), so the
        // screen's answer to the last one has been sent.
        term.PushPause(60);
        term.PushKey(k);
    };
    key(ui::kDown);
    key(ui::kPgDn);
    key(ui::kF7);
    key('a');
    key('b');
    key(ui::kBackspace);
    key(ui::kBackspace);  // the line empty again: the next run's dialog starts as this one did
    key(ui::kEsc);
    key(ui::kSpace);
    key(ui::kEsc);
    // A mouse move changes nothing; then a second passes: the clock's tick alone.
    term.PushPause(60);
    term.PushMouse({platform::MouseAction::kMove, 0, 40, 10});
    term.PushPause(1000);
    term.ResizeTo(otherRows);
    key(ui::kF10);
}

// The clock at 12:34:5x, its seconds from the virtual clock (a run starts at second 1).
std::tm ClockTime(platform::Terminal& term) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 25;
    tm.tm_hour = 12;
    tm.tm_min = 34;
    tm.tm_sec = 50 + static_cast<int>(term.NowMs() / 1000 % 10);
    return tm;
}

// Arguments: the list (0 sample, 1 generated), the terminal's rows, the colour mode
// (0 24-bit, 1 256 colours, 2 16 colours).
void BM_ViewerScreens(benchmark::State& state) {
    const List& list = Lists(static_cast<int>(state.range(0)));
    const int rows = static_cast<int>(state.range(1));
    const auto mode = static_cast<ColourMode>(state.range(2));
    std::vector<uint64_t> bytes, first;
    uint64_t takeOver = 0, blank = 0;
    for (auto _ : state) {
        WireTerminal term(rows, mode);
        ui::Configure({}, {});
        ui::AttachTerminal(&term);
        ui::ResetEvents();
        ui::StartClock();
        ui::SetClockSource([&term] { return ClockTime(term); });
        {
            viewer::ViewerSession s(30);
            if (!Load(s, list)) {
                state.SkipWithError("the index did not load");
                break;
            }
            Script(term, rows == 25 ? 50 : 25);
            ui::TakeOverScreen();
            ui::HideCursor();
            ui::SetClockActive(true);
            viewer::RunMainWindow(s);
            ui::SetClockActive(false);
            ui::GiveBackScreen();
        }
        ui::AttachTerminal(nullptr);
        const auto& marks = term.Marks();
        if (marks.size() != kStepCount) {
            state.SkipWithError("the script did not run as planned");
            break;
        }
        takeOver = term.TakeOverBytes();
        blank = term.FirstFlushBytes();
        bytes.assign(1, marks[0] - takeOver);
        for (size_t i = 1; i < kStepCount; ++i) bytes.push_back(marks[i] - marks[i - 1]);
        // Every run must see the screens of the first (nothing the script leaves behind, such
        // as a remembered search text, may change the next run).
        if (first.empty()) first = bytes;
        if (bytes != first) {
            state.SkipWithError("a later run sent other bytes than the first");
            break;
        }
    }
    if (bytes.size() != kStepCount) return;
    for (size_t i = 0; i < kStepCount; ++i)
        state.counters[kSteps[i]] = static_cast<double>(bytes[i]);
    state.counters["takeover"] = static_cast<double>(takeOver);
    state.counters["paint_blank"] = static_cast<double>(blank);
}
BENCHMARK(BM_ViewerScreens)
    ->ArgsProduct({{0, 1}, {25, 50}, {0, 1, 2}})
    ->ArgNames({"list", "rows", "mode"})
    ->Unit(benchmark::kMillisecond);

const char* ModeName(int mode) {
    return mode == 0 ? "24-bit" : mode == 1 ? "256" : "16";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Lists(0);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nbytes sent to the terminal %s (medians):\n", bench::ProcessorsText().c_str());
    std::printf("%-9s %5s %7s", "list", "size", "colours");
    for (const char* step : kSteps) std::printf(" %8.8s", step);
    std::printf(" %8s\n", "(blank)");
    for (int l = 0; l < 2; ++l)
        for (int rows : {25, 50})
            for (int mode = 0; mode < 3; ++mode) {
                const std::string name = "BM_ViewerScreens/list:" + std::to_string(l) +
                                         "/rows:" + std::to_string(rows) +
                                         "/mode:" + std::to_string(mode);
                if (reporter.Counter(name, kSteps[0]) < 0) continue;
                std::printf("%-9s %2dx%-2d %7s", l == 0 ? "sample" : "generated", kColumns, rows,
                            ModeName(mode));
                for (const char* step : kSteps) std::printf(" %8.0f", reporter.Counter(name, step));
                std::printf(" %8.0f\n", reporter.Counter(name, "paint_blank"));
            }
    std::printf("(blank): the part of paint that shows the screen before the window is drawn\n");
    benchmark::Shutdown();
    return 0;
}
