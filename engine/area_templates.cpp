/*
 * Turns compact run descriptions and the lines of a user's areas header file into pattern lines
 * for recognising area banners. The built-in descriptions sit in a constant table; the first call
 * of BuiltInTemplates expands them through ExpandTemplateLine, and later calls return the same
 * table. A user's file takes another path: LoadUserTemplate collects its lines and
 * MakeUserTemplate normalises them. Both paths mark a strip line with a leading byte 1A, so the
 * two kinds of template share one format. A malformed description gives an empty line instead of
 * an error, and an empty line ends a template.
 */
#include "engine/area_templates.h"

#include <cstdlib>

#include "frame/cp866.h"
#include "frame/text_reader.h"

namespace tolvane::engine {
namespace {

// The position in the table, not number, decides the order of the expanded templates, so a new
// entry has to be put where it should be tried. The lines point to string literals and own
// nothing.
struct Description {
    int number;
    std::vector<const char*> lines;
};

// Run notation: "n sp" spaces, "n ?" any character, "n *" asterisks, "n +" digit columns,
// "n name" name columns, "n B0"/"n B1"/"n B2"/"n FA" those bytes, "\"text\"" literal text;
// "strip XX YY" lists (in hex) the bytes that are deleted from the name.
const std::vector<Description> kDescriptions = {
    {1,
     {"13 sp; 2 ?; 60 *; 4 ?", "14 *; 1 ?; 59 name; 5 ?",
      "1 *; 1 sp; 9 ?; 1 sp; 1 *; 2 ?; 60 *; 4 ?"}},
    {2,
     {"10 sp; 62 *; 3 sp; 4 ?",
      "11 *; 1 sp; \"FILE\"; 1 sp; \"AREA\"; 6 ?; 1 *; 1 sp; 41 name; 1 sp; 8 *"}},
    {3,
     {"79 *", "1 sp; 12 ?; 1 sp; 1 *; 1 sp; 62 name; 1 ?",
      "1 sp; 12 ?; 1 sp; 1 *; 1 sp; \"AVAILABLE:\"; 1 sp; 52 ?"}},
    {4, {"79 *", "1 *; 12 ?; 1 *; 64 name; 1 *", "79 *"}},
    {5, {"79 *", "1 *; 7 ?; 1 sp; 1 *; 1 sp; 67 name; 1 *", "79 *"}},
    {6, {"79 *", "1 *; 6 ?; 1 *; 1 sp; 69 name; 1 *", "79 *"}},
    {7, {"79 *", "1 *; 1 sp; 7 ?; 1 sp; 1 *; 1 sp; 66 name; 1 *", "79 *"}},
    {8,
     {"79 *", "1 *; 6 ?; 1 *; 1 sp; 40 name; 1 sp; 27 ?; 1 sp; 1 *",
      "1 *; 6 sp; 1 *; 36 sp; 33 ?; 1 sp; 1 *", "79 *",
      "1 *; 1 sp; 5 B0; 5 B1; 5 B2; 5 *; 1 sp; 1 *; 31 ?; 1 *; 1 sp; 5 *; 5 B2; 5 B1; 5 B0; 1 sp; "
      "1 *"}},
    {9,
     {"1 sp; 78 *", "1 sp; 1 *; 3 B0; 3 B1; 3 B2; 1 sp; 56 name; 1 sp; 3 B2; 3 B1; 3 B0; 1 *",
      "1 sp; 78 *"}},
    {10, {"1 *; 9 ?; 69 *", "1 *; 1 sp; 4 B0; 4 B1; 4 B2; 5 *; 1 sp; 57 name; 1 sp; 1 *", "79 *"}},
    {11, {"1 sp; 78 *", "1 sp; 1 *; 1 sp; 25 ?; 1 *; 1 sp; 40 name; 8 ?; 1 *", "1 sp; 78 *"}},
    {12, {"79 *", "1 *; 14 ?; 1 *; 1 sp; 40 name; 21 ?; 1 *", "79 *"}},
    {13,
     {"3 *; 49 ?; 27 *", "1 *; 1 sp; \"AREA\"; 3 sp; \":\"; 1 sp; 67 ?; 1 *",
      "1 *; 1 sp; \"NAME\"; 3 sp; \":\"; 1 sp; 40 name; 27 ?; 1 *"}},
    {14,
     {"58 *; 20 ?; 1 *", "1 ?; 1 sp; \"AREA\"; 1 sp; \"NUMBER:\"; 1 sp; 64 ?",
      "1 ?; 3 sp; \"AREA\"; 1 sp; \"NAME:\"; 1 sp; 40 name; 24 ?"}},
    {15,
     {"78 *; 1 ?", "1 *; 1 sp; 13 ?; 1 sp; 1 *; 1 sp; 40 name; 18 ?; 1 sp; 1 *; 1 ?", "78 *; 1 ?"}},
    {16,
     {"1 sp; 1 ?; 73 *; 4 ?",
      "1 sp; 1 ?; 2 sp; \"AREA:\"; 1 sp; 41 name; 1 sp; \"PRIVILEGIE:\"; 16 ?"}},
    {17,
     {"78 *; 1 ?",
      "1 *; 1 sp; 9 ?; 1 sp; 1 *; 1 sp; \"USROBOTICS\"; 1 sp; 39 ?; 1 sp; 1 *; 1 sp; 9 ?; 1 sp; 1 "
      "*; 1 ?",
      "1 *; 1 sp; 9 ?; 1 sp; 54 *; 1 sp; 9 ?; 1 sp; 1 *; 1 ?",
      "1 *; 1 sp; 9 ?; 1 sp; 1 *; 1 sp; 50 name; 1 sp; 1 *; 1 sp; 9 ?; 1 sp; 1 *; 1 ?"}},
    {18,
     {"77 *; 2 ?", "1 *; 1 sp; \"AREA\"; 1 sp; 3 ?; \":\"; 1 sp; 62 name; 2 sp; 1 *; 2 ?",
      "1 *; 1 sp; \"THERE\"; 1 sp; \"IS\"; 1 sp; 48 ?; 17 sp; 1 *; 2 ?", "77 *; 2 ?"}},
    {19, {"1 sp; 78 *", "1 sp; 1 *; 31 ?; 1 *; 1 sp; 42 name; 1 sp; 1 *", "1 sp; 78 *"}},
    {20,
     {"71 *; 4 sp; 4 ?", "1 *; 4 ?; 1 *; 1 sp; 40 name; 23 ?; 1 *; 4 sp; 4 ?", "71 *; 4 sp; 4 ?"}},
    {21,
     {"79 *", "1 *; 1 sp; \"AREA\"; 1 sp; 6 ?; 4 sp; 1 *; 1 sp; 40 name; 18 ?; 1 sp; 1 *", "79 *"}},
    {22,
     {"1 sp; 76 B2; 2 ?", "1 sp; 2 B2; 71 *; 1 ?; 2 B2; 2 ?",
      "1 sp; 2 B2; 1 *; 1 sp; \"AREA\"; 1 sp; \"#\"; 1 sp; 7 ?; 1 sp; 1 *; 1 sp; 51 name; 6 ?"}},
    {23,
     {"77 B2; 2 sp", "1 B2; 73 *; 3 B2; 2 sp",
      "1 B2; 1 *; 1 sp; \"#\"; 4 ?; 1 *; 64 name; 1 *; 1 B0; 2 B2; 2 sp",
      "1 B2; 73 *; 1 B0; 2 B2; 2 sp"}},
    {24,
     {"10 FA; 45 ?; 20 sp; 4 ?", "1 FA; 1 sp; 57 name; 16 sp; 4 ?", "10 FA; 45 ?; 20 sp; 4 ?",
      "strip FA"}},
    {25, {"12 B1; 1 sp; 51 name; 15 B1", "strip B1"}},
    {26, {"79 *", "1 *; 6 ?; 1 *; 1 sp; 40 name; 29 ?; 1 *", "79 *"}},
    {27,
     {"79 *", "1 *; 1 sp; 8 ?; 1 sp; 58 *; 9 ?; 1 *",
      "1 *; 1 sp; 8 ?; 1 sp; 1 *; 7 sp; \"AREA:\"; 1 sp; 42 name; 1 sp; 1 *; 9 ?; 1 *"}},
    {28,
     {"76 *; 3 ?", "1 *; 74 sp; 1 *; 3 ?",
      "1 *; 1 sp; 4 ?; 1 sp; 35 name; 1 sp; 31 ?; 1 sp; 1 *; 3 ?", "1 *; 74 sp; 1 *; 3 ?",
      "76 *; 3 ?"}},
    {29,
     {"77 *; 2 ?", "1 *; 1 sp; \"AREA\"; 1 sp; 3 ?; 1 sp; 1 *; 1 sp; 40 name; 23 ?; 1 *; 2 ?",
      "77 *; 2 ?"}},
    {30,
     {"1 sp; 77 *; 1 ?", "1 sp; 1 *; 1 sp; \"FILE\"; 1 ?; \"AREA:\"; 1 sp; 40 name; 23 ?; 1 *; 1 ?",
      "1 sp; 77 *; 1 ?"}},
    {31,
     {"79 *",
      "1 *; 1 sp; 4 ?; 1 sp; 1 *; 1 sp; 2 B0; 2 B1; 2 B2; 2 *; 1 sp; \"AREA\"; 1 sp; 40 name; 5 ?; "
      "1 sp; 2 *; 2 B2; 2 B1; 2 B0; 1 sp; 1 *",
      "79 *"}},
    {32,
     {"77 *; 2 ?",
      "1 *; \"AREA:\"; 1 sp; 10 ?; 2 *; 42 name; 2 *; 7 ?; \"FILES\"; 1 sp; 2 *; 1 ?"}},
    {33,
     {"1 sp; 78 *",
      "1 sp; 1 *; 1 sp; 6 ?; 1 sp; 1 *; 1 sp; \"AREA\"; 7 ?; 1 sp; 40 name; 13 ?; 1 sp; 1 *",
      "1 sp; 78 *"}},
    {34,
     {"1 sp; 77 *; 1 ?", "1 sp; 1 *; 1 sp; \"AREA:\"; 5 ?; 1 *; 1 sp; 62 name; 2 ?",
      "1 sp; 77 *; 1 ?"}},
    {35,
     {"1 sp; 76 *; 2 ?", "1 sp; 1 *; 1 sp; \"AREA:\"; 1 sp; 8 ?; 1 sp; 59 name; 2 ?",
      "1 sp; 77 *; 1 ?"}},
    {36, {"79 *", "1 *; 6 ?; 1 *; 1 sp; 40 name; 29 ?; 1 *", "79 *"}},
    {37,
     {"2 sp; 10 *; 2 sp; 3 *; 1 sp; 8 *; 2 sp; 43 *; 8 sp",
      "1 sp; 5 *; 10 ?; 1 *; 1 sp; 1 *; 1 sp; \"#\"; 4 ?; 1 *; 2 sp; 1 *; 1 sp; 40 name; 1 *; 8 sp",
      "1 sp; 1 ?; 2 *; 1 ?; 5 *; 2 ?; 4 *; 2 ?; 2 *; 1 ?; 2 *; 1 ?; 2 *; 2 ?; 3 *; 2 ?; 15 *; 2 ?; "
      "16 *; 2 ?; 3 *; 1 ?; 7 sp"}},
    {38, {"1 *; 29 ?; 48 *; 1 ?", "1 *; 1 sp; 5 ?; 1 *; 1 sp; 68 name; 2 ?", "78 *; 1 ?"}},
    {39, {"1 *; 29 ?; 48 *; 1 ?", "1 *; 1 sp; 6 ?; 1 *; 1 sp; 67 name; 2 ?", "78 *; 1 ?"}},
    {40,
     {"79 *", "40 name; 39 ?", "74 ?; 1 sp; 4 ?", "74 ?; 1 sp; 4 ?", "74 ?; 1 sp; 4 ?", "79 *",
      "\"FILENAME\"; 6 sp; \"SIZE\"; 3 sp; \"DATE\"; 4 sp; \"DESCRIPTION\"; 35 sp; 4 ?",
      "strip DC 2A BA DF"}},
    {41,
     {"2 B0; 2 B1; 2 B2; 2 ?; 1 sp; \"FILE\"; 1 sp; \"AREA\"; 1 sp; \"#\"; 1 sp; 3 ?; \":\"; 1 sp; "
      "40 name; 1 sp; 2 ?; 2 B2; 2 B1; 2 B0; 4 ?",
      "2 B0; 2 B1; 2 B2; 28 ?; 1 sp; \"IN\"; 1 sp; 5 ?; 1 sp; \"FILES\"; 20 ?; 2 B2; 2 B1; 2 B0; 4 "
      "?"}},
    {42,
     {"59 *; 20 sp", "1 *; 1 sp; 12 ?; 1 sp; 1 *; 1 sp; 40 name; 1 sp; 1 *; 20 sp", "59 *; 20 sp"}},
    {43,
     {"72 *; 7 sp", "1 *; 1 sp; \"AREA\"; 1 sp; \":\"; 40 name; 23 ?; 1 *; 7 sp", "72 *; 7 sp"}},
    {44, {"79 *", "1 *; 1 sp; \"FILE\"; 1 sp; \"AREA\"; 1 sp; 5 ?; 1 *; 60 name; 1 *", "79 *"}},
    {45,
     {"76 *; 3 sp", "1 *; 1 sp; \"FILE\"; 1 sp; \"AREA\"; 1 sp; 63 name; 1 *; 3 sp",
      "5 *; 9 ?; 62 *; 3 sp"}},
    {46,
     {"79 *",
      "1 *; 1 sp; 5 ?; 1 *; 1 sp; 2 B0; 2 B1; 2 B2; 2 *; 1 sp; 40 name; 10 ?; 1 sp; 2 *; 2 B2; 2 "
      "B1; 2 B0; 1 sp; 1 *",
      "79 *"}},
    {47,
     {"1 sp; 26 *; 52 ?",
      "1 sp; 1 *; 2 sp; 1 B0; 1 B1; 1 B2; 1 sp; \"FILE\"; 1 sp; \"AREA\"; 1 sp; 40 name; 21 ?",
      "1 sp; 26 *; 52 ?", "strip B0 B1 B2 B3 BA"}},
    {48, {"8 *; 1 sp; 19 ?; 1 sp; 41 name; 9 *"}},
    {49, {"1 sp; 1 ?; 77 sp", "1 sp; 67 name; 11 sp", "1 sp; 1 +; 55 ?; 22 sp", "79 *"}},
};

}  // namespace

// Appends the runs one after another and gives up with an empty string at the first one it can't
// read, dropping what was built so far. The total width isn't checked here, so the runs have to
// add up by themselves: "1 *; 6 ?; 1 *; 1 sp; 69 name; 1 *" gives 1 + 6 + 1 + 1 + 69 + 1 = 79.
std::string ExpandTemplateLine(std::string_view d) {
    std::string out;
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    d = trim(d);
    // The blank after the word is part of the test. A bare "strip" goes on to the run loop, has no
    // count there and comes back empty.
    if (d.substr(0, 6) == "strip ") {
        out += '\x1A';
        std::string_view rest = d.substr(6);
        // Trimming in the condition allows several blanks between the hex numbers and ends the
        // loop after the last. "strip DC 2A" becomes the three bytes 1A DC 2A, without padding.
        while (!(rest = trim(rest)).empty()) {
            size_t sp = rest.find(' ');
            // strtoul needs a terminated string, which a view into the middle of the description
            // isn't.
            std::string hex(rest.substr(0, sp));
            out += static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16));
            // substr with npos as its start would throw, so the last number leaves an empty view
            // explicitly.
            rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp);
        }
        return out;
    }
    while (!d.empty()) {
        // The split takes no notice of quotes, so literal text can't contain a semicolon.
        size_t semi = d.find(';');
        std::string_view run = trim(d.substr(0, semi));
        // Without the npos case, semi + 1 would wrap round to 0 and the last run would be read
        // again without end.
        d = semi == std::string_view::npos ? std::string_view{} : d.substr(semi + 1);
        // Lets a doubled or trailing semicolon pass.
        if (run.empty()) continue;
        if (run.front() == '"') {
            // The size test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (run.size() < 2 || run.back() != '"') return {};
            // The text goes in unchanged, so a '?', '@' or '+' inside the quotes would act as a
            // pattern character and not as itself.
            out += run.substr(1, run.size() - 2);
            continue;
        }
        size_t sp = run.find(' ');
        // The first blank parts count and kind. A second blank would stay in the kind, match none
        // of the names below and make the description malformed.
        if (sp == std::string_view::npos) return {};
        // atoi gives 0 for something that isn't a number, which the range check below refuses.
        int n = std::atoi(std::string(run.substr(0, sp)).c_str());
        std::string_view what = run.substr(sp + 1);
        char c;
        if (what == "sp")
            c = ' ';
        else if (what == "?")
            c = '?';
        else if (what == "*")
            c = '*';
        else if (what == "+")
            c = '+';
        else if (what == "name")
            c = '@';
        else if (what == "B0")
            c = '\xB0';
        else if (what == "B1")
            c = '\xB1';
        else if (what == "B2")
            c = '\xB2';
        else if (what == "FA")
            c = '\xFA';
        else
            return {};
        // One run can't be wider than a whole template line of 79.
        if (n <= 0 || n > 79) return {};
        out.append(static_cast<size_t>(n), c);
    }
    return out;
}

