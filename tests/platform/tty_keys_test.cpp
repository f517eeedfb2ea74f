// The keys a real terminal sends, through the real tty layer: this test runs itself inside tmux
// (TERM=xterm-256color) as a small program that takes the screen over and writes every key code
// it reads to a file, while the test side sends the keys with tmux send-keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"
#include "platform/keys/key_codes.h"
#include "platform/posix/tty_terminal.h"
#include "support/test_env.h"

namespace tolvane::platform {
namespace {

using namespace keys;

// The program side: runs before the tests when TOLVANE_KEY_ECHO names the output file.
int RunKeyEchoIfAsked() {
    const char* out = std::getenv("TOLVANE_KEY_ECHO");
    // In an ordinary test run the variable is unset, and returning here lets the tests go ahead.
    if (!out) return 0;
    auto terminal = OpenTtyTerminal();
    // _exit leaves at once, without static destructors or the test runner; status 2 keeps this
    // failure apart from the EXIT=0 the test side waits for.
    if (!terminal || !terminal->TakeOver()) _exit(2);
    // Shown only after the terminal is taken over, so the test side sends no key before this
    // program is set up to read it.
    const std::string ready = "KEY-ECHO READY";
    for (size_t i = 0; i < ready.size(); ++i)
        terminal->Grid().At(static_cast<int>(i), 0).ch = ready[i];
    terminal->Flush();
    FILE* f = fopen(out, "w");
    for (;;) {
        auto ev = terminal->WaitEvent(-1);
        if (!ev || ev->kind != EventKind::kKey) continue;
        fprintf(f, "%04X\n", ev->key);
        // Without the flush the line would sit in the stdio buffer, and the test side, which
        // counts lines after each key, would wait in vain.
        fflush(f);
        // The low byte 0x71 is ASCII 'q'. The code is written before the loop ends, so EchoKeys
        // has to drop it from the result.
        if (ev->key == 0x1071) break;  // 'q'
    }
    fclose(f);
    // Must be called by hand, because _exit runs no destructors that could restore the terminal.
    terminal->GiveBack();
    _exit(0);
}
// Initialized before main, so in the child process the echo loop runs and exits before any test
// starts.
const int keyEcho = RunKeyEchoIfAsked();

// The test binary's own path, which tmux starts again as the echo program; /proc/self/exe is a
// Linux link.
std::filesystem::path SelfPath() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

struct Key {
    std::vector<std::string> tmux;  // send-keys arguments ("-l" first: literal text)
    KeyCode code;
};

// Sends the keys to one echo program and returns the codes it read, in order and without the
// closing 'q'. Failed expectations here don't stop the run, so the caller may get fewer codes than
// keys.
std::vector<KeyCode> EchoKeys(const std::vector<Key>& keys, bool extendedKeys) {
    test::ScratchDir dir;
    auto out = dir / "keys.txt";
    test::TmuxTerminal t({SelfPath().string()}, {"TOLVANE_KEY_ECHO=" + out.string()},
                         dir.path().string());
    EXPECT_TRUE(t.Started());
    if (extendedKeys) t.Options({"set", "-s", "extended-keys", "on"});
    EXPECT_TRUE(t.WaitFor("KEY-ECHO READY")) << t.Capture();
    for (const auto& k : keys) {
        if (k.tmux[0] == "-l")
            t.Type(k.tmux[1]);
        else
            t.Keys(k.tmux);
        // One key at a time: a lone Esc must not run into the next key's bytes.
        size_t lines = 0;
        // Waits until the file has as many lines as keys sent so far: `k` refers into the vector,
        // so the pointer difference is its index, and the first key needs 0 + 1 = 1 line. A file
        // not yet created counts as 0 lines. A key that yields no code costs the full five
        // seconds, then the next one is sent.
        t.WaitUntil(
            [&](const std::string&) {
                std::ifstream in(out);
                std::string l;
                lines = 0;
                while (std::getline(in, l)) ++lines;
                return lines >= static_cast<size_t>(&k - &keys[0] + 1);
            },
            5000);
    }
    t.Type("q");
    // Waiting for the exit first means the file is complete and closed before it is read.
    EXPECT_TRUE(t.WaitFor("EXIT=0")) << t.Capture();
    std::vector<KeyCode> got;
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);)
        got.push_back(static_cast<KeyCode>(std::stoul(l, nullptr, 16)));
    if (!got.empty() && got.back() == 0x1071) got.pop_back();
    return got;
}

