// The file-entry test and the size of an entry, as the compiler runs them (masks, tables), checked
// against a plain byte-by-byte reading of the same rules over real filelists and over lines
// derived from them with the bytes the rules look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/filelist_scan.h"
#include "engine/index_file.h"
#include "engine/index_records.h"
#include "engine/line_parser.h"
#include "frame/cp866.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;

// ---- The rules read plainly, one column at a time. ----
bool InFirstClass(unsigned char c) {
    if (c != 0 && std::strchr("!#$%&'()[]^_`{}~", c)) return true;
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xF7;
}
bool InNameClass(unsigned char c) {
    if (c != 0 && std::strchr(" !#$%&'()+-.@[]^_`{}~", c)) return true;
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           c == 0xCE || c == 0xDD || c == 0xDE || c >= 0xF6;
}
bool Digit(char c) {
    return c >= '0' && c <= '9';
}
bool Alnum(char c) {
    return Digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
std::string Upper(std::string_view s) {
    return frame::UpperCase(s);
}

bool PlainIsFileEntry(std::string_view L, bool areaSeen, std::string& name) {
    if (L.size() < 13 || !InFirstClass(static_cast<unsigned char>(L[0]))) return false;
    if (L[12] != ' ' && !Digit(L[12])) return false;
    if (L[11] != ' ' && L[8] != '.') return false;
    const std::string head = Upper(L.substr(0, 12));
    if (head.rfind("FILENAME", 0) == 0) return false;
    if (head.rfind("ALIASES", 0) == 0 && L.substr(7, 4).find('.') == std::string_view::npos)
        return false;
    size_t wordEnd = 12;
    bool alnum = false;
    for (size_t i = 1; i <= 11; ++i) {
        if (!InNameClass(static_cast<unsigned char>(L[i]))) return false;
        if (L[i] == ' ' && wordEnd == 12) wordEnd = i;
        if (L[i] != ' ' && wordEnd != 12) return false;
        alnum = alnum || Alnum(L[i]);
    }
    if (!alnum) return false;
    const std::string N = head.substr(0, wordEnd);
    const size_t dot = N.find('.');
    if (dot != std::string::npos ? N.size() - dot - 1 > 3
                                 : N.size() > 8 || (!areaSeen && N == "BBS"))
        return false;
    const size_t end = std::min<size_t>(30, L.size());
    if (L.substr(wordEnd, end - wordEnd).find_first_not_of(" \t") == std::string_view::npos)
        return false;
    for (size_t i = 11; i <= 20 && i < L.size(); ++i)
        if (L[i] == ':' || L[i] == '.') return false;
    size_t sp = L.find(' ', wordEnd);
    if (sp == std::string_view::npos) sp = L.size();
    const size_t k = L.find_first_not_of(' ', sp);
    if (k != std::string_view::npos) {
        const unsigned char c = static_cast<unsigned char>(L[k]);
        if (c == '.' || c == ':' || (c >= 0xB0 && c <= 0xDF)) return false;
    }
    if (L[0] == '#' && L.substr(0, std::min<size_t>(sp, 12)).find('.') == std::string_view::npos)
        return false;
    name = head.substr(0, std::min<size_t>(12, FirstWord(L).size()));
    return true;
}

int64_t PlainSize(std::string_view work) {
    if (work.size() <= 12) return 0;
    std::string digits;
    size_t i = work.find_first_not_of(' ', 12);
    if (i != std::string_view::npos && (work[i] == ',' || work[i] == '.')) return 0;
    for (; i != std::string_view::npos && i < work.size(); ++i) {
        if (work[i] == ',' || work[i] == '.') continue;
        if (!Digit(work[i])) break;
        digits += work[i];
    }
    if (digits.empty()) return 0;
    const size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos && digits.size() - first > 10) return 0;
    const int64_t value = first == std::string::npos ? 0 : std::stoll(digits.substr(first));
    if (value > 2147483647) return 0;
    const char suffix = i != std::string_view::npos && i < work.size() ? work[i] : ' ';
    if (suffix == 'K' || suffix == 'k') return value * 1024;
    if (suffix == 'M' || suffix == 'm') return value * 1048576;
    return value;
}

// ---- Inputs. ----
std::vector<std::string> CorpusWorkLines() {
    std::vector<std::string> lines;
    const fs::path dir = test::CorpusDir();
    if (dir.empty()) return lines;
    for (const char* sub : {"filelists", "comment_files"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / sub, ec)) {
            frame::TextReader reader;
            if (!reader.Open(e.path())) continue;
            LineReader in(reader, 30);
            FilelistLine line;
            while (in.Read(line)) lines.push_back(line.work);
        }
    }
    return lines;
}