const std::vector<AreaTemplate>& BuiltInTemplates() {
    // A local static is initialised once, even with several threads calling, and the returned
    // reference stays valid while the program runs normally.
    static const std::vector<AreaTemplate> table = [] {
        std::vector<AreaTemplate> t;
        t.reserve(kDescriptions.size());
        for (const auto& d : kDescriptions) {
            AreaTemplate a;
            // The limit of eight lines isn't enforced here; the descriptions must keep to it.
            // Entry 40 uses it up, with seven pattern lines and a strip line.
            for (const char* line : d.lines) a.lines.push_back(ExpandTemplateLine(line));
            t.push_back(std::move(a));
        }
        return t;
    }();
    return table;
}

// Takes lines up to the first strip line, the first blank one or the eighth, whichever comes
// first. The result has at least one entry, even for an empty list.
AreaTemplate MakeUserTemplate(const std::vector<std::string>& fileLines) {
    AreaTemplate t;
    for (size_t i = 0; i < fileLines.size() && i < kTemplateMaxLines; ++i) {
        // Trailing blanks and tabs come off next, so that a line made up of them counts as empty
        // and ends the template.
        std::string line = fileLines[i].substr(0, 80);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // This must come before the normalising loop, which would turn the leading '+' into '*'
        // and lose the strip line.
        if (!line.empty() && line[0] == '+') {
            line[0] = '\x1A';
            // Padding applies to short strip lines; one of 80 characters keeps its last, unlike a
            // pattern line, which is cut to 79 below.
            if (line.size() < kTemplateWidth) line.resize(kTemplateWidth, ' ');
            t.lines.push_back(line);
            break;
        }
        if (line.empty()) {
            t.lines.push_back(line);
            break;
        }
        // '?' and '@' aren't among the replaced characters, so a user can write them as wildcard
        // and name columns. '+' becomes '*', so digit columns can't be had this way.
        for (char& ch : line) {
            // Where char is signed, a byte such as B3 would be negative and miss the range test
            // below.
            unsigned char c = static_cast<unsigned char>(ch);
            // In code page 866, B3 to DF holds the box lines and solid blocks, and FE the small
            // square. The shades B0 to B2 lie outside the range and don't become '*'.
            if (c == '!' || c == '+' || c == '-' || c == '|' || (c >= 0xB3 && c <= 0xDF) ||
                c == 0xFE)
                ch = '*';
            else
                ch = static_cast<char>(frame::UpCase(c));
        }
        // Both pads and cuts: an 80th character that got through the first cut is dropped here.
        line.resize(kTemplateWidth, ' ');
        t.lines.push_back(line);
    }
    if (t.lines.empty()) t.lines.push_back(std::string());
    return t;
}

// Gathers the raw lines and leaves their meaning to MakeUserTemplate. When the file can't be
// opened, out keeps its old content.
bool LoadUserTemplate(const std::filesystem::path& path, AreaTemplate& out) {
    frame::TextReader reader(64 * 1024);
    if (!reader.Open(path)) return false;
    std::vector<std::string> lines;
    // When the fourth read fails, for example, the list holds three texts and an empty entry, and
    // MakeUserTemplate stops at that entry.
    for (size_t i = 0; i < kTemplateMaxLines; ++i) {
        std::string_view v;
        if (!reader.NextLine(v, 80)) {
            lines.emplace_back();  // a line that cannot be read counts as empty
            break;
        }
        lines.emplace_back(v);
    }
    out = MakeUserTemplate(lines);
    return true;
}

}  // namespace tolvane::engine
