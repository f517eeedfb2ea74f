// The key decoder against the sequences real terminals send (xterm, tmux, rxvt, the Linux
// console, kitty), with the garbage they must survive.
#include "platform/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tolvane::platform {
namespace {

using namespace keys;

std::string Hex(std::string_view s) {
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c >= 0x21 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Everything the bytes give, the Esc time-out included.
std::vector<KeyCode> Keys(std::string_view bytes) {
    KeyDecoder d;
    std::vector<KeyCode> keys;
    for (auto& e : d.Feed(bytes))
        if (e.kind == EventKind::kKey) keys.push_back(e.key);
    for (auto& e : d.Timeout())
        if (e.kind == EventKind::kKey) keys.push_back(e.key);
    return keys;
}

struct Case {
    const char* bytes;
    std::vector<KeyCode> keys;
};

void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(Keys(c.bytes), c.keys) << "input: " << Hex(c.bytes);
}

TEST(KeyDecoder, XtermAndTmuxKeys) {
    Check({
        {"\x1b[A", {kUp}},
        {"\x1bOA", {kUp}},
        {"\x1b[B", {kDown}},
        {"\x1b[C", {kRight}},
        {"\x1b[D", {kLeft}},
        {"\x1b[H", {kHome}},
        {"\x1b[F", {kEnd}},
        {"\x1bOH", {kHome}},
        {"\x1b[1~", {kHome}},
        {"\x1b[4~", {kEnd}},
        {"\x1b[2~", {kIns}},
        {"\x1b[3~", {kDel}},
        {"\x1b[5~", {kPgUp}},
        {"\x1b[6~", {kPgDn}},
        {"\x1b[5;5~", {kCtrlPgUp}},
        {"\x1b[6;5~", {kCtrlPgDn}},
        {"\x1b[1;5H", {kCtrlHome}},
        {"\x1b[1;5F", {kCtrlEnd}},
        {"\x1b[1;5A", {kCtrlUp}},
        {"\x1b[1;3B", {kAltDown}},
        {"\x1b[1;2C", {kRight}},
        {"\x1b[3;5~", {kCtrlDel}},
        {"\x1b[2;3~", {kAltIns}},
        {"\x1bOP", {kF1}},
        {"\x1bOQ", {kF2}},
        {"\x1bOR", {kF3}},
        {"\x1bOS", {kF4}},
        {"\x1b[15~", {kF5}},
        {"\x1b[17~", {kF6}},
        {"\x1b[18~", {kF7}},
        {"\x1b[19~", {kF8}},
        {"\x1b[20~", {kF9}},
        {"\x1b[21~", {kF10}},
        {"\x1b[23~", {kF11}},
        {"\x1b[24~", {kF12}},
        {"\x1b[1;2P", {ShiftFunctionKey(1)}},
        {"\x1b[1;2S", {ShiftFunctionKey(4)}},
        {"\x1b[15;2~", {ShiftFunctionKey(5)}},
        {"\x1b[24;2~", {ShiftFunctionKey(12)}},
        {"\x1b[1;5P", {CtrlFunctionKey(1)}},
        {"\x1b[21;5~", {CtrlFunctionKey(10)}},
        {"\x1b[1;3Q", {AltFunctionKey(2)}},
        {"\x1b[19;3~", {AltFunctionKey(8)}},
        {"\x1b[Z", {kShiftTab}},
        {"\t", {kTab}},
        {"\r", {kEnter}},
        {"\x7f", {kBackspace}},
        {"\x08", {kBackspace}},
        {"\n", {kCtrlEnter}},
        // application keypad: grey + - * / stay apart from the main keys; keypad Enter is Enter
        {"\x1bOk", {kGreyPlus}},
        {"\x1bOm", {kGreyMinus}},
        {"\x1bOj", {kGreyStar}},
        {"\x1bOo", {kGreySlash}},
        {"\x1bOM", {kEnter}},
        {"+", {0x0D2B}},
        {"-", {0x0C2D}},
        // xterm modifyOtherKeys and the kitty protocol
        {"\x1b[27;5;13~", {kCtrlEnter}},
        {"\x1b[13;5u", {kCtrlEnter}},
        {"\x1b[27;3;115~", {kAltS}},
        {"\x1b[115;3u", {kAltS}},
        {"\x1b[27u", {kEsc}},
        {"\x1b[9;2u", {kShiftTab}},
        {"\x1b[57413u", {kGreyPlus}},
        {"\x1b[57414u", {kEnter}},
        {"\x1b[99;5u", {0x2E03}},
    });
}

TEST(KeyDecoder, CtrlAltChordsGoByCtrl) {
    // A BIOS key code has no Ctrl+Alt form: Ctrl wins over Alt, and Alt over Shift, for the named
    // keys, the function keys and typed characters alike.
    Check({
        {"\x1b[1;7A", {kCtrlUp}},  // Ctrl+Alt
        {"\x1b[1;8A", {kCtrlUp}},  // Ctrl+Alt+Shift
        {"\x1b[1;7H", {kCtrlHome}},
        {"\x1b[5;7~", {kCtrlPgUp}},
        {"\x1b[3;7~", {kCtrlDel}},
        {"\x1b[1;7P", {CtrlFunctionKey(1)}},
        {"\x1b[15;8~", {CtrlFunctionKey(5)}},
        {"\x1b[115;7u", {0x1F13}},  // Ctrl-S
        {"\x1b[27;7;115~", {0x1F13}},
        {"\x1b[13;7u", {kCtrlEnter}},
        {"\x1b[9;7u", {kCtrlTab}},
        {"\x1b[57413;7u", {kCtrlGreyPlus}},
        {"\x1b[1;4A", {kAltUp}},  // Alt+Shift
        {"\x1b[1;4P", {AltFunctionKey(1)}},
    });
}

TEST(KeyDecoder, AltAsEscPrefixAndTimeout) {
    Check({
        {"\x1b", {kEsc}},
        {"\x1bs", {kAltS}},
        {"\x1bS", {kAltS}},
        {"\x1b"
         "1",
         {AltDigitKey(1)}},
        {"\x1b"
         "0",
         {AltDigitKey(0)}},
        {"\x1b=", {kAltEquals}},
        {"\x1b-", {kAltMinus}},
        {"\x1b ", {kAltSpace}},
        {"\x1b\r", {kAltEnter}},
        {"\x1b\x7f", {kAltBackspace}},
        {"\x1b\x1b", {kEsc, kEsc}},
        // Alt in the Russian layout: Alt-Ы is Alt-S
        {"\x1b\xd1\x8b", {kAltS}},
        // rxvt: Esc before a sequence is Alt with that key
        {"\x1b\x1b[A", {kAltUp}},
        {"\x1b\x1bOP", {AltFunctionKey(1)}},
        // an Esc typed by hand before "[" or "O": Alt with those keys when no more comes
        {"\x1b[", {kEsc}},
        {"\x1bO", {kAltO}},
    });
}

TEST(KeyDecoder, RxvtAndLinuxConsoleForms) {
    Check({
        {"\x1b[[A", {kF1}},
        {"\x1b[[E", {kF5}},
        {"\x1b[7~", {kHome}},
        {"\x1b[8~", {kEnd}},
        {"\x1b[5^", {kCtrlPgUp}},
        {"\x1b[6^", {kCtrlPgDn}},
        {"\x1b[7^", {kCtrlHome}},
        {"\x1b[8^", {kCtrlEnd}},
        {"\x1b[11^", {CtrlFunctionKey(1)}},
        {"\x1b[2$", {kIns}},
        {"\x1b[25~", {ShiftFunctionKey(3)}},
        {"\x1b[34~", {ShiftFunctionKey(10)}},
        {"\x1b[23$", {ShiftFunctionKey(11)}},
        {"\x1bOa", {kCtrlUp}},
        {"\x1b[a", {kUp}},
        {"\x1b\t", {kAltTab}},
    });
}

TEST(KeyDecoder, TextLatinAndCyrillic) {
    Check({
        {"a", {0x1E61}},
        {"A", {0x1E41}},
        {"z", {0x2C7A}},
        {"1", {0x0231}},
        {" ", {kSpace}},
        {"\x01", {0x1E01}},
        {"\x19", {kCtrlY}},
        {"\x02", {kCtrlB}},
        {"\x0b", {kCtrlK}},
        // UTF-8 Cyrillic becomes code page 866 on the key of the Russian layout
        {"\xd0\x90", {0x2180}},      // А on F
        {"\xd1\x8b", {0x1FEB}},      // ы on S
        {"\xd0\xab", {0x1F9B}},      // Ы on S
        {"\xd0\xbd", {0x15AD}},      // н on Y
        {"\xd1\x91", {0x29F1}},      // ё
        {"\xd0\xa5", {0x1A95}},      // Х on [
        {"\xe2\x94\x80", {0x00C4}},  // a box character typed: its byte, no key of its own
        {"\xe2\x82\xac", {}},        // the euro sign has no code page 866 byte
    });
}

TEST(KeyDecoder, BracketedPasteNeverPressesEnter) {
    Check({
        {"\x1b[200~ab\r\ncd\tx\x1b[201~\r",
         {0x1E61, 0x3062, kSpace, kSpace, 0x2E63, 0x2064, kSpace, 0x2D78, kEnter}},
        {"\x1b[200~\xd0\xab\x1b[201~", {0x1F9B}},
    });
}

TEST(KeyDecoder, APasteEndsWhenTheCallerSaysSo) {
    KeyDecoder d;
    d.Feed("\x1b[200~ab");  // the end mark never comes
    EXPECT_TRUE(d.Pasting());
    d.EndPaste();
    auto keys = d.Feed("\r");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, kEnter);
}

