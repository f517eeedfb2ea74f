#include "frame/cp866.h"

#include <array>

namespace tolvane::frame {
namespace {

struct Tables {
    std::array<unsigned char, 256> up{}, low{}, fold{};
    Tables() {
        for (int i = 0; i < 256; ++i) up[i] = low[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c) up[c] = static_cast<unsigned char>(c - 32);
        for (int c = 0xA0; c <= 0xAF; ++c) up[c] = static_cast<unsigned char>(c - 0x20);
        for (int c = 0xE0; c <= 0xEF; ++c) up[c] = static_cast<unsigned char>(c - 0x50);
        for (int i = 0; i < 256; ++i)
            if (up[i] != i) low[up[i]] = static_cast<unsigned char>(i);
        fold = up;
        const struct { unsigned char capital, small; char latin; } shapes[] = {
            {0x80, 0xA0, 'A'}, {0x82, 0xA2, 'B'}, {0x85, 0xA5, 'E'}, {0x8A, 0xAA, 'K'},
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

const Tables& T() {
    static const Tables tables;
    return tables;
}

std::string Map(std::string_view s, const std::array<unsigned char, 256>& table) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

}  // namespace

unsigned char UpCase(unsigned char c) { return T().up[c]; }
unsigned char LoCase(unsigned char c) { return T().low[c]; }
unsigned char FoldUpCase(unsigned char c) { return T().fold[c]; }
std::string UpperCase(std::string_view s) { return Map(s, T().up); }
std::string LowerCase(std::string_view s) { return Map(s, T().low); }
std::string FoldUpperCase(std::string_view s) { return Map(s, T().fold); }
const unsigned char* UpCaseTable() { return T().up.data(); }
const unsigned char* FoldUpCaseTable() { return T().fold.data(); }

}  // namespace tolvane::frame
