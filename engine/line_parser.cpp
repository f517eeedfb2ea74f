#include "engine/line_parser.h"

#include <algorithm>
#include <array>

#include "frame/cp866.h"

namespace tolvane::engine {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

constexpr std::array<bool, 256> MakeFirstClass() {
    std::array<bool, 256> t{};
    for (int c : {'!', '#', '$', '%', '&', '\'', '(', ')', '[', ']', '^', '_', '`', '{', '}', '~'})
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    t[0xF7] = true;
    return t;
}

constexpr std::array<bool, 256> MakeNameClass() {
    std::array<bool, 256> t{};
    for (int c : {' ', '!', '#', '$', '%', '&', '\'', '(', ')', '+', '-', '.', '@', '[', ']', '^',
                  '_', '`', '{', '}', '~'})
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    t[0xCE] = t[0xDD] = t[0xDE] = true;
    for (int c = 0xF6; c <= 0xFF; ++c) t[c] = true;
    return t;
}

constexpr auto kFirstClass = MakeFirstClass();
constexpr auto kNameClass = MakeNameClass();

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool UpperEquals(std::string_view s, std::string_view upperWord) {
    if (s.size() < upperWord.size()) return false;
    const unsigned char* up = frame::UpCaseTable();
    for (size_t i = 0; i < upperWord.size(); ++i)
        if (up[U(s[i])] != U(upperWord[i])) return false;
    return true;
}

}  // namespace

std::string MakeRawLine(std::string_view physical, unsigned spaceToComment) {
    // Ctrl-Z bytes are stepped over; 79 bytes of text are kept.
    std::string kept;
    kept.reserve(kLineKeep);
    for (char c : physical) {
        if (U(c) == kCtrlZ) continue;
        kept += c;
        if (kept.size() == kLineKeep) break;
    }
    std::string line;
    line.reserve(kept.size() + 16);
    for (char c : kept) {
        if (c == '\t') {
            size_t col = line.size() + 1;
            size_t n = 8 - ((col - 1) % 8);
            line.append(n, ' ');
        } else {
            line += c;
        }
    }
    if (spaceToComment != 0) {
        size_t mark = 0;
        if (line.size() >= 2 && line[0] == ' ' && (line[1] == '>' || line[1] == '+')) mark = 2;
        else if (!line.empty() && line[0] == '+') mark = 1;
        if (mark) line = std::string(spaceToComment, ' ') + line.substr(mark);
    }
    if (line.size() > kLineMax) line.resize(kLineMax);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

std::string MakeWorkingLine(std::string_view raw) {
    std::string work(raw);
    for (char& c : work)
        if (U(c) == 0xB3 || U(c) == 0xBA) c = ' ';
    size_t lead = 0;
    while (lead < work.size() && lead < 4 && work[lead] == ' ') ++lead;
    work.erase(0, lead);
    return work;
}

bool IsFileEntry(std::string& L, bool areaSeen) {
    // 1-2: a 12-character name column, then the size column (column 13 must exist).
    if (L.size() < 13 || !kFirstClass[U(L[0])]) return false;
    if (L[12] != ' ' && !IsDigit(L[12])) return false;
    // 3: a full 8.3 name may fill the column.
    if (L[11] != ' ' && L[8] != '.') return false;
    // 4-5: column headers.
    if (UpperEquals(L, "FILENAME")) return false;
    if (UpperEquals(L, "ALIASES")) {
        bool dot = false;
        for (size_t i = 7; i <= 10; ++i) dot = dot || L[i] == '.';
        if (!dot) return false;
    }
    // 6: one word of name characters, padded with spaces.
    bool space = false, alnum = false;
    for (size_t i = 1; i <= 11; ++i) {
        char c = L[i];
        if (!kNameClass[U(c)]) return false;
        if (space && c != ' ') return false;
        if (c == ' ') space = true;
        if (IsAlnum(c)) alnum = true;
    }
    if (!alnum) return false;
    // 7: the name's shape.
    std::string original = L.substr(0, 12);
    std::string upper = frame::UpperCase(original);
    std::string_view N = Trim(upper);
    size_t dot = N.find('.');
    if (dot != std::string_view::npos) {
        if (N.size() - dot - 1 > 3) return false;
    } else {
        if (N.size() > 8) return false;
        if (!areaSeen && N == "BBS") return false;
    }
    // 9 (before 8 changes the line): a line holding nothing but the name within 30 columns.
    std::string first30 = frame::UpperCase(Trim(std::string_view(L).substr(0, 30)));
    if (first30 == N) return false;
    // 10: no times or dotted dates right after the name.
    for (size_t i = 11; i <= 20 && i < L.size(); ++i)
        if (L[i] == ':' || L[i] == '.') return false;
    // 11: what follows the first word.
    size_t sp = L.find(' ');
    if (sp != std::string::npos) {
        size_t k = L.find_first_not_of(' ', sp);
        if (k != std::string::npos) {
            unsigned char c = U(L[k]);
            if (c == '.' || c == ':' || (c >= 0xB0 && c <= 0xDF)) return false;
        }
    }
    // 12: "#1234" style lines.
    if (L[0] == '#') {
        std::string_view w = std::string_view(L).substr(0, std::min<size_t>(sp, 12));
        if (w.find('.') == std::string_view::npos) return false;
    }
    // 8: the name column in upper case.
    std::copy(upper.begin(), upper.end(), L.begin());
    return true;
}

int64_t SizeOfEntry(std::string_view work) {
    if (work.size() <= 12) return 0;
    std::string_view s = work.substr(12);
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    int64_t value = 0;
    bool any = false, overflow = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == ',' || c == '.') continue;
        if (!IsDigit(c)) break;
        any = true;
        if (!overflow) {
            value = value * 10 + (c - '0');
            if (value > 2147483647) overflow = true;
        }
    }
    if (!any || overflow) return 0;
    if (i < s.size()) {
        unsigned char c = frame::UpCase(U(s[i]));
        if (c == 'K') value *= 1024;
        else if (c == 'M') value *= 1048576;
    }
    return value;
}