// What a terminal with the kitty protocol (flags 1, 2, 8 and 16) sends.
TEST(KeyDecoder, KittyReportAllKeysWithText) {
    Check({
        {"\x1b[97;;97u", {0x1E61}},      // a
        {"\x1b[97;2;65u", {0x1E41}},     // Shift-a gives its text, A
        {"\x1b[49;2;33u", {0x0221}},     // Shift-1: !
        {"\x1b[1099;;1099u", {0x1FEB}},  // ы in the Russian layout
        {"\x1b[1099;3u", {kAltS}},       // Alt with the key of ы
        {"\x1b[115;5u", {0x1F13}},       // Ctrl-S
        {"\x1b[97;1:3u", {}},
        {"\x1b[97;1:2;97u", {0x1E61}},  // release nothing, repeat a key
        {"\x1b[13u", {kEnter}},
        {"\x1b[13;5u", {kCtrlEnter}},
        {"\x1b[9;2u", {kShiftTab}},
        {"\x1b[127u", {kBackspace}},
        {"\x1b[27u", {kEsc}},
        {"\x1b[32;;32u", {kSpace}},
        {"\x1b[32;3u", {kAltSpace}},
        {"\x1b[1;1:3A", {}},
        {"\x1b[1;5:1A", {kCtrlUp}},
        {"\x1b[13~", {kF3}},
        {"\x1b[13;1:3~", {}},
        {"\x1b[57399;;48u", {0x5230}},
        {"\x1b[57413;;43u", {kGreyPlus}},
        {"\x1b[57358u", {}},  // Caps Lock alone
    });
}

