// Key codes: 16 bits, the PC keyboard BIOS scan code in the high byte and the character in the
// low byte, plus the program's own codes. Every key the program reacts to is named here once.
#pragma once

#include <cstdint>

namespace tolvane::platform::keys {

using KeyCode = uint16_t;

constexpr KeyCode MakeKey(uint8_t scan, uint8_t ch) {
    return static_cast<KeyCode>(scan << 8 | ch);
}
constexpr uint8_t ScanOf(KeyCode k) {
    return static_cast<uint8_t>(k >> 8);
}
constexpr uint8_t CharOf(KeyCode k) {
    return static_cast<uint8_t>(k & 0xFF);
}

// The program's own codes.
inline constexpr KeyCode kNoKey = 0x0000;
inline constexpr KeyCode kAltTap = 0xFF00;  // Alt pressed and released alone
inline constexpr KeyCode kAltSpace = 0x0200;
inline constexpr KeyCode kRowClick = 0xFFFE;  // a click on a list or menu row

inline constexpr KeyCode kEnter = 0x1C0D;
inline constexpr KeyCode kCtrlEnter = 0x1C0A;
inline constexpr KeyCode kAltEnter = 0x1C00;
inline constexpr KeyCode kEsc = 0x011B;
inline constexpr KeyCode kAltEsc = 0x0100;
inline constexpr KeyCode kBackspace = 0x0E08;
inline constexpr KeyCode kCtrlBackspace = 0x0E7F;
inline constexpr KeyCode kAltBackspace = 0x0E00;
inline constexpr KeyCode kTab = 0x0F09;
inline constexpr KeyCode kShiftTab = 0x0F00;
inline constexpr KeyCode kCtrlTab = 0x9400;
inline constexpr KeyCode kAltTab = 0xA500;
inline constexpr KeyCode kSpace = 0x3920;

inline constexpr KeyCode kF1 = 0x3B00;
inline constexpr KeyCode kF2 = 0x3C00;
inline constexpr KeyCode kF3 = 0x3D00;
inline constexpr KeyCode kF4 = 0x3E00;
inline constexpr KeyCode kF5 = 0x3F00;
inline constexpr KeyCode kF6 = 0x4000;
inline constexpr KeyCode kF7 = 0x4100;
inline constexpr KeyCode kF8 = 0x4200;
inline constexpr KeyCode kF9 = 0x4300;
inline constexpr KeyCode kF10 = 0x4400;
inline constexpr KeyCode kF11 = 0x8500;
inline constexpr KeyCode kF12 = 0x8600;
// Function key n (1..12) with a modifier: plain, Shift, Ctrl, Alt.
constexpr KeyCode FunctionKey(int n) {
    return n <= 10 ? MakeKey(0x3A + n, 0) : MakeKey(0x7A + n, 0);
}
constexpr KeyCode ShiftFunctionKey(int n) {
    return n <= 10 ? MakeKey(0x53 + n, 0) : MakeKey(0x7C + n, 0);
}
constexpr KeyCode CtrlFunctionKey(int n) {
    return n <= 10 ? MakeKey(0x5D + n, 0) : MakeKey(0x7E + n, 0);
}
constexpr KeyCode AltFunctionKey(int n) {
    return n <= 10 ? MakeKey(0x67 + n, 0) : MakeKey(0x80 + n, 0);
}

inline constexpr KeyCode kHome = 0x4700;
inline constexpr KeyCode kUp = 0x4800;
inline constexpr KeyCode kPgUp = 0x4900;
inline constexpr KeyCode kLeft = 0x4B00;
inline constexpr KeyCode kCentre = 0x4C00;
inline constexpr KeyCode kRight = 0x4D00;
inline constexpr KeyCode kEnd = 0x4F00;
inline constexpr KeyCode kDown = 0x5000;
inline constexpr KeyCode kPgDn = 0x5100;
inline constexpr KeyCode kIns = 0x5200;
inline constexpr KeyCode kDel = 0x5300;

inline constexpr KeyCode kCtrlLeft = 0x7300;
inline constexpr KeyCode kCtrlRight = 0x7400;
inline constexpr KeyCode kCtrlEnd = 0x7500;
inline constexpr KeyCode kCtrlPgDn = 0x7600;
inline constexpr KeyCode kCtrlHome = 0x7700;
inline constexpr KeyCode kCtrlPgUp = 0x8400;
inline constexpr KeyCode kCtrlUp = 0x8D00;
inline constexpr KeyCode kCtrlDown = 0x9100;
inline constexpr KeyCode kCtrlIns = 0x9200;
inline constexpr KeyCode kCtrlDel = 0x9300;

inline constexpr KeyCode kAltHome = 0x9700;
inline constexpr KeyCode kAltUp = 0x9800;
inline constexpr KeyCode kAltPgUp = 0x9900;
inline constexpr KeyCode kAltLeft = 0x9B00;
inline constexpr KeyCode kAltRight = 0x9D00;
inline constexpr KeyCode kAltEnd = 0x9F00;
inline constexpr KeyCode kAltDown = 0xA000;
inline constexpr KeyCode kAltPgDn = 0xA100;
inline constexpr KeyCode kAltIns = 0xA200;
inline constexpr KeyCode kAltDel = 0xA300;

// The grey keys of the keypad.
inline constexpr KeyCode kGreyPlus = 0x4E2B;
inline constexpr KeyCode kGreyMinus = 0x4A2D;
inline constexpr KeyCode kGreyStar = 0x372A;
inline constexpr KeyCode kGreySlash = 0xE02F;
inline constexpr KeyCode kCtrlGreyPlus = 0x9000;
inline constexpr KeyCode kCtrlGreyMinus = 0x8E00;
inline constexpr KeyCode kCtrlGreyStar = 0x9600;
inline constexpr KeyCode kAltGreyPlus = 0x4E00;
inline constexpr KeyCode kAltGreyMinus = 0x4A00;
inline constexpr KeyCode kAltGreyStar = 0x3700;

// Alt with a letter (scan code of the letter's key, character 0).
inline constexpr KeyCode kAltA = 0x1E00, kAltB = 0x3000, kAltC = 0x2E00, kAltD = 0x2000,
                         kAltE = 0x1200, kAltF = 0x2100, kAltG = 0x2200, kAltH = 0x2300,
                         kAltI = 0x1700, kAltJ = 0x2400, kAltK = 0x2500, kAltL = 0x2600,
                         kAltM = 0x3200, kAltN = 0x3100, kAltO = 0x1800, kAltP = 0x1900,
                         kAltQ = 0x1000, kAltR = 0x1300, kAltS = 0x1F00, kAltT = 0x1400,
                         kAltU = 0x1600, kAltV = 0x2F00, kAltW = 0x1100, kAltX = 0x2D00,
                         kAltY = 0x1500, kAltZ = 0x2C00;
// Alt with 1..9, 0, '-', '=': scan codes 0x78..0x83.
constexpr KeyCode AltDigitKey(int digit) {
    return MakeKey(digit == 0 ? 0x81 : 0x77 + digit, 0);
}
inline constexpr KeyCode kAltMinus = 0x8200;
inline constexpr KeyCode kAltEquals = 0x8300;

// Ctrl with a letter: scan code of the letter's key, character 1..26.
inline constexpr KeyCode kCtrlB = 0x3002, kCtrlK = 0x250B, kCtrlY = 0x1519;

}  // namespace tolvane::platform::keys