// Lines with the bytes the rules care about put into the columns they look at.
std::vector<std::string> Variants(const std::vector<std::string>& from, size_t count) {
    static const char kBytes[] =
        " .:#,kKmM0159\t!@-+*~_\xB0\xB3\xBA\xDF\xE0\xF7\xCE\xFF\x01az`{\xA0\xAF\xEF";
    std::mt19937 rng(20261222);
    std::vector<std::string> out;
    const std::vector<std::string> seeds = {
        "K0N9R3.ZIP      2395705  01-04-93  archive version viewer",
        "BA7W6KL.ARJ   3,782,274  03-05-92  mailer mailer utili",
        "ABCDEFGH.ZIP123456 glued size",
        "BBS          12 the word BBS",
        "#NAME.ZIP    12 a name",
        "FILE.ZIP     3000M beyond 32 bits",
        "README                                 12 far away",
        "A.B          1",
        "FILE.ZIP          1,234,567,8901234 a number past the first 16 columns",
        "FILE.ZIP     0000000000000001234K leading zeros",
        "FILE.ZIP         .,.,.,.,.,.,.,.,.,12 separators",
        "readme.txt   12 lower case, upper-cased for the key"};
    for (size_t n = 0; n < count; ++n) {
        std::string s =
            n % 4 == 0 || from.empty() ? seeds[n % seeds.size()] : from[rng() % from.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng() % 34;
            const char b = kBytes[rng() % (sizeof kBytes - 1)];
            if (rng() % 5 == 0 && !s.empty()) {
                s.resize(std::min(s.size(), 13 + static_cast<size_t>(rng() % 24)));
            } else if (at < s.size()) {
                s[at] = b;
            } else {
                s.push_back(b);
            }
        }
        out.push_back(s);
    }
    return out;
}

// ReadEntryColumns, plain and (where the processor has it) wide, against the entry test and the
// size read on their own.
void ExpectSameColumns(const std::string& work, bool entry, const char (&upper)[12],
                       size_t nameLength, uint32_t dots) {
    using namespace line_parser_detail;
    for (bool wide : {false, true}) {
        if (wide && !WideForms()) continue;
        EntryColumns columns;
        const bool got =
            wide ? ReadEntryColumnsWide(work, columns) : ReadEntryColumnsPlain(work, columns);
        ASSERT_EQ(got, entry) << work << " wide " << wide;
        if (!entry) continue;
        uint8_t fingerprint = 0;
        ASSERT_EQ(columns.size, SizeOfEntry(work, fingerprint)) << work;
        ASSERT_EQ(columns.fingerprint, fingerprint) << work;
        ASSERT_EQ(std::string(columns.upper, 12), std::string(upper, 12)) << work;
        ASSERT_EQ(columns.nameLength, nameLength) << work;
        ASSERT_EQ(columns.nameDots, dots) << work;
    }
}

void ExpectSameAsPlain(const std::vector<std::string>& lines, int64_t& entries) {
    for (const std::string& work : lines)
        for (bool areaSeen : {false, true}) {
            std::string plainName;
            const bool plain = PlainIsFileEntry(work, areaSeen, plainName);
            char upper[12];
            size_t nameLength = 99;
            uint32_t dots = 0;
            const bool fast = IsFileEntryView(work, areaSeen, upper, nameLength, dots);
            ASSERT_EQ(plain, fast) << '[' << work << "] areaSeen " << areaSeen;
            // The compiler's one call per line gives the same columns, in both of its forms.
            if (areaSeen) {
                ASSERT_NO_FATAL_FAILURE(ExpectSameColumns(work, fast, upper, nameLength, dots));
            }
            if (!fast) continue;
            ++entries;
            ASSERT_EQ(std::string(upper, nameLength), plainName) << work;
            uint32_t plainDots = 0;  // the key is made from these: the word's '.' columns
            for (size_t i = 0; i < plainName.size(); ++i)
                plainDots |= static_cast<uint32_t>(plainName[i] == '.') << i;
            ASSERT_EQ(dots, plainDots) << work;
            ASSERT_EQ(SizeOfEntry(work), PlainSize(work)) << work;
            ASSERT_EQ(EntryKey(std::string_view(upper, nameLength)),
                      MakeFileKey(std::string_view(upper, nameLength)))
                << work;
        }
}

// The size and fingerprint of the wide form of the compiler's call, where the processor has it
// and the line is an entry; true when it was checked.
bool WideSizeIsPlain(const std::string& work, int64_t plain) {
    if (!line_parser_detail::WideForms()) return false;
    EntryColumns columns;
    if (!line_parser_detail::ReadEntryColumnsWide(work, columns)) return false;
    EXPECT_EQ(columns.size, plain) << '[' << work << ']';
    EXPECT_EQ(columns.fingerprint, SizeFingerprint(plain)) << '[' << work << ']';
    return true;
}

