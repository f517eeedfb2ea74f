// The output side: glyphs, colours, and the diff writer replayed through a small terminal model
// to check that what it sends makes the terminal show the grid.
#include "platform/output/screen_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/output/colours.h"
#include "platform/output/glyphs.h"
#include "platform/output/line_mode.h"
#include "platform/output/mouse_choice.h"

namespace tolvane::platform {
namespace {

TEST(Glyphs, CodePage866AndCodePage437Glyphs) {
    struct Case {
        unsigned char ch;
        const char* utf8;
    };
    const Case cases[] = {
        {'A', "A"},       {0x10, "\u25BA"}, {0x11, "\u25C4"}, {0x18, "\u2191"}, {0x19, "\u2193"},
        {0x1E, "\u25B2"}, {0x1F, "\u25BC"}, {0x04, "\u2666"}, {0x0F, "\u263C"}, {0x7F, "\u2302"},
        {0x80, "\u0410"}, {0x9F, "\u042F"}, {0xA0, "\u0430"}, {0xAF, "\u043F"}, {0xE0, "\u0440"},
        {0xEF, "\u044F"}, {0xF0, "\u0401"}, {0xF1, "\u0451"}, {0xFC, "\u2116"}, {0xFE, "\u25A0"},
        {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"}, {0xDA, "\u250C"},
        {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xDF, "\u2580"}, {0x00, " "},
    };
    for (const auto& c : cases) EXPECT_EQ(GlyphUtf8(c.ch), c.utf8) << "cell " << int(c.ch);
    // The reverse table gives back every character from 0x20 up.
    for (int c = 0x20; c < 0x100; ++c) {
        if (c == 0x7F) continue;
        auto back = Cp866FromCodePoint(GlyphCodePoint(static_cast<unsigned char>(c)));
        ASSERT_TRUE(back.has_value()) << c;
        EXPECT_EQ(*back, c);
    }
    EXPECT_FALSE(Cp866FromCodePoint(0x20AC).has_value());
    EXPECT_FALSE(Cp866FromCodePoint(0x1B).has_value());
}

TEST(Colours, PaletteAndFallbacks) {
    EXPECT_EQ(AttributeSgr(0x1F, ColourMode::kTrueColour), "\x1b[0;38;2;255;255;255;48;2;0;0;170m");
    EXPECT_EQ(AttributeSgr(0x1F, ColourMode::k256), "\x1b[0;38;5;231;48;5;19m");
    EXPECT_EQ(AttributeSgr(0x1F, ColourMode::k16), "\x1b[0;97;44m");
    // bit 7 is a bright background, never blink
    EXPECT_EQ(AttributeSgr(0x9F, ColourMode::k16), "\x1b[0;97;104m");
    EXPECT_EQ(AttributeSgr(0x74, ColourMode::k16), "\x1b[0;31;47m");
    EXPECT_EQ(AttributeSgr(0x06, ColourMode::kTrueColour), "\x1b[0;38;2;170;85;0;48;2;0;0;0m");
    EXPECT_EQ(Nearest256(VgaColour(8)), 240);
    EXPECT_EQ(ColourModeFromEnvironment("xterm-256color", "truecolor"), ColourMode::kTrueColour);
    EXPECT_EQ(ColourModeFromEnvironment("tmux-256color", nullptr), ColourMode::k256);
    EXPECT_EQ(ColourModeFromEnvironment("linux", ""), ColourMode::k16);
    EXPECT_EQ(ColourModeFromEnvironment(nullptr, nullptr), ColourMode::k16);
}

// Just enough of a terminal to replay the writer: cursor moves, clears, SGR, UTF-8 text,
// no auto-wrap.
struct TerminalModel {
    int columns, rows;
    std::vector<std::u32string> text;
    std::vector<std::vector<std::string>> sgr;
    int x = 0, y = 0;
    std::string currentSgr = "|";  // "foreground|background" parameters
    bool cursorVisible = true;

    TerminalModel(int c, int r) : columns(c), rows(r) { Clear(); }
    void Clear() {
        text.assign(static_cast<size_t>(rows), std::u32string(static_cast<size_t>(columns), U' '));
        sgr.assign(static_cast<size_t>(rows),
                   std::vector<std::string>(static_cast<size_t>(columns)));
    }
    void Play(const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            auto b = static_cast<unsigned char>(s[i]);
            if (b == 0x1B && i + 1 < s.size() && s[i + 1] == '[') {
                size_t j = i + 2;
                while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
                std::string params = s.substr(i + 2, j - i - 2);
                char f = s[j];
                if (f == 'H') {
                    int r = 1, c = 1;
                    sscanf(params.c_str(), "%d;%d", &r, &c);
                    y = r - 1, x = c - 1;
                } else if (f == 'C') {
                    x += params.empty() ? 1 : std::stoi(params);
                } else if (f == 'J') {
                    Clear();
                } else if (f == 'm') {
                    currentSgr = Sgr(currentSgr, params);
                } else if (f == 'D') {
                    x -= params.empty() ? 1 : std::stoi(params);
                } else if (f == 'A') {
                    y -= params.empty() ? 1 : std::stoi(params);
                } else if (params == "?25" && (f == 'l' || f == 'h')) {
                    cursorVisible = f == 'h';
                }
                i = j + 1;
            } else if (b == '\r') {
                x = 0, ++i;
            } else if (b == '\b') {
                x = std::max(x - 1, 0), ++i;
            } else if (b == '\n') {
                ++y, ++i;
            } else {
                int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
                char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
                for (int k = 1; k < n; ++k)
                    cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                if (x < columns && y < rows) {
                    text[static_cast<size_t>(y)][static_cast<size_t>(x)] = cp;
                    sgr[static_cast<size_t>(y)][static_cast<size_t>(x)] = currentSgr;
                }
                if (x < columns - 1)
                    ++x;  // no auto-wrap: the last column is overwritten
                else
                    x = columns;
                i += static_cast<size_t>(n);
            }
        }
    }
    // The colours after an SGR with `params`: "0" resets, 30-37/90-97/38;... set the
    // foreground, 40-47/100-107/48;... the background.
    static std::string Sgr(const std::string& now, const std::string& params) {
        std::string fg = now.substr(0, now.find('|')), bg = now.substr(now.find('|') + 1);
        std::vector<std::string> p;
        std::stringstream in(params);
        for (std::string part; std::getline(in, part, ';');) p.push_back(part);
        for (size_t k = 0; k < p.size(); ++k) {
            const int n = std::stoi(p[k]);
            auto extended = [&] {
                size_t count = p[k + 1] == "2" ? 4 : 2;
                std::string v;
                for (size_t m = 0; m <= count; ++m) v += (m ? ";" : "") + p[k + m];
                k += count;
                return v;
            };
            if (n == 0)
                fg.clear(), bg.clear();
            else if (n == 38)
                fg = extended();
            else if (n == 48)
                bg = extended();
            else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
                fg = p[k];
            else
                bg = p[k];
        }
        return fg + "|" + bg;
    }
    static const std::string& Colours(uint8_t attr, ColourMode mode) {
        static std::array<std::array<std::string, 256>, 3> cache;
        std::string& c = cache[static_cast<size_t>(mode)][attr];
        if (c.empty()) {
            const std::string full = AttributeSgr(attr, mode);
            c = Sgr("|", full.substr(2, full.size() - 3));
        }
        return c;
    }
    // True when the model shows the grid (from the top-left corner).
    ::testing::AssertionResult Shows(const CellGrid& g, ColourMode mode) const {
        for (int r = 0; r < std::min(rows, g.Rows()); ++r)
            for (int c = 0; c < std::min(columns, g.Columns()); ++c) {
                const Cell& cell = g.At(c, r);
                if (text[static_cast<size_t>(r)][static_cast<size_t>(c)] != GlyphCodePoint(cell.ch))
                    return ::testing::AssertionFailure() << "character at " << c << "," << r;
                if (sgr[static_cast<size_t>(r)][static_cast<size_t>(c)] != Colours(cell.attr, mode))
                    return ::testing::AssertionFailure() << "colour at " << c << "," << r;
            }
        return ::testing::AssertionSuccess();
    }
};

CellGrid Pattern(int rows, int seed) {
    CellGrid g(rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 80; ++x)
            g.At(x, y) = Cell{static_cast<uint8_t>(0x20 + (x * 7 + y * 3 + seed) % 0xDF),
                              static_cast<uint8_t>((x / 10 + y + seed) & 0xFF)};
    return g;
}

TEST(ScreenWriter, RepaintsAndDiffsReachTheSameScreen) {
    for (ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16}) {
        ScreenWriter w(mode);
        TerminalModel term(80, 25);
        CellGrid g = Pattern(25, 1);
        term.Play(w.Flush(g, {}, 80, 25));
        EXPECT_TRUE(term.Shows(g, mode));
        // scattered changes, a changed last column, a whole changed row
        g.At(0, 0) = Cell{'X', 0x1F};
        g.At(79, 3) = Cell{0xDB, 0x4E};
        g.At(5, 10) = Cell{0x80, 0x70};
        g.At(8, 10) = Cell{0x81, 0x70};
        for (int x = 0; x < 80; ++x) g.At(x, 24) = Cell{static_cast<uint8_t>('a' + x % 26), 0x74};
        std::string diff = w.Flush(g, {}, 80, 25);
        term.Play(diff);
        EXPECT_TRUE(term.Shows(g, mode));
        EXPECT_TRUE(w.Flush(g, {}, 80, 25).empty());
    }
}

TEST(ScreenWriter, OneCellCostsAFewDozenBytes) {
    ScreenWriter w(ColourMode::kTrueColour);
    CellGrid g = Pattern(50, 2);
    size_t full = w.Flush(g, {}, 80, 50).size();
    g.At(40, 25) = Cell{'#', 0xF4};
    size_t one = w.Flush(g, {}, 80, 50).size();
    EXPECT_GT(full, 4000u);
    EXPECT_LT(one, 60u);
}

// Frames of a few random changes with the cursor somewhere on the screen, as the program's
// screens make them: every diff (relative moves left, right, up and down, colour halves) brings
// the model to the grid and leaves its cursor where the program put it.
TEST(ScreenWriter, SmallDiffsWithAVisibleCursorReachTheSameScreen) {
    std::mt19937 random(7);
    for (ColourMode mode : {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16}) {
        ScreenWriter w(mode);
        TerminalModel term(80, 25);
        CellGrid g = Pattern(25, 4);
        term.Play(w.Flush(g, {}, 80, 25));
        for (int frame = 0; frame < 150; ++frame) {
            const int y = static_cast<int>(random() % 25), x = static_cast<int>(random() % 80);
            for (int n = static_cast<int>(random() % 4); n >= 0; --n) {
                const int dx = static_cast<int>(random() % 9) - 4;
                const int dy = static_cast<int>(random() % 3) - 1;
                const int cx = std::clamp(x + dx, 0, 79), cy = std::clamp(y + dy, 0, 24);
                g.At(cx, cy) = Cell{static_cast<uint8_t>(0x20 + random() % 0xDF),
                                    static_cast<uint8_t>(random() % 256)};
            }
            const CursorState cursor{
                std::clamp(x + static_cast<int>(random() % 5) - 2, 0, 79), y,
                frame % 7 == 0 ? CursorShape::kBlock : CursorShape::kUnderline};
            term.Play(w.Flush(g, cursor, 80, 25));
            ASSERT_TRUE(term.Shows(g, mode)) << "frame " << frame;
            ASSERT_EQ(term.x, cursor.x) << "frame " << frame;
            ASSERT_EQ(term.y, cursor.y) << "frame " << frame;
        }
    }
}

// What a key costs in an input line: the typed character alone; Backspace steps back, blanks
// the cell and steps back again; the cursor's shape and visibility are not sent again.
TEST(ScreenWriter, TypingIntoAFieldSendsAlmostOnlyTheCharacters) {
    ScreenWriter w(ColourMode::k16);
    CellGrid g(25);
    for (int x = 10; x < 40; ++x) g.At(x, 5) = Cell{' ', 0x9F};
    w.Flush(g, {10, 5, CursorShape::kUnderline}, 80, 25);
    g.At(10, 5) = Cell{'a', 0x9F};
    EXPECT_EQ(w.Flush(g, {11, 5, CursorShape::kUnderline}, 80, 25), "\x1b[97;104ma");
    g.At(11, 5) = Cell{'b', 0x9F};
    EXPECT_EQ(w.Flush(g, {12, 5, CursorShape::kUnderline}, 80, 25), "b");
    g.At(11, 5) = Cell{' ', 0x9F};
    EXPECT_EQ(w.Flush(g, {11, 5, CursorShape::kUnderline}, 80, 25), "\b \b");
    // Insert mode to overwrite: only the shape.
    EXPECT_EQ(w.Flush(g, {11, 5, CursorShape::kBlock}, 80, 25), "\x1b[1 q");
    // A one-cell change elsewhere in a new colour, the cursor staying in the field.
    g.At(60, 20) = Cell{0xDB, 0x4E};
    const std::string one = w.Flush(g, {11, 5, CursorShape::kBlock}, 80, 25);
    EXPECT_LE(one.size(), 32u) << one;
    EXPECT_EQ(one.find("?25"), std::string::npos) << one;
}

TEST(ScreenWriter, ResizeRepaintsAndSmallTerminalsAreClipped) {
    ScreenWriter w(ColourMode::k256);
    CellGrid g = Pattern(25, 3);
    TerminalModel big(100, 40);
    big.Play(w.Flush(g, {}, 80, 25));
    // The terminal grew: everything is sent again, the area outside the grid is cleared.
    std::string again = w.Flush(g, {}, 100, 40);
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
    big.Play(again);
    EXPECT_TRUE(big.Shows(g, ColourMode::k256));
    EXPECT_EQ(big.text[30][90], U' ');
    // A terminal smaller than the grid gets no cell outside it.
    TerminalModel small(70, 20);
    small.Play(w.Flush(g, {}, 70, 20));
    EXPECT_TRUE(small.Shows(g, ColourMode::k256));
    EXPECT_LE(small.x, 70);
}

TEST(ScreenWriter, CursorShapeAndVisibility) {
    ScreenWriter w;
    CellGrid g(25);
    std::string first = w.Flush(g, {5, 6, CursorShape::kUnderline}, 80, 25);
    EXPECT_NE(first.find("\x1b[7;6H"), std::string::npos);
    EXPECT_NE(first.find("\x1b[?25h"), std::string::npos);
    std::string block = w.Flush(g, {5, 6, CursorShape::kBlock}, 80, 25);
    EXPECT_NE(block.find("\x1b[1 q"), std::string::npos);
    EXPECT_EQ(w.Flush(g, {0, 0, CursorShape::kHidden}, 80, 25), "\x1b[?25l");
    EXPECT_TRUE(w.Flush(g, {0, 0, CursorShape::kHidden}, 80, 25).empty());
}

// Every private mode switched on while the program owns the screen goes off again (or back to
// what the user had) when it leaves; Alt/Meta is asked to send Esc so that xterm's default
// eight-bit Meta gives Alt keys too.
TEST(ScreenWriter, EveryModeSwitchedOnIsSwitchedBackOnLeaving) {
    const std::string enter = EnterSequence(true);
    const std::string leave = LeaveSequence(true);
    for (const char* mode : {"1036", "1039"}) {
        EXPECT_NE(enter.find(std::string("\x1b[?") + mode + "s"), std::string::npos) << mode;
        EXPECT_NE(enter.find(std::string("\x1b[?") + mode + "h"), std::string::npos) << mode;
    }
    std::vector<std::string> modes;
    for (size_t at = enter.find("\x1b[?"); at != std::string::npos;
         at = enter.find("\x1b[?", at + 1)) {
        size_t end = enter.find_first_not_of("0123456789", at + 3);
        if (end != std::string::npos && enter[end] == 'h')
            modes.push_back(enter.substr(at + 3, end - at - 3));
    }
    ASSERT_FALSE(modes.empty());
    for (const auto& m : modes) {
        const bool off = leave.find("\x1b[?" + m + "l") != std::string::npos ||
                         leave.find("\x1b[?" + m + "r") != std::string::npos;
        EXPECT_TRUE(off) << "mode " << m << " is left on";
    }
    // Restored in the reverse order of saving, after the modes that were simply switched on.
    EXPECT_LT(leave.find("\x1b[?1039r"), leave.find("\x1b[?1036r"));
    // The screen is cleared in the default colours before the alternate screen is left (a
    // terminal without one keeps no last frame); without the mouse no mouse mode is touched.
    EXPECT_LT(leave.find("\x1b[0m"), leave.find("\x1b[2J"));
    EXPECT_LT(leave.find("\x1b[2J"), leave.find("\x1b[?1049l"));
    EXPECT_EQ(EnterSequence(false).find("\x1b[?1000"), std::string::npos);
}

TEST(LineModes, ExactCountsWhenTheyFitElseAllRows) {
    struct Case {
        int mode, terminalRows, rows;
    };
    const Case cases[] = {
        {25, 25, 25}, {25, 60, 25}, {30, 40, 30}, {34, 34, 34}, {34, 33, 33}, {30, 29, 29},
        {30, 26, 26}, {50, 60, 60}, {43, 50, 50}, {43, 49, 49}, {50, 45, 45}, {50, 30, 30},
        {50, 24, 25}, {25, 20, 25}, {0, 80, 80},  {99, 80, 80}, {50, 25, 25}, {43, 300, 255},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineModeRows(c.mode, c.terminalRows), c.rows)
            << "mode " << c.mode << " in " << c.terminalRows << " rows";
}

TEST(MouseChoice, OffUnderGnuScreenUnlessTheSettingSaysOtherwise) {
    struct Case {
        std::optional<bool> setting;
        const char* term;
        bool inTmux, on;
    };
    const Case cases[] = {
        {{}, "xterm-256color", false, true},
        {{}, "screen", false, false},
        {{}, "screen.xterm-256color", false, false},
        {{}, "screen-256color", true, true},  // tmux with its older TERM
        {{}, "tmux-256color", true, true},
        {{}, "linux", false, true},
        {true, "screen", false, true},
        {false, "xterm-256color", false, false},
        {false, "tmux-256color", true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MouseReportingWanted(c.setting, c.term, c.inTmux), c.on)
            << c.term << (c.inTmux ? " in tmux" : "") << " setting "
            << (c.setting ? (*c.setting ? "YES" : "NO") : "unset");
}

}  // namespace
}  // namespace tolvane::platform