TEST(KeyDecoder, KittyBareAltTap) {
    Check({
        {"\x1b[57443;3:1u\x1b[57443;1:3u", {kAltTap}},
        // Alt held while S is pressed: Alt-S, and no Alt tap on release
        {"\x1b[57443;3:1u\x1b[115;3u\x1b[57443;1:3u", {kAltS}},
        {"\x1b[97;1:3u", {}},  // releases report nothing
        // Alt, then Ctrl, released: a chord of modifiers, no tap
        {"\x1b[57443;3:1u\x1b[57442;7:1u\x1b[57442;3:3u\x1b[57443;1:3u", {}},
        {"\x1b[57449;3:1u\x1b[57449;1:3u", {kAltTap}},  // the right Alt
    });
}

TEST(KeyDecoder, GarbageNeverBecomesKeysOrHangs) {
    Check({
        {"\x1b[999999999999~", {}},
        {"\x1b[?1;2c", {}},  // a device-attribute reply
        {"\x1b[>0;95;0c", {}},
        {"\x1b[200~", {}},
        {"\x1b[I", {}},
        {"\xff\xfe", {}},
        {"\xc3", {}},
        {"\xc3(", {0x0A28}},
        {"\xed\xa0\x80", {}},
        {"\xf4\x90\x80\x80", {}},
        {"\xe0\x80\xaf", {}},
        {"\x1b[1;5", {}},
        {"\x1b[<0;5", {}},
        {"\x1b[M", {}},
    });
}