// Every size column of up to 10 columns of digits and separators, after 0 to 5 blanks and
// before a unit, a blank or the line's end, in lines long and short.
TEST(EntryTestDifferential, EverySizeColumnShape) {
    const char column[] = {'7', ',', '.'};
    int64_t checked = 0, wide = 0;
    for (size_t width = 1; width <= 10; ++width) {
        size_t shapes = 1;
        for (size_t i = 0; i < width; ++i) shapes *= 3;
        for (size_t shape = 0; shape < shapes; ++shape) {
            std::string size;
            for (size_t i = 0, k = shape; i < width; ++i, k /= 3)
                size += i % 4 == 1 && column[k % 3] == '7' ? '3' : column[k % 3];
            for (size_t blanks : {0, 1, 5})
                for (const char* after : {"", "K", "m", " 01-02-93 text that runs on",
                                          "k 01-02-93 text that runs on", "M,text that runs on"}) {
                    const std::string work =
                        "NAME.ZIP    " + std::string(blanks, ' ') + size + after;
                    const int64_t plain = PlainSize(work);
                    ASSERT_EQ(SizeOfEntry(work), plain) << '[' << work << ']';
                    uint8_t fingerprint = 0;
                    ASSERT_EQ(SizeOfEntry(work, fingerprint), plain) << '[' << work << ']';
                    ASSERT_EQ(fingerprint, SizeFingerprint(plain)) << '[' << work << ']';
                    wide += WideSizeIsPlain(work, plain);
                    ++checked;
                }
        }
    }
    EXPECT_GT(checked, 100000);
    if (line_parser_detail::WideForms()) {
        EXPECT_GT(wide, 50000);
    }
}

// The fingerprint read from the digits, where digits are not the value's own text: leading
// zeros, units, every digit, sizes of every length up to the fast column's nine.
TEST(EntryTestDifferential, FingerprintOfTheSizeColumn) {
    std::vector<std::string> sizes = {"0",     "00",        "000,123",   "0,5",       "007",
                                      "0K",    "00K",       "10K",       "3m",        "999,999,999",
                                      "1.2.3", "100000000", "123456789", "1234567890"};
    for (uint64_t v = 1; v < 1000000000; v = v * 7 + 3) {
        sizes.push_back(std::to_string(v));
        sizes.push_back(WithThousands(static_cast<int64_t>(v)));
    }
    for (const std::string& size : sizes)
        for (const char* after : {"", " 01-02-93 a description", "k"}) {
            const std::string work = "NAME.ZIP      " + size + after;
            uint8_t fingerprint = 0;
            const int64_t got = SizeOfEntry(work, fingerprint);
            ASSERT_EQ(got, PlainSize(work)) << '[' << work << ']';
            ASSERT_EQ(fingerprint, SizeFingerprint(got)) << '[' << work << ']';
            WideSizeIsPlain(work, got);
        }
}

TEST(EntryTestDifferential, CorpusAndDerivedLines) {
    const std::vector<std::string> corpus = CorpusWorkLines();
    int64_t entries = 0;
    ExpectSameAsPlain(corpus, entries);
    ExpectSameAsPlain(Variants(corpus, 200000), entries);
    EXPECT_GT(entries, corpus.empty() ? 1000 : 20000);  // the comparison saw real entries
}

// Every byte value at every place of the name column and the column after it, in entries of the
// shapes the rules tell apart (a full 8.3 name, a short name, a name without a dot): the name
// column's byte classes are looked up by tables of their own in the wide form of the test.
TEST(EntryTestDifferential, EveryByteInTheNameColumn) {
    std::vector<std::string> lines;
    for (const std::string base : {"ABCDEFGH.ZIP 1,234 01-02-93 a description that runs on",
                                   "A.B          77 01-02-93 a description that runs on",
                                   "README       5K  a description that runs on past the masks"})
        for (size_t at = 0; at <= 12; ++at)
            for (int c = 0; c < 256; ++c) {
                std::string line = base;
                line[at] = static_cast<char>(c);
                lines.push_back(line);
            }
    int64_t entries = 0;
    ExpectSameAsPlain(lines, entries);
    EXPECT_GT(entries, 1000);
}

// Every placement of dots in words of up to 16 characters (the other characters distinct, so a
// part copied from the wrong place shows), and words longer than the masks hold.
TEST(EntryTestDifferential, EntryKeyIsMakeFileKey) {
    for (size_t n = 0; n <= 16; ++n)
        for (uint32_t dots = 0; dots < (uint32_t{1} << n); ++dots) {
            std::string word(n, ' ');
            for (size_t i = 0; i < n; ++i)
                word[i] = (dots >> i & 1) ? '.' : static_cast<char>('A' + i);
            ASSERT_EQ(EntryKey(word), MakeFileKey(word)) << word;
        }
    for (std::string word : {std::string(40, 'X'), std::string(32, 'Y') + ".ZIP",
                             "A.B" + std::string(40, '.'), std::string(33, '.')})
        EXPECT_EQ(EntryKey(word), MakeFileKey(word)) << word;
}

}  // namespace
}  // namespace tolvane::engine
