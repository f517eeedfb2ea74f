/*
 * Turns raw terminal bytes into key and mouse events. Feed appends to pending_ and Decode walks it
 * from the front, taking whole characters and sequences and leaving an unfinished tail for the
 * next Feed; Timeout decides what that tail meant. Decode hands escape sequences to a Parser,
 * which reads the parameters, picks a code from the tables and passes keys through Parser::Key,
 * where paste filtering and Alt tracking happen. The Alt and paste flags belong to the decoder and
 * reach the Parser by reference, so they last from one Feed to the next. Code 0 stands for no key
 * throughout and is dropped.
 */
#include "platform/keys/key_decoder.h"

#include <optional>

#include "platform/output/glyphs.h"

namespace tolvane::platform {
namespace {

using namespace keys;

// Modifier bits as xterm counts them (parameter = 1 + bits).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// Longest escape sequence kept while waiting for its end; longer ones are garbage.
constexpr size_t kMaxSequence = 64;

// Scan codes of the US layout for ASCII 0x20..0x7E.
uint8_t AsciiScan(unsigned char c) {
    // The place in a row is added to the scan code of its first key: 'D' is at index 2 of kRow2,
    // so 0x1E + 2 = 0x20. The loops stop before the terminating zero, so a zero byte does not
    // match.
    static constexpr char kRow1[] = "QWERTYUIOP";
    static constexpr char kRow2[] = "ASDFGHJKL";
    static constexpr char kRow3[] = "ZXCVBNM";
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    for (int i = 0; i < 10; ++i)
        if (kRow1[i] == c) return static_cast<uint8_t>(0x10 + i);
    for (int i = 0; i < 9; ++i)
        if (kRow2[i] == c) return static_cast<uint8_t>(0x1E + i);
    for (int i = 0; i < 7; ++i)
        if (kRow3[i] == c) return static_cast<uint8_t>(0x2C + i);
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(0x02 + (c - '1'));
    switch (c) {
        case '0':
        case ')':
            return 0x0B;
        case '!':
            return 0x02;
        case '@':
            return 0x03;
        case '#':
            return 0x04;
        case '$':
            return 0x05;
        case '%':
            return 0x06;
        case '^':
            return 0x07;
        case '&':
            return 0x08;
        case '*':
            return 0x09;
        case '(':
            return 0x0A;
        case '-':
        case '_':
            return 0x0C;
        case '=':
        case '+':
            return 0x0D;
        case '[':
        case '{':
            return 0x1A;
        case ']':
        case '}':
            return 0x1B;
        case ';':
        case ':':
            return 0x27;
        case '\'':
        case '"':
            return 0x28;
        case '`':
        case '~':
            return 0x29;
        case '\\':
        case '|':
            return 0x2B;
        case ',':
        case '<':
            return 0x33;
        case '.':
        case '>':
            return 0x34;
        case '/':
        case '?':
            return 0x35;
        case ' ':
            return 0x39;
        default:
            return 0;
    }
}

// Code page 866 Cyrillic capitals of the Russian layout on the keys A..Z.
constexpr unsigned char kCyrillicOnLatin[26] = {
    0x94, 0x88, 0x91, 0x82, 0x93, 0x80, 0x8F, 0x90, 0x98, 0x8E, 0x8B, 0x84, 0x9C,
    0x92, 0x99, 0x87, 0x89, 0x8A, 0x9B, 0x85, 0x83, 0x8C, 0x96, 0x97, 0x8D, 0x9F};

// Code page 866 splits the Cyrillic small letters into two blocks at different distances from
// their capitals, hence the two offsets: 0xA8 becomes 0x88, but 0xE4 becomes 0x94. Other bytes,
// Latin small letters included, come back unchanged.
unsigned char Cp866Capital(unsigned char c) {
    if (c >= 0xA0 && c <= 0xAF) return static_cast<unsigned char>(c - 0x20);
    if (c >= 0xE0 && c <= 0xEF) return static_cast<unsigned char>(c - 0x50);
    if (c == 0xF1) return 0xF0;
    return c;
}

// Scan code of the key that types a code page 866 character, both layouts.
uint8_t CharScan(unsigned char c) {
    if (c >= 0x20 && c < 0x7F) return AsciiScan(c);
    unsigned char cap = Cp866Capital(c);
    // The letter table covers only the keys A..Z; the Cyrillic letters on punctuation keys follow
    // in the switch. A result of 0 is no failure for KeyForChar: the key code then carries the
    // character with scan code 0.
    if (unsigned char latin = LatinLetterOnKey(cap)) return AsciiScan(latin);
    switch (cap) {
        case 0x95:
            return 0x1A;  // Х on [
        case 0x9A:
            return 0x1B;  // Ъ on ]
        case 0x86:
            return 0x27;  // Ж on ;
        case 0x9D:
            return 0x28;  // Э on '
        case 0x81:
            return 0x33;  // Б on ,
        case 0x9E:
            return 0x34;  // Ю on .
        case 0xF0:
            return 0x29;  // Ё on `
        default:
            return 0;
    }
}

// The values index the rows of kNamed, so both lists must keep the same order, and a new name
// needs its row at the same place.
enum class Named {
    kUp,
    kDown,
    kLeft,
    kRight,
    kHome,
    kEnd,
    kPgUp,
    kPgDn,
    kIns,
    kDel,
    kCentre,
    kTab,
    kEnter,
    kEsc,
    kBackspace,
    kKpPlus,
    kKpMinus,
    kKpStar,
    kKpSlash,
    kKpEnter
};

// {plain, Shift, Ctrl, Alt}
constexpr KeyCode kNamed[][4] = {
    {kUp, kUp, kCtrlUp, kAltUp},
    {kDown, kDown, kCtrlDown, kAltDown},
    {kLeft, kLeft, kCtrlLeft, kAltLeft},
    {kRight, kRight, kCtrlRight, kAltRight},
    {kHome, kHome, kCtrlHome, kAltHome},
    {kEnd, kEnd, kCtrlEnd, kAltEnd},
    {kPgUp, kPgUp, kCtrlPgUp, kAltPgUp},
    {kPgDn, kPgDn, kCtrlPgDn, kAltPgDn},
    {kIns, kIns, kCtrlIns, kAltIns},
    {kDel, kDel, kCtrlDel, kAltDel},
    {kCentre, kCentre, 0x8F00, kCentre},
    {kTab, kShiftTab, kCtrlTab, kAltTab},
    {kEnter, kEnter, kCtrlEnter, kAltEnter},
    {kEsc, kEsc, kEsc, kAltEsc},
    {kBackspace, kBackspace, kCtrlBackspace, kAltBackspace},
    {kGreyPlus, kGreyPlus, kCtrlGreyPlus, kAltGreyPlus},
    {kGreyMinus, kGreyMinus, kCtrlGreyMinus, kAltGreyMinus},
    {kGreyStar, kGreyStar, kCtrlGreyStar, kAltGreyStar},
    {kGreySlash, kGreySlash, 0x9500, 0xA400},
    {kEnter, kEnter, kCtrlEnter, kAltEnter},
};

KeyCode NamedKey(Named n, int mods) {
    const KeyCode* row = kNamed[static_cast<int>(n)];
    // A row has one column per modifier, so combinations collapse: Ctrl wins over Alt and Alt over
    // Shift. Ctrl+Alt+Left therefore gives kCtrlLeft. FKey uses the same precedence.
    if (mods & kCtrl) return row[2];
    if (mods & kAlt) return row[3];
    if (mods & kShift) return row[1];
    return row[0];
}

KeyCode FKey(int n, int mods) {
    if (n < 1 || n > 12) return 0;
    if (mods & kCtrl) return CtrlFunctionKey(n);
    if (mods & kAlt) return AltFunctionKey(n);
    if (mods & kShift) return ShiftFunctionKey(n);
    return FunctionKey(n);
}

// A typed code page 866 character with modifiers (modifyOtherKeys, kitty, Esc prefix).
KeyCode CharKey(unsigned char c, int mods) {
    // Space is settled before the Ctrl rules, so with Ctrl or Shift it is plain kSpace; only Alt
    // gives it another code.
    if (c == ' ') {
        if (mods & kAlt) return kAltSpace;
        return kSpace;
    }
    if (mods & kCtrl) {
        unsigned char up = (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
        // The character part is the letter's place in the alphabet: 'b' becomes 'B' (66), 66 - 64
        // = 2, and with scan code 0x30 the result is 0x3002, kCtrlB. ControlKey builds the same
        // code from the bare byte 0x02.
        if (up >= 'A' && up <= 'Z') return MakeKey(AsciiScan(up), static_cast<uint8_t>(up - 64));
        // Ctrl chords go by the key, not by the layout. The Cyrillic 0xA8 becomes capital 0x88,
        // which sits on B, so it also gives 0x3002.
        if (unsigned char latin = LatinLetterOnKey(Cp866Capital(c)))
            return MakeKey(AsciiScan(latin), static_cast<uint8_t>(latin - 64));
        // These must equal the codes for the matching bare control bytes (ControlKey, and kEsc for
        // '['), so that a chord gives one code whichever way the terminal reports it. Other
        // characters fall through and lose the Ctrl.
        if (c == '2' || c == '@') return 0x0300;
        if (c == '6' || c == '^') return 0x071E;
        if (c == '[') return 0x011B;
        if (c == '\\') return 0x2B1C;
        if (c == ']') return 0x1B1D;
        if (c == '-' || c == '_') return 0x0C1F;
    }
    if (mods & kAlt) {
        // A character without an Alt code is typed as if Alt were not held.
        if (KeyCode k = AltKeyForChar(c)) return k;
    }
    return KeyForChar(c);
}

// A Unicode code point with modifiers.
KeyCode CodePointKey(char32_t cp, int mods) {
    // These come before the code page lookup so that modifiers apply: 13 with Ctrl becomes
    // kCtrlEnter. A code point outside code page 866 ends as 0 and gives no key.
    switch (cp) {
        case 13:
            return NamedKey(Named::kEnter, mods);
        case 9:
            return NamedKey(Named::kTab, mods);
        case 27:
            return NamedKey(Named::kEsc, mods);
        case 8:
        case 127:
            return NamedKey(Named::kBackspace, mods);
        default:
            break;
    }
    if (auto c = Cp866FromCodePoint(cp)) return CharKey(*c, mods);
    return 0;
}

// A control byte typed alone.
KeyCode ControlKey(unsigned char b) {
    // The switch must come before the letter rule below: 0x08, 0x09, 0x0A and 0x0D also lie in
    // 1..26 and would otherwise become Ctrl with H, I, J and M. Byte 0x1B gives 0 here, as Decode
    // deals with Esc itself.
    switch (b) {
        case 0x00:
            return 0x0300;
        case 0x08:
        case 0x7F:
            return kBackspace;
        case 0x09:
            return kTab;
        case 0x0D:
            return kEnter;
        case 0x0A:
            return kCtrlEnter;
        case 0x1C:
            return 0x2B1C;
        case 0x1D:
            return 0x1B1D;
        case 0x1E:
            return 0x071E;
        case 0x1F:
            return 0x0C1F;
        default:
            break;
    }
    if (b >= 1 && b <= 26) return MakeKey(AsciiScan(static_cast<unsigned char>(b + 64)), b);
    return 0;
}

// Kitty's codes of the keypad and modifier keys.
constexpr int kKittyKp0 = 57399, kKittyKpBegin = 57427;
// Both Alt codes lie inside the modifier range below, so Kitty has to test for them before it
// tests the range.
constexpr int kKittyLeftAlt = 57443, kKittyRightAlt = 57449;
constexpr int kKittyModFirst = 57441, kKittyModLast = 57452;

// kIncomplete takes nothing and leaves the bytes for a later Feed. kInvalid still has a length
// above 0, so Decode moves on after a broken sequence instead of looping on it.
enum class Result { kDone, kIncomplete, kInvalid };
struct Step {
    Result result;
    size_t length;  // bytes taken (kDone, kInvalid)
};

struct Params {
    // Up to 4 parameters with up to 3 sub-parameters each; -1 when absent.
    int v[4][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
    int count = 0;
    char prefix = 0;  // '<', '>', '?', '=' right after the CSI
    // Absent and zero are different: only -1 or an index past count gives the fallback. In "1;;5"
    // the second parameter is absent though count is 3.
    int Get(int i, int fallback) const { return i < count && v[i][0] >= 0 ? v[i][0] : fallback; }
    int Sub(int i, int j, int fallback) const {
        return i < count && v[i][j] >= 0 ? v[i][j] : fallback;
    }
};

// Reads the parameter bytes of a CSI starting at `i`; returns the index of the final byte, or
// npos when incomplete, or the index of an offending byte (with `bad` set).
size_t ReadParams(std::string_view s, size_t i, Params& p, bool& bad) {
    bad = false;
    size_t start = i;
    if (i < s.size() && (s[i] == '<' || s[i] == '>' || s[i] == '?' || s[i] == '='))
        p.prefix = s[i++];
    int param = 0, sub = 0;
    bool any = false;
    for (; i < s.size(); ++i) {
        if (i - start > kMaxSequence) {
            bad = true;
            return i;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= '0' && c <= '9') {
            any = true;
            // Surplus parameters are read but not stored, so the final byte is still found and the
            // whole sequence is consumed.
            if (param < 4 && sub < 3) {
                int& slot = p.v[param][sub];
                // The first digit turns "absent" into 0. The cap keeps a long run of digits from
                // overflowing an int: the largest value stored is 999999 * 10 + 9.
                if (slot < 0) slot = 0;
                if (slot < 1000000) slot = slot * 10 + (c - '0');
            }
        } else if (c == ';') {
            ++param;
            sub = 0;
            any = true;
        } else if (c == ':') {
            ++sub;
        } else if (c == '$' && !p.prefix) {
            // rxvt ends Shift-modified keys with '$' (CSI 2 $), where others put an intermediate
            p.count = any ? std::min(param + 1, 4) : 0;
            // '$' is 0x24, so this test must precede the intermediate range. A reply with a
            // prefix, such as CSI ? 2026 ; 2 $ y, goes past it and ends at the 'y'.
            return i;
        } else if (c >= 0x20 && c <= 0x2F) {
            // intermediate bytes: kept going, meaning ignored
        } else if (c >= 0x40 && c <= 0x7E) {
            // "1;5" has param at 1 and so a count of 2. With no parameters the count is 0 and each
            // lookup gives its fallback, which is how a bare CSI A works.
            p.count = any ? std::min(param + 1, 4) : 0;
            return i;
        } else {
            // The offending byte is not part of the rejected length, so it is decoded afresh. In
            // ESC [ 1 ESC [ A the second Esc stops the first sequence after 3 bytes, and the rest
            // still gives kUp.
            bad = true;
            return i;
        }
    }
    return std::string_view::npos;
}

int ModBits(int param) {
    // Parameter 5 gives 4 (Ctrl) and 6 gives 5 (Shift and Ctrl). The mask drops higher bits such
    // as Caps Lock: 65 - 1 = 64 leaves no modifier. Absent or 0 also means none.
    return param >= 1 ? (param - 1) & 7 : 0;
}

void Emit(std::vector<InputEvent>& out, KeyCode k) {
    if (k) out.push_back(InputEvent::Key(k));
}

// Keys of the CSI final letters A..S with modifiers.
KeyCode LetterFinal(char f, int mods) {
    // Csi and Ss3 share this table, so CSI 1 ; 5 P and ESC O 5 P both give Ctrl-F1, 0x5E00. 'Z' is
    // Shift-Tab by itself and ignores the modifiers.
    switch (f) {
        case 'A':
            return NamedKey(Named::kUp, mods);
        case 'B':
            return NamedKey(Named::kDown, mods);
        case 'C':
            return NamedKey(Named::kRight, mods);
        case 'D':
            return NamedKey(Named::kLeft, mods);
        case 'H':
            return NamedKey(Named::kHome, mods);
        case 'F':
            return NamedKey(Named::kEnd, mods);
        case 'E':
        case 'G':
            return NamedKey(Named::kCentre, mods);
        case 'P':
            return FKey(1, mods);
        case 'Q':
            return FKey(2, mods);
        case 'R':
            return FKey(3, mods);
        case 'S':
            return FKey(4, mods);
        case 'Z':
            return kShiftTab;
        default:
            return 0;
    }
}

// The number of a CSI n ~ key.
KeyCode TildeKey(int n, int mods) {
    // The numbering has gaps at 16 and 22, so the offset grows from 10 to 11 to 12: 15 is F5, 17
    // is F6 and 23 is F11. In the shifted run below, 25 - 22 gives F3 and 31 - 24 gives F7.
    switch (n) {
        case 1:
        case 7:
            return NamedKey(Named::kHome, mods);
        case 2:
            return NamedKey(Named::kIns, mods);
        case 3:
            return NamedKey(Named::kDel, mods);
        case 4:
        case 8:
            return NamedKey(Named::kEnd, mods);
        case 5:
            return NamedKey(Named::kPgUp, mods);
        case 6:
            return NamedKey(Named::kPgDn, mods);
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return FKey(n - 10, mods);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return FKey(n - 11, mods);
        case 23:
        case 24:
            return FKey(n - 12, mods);
        // rxvt and the Linux console: Shift-F3 .. Shift-F10
        case 25:
        case 26:
            return FKey(n - 22, mods | kShift);
        case 28:
        case 29:
            return FKey(n - 23, mods | kShift);
        case 31:
        case 32:
        case 33:
        case 34:
            return FKey(n - 24, mods | kShift);
        default:
            return 0;
    }
}

class Parser {
  public:
    // A Parser lives for one Decode call. It writes the flags through references, since a paste or
    // a held Alt usually spans several calls.
    Parser(std::vector<InputEvent>& out, bool& altHeld, bool& altChorded, bool& pasting)
        : out_(out), altHeld_(altHeld), altChorded_(altChorded), pasting_(pasting) {}

    // Keys pass through here so that each one marks a held Alt as chorded. Only the Alt tap itself
    // goes straight to Emit.
    void Key(KeyCode k) {
        if (!k) return;
        if (pasting_) {
            // Pasted text: characters only; line ends and tabs become blanks.
            unsigned char c = CharOf(k);
            // The low bytes of these keys are control characters, so they must be turned into
            // kSpace before the next test would drop them. A pasted CR LF gives two blanks. Arrows
            // and function keys have character 0 and are dropped.
            if (k == kEnter || k == kCtrlEnter || k == kTab)
                k = kSpace;
            else if (c < 0x20 || c == 0x7F)
                return;
        }
        if (altHeld_) altChorded_ = true;
        Emit(out_, k);
    }

    // A CSI sequence; `i` is the index after "ESC [".
    Step Csi(std::string_view s, size_t begin, size_t i, int extraMods) {
        // Lengths count from `begin`, the first Esc, so they include a second Esc used as an Alt
        // prefix; extraMods brings that Alt in.
        if (i >= s.size()) return {Result::kIncomplete, 0};
        // Linux console F1..F5: ESC [ [ A..E
        if (s[i] == '[') {
            // This form is taken before ReadParams, which would accept the second '[' as a final
            // byte and leave the letter behind as typed text.
            if (i + 1 >= s.size()) return {Result::kIncomplete, 0};
            char f = s[i + 1];
            if (f >= 'A' && f <= 'E') Key(FKey(f - 'A' + 1, extraMods));
            return {Result::kDone, i + 2 - begin};
        }
        // X10 mouse: ESC [ M b x y
        if (s[i] == 'M') {
            // Three raw bytes follow, each raised by 32, so they can't go through ReadParams.
            // Space, '!' and '!' mean button 0 at column 1, row 1. Low bits 3 mean a release in
            // this form, unless the wheel bit is set.
            if (i + 3 >= s.size()) return {Result::kIncomplete, 0};
            int b = static_cast<unsigned char>(s[i + 1]) - 32;
            int x = static_cast<unsigned char>(s[i + 2]) - 32;
            int y = static_cast<unsigned char>(s[i + 3]) - 32;
            Mouse(b, x, y, (b & 3) == 3 && !(b & 64));
            return {Result::kDone, i + 4 - begin};
        }
        Params p;
        bool bad = false;
        size_t end = ReadParams(s, i, p, bad);
        if (end == std::string_view::npos) {
            // An unfinished sequence longer than the limit is thrown away whole instead of waiting
            // for more.
            if (s.size() - begin > kMaxSequence) return {Result::kInvalid, s.size() - begin};
            return {Result::kIncomplete, 0};
        }
        if (bad) return {Result::kInvalid, end - begin};
        char f = s[end];
        size_t length = end + 1 - begin;
        if (p.prefix == '<') {
            // In this form the final letter tells press from release, so the button number
            // survives: ESC [ < 0 ; 12 ; 5 M is a left press at column 12, row 5. Missing
            // coordinates become 0, which Mouse refuses.
            if (f == 'M' || f == 'm') Mouse(p.Get(0, 0), p.Get(1, 0), p.Get(2, 0), f == 'm');
            return {Result::kDone, length};
        }
        if (p.prefix) return {Result::kDone, length};  // replies to queries: nothing to report
        // The kitty protocol's event types also come with the legacy forms (CSI 1;1:3A): a
        // release is no key.
        if (f != 'u' && p.Sub(1, 1, 1) == 3) return {Result::kDone, length};
        int mods = ModBits(p.Sub(1, 0, 1)) | extraMods;
        switch (f) {
            case '~':
                // 200 opens a bracketed paste and 201 closes it. In between, Key lets only
                // characters and blanks through.
                if (p.Get(0, 0) == 200 || p.Get(0, 0) == 201) {
                    pasting_ = p.Get(0, 0) == 200;
                } else if (p.Get(0, 0) == 27) {  // modifyOtherKeys: CSI 27 ; m ; code ~
                    // CSI 27 ; 5 ; 98 ~ is Ctrl (5 - 1 = 4) with 'b', which CharKey turns into
                    // 0x3002.
                    Key(CodePointKey(static_cast<char32_t>(p.Get(2, 0)),
                                     ModBits(p.Get(1, 1)) | extraMods));
                } else {
                    Key(TildeKey(p.Get(0, 0), mods));
                }
                break;
            case '^':
                // Here the final byte itself names the modifier, so the second parameter is not
                // used: CSI 5 ^ is Ctrl-PgUp.
                Key(TildeKey(p.Get(0, 0), kCtrl | extraMods));
                break;
            case '$':
                Key(TildeKey(p.Get(0, 0), kShift | extraMods));
                break;
            case '@':
                Key(TildeKey(p.Get(0, 0), kCtrl | kShift | extraMods));
                break;
            case 'u':
                Kitty(p, extraMods);
                break;
            case 'a':
                // Small a..d are the Shift arrows in a CSI, while Ss3 reads the same letters as
                // Ctrl arrows. kNamed has no separate codes for Shift arrows, so they come out
                // plain unless extraMods adds Alt.
                Key(NamedKey(Named::kUp, kShift | extraMods));
                break;
            case 'b':
                Key(NamedKey(Named::kDown, kShift | extraMods));
                break;
            case 'c':
                Key(NamedKey(Named::kRight, kShift | extraMods));
                break;
            case 'd':
                Key(NamedKey(Named::kLeft, kShift | extraMods));
                break;
            default:
                Key(LetterFinal(f, mods));
                break;
        }
        return {Result::kDone, length};
    }

    // SS3: `i` is the index after "ESC O".
    Step Ss3(std::string_view s, size_t begin, size_t i, int extraMods) {
        int mods = extraMods;
        // Old xterm: ESC O 5 P (a modifier digit before the final)
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // In ESC O 5 P the digit 5 gives Ctrl, and 'P' then becomes Ctrl-F1. The length limit
            // below stops an endless run of digits.
            mods |= ModBits(s[i] - '0');
            ++i;
            if (i - begin > 8) return {Result::kInvalid, i - begin};
        }
        if (i >= s.size()) return {Result::kIncomplete, 0};
        char f = s[i];
        size_t length = i + 1 - begin;
        // Scan code of the keypad key with the digit as its character, indexed by digit: 'r' is
        // 'p' + 2, so it gives 0x5032, the key of kDown with '2'.
        static constexpr KeyCode kKeypadDigits[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                                      0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
        switch (f) {
            case 'j':
                Key(NamedKey(Named::kKpStar, mods));
                break;
            case 'k':
                Key(NamedKey(Named::kKpPlus, mods));
                break;
            case 'm':
                Key(NamedKey(Named::kKpMinus, mods));
                break;
            case 'o':
                Key(NamedKey(Named::kKpSlash, mods));
                break;
            case 'M':
                Key(NamedKey(Named::kKpEnter, mods));
                break;
            case 'X':
                Key(KeyForChar('='));
                break;
            case 'l':
                Key(KeyForChar(','));
                break;
            case 'n':
                Key(0x532E);
                break;
            // rxvt: Ctrl with the arrows
            case 'a':
                Key(NamedKey(Named::kUp, kCtrl));
                break;
            case 'b':
                Key(NamedKey(Named::kDown, kCtrl));
                break;
            case 'c':
                Key(NamedKey(Named::kRight, kCtrl));
                break;
            case 'd':
                Key(NamedKey(Named::kLeft, kCtrl));
                break;
            default:
                if (f >= 'p' && f <= 'y') {
                    Key(kKeypadDigits[f - 'p']);
                } else if (f >= 0x20 && f <= 0x7E) {
                    Key(LetterFinal(f, mods));
                } else {
                    // The unexpected byte is left out of the length, so an Esc found here starts
                    // its own sequence.
                    return {Result::kInvalid, length - 1};
                }
        }
        return {Result::kDone, length};
    }

    void Mouse(int b, int x, int y, bool release) {
        // Coordinates outside 1..10000 are dropped, so a missing or absurd field produces no
        // event.
        if (x < 1 || y < 1 || x > 10000 || y > 10000 || b < 0) return;
        MouseEvent m;
        m.x = x;
        m.y = y;
        // The low two bits are the button, 32 means motion and 64 the wheel; 4, 8 and 16 are held
        // modifiers and are ignored. So 65 is wheel down, 32 a drag with the left button and 35 a
        // move with none.
        m.button = static_cast<uint8_t>(b & 3);
        if (b & 64) {
            if (release) return;
            if ((b & 3) == 0)
                m.action = MouseAction::kWheelUp;
            else if ((b & 3) == 1)
                m.action = MouseAction::kWheelDown;
            else
                return;
            m.button = 0;
        } else if (b & 32) {
            // Motion is tested before release because an X10 move (35) also has low bits 3 and
            // arrives with `release` set.
            m.action = (b & 3) == 3 ? MouseAction::kMove : MouseAction::kDrag;
            if ((b & 3) == 3) m.button = 0;
        } else if (release) {
            m.action = MouseAction::kRelease;
            // An X10 release does not say which button went up; its 3 is reported as button 0.
            if (m.button == 3) m.button = 0;
        } else {
            if ((b & 3) == 3) return;
            m.action = MouseAction::kPress;
        }
        out_.push_back(InputEvent::Mouse(m));
    }

    void Kitty(const Params& p, int extraMods) {
        int code = p.Get(0, 0);
        int mods = ModBits(p.Sub(1, 0, 1)) | extraMods;
        int event = p.Sub(1, 1, 1);  // 1 press, 2 repeat, 3 release
        if (code == kKittyLeftAlt || code == kKittyRightAlt) {
            if (event == 1) {
                altHeld_ = true;
                altChorded_ = false;
            } else if (event == 3) {
                // A tap is a press and release of Alt with no key or other modifier between them.
                // The press clears altChorded_, and Key or the modifier branch below sets it.
                if (altHeld_ && !altChorded_) Emit(out_, kAltTap);
                altHeld_ = false;
            }
            return;
        }
        if (code >= kKittyModFirst && code <= kKittyModLast) {
            // Another modifier while Alt is held: Alt is part of a chord, not a tap.
            if (event == 1 && altHeld_) altChorded_ = true;
            return;
        }
        // This has to come after the Alt branch, which needs releases. Repeats (2) go on and count
        // as further presses.
        if (event == 3) return;  // releases
        if (code >= kKittyKp0 && code <= kKittyKpBegin) {
            static constexpr KeyCode kKeypadDigits[10] = {0x5230, 0x4F31, 0x5032, 0x5133, 0x4B34,
                                                          0x4C35, 0x4D36, 0x4737, 0x4838, 0x4939};
            // k runs from 0 to 28: digits to 9, then the decimal point, the operators and Enter to
            // 15, '=' and ',', and navigation from 18. Code 57424 gives k = 25, so kNav[7], which
            // is End.
            int k = code - kKittyKp0;
            if (k <= 9) {
                Key(kKeypadDigits[k]);
                return;
            }
            static constexpr Named kKp[] = {Named::kDel /*decimal*/, Named::kKpSlash,
                                            Named::kKpStar,          Named::kKpMinus,
                                            Named::kKpPlus,          Named::kKpEnter};
            if (k == 10) {
                Key(0x532E);
            } else if (k <= 15) {
                Key(NamedKey(kKp[k - 10], mods));
            } else if (k == 16) {
                Key(KeyForChar('='));
            } else if (k == 17) {
                Key(KeyForChar(','));
            } else {
                static constexpr Named kNav[] = {Named::kLeft, Named::kRight, Named::kUp,
                                                 Named::kDown, Named::kPgUp,  Named::kPgDn,
                                                 Named::kHome, Named::kEnd,   Named::kIns,
                                                 Named::kDel,  Named::kCentre};
                Key(NamedKey(kNav[k - 18], mods));
            }
            return;
        }
        // The keypad and modifier codes lie above 57344 too, so their branches must come first.
        if (code >= 57344) return;  // other private-use function keys: none the program names
        // Typed text (the third field, with "report associated text"): the characters as they
        // are, shifted and in the keyboard's layout; Ctrl and Alt chords go by the key instead.
        if (!(mods & (kCtrl | kAlt)) && p.Sub(2, 0, 0) > 0) {
            // CSI 97 ; 2 ; 65 u types 'A', taken from the text and not from key code 97. A field
            // holds at most three characters, the number of sub-parameters kept.
            for (int i = 0; i < 3; ++i) {
                int cp = p.Sub(2, i, 0);
                if (cp <= 0) break;
                if (auto c = Cp866FromCodePoint(static_cast<char32_t>(cp))) Key(KeyForChar(*c));
            }
            return;
        }
        Key(CodePointKey(static_cast<char32_t>(code), mods));
    }

  private:
    std::vector<InputEvent>& out_;
    bool& altHeld_;
    bool& altChorded_;
    bool& pasting_;
};

// Length of a UTF-8 sequence from its lead byte; 0 for a byte that cannot lead.
int Utf8Length(unsigned char b) {
    // 0x80..0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms, and leads
    // above 0xF4 would exceed U+10FFFF.
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Decodes one UTF-8 character at s[i]: the code point and the bytes taken; length 0 when
// incomplete; code point -1 (with length of the bad bytes) when invalid.
std::pair<long, size_t> DecodeUtf8(std::string_view s, size_t i) {
    auto lead = static_cast<unsigned char>(s[i]);
    int n = Utf8Length(lead);
    if (n == 0) return {-1, 1};
    // Both callers deal with ASCII first, so n is 2 to 4 here and the mask keeps the payload bits
    // of the lead. For D0 A4 that is 0x10, then 0x10 << 6 | 0x24 = 0x424.
    long cp = n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k < n; ++k) {
        if (i + k >= s.size()) return {0, 0};
        auto c = static_cast<unsigned char>(s[i + k]);
        // Only the bytes before the mismatch are rejected. In D0 1B 5B 41 the D0 is dropped alone
        // and the Up key after it still arrives.
        if ((c & 0xC0) != 0x80) return {-1, static_cast<size_t>(k)};
        cp = cp << 6 | (c & 0x3F);
    }
    // Refuses overlong forms, surrogates and values beyond U+10FFFF, which have a valid byte
    // pattern but are not valid UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return {-1, static_cast<size_t>(n)};
    return {cp, static_cast<size_t>(n)};
}

}  // namespace

unsigned char LatinLetterOnKey(unsigned char cyrillicCapital) {
    // Takes capitals only, so callers fold the case first. The table holds no ASCII bytes, so a
    // Latin letter gives 0.
    for (int i = 0; i < 26; ++i)
        if (kCyrillicOnLatin[i] == cyrillicCapital) return static_cast<unsigned char>('A' + i);
    return 0;
}

KeyCode KeyForChar(unsigned char ch) {
    if (ch < 0x20 || ch == 0x7F) return ControlKey(ch);
    // The case and alphabet stay in the character byte while the scan code names the key: 0xEF
    // folds to 0x9F, which sits on Z, and the result is 0x2CEF.
    return MakeKey(CharScan(ch), ch);
}

KeyCode AltKeyForChar(unsigned char ch) {
    // Folds case and layout, so 'a', 'A' and the Cyrillic 0xE4 (capital 0x94, on the A key) all
    // give kAltA. A result of 0 leaves the caller to choose a substitute.
    unsigned char c = Cp866Capital(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (unsigned char latin = LatinLetterOnKey(c)) c = latin;
    if (c == ' ') return kAltSpace;
    if (c >= 'A' && c <= 'Z') return MakeKey(AsciiScan(c), 0);
    if (c >= '1' && c <= '9') return AltDigitKey(c - '0');
    if (c == '0') return AltDigitKey(0);
    if (c == '-') return kAltMinus;
    if (c == '=') return kAltEquals;
    switch (c) {
        case 0x0D:
            return kAltEnter;
        case 0x7F:
        case 0x08:
            return kAltBackspace;
        case 0x09:
            return kAltTab;
        default:
            return 0;
    }
}

std::vector<InputEvent> KeyDecoder::Feed(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<InputEvent> out;
    Decode(false, out);
    return out;
}

std::vector<InputEvent> KeyDecoder::Timeout() {
    std::vector<InputEvent> out;
    // To be called when input has paused. The flag makes Decode settle the tail, so a lone Esc
    // becomes kEsc; the Alt and paste flags are kept.
    Decode(true, out);
    pending_.clear();
    return out;
}

void KeyDecoder::Decode(bool final, std::vector<InputEvent>& out) {
    Parser parser(out, altHeld_, altChorded_, pasting_);
    // A view into pending_, so pending_ must not change until the loop is over. Bytes before `i`
    // are consumed, and each `break` keeps the rest for the next call.
    std::string_view s = pending_;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b == 0x1B) {
            if (i + 1 >= s.size()) {
                // A lone Esc may be the key or the start of a sequence whose remaining bytes have
                // not arrived; only the time-out can tell.
                if (!final) break;
                parser.Key(kEsc);
                ++i;
                continue;
            }
            auto next = static_cast<unsigned char>(s[i + 1]);
            int extraMods = 0;
            size_t intro = i + 1;
            if (next == 0x1B && i + 2 < s.size() && (s[i + 2] == '[' || s[i + 2] == 'O')) {
                // Esc prefix before a sequence: Alt with that key (rxvt)
                extraMods = kAlt;
                intro = i + 2;
                next = static_cast<unsigned char>(s[intro]);
            } else if (next == 0x1B && i + 2 >= s.size() && !final) {
                break;  // Esc Esc: wait to see whether a sequence follows
            }
            if (next == '[' || next == 'O') {
                Step step = next == '[' ? parser.Csi(s, i, intro + 1, extraMods)
                                        : parser.Ss3(s, i, intro + 1, extraMods);
                if (step.result == Result::kIncomplete) {
                    if (!final) break;
                    // Timed out. Esc with only "[" or "O" after it was typed by hand (Alt with that
                    // key); anything longer is a sequence cut short and is dropped whole.
                    if (!extraMods && s.size() == intro + 1) {
                        // 'O' has an Alt code and gives kAltO; '[' has none, so just the Esc is
                        // reported.
                        KeyCode alt = AltKeyForChar(next);
                        parser.Key(alt ? alt : kEsc);
                    }
                    i = s.size();
                    continue;
                }
                i += step.length;
                continue;
            }
            if (next == 0x1B) {  // Esc Esc not followed by a sequence: one Esc, then look again
                // Only the first Esc is taken, so the second can still prefix what follows: Esc
                // Esc x gives kEsc and then kAltX.
                parser.Key(kEsc);
                ++i;
                continue;
            }
            // Alt as an Esc prefix with a character (UTF-8 allowed: Alt in the Russian layout).
            if (next >= 0x80) {
                auto [cp, n] = DecodeUtf8(s, i + 1);
                if (n == 0) {
                    if (!final) break;
                    // At the time-out the Esc counts as typed, and the unfinished character after
                    // it is dropped.
                    parser.Key(kEsc);
                    i = s.size();
                    continue;
                }
                if (cp < 0) {
                    parser.Key(kEsc);
                    i += 1 + n;
                    continue;
                }
                auto c = Cp866FromCodePoint(static_cast<char32_t>(cp));
                KeyCode k = c ? AltKeyForChar(*c) : 0;
                if (k) {
                    parser.Key(k);
                } else {
                    // With no Alt code, both keys are reported one after the other, so the typed
                    // character is not lost.
                    parser.Key(kEsc);
                    if (c) parser.Key(KeyForChar(*c));
                }
                i += 1 + n;
                continue;
            }
            if (KeyCode k = AltKeyForChar(next)) {
                parser.Key(k);
            } else {
                parser.Key(kEsc);
                parser.Key(KeyForChar(next));
            }
            i += 2;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            parser.Key(ControlKey(b));
            ++i;
            continue;
        }
        if (b < 0x80) {
            parser.Key(KeyForChar(b));
            ++i;
            continue;
        }
        auto [cp, n] = DecodeUtf8(s, i);
        if (n == 0) {
            if (!final) break;
            i = s.size();  // an unfinished character at the time-out: dropped
            continue;
        }
        if (cp >= 0) {
            // A valid character outside code page 866 gives no key, but its bytes are still
            // consumed below.
            if (auto c = Cp866FromCodePoint(static_cast<char32_t>(cp))) parser.Key(KeyForChar(*c));
        }
        i += n;
    }
    // Removes what was consumed; `s` must not be used from here on.
    pending_.erase(0, i);
    // A run of bytes that never ends (a sequence without its final byte) is not kept for ever.
    if (pending_.size() > kMaxSequence) pending_.clear();
}

}  // namespace tolvane::platform
