// The area recogniser as the compiler runs it (compiled template lines, masks of the templates
// that can still move) checked against a plain reading of the same rules, one template and one
// column at a time, over real filelists and over generated streams full of banners, near misses,
// repeated lines and user templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/area_templates.h"
#include "engine/line_parser.h"
#include "frame/text_reader.h"
#include "support/plain_area_recogniser.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using plain::Pair;

// ---- Real filelists and the samples, fed as the compiler feeds them and with every line fed. ----
TEST(RecogniserDifferential, CorpusAndSampleFilelists) {
    std::vector<fs::path> files;
    const fs::path samples = test::SourceDir() / "samples";
    files.push_back(samples / "FILES.LST");
    for (const auto& e : fs::directory_iterator(samples / "styles")) files.push_back(e.path());
    if (const fs::path corpus = test::CorpusDir(); !corpus.empty())
        for (const char* sub : {"filelists", "comment_files"})
            for (const auto& e : fs::directory_iterator(corpus / sub)) files.push_back(e.path());
    int64_t areas = 0;
    for (const fs::path& file : files)
        for (bool entriesToo : {false, true}) {
            frame::TextReader reader;
            ASSERT_TRUE(reader.Open(file));
            LineReader in(reader, 30);
            FilelistLine line;
            Pair p;
            bool areaSeen = false;
            while (in.Read(line)) {
                std::string work = line.work;
                if (!entriesToo && IsFileEntry(work, areaSeen)) {
                    p.Entry();
                    continue;
                }
                p.offset = line.offset;
                if (!p.Feed(line.raw)) FAIL() << file << ": " << p.failure;
                areaSeen = areaSeen || p.areas > 0;
            }
            areas += p.areas;
        }
    EXPECT_GT(areas, 10);  // the samples' banners at least
}

// ---- Generated streams. ----
class Generator {
  public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    size_t Below(size_t n) { return static_cast<size_t>(rng_() % n); }
    bool OneIn(size_t n) { return Below(n) == 0; }

    // A line that a template line would take, in one of the shapes a real filelist gives it.
    std::string Instance(const std::string& tline) {
        static const char kFrames[] = "*!+-|\xB3\xBA\xC4\xCD\xC9\xBB\xDB\xDC\xDF\xFE";
        static const char* const kNames[] = {"Games",
                                             "AREA : Utilities",
                                             "AREA 12-Nodelists",
                                             "FILEECHO: R50_NEWS",
                                             "[FILEECHO] NEWFILES",
                                             "Misc, ACCESS 10",
                                             "12. Text files",
                                             "  ",
                                             "\xB0\xB1",
                                             "Files Security Level 5",
                                             "(FE) Fido",
                                             "AREA: ,",
                                             "\x80\xA0\xE0 x",
                                             "a_b_c"};
        std::string out;
        const std::string name = kNames[Below(std::size(kNames))];
        size_t inName = 0;
        for (size_t k = 0; k < tline.size(); ++k) {
            const char t = tline[k];
            char c = t;
            if (t == '?')
                c = " x9*\xB0\xFA"[Below(6)];
            else if (t == '@')
                c = inName < name.size() ? name[inName++] : (OneIn(9) ? '\0' : ' ');
            else if (t == '+')
                c = static_cast<char>('0' + Below(10));
            else if (t == '*')
                c = kFrames[Below(sizeof kFrames - 1)];
            else if (t == ' ' && OneIn(30))
                c = '\0';
            else if (t >= 'A' && t <= 'Z' && OneIn(2))
                c = static_cast<char>(t - 'A' + 'a');
            out += c;
        }
        if (OneIn(8)) out[Below(out.size())] = " *Az\xB2"[Below(5)];  // a near miss
        if (OneIn(3)) out.erase(out.find_last_not_of(' ') + 1);
        if (OneIn(10)) out += std::string(Below(30), 'x');  // past column 79
        return out;
    }

    // Another line that normalises as `line` does: other frame characters, NUL for blank and
    // blank for NUL, the other case, blanks added or cut at the end, anything past column 79.
    std::string Variant(const std::string& line) {
        static const char kFrames[] = "*!+-|\xB3\xBA\xC4\xCD\xDF\xFE";
        std::string out = line;
        for (size_t k = 0; k < out.size() && k < kTemplateWidth; ++k) {
            const unsigned char c = static_cast<unsigned char>(out[k]);
            if (NormaliseBannerLine(out.substr(k, 1))[0] == '*')
                out[k] = kFrames[Below(sizeof kFrames - 1)];
            else if (c == ' ' || c == 0)
                out[k] = OneIn(2) ? ' ' : '\0';
            else if (c >= 'a' && c <= 'z' && OneIn(2))
                out[k] = static_cast<char>(c - 'a' + 'A');
        }
        if (out.size() > kTemplateWidth && OneIn(2))
            out[kTemplateWidth + Below(4) % (out.size() - kTemplateWidth)] = 'q';
        if (OneIn(2))
            out.append(Below(6), OneIn(2) ? ' ' : '\0');
        else
            out.erase(std::min(out.size(), out.find_last_not_of(std::string(" \0", 2)) + 1));
        return out;
    }

