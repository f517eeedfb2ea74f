// Bytes the terminal gets: a full repaint of an 80 x 50 screen, a one-cell change, a scrolled
// list page (every row changed) and a dialog opened over a full screen, in each colour mode.
// The "bytes" counter is the figure; the time is how long the diff takes.
#include <benchmark/benchmark.h>

#include "platform/output/screen_writer.h"

namespace tolvane::platform {
namespace {

// A screen like the viewer's: text rows in a few colours, a frame, box characters, Cyrillic.
CellGrid ViewerScreen(int rows, int shift) {
    CellGrid g(rows);
    static constexpr char kText[] =
        "FILE0001.ZIP   123456 01-02-97 \x8F\xe0\xae\xa3\xe0\xa0\xac\xac\xa0 for the BBS, release "
        "3 ";
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 80; ++x) {
            unsigned char ch =
                static_cast<unsigned char>(kText[(x + y + shift) % (sizeof kText - 1)]);
            uint8_t attr = y == 0 ? 0x9F : y == rows - 1 ? 0x70 : (x < 12 ? 0x1E : 0x1B);
            if (x == 0 || x == 79) ch = 0xBA, attr = 0x1F;
            g.At(x, y) = Cell{ch, attr};
        }
    return g;
}

ColourMode Mode(const benchmark::State& state) {
    return static_cast<ColourMode>(state.range(0));
}

void FullRepaint(benchmark::State& state) {
    CellGrid g = ViewerScreen(50, 0);
    size_t bytes = 0;
    for (auto _ : state) {
        ScreenWriter w(Mode(state));
        std::string out = w.Flush(g, {}, 80, 50);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void OneCellChange(benchmark::State& state) {
    CellGrid g = ViewerScreen(50, 0);
    ScreenWriter w(Mode(state));
    w.Flush(g, {}, 80, 50);
    size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // a new character in a new colour: a cursor move, a colour change and the character
        g.At(40, 25) =
            Cell{static_cast<uint8_t>(flip ? '#' : '*'), static_cast<uint8_t>(flip ? 0x4F : 0x2E)};
        std::string out = w.Flush(g, {}, 80, 50);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// A key typed into an input line: the field's cell and the cursor one column on (the cursor is
// shown, as it is while the user types); then Backspace takes it back.
void KeyInInputLine(benchmark::State& state) {
    CellGrid g = ViewerScreen(50, 0);
    for (int x = 10; x < 76; ++x) g.At(x, 25) = Cell{' ', 0x9F};
    ScreenWriter w(Mode(state));
    w.Flush(g, {10, 25, CursorShape::kUnderline}, 80, 50);
    g.At(10, 25) = Cell{'a', 0x9F};
    w.Flush(g, {11, 25, CursorShape::kUnderline}, 80, 50);  // the field's colour is set
    size_t typed = 0, erased = 0;
    for (auto _ : state) {
        g.At(11, 25) = Cell{'b', 0x9F};
        std::string a = w.Flush(g, {12, 25, CursorShape::kUnderline}, 80, 50);
        g.At(11, 25) = Cell{' ', 0x9F};
        std::string b = w.Flush(g, {11, 25, CursorShape::kUnderline}, 80, 50);
        typed = a.size();
        erased = b.size();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    state.counters["bytes"] = static_cast<double>(typed);
    state.counters["backspace_bytes"] = static_cast<double>(erased);
}

// A one-cell change in a new colour while the cursor is shown in a field elsewhere.
void OneCellChangeWithCursor(benchmark::State& state) {
    CellGrid g = ViewerScreen(50, 0);
    ScreenWriter w(Mode(state));
    const CursorState cursor{12, 10, CursorShape::kUnderline};
    w.Flush(g, cursor, 80, 50);
    size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        g.At(40, 25) = Cell{static_cast<uint8_t>(flip ? 0xDB : 0x8F),
                            static_cast<uint8_t>(flip ? 0x4F : 0x2E)};
        std::string out = w.Flush(g, cursor, 80, 50);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void ScrolledPage(benchmark::State& state) {
    CellGrid a = ViewerScreen(50, 0), b = ViewerScreen(50, 1);
    ScreenWriter w(Mode(state));
    w.Flush(a, {}, 80, 50);
    size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        std::string out = w.Flush(flip ? b : a, {}, 80, 50);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void DialogOpens(benchmark::State& state) {
    CellGrid under = ViewerScreen(50, 0), dialog = under;
    for (int y = 20; y < 29; ++y)
        for (int x = 4; x < 76; ++x)
            dialog.At(x, y) = Cell{static_cast<uint8_t>(y == 20 ? 0xC4 : ' '), 0x7F};
    ScreenWriter w(Mode(state));
    w.Flush(under, {}, 80, 50);
    size_t bytes = 0;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        std::string out = w.Flush(flip ? dialog : under, {}, 80, 50);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// 0 24-bit colour, 1 256 colours, 2 16 colours
BENCHMARK(FullRepaint)->DenseRange(0, 2);
BENCHMARK(OneCellChange)->DenseRange(0, 2);
BENCHMARK(KeyInInputLine)->DenseRange(0, 2);
BENCHMARK(OneCellChangeWithCursor)->DenseRange(0, 2);
BENCHMARK(ScrolledPage)->DenseRange(0, 2);
BENCHMARK(DialogOpens)->DenseRange(0, 2);

}  // namespace
}  // namespace tolvane::platform

BENCHMARK_MAIN();