std::string_view FirstWord(std::string_view work) {
    size_t sp = work.find(' ');
    return sp == std::string_view::npos ? work : work.substr(0, sp);
}

std::string NameColumn(std::string_view work) {
    std::string s(work.substr(0, std::min<size_t>(12, work.size())));
    s.resize(12, ' ');
    return s;
}

// ---------------------------------------------------------------------------------------------
bool LineReader::Physical(std::string& kept, int64_t& offset) {
    std::string_view view;
    size_t keep = kLineKeep;
    if (!reader_.NextLine(view, keep)) return false;
    offset = reader_.LineStart();
    // Ctrl-Z bytes do not count towards the 79 kept bytes: read more of such a line.
    while (view.size() == keep && view.find(static_cast<char>(kCtrlZ)) != std::string_view::npos) {
        size_t text = static_cast<size_t>(
            std::count_if(view.begin(), view.end(), [](char c) { return U(c) != kCtrlZ; }));
        if (text >= kLineKeep || keep >= (size_t{1} << 20)) break;
        keep *= 4;
        if (!reader_.Seek(offset) || !reader_.NextLine(view, keep)) return false;
    }
    kept.assign(view.data(), view.size());
    return true;
}

bool LineReader::ReadRaw(std::string& raw, int64_t& offset) {
    if (!Physical(physical_, offset)) return false;
    bool onlyCtrlZ = !physical_.empty() && std::all_of(physical_.begin(), physical_.end(), [](char c) {
        return U(c) == kCtrlZ;
    });
    if (onlyCtrlZ) {
        // CP/M record padding at the end of the file is no line at all.
        int64_t resume = reader_.Position();
        std::string more;
        int64_t at = 0;
        bool padding = true;
        while (Physical(more, at)) {
            if (!std::all_of(more.begin(), more.end(), [](char c) { return U(c) == kCtrlZ; })) {
                padding = false;
                break;
            }
        }
        if (reader_.Failed()) return false;
        if (padding) return false;
        if (!reader_.Seek(resume)) return false;
    }
    raw = MakeRawLine(physical_, spaceToComment_);
    return true;
}

bool LineReader::Read(FilelistLine& line) {
    if (!ReadRaw(line.raw, line.offset)) return false;
    line.work = MakeWorkingLine(line.raw);
    return true;
}

}  // namespace tolvane::engine
