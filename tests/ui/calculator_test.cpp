/*
 * Checks the calculator's number formatting, number reading and key translation by direct calls,
 * then the whole window on a headless terminal. The fixture attaches the terminal and takes over
 * the screen around each test. DisplayAfter queues the keys, runs the calculator and reads the
 * result off the screen during an idle wait, because RunCalculator returns only once the window is
 * closed. The last test compares the full screen with a stored dump.
 */
#include "ui/calculator.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_terminal.h"
#include "platform/keys/key_decoder.h"
#include "ui/events.h"
#include "ui/golden_snapshot.h"
#include "ui/screen.h"

namespace tolvane::ui {
namespace {

// Rounding hides binary noise, so 0.1 + 0.2 shows as 0.3, and negative zero loses its sign. 1e20
// is still written out in full, while 1e27 is too large and gives "Error", a text that the reading
// function must refuse.
TEST(Calculator, Formatting) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{3, "3"},
                 {3.5, "3.5"},
                 {0, "0"},
                 {-0.0, "0"},
                 {-12.25, "-12.25"},
                 {0.1 + 0.2, "0.3"},
                 {1e20, "100000000000000000000"},
                 {1e27, "Error"},
                 {1.0 / 3, "0.333333333333333"}};
    for (const auto& c : cases) EXPECT_EQ(FormatCalculatorNumber(c.value), c.text) << c.value;

    double v;
    EXPECT_TRUE(ReadCalculatorNumber("12.5", v));
    EXPECT_EQ(v, 12.5);
    EXPECT_TRUE(ReadCalculatorNumber("-3", v));
    EXPECT_EQ(v, -3);
    for (const char* bad : {"", ".", "1.2.3", "Error", "-"})
        EXPECT_FALSE(ReadCalculatorNumber(bad, v)) << bad;
}

// Keypad keys turn into their main keyboard twins: 0x4737 becomes 0x0837, where the low byte, the
// character 7, stays and the high byte changes. Enter becomes the equals key 0x0D3D, and the last
// two cases pass through unchanged.
TEST(Calculator, KeypadAndClearKeys) {
    struct Case {
        KeyCode in, out;
    } cases[] = {{0x4737, 0x0837},     {0x5230, 0x0B30},     {0x532E, 0x342E},
                 {kGreyPlus, 0x0D2B},  {kGreyMinus, 0x0C2D}, {kGreyStar, 0x092A},
                 {kGreySlash, 0x352F}, {kEnter, 0x0D3D},     {0x2E43, 0x2E63},
                 {0x2E03, 0x2E63},     {0x0837, 0x0837},     {kCtrlEnter, kCtrlEnter}};
    for (const auto& c : cases) EXPECT_EQ(CalculatorKey(c.in), c.out) << std::hex << c.in;
}

struct CalculatorFixture : ::testing::Test {
    platform::HeadlessTerminal term{25};
    void SetUp() override {
        AttachTerminal(&term);
        ResetEvents();
        TakeOverScreen();
    }
    // Undoes SetUp in reverse: the screen is given back while the terminal is still attached.
    void TearDown() override {
        GiveBackScreen();
        AttachTerminal(nullptr);
    }
    // The display after the typed keys, read from the screen before Esc closes the window.
    std::string DisplayAfter(std::vector<KeyCode> keys) {
        std::string shown;
        for (KeyCode k : keys) term.PushKey(k);
        // When the calculator waits after the last key, the screen is read and Esc typed. (The
        // press of a button looks ahead for keys, so the last one may be taken from the script
        // but not handled yet.)
        struct Reader : IdleTask {
            CalculatorFixture* f;
            std::string* out;
            bool done = false;
            void OnWait() override {
                // done keeps a second Esc from being typed if another wait follows before the
                // window closes.
                if (done || !f->term.ScriptDone() || KeyWaiting()) return;
                done = true;
                *out = f->Display();
                f->term.PushKey(kEsc);
            }
        } reader;
        reader.f = this;
        reader.out = &shown;
        RegisterIdleTask(&reader);
        RunCalculator();
        // The reader lives on this stack frame, so it must be unregistered before the function
        // returns.
        UnregisterIdleTask(&reader);
        return shown;
    }
    // Finds the row with the window title and takes the row below it, less the blanks and border
    // bytes at both ends. A blank display gives an empty string, while "?" means that no window
    // was found.
    std::string Display() const {
        for (int y = 1; y <= 25; ++y) {
            if (term.RowText(y).find(" Calculator ") != std::string::npos) {
                std::string row = term.RowBytes(y + 1);
                const size_t a = row.find_first_not_of(" \xBA\x11\x10");
                const size_t b = row.find_last_not_of(" \xBA\x11\x10");
                return a == std::string::npos ? std::string() : row.substr(a, b - a + 1);
            }
        }
        return "?";
    }
};

KeyCode K(char c) {
    return platform::KeyForChar(static_cast<unsigned char>(c));
}

std::vector<KeyCode> Typed(const std::string& s) {
    std::vector<KeyCode> keys;
    // The equals sign gets the code that CalculatorKey yields for Enter, the other characters
    // their usual key.
    for (char c : s) keys.push_back(c == '=' ? KeyCode{0x0D3D} : K(c));
    return keys;
}

TEST_F(CalculatorFixture, Sums) {
    struct Case {
        std::vector<KeyCode> keys;
        const char* display;
    } cases[] = {
        {Typed("1+2="), "3"},
        {Typed("7/2="), "3.5"},
        {Typed("5/0="), "Error"},
        {Typed("5/0=2+2="), "4"},
        {Typed("1.2.5"), "1.25"},  // the second point is ignored
        {Typed("0.5*4="), "2"},
        {Typed("3-5="), "-2"},
        {{0x4737, kGreyPlus, 0x4F31, kEnter}, "8"},               // keypad 7 + 1, keypad Enter
        {{K('5'), K('+'), K('3'), 0x1519, K('4'), 0x0D3D}, "9"},  // Ctrl-Y keeps 5 +
        {{K('5'), K('+'), K('3'), 0x2E63, K('4'), 0x0D3D}, "9"},  // Clear keeps 5 + too
        {{K('1'), K('2'), kBackspace, K('+'), K('1'), kEnter}, "2"},
        {Typed("9"), "9"},
        {{}, "0"},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so events left over from one run must not reach the next.
        ResetEvents();
        EXPECT_EQ(DisplayAfter(c.keys), c.display) << c.keys.size();
    }
}

}  // namespace
}  // namespace tolvane::ui

namespace tolvane::ui {
namespace {

TEST_F(CalculatorFixture, GoldenScreen) {
    // Filling the grid first gives the cells outside the window known contents, which the dump is
    // compared on as well.
    term.Grid().Fill({' ', 0x07});
    test::IdleSnapshot snapshot(term, kEsc);
    term.Type("12.5*");
    RunCalculator();
    // Stops here if no snapshot was taken, since there would be no dump to compare.
    ASSERT_TRUE(snapshot.taken);
    test::ExpectGoldenDump("calculator", snapshot.dump);
}

}  // namespace
}  // namespace tolvane::ui