// Compares by position, so a key that gave no code shifts the later ones and makes them fail too;
// the first mismatch is the one to look at. Codes are compared as hex text so that a failure reads
// like the tables below.
void ExpectKeys(const std::vector<Key>& keys, bool extendedKeys) {
    auto got = EchoKeys(keys, extendedKeys);
    for (size_t i = 0; i < keys.size(); ++i) {
        std::string name;
        for (const auto& a : keys[i].tmux) name += a + " ";
        if (i >= got.size()) {
            ADD_FAILURE() << "no code for " << name;
            continue;
        }
        char want[8], have[8];
        snprintf(want, sizeof want, "%04X", keys[i].code);
        snprintf(have, sizeof have, "%04X", got[i]);
        EXPECT_STREQ(have, want) << name;
    }
}

class TtyKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without tmux at this
        // path reports a skip, not a failure.
        if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(TtyKeys, EveryNamedKeyArrivesThroughTmux) {
    ExpectKeys(
        {
            {{"F1"}, kF1},
            {{"F5"}, kF5},
            {{"F9"}, kF9},
            {{"F10"}, kF10},
            {{"F12"}, kF12},
            {{"S-F1"}, ShiftFunctionKey(1)},
            {{"S-F4"}, ShiftFunctionKey(4)},
            {{"S-F7"}, ShiftFunctionKey(7)},
            {{"C-F1"}, CtrlFunctionKey(1)},
            {{"C-F10"}, CtrlFunctionKey(10)},
            {{"M-F1"}, AltFunctionKey(1)},
            {{"M-F3"}, AltFunctionKey(3)},
            {{"M-F8"}, AltFunctionKey(8)},
            {{"Up"}, kUp},
            {{"Down"}, kDown},
            {{"Left"}, kLeft},
            {{"Right"}, kRight},
            {{"Home"}, kHome},
            {{"End"}, kEnd},
            {{"PPage"}, kPgUp},
            {{"NPage"}, kPgDn},
            {{"IC"}, kIns},
            {{"DC"}, kDel},
            {{"C-PPage"}, kCtrlPgUp},
            {{"C-NPage"}, kCtrlPgDn},
            {{"C-Home"}, kCtrlHome},
            {{"C-End"}, kCtrlEnd},
            {{"C-Left"}, kCtrlLeft},
            {{"C-Right"}, kCtrlRight},
            {{"M-Up"}, kAltUp},
            {{"M-s"}, kAltS},
            {{"M-x"}, kAltX},
            {{"M-1"}, AltDigitKey(1)},
            {{"M-0"}, AltDigitKey(0)},
            {{"M-="}, kAltEquals},
            {{"M-Space"}, kAltSpace},
            {{"BTab"}, kShiftTab},
            {{"Tab"}, kTab},
            {{"Enter"}, kEnter},
            {{"Escape"}, kEsc},
            {{"BSpace"}, kBackspace},
            {{"KP+"}, kGreyPlus},
            {{"KP-"}, kGreyMinus},
            {{"KP*"}, kGreyStar},
            {{"KPEnter"}, kEnter},
            {{"C-y"}, kCtrlY},
            {{"C-b"}, kCtrlB},
            {{"-l", "a"}, 0x1E61},
            {{"-l", "Z"}, 0x2C5A},
            {{"-l", "\xd0\xab"}, 0x1F9B},  // Ы
            {{"-l", "\xd0\xbd"}, 0x15AD},  // н
            {{"-l", "\xd1\x91"}, 0x29F1},  // ё
        },
        false);
}

// Terminals ordinarily send Ctrl-Enter as a plain Enter, so telling them apart needs tmux's
// extended keys. The other three entries check that ordinary keys still give their codes in that
// mode.
TEST_F(TtyKeys, CtrlEnterWithExtendedKeys) {
    ExpectKeys(
        {{{"C-Enter"}, kCtrlEnter}, {{"Enter"}, kEnter}, {{"M-s"}, kAltS}, {{"C-a"}, 0x1E01}},
        true);
}

}  // namespace
}  // namespace tolvane::platform
