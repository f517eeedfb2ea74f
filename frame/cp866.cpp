/*
 * Converts bytes and strings of code page 866 by table look-up, and turns them into Unicode code
 * points or UTF-8. The three case tables are computed at compile time into one constant object,
 * which the byte functions, the string functions and the pointers for hot loops all read, so their
 * answers agree. Case mapping keeps a string's length; Cp866ToUtf8 may lengthen it, as one byte
 * can become two or three.
 */
#include "frame/cp866.h"

#include <array>

namespace tolvane::frame {
namespace {

struct Tables {
    std::array<unsigned char, 256> up{}, low{}, fold{};
    constexpr Tables() {
        for (int i = 0; i < 256; ++i) up[i] = low[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c) up[c] = static_cast<unsigned char>(c - 32);
        for (int c = 0xA0; c <= 0xAF; ++c) up[c] = static_cast<unsigned char>(c - 0x20);
        for (int c = 0xE0; c <= 0xEF; ++c) up[c] = static_cast<unsigned char>(c - 0x50);
        // Reads the finished upper table backwards: up[0xA0] is 0x80, so low[0x80] becomes 0xA0.
        // It has to run after the three ranges above. Bytes without a case pair, such as digits,
        // keep the identity value set at the start.
        for (int i = 0; i < 256; ++i)
            if (up[i] != i) low[up[i]] = static_cast<unsigned char>(i);
        // Starts from the upper-case table, so only the exceptions need entries. A small letter
        // needs its own assignment because a byte is looked up just once: in the copy fold[0xE0]
        // is 0x90, and without the entry it would never become 'P'.
        fold = up;
        const struct {
            unsigned char capital, small;
            char latin;
        } shapes[] = {{0x80, 0xA0, 'A'}, {0x82, 0xA2, 'B'}, {0x85, 0xA5, 'E'}, {0x8A, 0xAA, 'K'},
                      {0x8C, 0xAC, 'M'}, {0x8D, 0xAD, 'H'}, {0x8E, 0xAE, 'O'}, {0x90, 0xE0, 'P'},
                      {0x91, 0xE1, 'C'}, {0x92, 0xE2, 'T'}, {0x95, 0xE5, 'X'}};
        for (const auto& s : shapes) {
            fold[s.capital] = static_cast<unsigned char>(s.latin);
            fold[s.small] = static_cast<unsigned char>(s.latin);
        }
        fold[0x1D] = '^';
        fold[0x1E] = '^';
    }
};

// Made by the compiler: the line-by-line callers pay no first-use check.
constexpr Tables kTables;

constexpr const Tables& T() {
    return kTables;
}

std::string Map(std::string_view s, const std::array<unsigned char, 256>& table) {
    std::string out(s);
    // The cast to unsigned char keeps the index in 0-255; where char is signed, byte 0x80 would
    // otherwise count as -128.
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

// Code points of 80-FF.
constexpr char16_t kHigh[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are enough here, since the largest code point in kHigh is 0x25A0, which
        // becomes E2 96 A0.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

char32_t Cp866CodePoint(unsigned char c) {
    return c < 0x80 ? c : kHigh[c - 0x80];
}

std::string Cp866ToUtf8(std::string_view s) {
    std::string out;
    // A first guess only: Cyrillic letters take two bytes and box drawing three, and the string
    // grows when needed.
    out.reserve(s.size() + s.size() / 2);
    for (char ch : s) AppendUtf8(out, Cp866CodePoint(static_cast<unsigned char>(ch)));
    return out;
}

unsigned char UpCase(unsigned char c) {
    return T().up[c];
}
unsigned char LoCase(unsigned char c) {
    return T().low[c];
}
unsigned char FoldUpCase(unsigned char c) {
    return T().fold[c];
}
std::string UpperCase(std::string_view s) {
    return Map(s, T().up);
}
std::string LowerCase(std::string_view s) {
    return Map(s, T().low);
}
std::string FoldUpperCase(std::string_view s) {
    return Map(s, T().fold);
}
const unsigned char* UpCaseTable() {
    return T().up.data();
}
const unsigned char* FoldUpCaseTable() {
    return T().fold.data();
}

}  // namespace tolvane::frame