    // Any line of a filelist that is not a file entry.
    std::string Text() {
        switch (Below(6)) {
            case 0:
                return "";
            case 1:
                return std::string(31, ' ') + "| utility archive driver version";
            case 2:
                return std::string(1 + Below(90), "*- =\xCD"[Below(5)]);
            case 3:
                return "  Some words about the files " + std::to_string(Below(1000));
            case 4:
                return std::string(Below(80), ' ');
            default: {
                std::string s(Below(85), ' ');
                for (char& c : s) c = " *AREA:#0\xB0\xB2\xFA\xCD|"[Below(14)];
                return s;
            }
        }
    }

    // A user template from header lines made from built-in template lines and made-up ones.
    AreaTemplate UserTemplate() {
        const auto& table = BuiltInTemplates();
        std::vector<std::string> lines;
        const auto& from = table[Below(table.size())].lines;
        for (const std::string& l : from) {
            if (!l.empty() && l[0] == '\x1A') {
                lines.push_back("+" + l.substr(1));
                break;
            }
            lines.push_back(l);
        }
        if (OneIn(4)) lines.insert(lines.begin(), "=== " + std::string(20, '@') + " ===");
        if (OneIn(5)) lines.push_back("+\xB0 ");
        if (OneIn(8)) lines = {""};
        if (OneIn(8)) lines = {"+*"};
        if (OneIn(6)) {
            // Not from a header file: more than 8 lines, a line of another width.
            AreaTemplate odd{table[Below(table.size())].lines};
            while (odd.lines.size() < 10) odd.lines.push_back(std::string(79, '?'));
            if (OneIn(2)) odd.lines[Below(odd.lines.size())].resize(78, '*');
            return odd;
        }
        return MakeUserTemplate(lines);
    }

    // A stream of lines for `p` using `table`: banners of one or more styles, text, entries.
    void Stream(Pair& p, const std::vector<AreaTemplate>& table, size_t lines) {
        const size_t favourite = Below(table.size());
        while (p.offset < static_cast<int64_t>(lines)) {
            const size_t what = Below(10);
            if (what < 4) {
                const auto& t = table[OneIn(4) ? Below(table.size()) : favourite].lines;
                for (size_t i = 0; i < t.size() && !t[i].empty() && t[i][0] != '\x1A'; ++i) {
                    const std::string line = Instance(t[i]);
                    const size_t repeats = OneIn(6) ? 1 + Below(3) : 1;
                    for (size_t r = 0; r < repeats; ++r)
                        if (!p.Feed(r == 0 || OneIn(2) ? line : Variant(line), !OneIn(20))) return;
                    if (OneIn(25)) p.Entry();
                    if (OneIn(25) && !p.Feed(Text())) return;
                }
            } else if (what < 7) {
                const std::string text = Text();
                if (!p.Feed(text)) return;
                if (OneIn(4) && !p.Feed(Variant(text))) return;
            } else {
                p.Entry();
                if (OneIn(3) && !p.Feed(Text())) return;
            }
        }
    }

  private:
    std::mt19937 rng_;
};

TEST(RecogniserDifferential, GeneratedBuiltInStreams) {
    Generator g(20261225);
    int64_t areas = 0, lines = 0;
    for (int run = 0; run < 500; ++run) {
        Pair p;
        g.Stream(p, BuiltInTemplates(), run % 10 == 0 ? 2000 : 100);
        if (!p.failure.empty()) FAIL() << "run " << run << ": " << p.failure;
        areas += p.areas;
        lines += p.offset;
    }
    EXPECT_GT(areas, lines / 40);  // banner-heavy indeed
}

TEST(RecogniserDifferential, GeneratedUserTemplatesAndSwitches) {
    Generator g(1225);
    int64_t areas = 0;
    for (int run = 0; run < 500; ++run) {
        Pair p;
        const AreaTemplate user = g.UserTemplate();
        p.UseUser(user);
        g.Stream(p, {user}, 80);
        if (g.OneIn(2)) {
            p.UseBuiltIn();
            g.Stream(p, BuiltInTemplates(), 200);
            p.UseUser(user);
            g.Stream(p, {user}, 280);
        }
        if (g.OneIn(3)) {
            p.Reset();
            g.Stream(p, BuiltInTemplates(), static_cast<size_t>(p.offset) + 100);
        }
        if (!p.failure.empty()) FAIL() << "run " << run << ": " << p.failure;
        areas += p.areas;
    }
    EXPECT_GT(areas, 500);
}

}  // namespace
}  // namespace tolvane::engine