TEST(KeyDecoder, MouseReports) {
    struct MouseCase {
        const char* bytes;
        std::vector<MouseEvent> events;
    };
    const std::vector<MouseCase> cases = {
        {"\x1b[<0;10;5M", {{MouseAction::kPress, 0, 10, 5}}},
        {"\x1b[<0;10;5m", {{MouseAction::kRelease, 0, 10, 5}}},
        {"\x1b[<2;1;1M", {{MouseAction::kPress, 2, 1, 1}}},
        {"\x1b[<32;11;5M", {{MouseAction::kDrag, 0, 11, 5}}},
        {"\x1b[<35;11;5M", {{MouseAction::kMove, 0, 11, 5}}},
        {"\x1b[<64;3;4M", {{MouseAction::kWheelUp, 0, 3, 4}}},
        {"\x1b[<65;3;4M", {{MouseAction::kWheelDown, 0, 3, 4}}},
        {"\x1b[<16;3;4M", {{MouseAction::kPress, 0, 3, 4}}},  // with Ctrl
        {"\x1b[M !!", {{MouseAction::kPress, 0, 1, 1}}},      // X10 form
        {"\x1b[M#!!", {{MouseAction::kRelease, 0, 1, 1}}},
        // outside any grid, or nonsense: nothing
        {"\x1b[<0;0;5M", {}},
        {"\x1b[<0;5;0M", {}},
        {"\x1b[<0;99999999;5M", {}},
        {"\x1b[<0;5M", {}},
        {"\x1b[<;;M", {}},
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        std::vector<MouseEvent> got;
        for (auto& e : d.Feed(c.bytes))
            if (e.kind == EventKind::kMouse) got.push_back(e.mouse);
        EXPECT_EQ(got.size(), c.events.size()) << "input: " << Hex(c.bytes);
        for (size_t i = 0; i < std::min(got.size(), c.events.size()); ++i)
            EXPECT_TRUE(got[i] == c.events[i]) << "input: " << Hex(c.bytes) << " event " << i;
    }
}

// Terminals deliver sequences in pieces; byte by byte must give what the whole gives, and a
// sequence stays pending (no Esc) until its end or the time-out.
TEST(KeyDecoder, SplitInputAndPending) {
    const std::string stream =
        "a\x1b[1;5H\xd0\xab\x1bOk\x1b[<0;3;4M\x1b[<0;3;4m\x1b[27;5;13~\x1bs\x1b[15;2~z";
    KeyDecoder whole, bytewise;
    auto expected = whole.Feed(stream);
    std::vector<InputEvent> got;
    for (char c : stream)
        for (auto& e : bytewise.Feed(std::string_view(&c, 1))) got.push_back(e);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(expected.size(), 10u);

    KeyDecoder d;
    EXPECT_TRUE(d.Feed("\x1b").empty());
    EXPECT_TRUE(d.Pending());
    auto rest = d.Feed("[B");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].key, kDown);
    EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, FloodsOfGarbageStayBounded) {
    KeyDecoder d;
    uint32_t seed = 12345;
    std::string chunk;
    size_t events = 0;
    for (int round = 0; round < 2000; ++round) {
        chunk.clear();
        for (int i = 0; i < 64; ++i) {
            seed = seed * 1103515245 + 12345;
            unsigned char b = static_cast<unsigned char>(seed >> 16);
            // plenty of Esc and CSI bytes so that sequences start and break off
            if (b % 7 == 0) b = 0x1B;
            if (b % 11 == 0) b = '[';
            chunk += static_cast<char>(b);
        }
        events += d.Feed(chunk).size();
        EXPECT_TRUE(!d.Pending() || d.Timeout().size() < 100);
    }
    // An endless parameter run never grows without bound.
    d.Feed("\x1b[");
    for (int i = 0; i < 10000; ++i) d.Feed("1;");
    EXPECT_LT(d.Timeout().size(), 10u);
    EXPECT_GT(events, 0u);
}

}  // namespace
}  // namespace tolvane::platform
