// The filelist pass shared out over chunks and helper threads gives exactly what one plain
// line-by-line reading gives: the same records in the same order, the same areas with their
// counts, the same totals and the same progress positions, wherever the chunks are cut.
#include "engine/filelist_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/index_file.h"
#include "engine/line_parser.h"
#include "frame/text_reader.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;

struct Seen {
    std::vector<std::string> records;  // each record's bytes and size
    std::vector<std::string> areas;    // offset, name and counts
    std::vector<std::string> progress;
    int64_t files = 0, totalSize = 0, lastFileOffset = 0;
};

std::string RecordText(const FileRecord& r, int64_t size) {
    const RecordBytes rec = r.ToRecord().Encode();
    std::string s(reinterpret_cast<const char*>(rec.data()), rec.size());
    return s + "|" + std::to_string(size);
}

void TakeAreas(Seen& seen, const std::vector<AreaInfo>& areas) {
    for (const AreaInfo& a : areas)
        seen.areas.push_back(std::to_string(a.offset) + " " + a.name + " " +
                             (a.hasCounts ? std::to_string(a.fileCount) + "/" +
                                                std::to_string(static_cast<int64_t>(a.sizeKb))
                                          : "-"));
}

std::string ProgressText(int64_t at, bool area) {
    return std::to_string(at) + (area ? "*" : "");
}

// The pass read plainly, one line after the other, as a single-threaded reader would.
Seen PlainPass(const fs::path& file, unsigned spaceToComment) {
    Seen seen;
    frame::TextReader reader(4096);
    EXPECT_TRUE(reader.Open(file));
    AreaRecogniser recogniser;
    LineReader lines(reader, spaceToComment);
    FilelistLineView line;
    std::vector<AreaInfo> areas;
    bool present = false, detection = true, areaSeen = false;
    int32_t files = 0;
    int64_t sum = 0;
    auto close = [&] {
        if (present && files > 0) {
            areas.back().hasCounts = true;
            areas.back().fileCount = files;
            areas.back().sizeKb = std::trunc(static_cast<double>(sum) / 1024.0);
        }
        files = 0;
        sum = 0;
    };
    std::string name;
    int64_t areaOffset = 0;
    for (int64_t n = 0;; ++n) {
        if (n % 500 == 0) seen.progress.push_back(ProgressText(reader.Position(), !areas.empty()));
        if (!lines.Read(line)) break;
        char upper[12];
        size_t nameLength = 0;
        uint32_t dots = 0;
        if (IsFileEntryView(line.work, areaSeen, upper, nameLength, dots)) {
            const int64_t size = SizeOfEntry(line.work);
            ++files;
            sum += size;
            if (detection && areas.empty() && files > 25) detection = false;
            ++seen.files;
            seen.totalSize += size;
            seen.lastFileOffset = line.offset;
            recogniser.ClearPrevious();
            FileRecord rec;
            rec.key = MakeFileKey(std::string_view(upper, nameLength));
            rec.fingerprint = SizeFingerprint(size);
            rec.lineOffset = static_cast<int32_t>(line.offset);
            seen.records.push_back(RecordText(rec, size));
        } else if (detection) {
            if (recogniser.Feed(line.raw, line.offset, name, areaOffset)) {
                close();
                AreaInfo a;
                a.offset = static_cast<int32_t>(areaOffset);
                a.name = name.substr(0, kAreaNameMax);
                areas.push_back(a);
                present = true;
                recogniser.Acknowledge();
                areaSeen = true;
            }
        } else {
            recogniser.ClearPrevious();
        }
    }
    close();
    TakeAreas(seen, areas);
    return seen;
}

void TakeScan(Seen& seen, const FilelistScan& scan) {
    seen.files = scan.files;
    seen.totalSize = scan.totalSize;
    seen.lastFileOffset = scan.files ? scan.lastFileOffset : 0;
    TakeAreas(seen, scan.areas);
}

// A note made from the key alone, as a look-up of a table would give it.
uint32_t NoteOf(const FileKey& key) {
    uint32_t h = 2166136261u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h | 1;
}

// The pass as the updater runs it, over an open reader: the helpers start before the in-order
// part, and each entry's note comes from the look-up in the thread that classified its chunk
// (made here of the key and, above it, the fingerprint). A note that does not belong to its
// entry is recorded as a record of its own.
Seen SharedPass(frame::TextReader& reader, unsigned spaceToComment, int helpers, int64_t chunkBytes,
                std::function<void(int64_t chunk, bool helper)> beforeFill = nullptr) {
    Seen seen;
    AreaRecogniser recogniser;
    ScanTuning tuning;
    tuning.helpers = helpers;
    tuning.chunkBytes = chunkBytes;
    tuning.beforeFill = std::move(beforeFill);
    tuning.progress = [&](int64_t at, bool area) {
        seen.progress.push_back(ProgressText(at, area));
    };
    tuning.lookUp = [](const FileKey* const* keys, const uint8_t* fingerprints, size_t count,
                       uint64_t* notes) {
        for (size_t i = 0; i < count; ++i)
            notes[i] = uint64_t{fingerprints[i]} << 32 | NoteOf(*keys[i]);
    };
    FilelistPass pass(reader, spaceToComment, tuning);
    // No note here settles its entry: each reaches the callback (the index is dropped).
    test::ScratchDir dir;
    IndexFile out;
    EXPECT_TRUE(out.CreateReplacing(dir / "SHARED.PIN"));
    const FilelistScan scan = pass.RunInto(
        recogniser, out, [&](const FileRecord& r, int64_t size, uint64_t note, uint64_t) {
            seen.records.push_back(RecordText(r, size));
            if (note != (uint64_t{r.fingerprint} << 32 | NoteOf(r.key)))
                seen.records.push_back("wrong note");
            return uint8_t{kStateNew};
        });
    TakeScan(seen, scan);
    return seen;
}

// The default helpers and chunks, with the progress line recorded in `seen`.
ScanTuning RecordingProgress(Seen& seen) {
    ScanTuning tuning;
    tuning.progress = [&seen](int64_t at, bool area) {
        seen.progress.push_back(ProgressText(at, area));
    };
    return tuning;
}

// The pass as the compiler runs it: ScanFilelist with the default helpers and chunks.
Seen CompilerPass(const fs::path& file, unsigned spaceToComment) {
    Seen seen;
    frame::TextReader reader;
    EXPECT_TRUE(reader.Open(file));
    AreaRecogniser recogniser;
    const ScanTuning tuning = RecordingProgress(seen);
    const FilelistScan scan = ScanFilelist(
        reader, recogniser, spaceToComment,
        [&](const FileRecord& r, int64_t size) { seen.records.push_back(RecordText(r, size)); },
        tuning);
    TakeScan(seen, scan);
    return seen;
}

// The pass as the compiler runs it into an index file: the records read back from the file,
// each with the size the plain pass gave its entry (the file does not hold sizes).
Seen IndexPass(const fs::path& file, unsigned spaceToComment, const Seen& plain) {
    Seen seen;
    test::ScratchDir dir;
    frame::TextReader reader;
    EXPECT_TRUE(reader.Open(file));
    AreaRecogniser recogniser;
    const ScanTuning tuning = RecordingProgress(seen);
    IndexFile out;
    EXPECT_TRUE(out.CreateReplacing(dir.path() / "LIST.PIN"));
    TakeScan(seen, ScanFilelistInto(reader, recogniser, spaceToComment, out, tuning));
    EXPECT_TRUE(out.Commit());
    IndexFile in;
    EXPECT_TRUE(in.OpenRead(dir.path() / "LIST.PIN"));
    IndexRecord r;
    for (size_t i = 0; in.ReadNext(r); ++i) {
        const std::string size =
            i < plain.records.size() ? plain.records[i].substr(plain.records[i].rfind('|')) : "|?";
        const RecordBytes bytes = r.Encode();
        seen.records.push_back(
            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + size);
    }
    return seen;
}

Seen SharedPass(const fs::path& file, unsigned spaceToComment, int helpers, int64_t chunkBytes) {
    frame::TextReader reader;
    EXPECT_TRUE(reader.Open(file));
    return SharedPass(reader, spaceToComment, helpers, chunkBytes);
}

void ExpectSame(const Seen& want, const Seen& got, const std::string& what) {
    EXPECT_EQ(want.files, got.files) << what;
    EXPECT_EQ(want.totalSize, got.totalSize) << what;
    EXPECT_EQ(want.lastFileOffset, got.lastFileOffset) << what;
    EXPECT_EQ(want.areas, got.areas) << what;
    EXPECT_EQ(want.progress, got.progress) << what;
    ASSERT_EQ(want.records.size(), got.records.size()) << what;
    for (size_t i = 0; i < want.records.size(); ++i)
        ASSERT_EQ(want.records[i], got.records[i]) << what << ", record " << i;
}

struct Cut {
    int helpers;
    int64_t chunkBytes;
};

// Chunk sizes from one byte (a cut before every line end) to larger than the file.
const Cut kSmallCuts[] = {
    {0, 1}, {0, 2}, {2, 1}, {3, 5}, {1, 64}, {4, 1000}, {2, int64_t{1} << 40}};
const Cut kLargeCuts[] = {{0, 977}, {3, 333}, {1, 4096}, {4, 65536}, {-1, 256 << 10}};

void CheckFile(const fs::path& file, bool large) {
    for (unsigned stc : {0u, 31u}) {
        const Seen want = PlainPass(file, stc);
        for (const Cut& cut : large
                                  ? std::vector<Cut>(std::begin(kLargeCuts), std::end(kLargeCuts))
                                  : std::vector<Cut>(std::begin(kSmallCuts), std::end(kSmallCuts)))
            ExpectSame(want, SharedPass(file, stc, cut.helpers, cut.chunkBytes),
                       file.filename().string() + " helpers " + std::to_string(cut.helpers) +
                           " chunk " + std::to_string(cut.chunkBytes) + " stc " +
                           std::to_string(stc));
        ExpectSame(want, CompilerPass(file, stc), file.filename().string() + " compiler's pass");
        // The pass alone with a reader's buffer that small lines and long ones cross often.
        for (size_t buffer : {97, 4096}) {
            frame::TextReader small(buffer);
            EXPECT_TRUE(small.Open(file));
            ExpectSame(want, SharedPass(small, stc, 0, 1),
                       file.filename().string() + " alone, buffer " + std::to_string(buffer));
        }
        ExpectSame(want, IndexPass(file, stc, want), file.filename().string() + " into an index");
    }
}

// Lines of the kinds that matter where a chunk is cut: every line end, Ctrl-Z padding, lines
// longer than any chunk, "BBS" names before and after the first area.
std::string EdgeList(unsigned seed) {
    std::mt19937 rnd(seed);
    const char* ends[] = {"\n", "\r\n", "\r"};
    const char* bodies[] = {
        "FILE%d.ZIP   12,345 A file of the area",
        "BBS         1024 not a file before an area",
        "                 a continuation line",
        " > continued with a mark",
        "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF",
        "\xB3 Area %d: Things \xB3",
        "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9",
        "",
        "TAB%d.ARJ\t  77K\twith a tab",
        "CTRLZ.RAR   \x1a\x1a 99 Ctrl-Z inside",
        "\x1a\x1a\x1a\x1a",
    };
    std::string out;
    for (int i = 0; i < 700; ++i) {
        const size_t which = rnd() % (std::size(bodies) + 1);
        if (which == std::size(bodies)) {
            out += "NUL" + std::to_string(i) + ".LZH   1" + std::string(1, '\0') + " NUL inside";
        } else {
            char line[200];
            const int n = std::snprintf(line, sizeof line, bodies[which], i);
            out.append(line, static_cast<size_t>(n));
        }
        if (rnd() % 61 == 0) out.append(300 + rnd() % 3000, 'x');
        out += ends[rnd() % 3];
    }
    return out;
}

TEST(FilelistScan, ChunkedPassIsThePlainPassOnEdgeLists) {
    test::ScratchDir dir;
    // 500 lines and 1000 lines, then padding: the progress line after the last of them shows
    // where that line ended, not the end of the padding.
    std::string lines500;
    for (int i = 0; i < 500; ++i) lines500 += "FILE" + std::to_string(i) + ".ZIP   12 a file\r\n";
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"padding_after_500", lines500 + std::string(70, '\x1a')},
        // Up to four blanks before an entry are passed over; a fifth makes it no entry.
        {"indented",
         "FIRST.ZIP     1 first\r\n    FOUR.ZIP    77 after four blanks, a description that "
         "runs on past eighty columns of the line\r\n     FIVE.ZIP   77 after five\r\n"
         "   THREE.ZIP   12,345 after three blanks\r\n \tTAB.ZIP  5 a blank and a tab\r\n"},
        {"padding_lines_after_1000", lines500 + lines500 + "\x1a\x1a\r\n\x1a\x1a"},
        {"empty", ""},
        {"only_line_ends", "\n\r\n\r\r\n\n\n\r"},
        {"no_line_end", "FILE.ZIP   123 no line end at all"},
        {"cr_at_end", "FILE.ZIP   123 one\rFILE2.ZIP  456 two\r"},
        {"padding", "FILE.ZIP   123 one\r\n" + std::string(5000, '\x1a')},
        {"padding_lines", "FILE.ZIP   123 one\r\n\x1a\x1a\r\n\x1a\r\n\x1a\x1a\x1a"},
        {"padding_then_text", "FILE.ZIP   123 one\r\n\x1a\x1a\r\nFILE2.ZIP  456 two\r\n"},
        {"edge_1", EdgeList(1)},
        {"edge_2", EdgeList(2)},
        {"edge_3", EdgeList(3) + std::string(3000, '\x1a')},
        // Name shapes the key is cut from: no dot, several dots, a dot at the end, short and
        // full extensions, lower case, a name filling the column.
        {"names",
         "README        1234 no dot\r\nA.B.C         12 two dots\r\n"
         "FILE.         99 a dot at the end\r\nAB.CD.EF.G   7 dots\r\n"
         "ABCDEFGH.ZIP 12,345 full\r\nABCDEFGH.Z    1 one\r\n"
         "lower.zip     3 lower case\r\nNAME-1.TXT   45 dash\r\n"
         "X1            5 two characters\r\n\xF7NAME.\xF7\xF7    6 high\r\n"},
    };
    for (const auto& [name, bytes] : lists) {
        test::WriteFile(dir / name, bytes);
        CheckFile(dir / name, false);
    }
}

// Short of memory the pass reads on with fewer helpers and the same result: a helper that
// cannot get a chunk buffer hands its chunk back and the helpers stop; the calling thread, when
// it cannot get one, frees every other slot and tries once more; only a second failure there
// runs out of memory.
TEST(FilelistScan, ShortOfMemoryTheCallingThreadReadsOn) {
    test::ScratchDir dir;
    test::WriteFile(dir / "list", EdgeList(4));
    const Seen want = PlainPass(dir / "list", 0);
    struct Case {
        const char* what;
        std::function<bool(int64_t chunk, bool helper, int callerTry)> fails;
    } cases[] = {
        {"every helper fill", [](int64_t, bool helper, int) { return helper; }},
        {"helpers from chunk 5 on", [](int64_t c, bool helper, int) { return helper && c >= 5; }},
        {"helpers, and the caller once at chunk 9",
         [](int64_t c, bool helper, int tries) { return helper ? c >= 3 : c == 9 && tries == 0; }},
        {"the caller once, helpers never",
         [](int64_t c, bool helper, int tries) { return !helper && c == 2 && tries == 0; }},
    };
    for (const auto& c : cases) {
        for (int helpers : {1, 3}) {
            std::mutex m;
            std::map<int64_t, int> callerTries;
            frame::TextReader reader;
            ASSERT_TRUE(reader.Open(dir / "list"));
            const Seen got = SharedPass(reader, 0, helpers, 700, [&](int64_t chunk, bool helper) {
                std::lock_guard<std::mutex> lock(m);
                const int tries = helper ? 0 : callerTries[chunk]++;
                if (c.fails(chunk, helper, tries)) throw std::bad_alloc();
            });
            ExpectSame(want, got, std::string(c.what) + ", helpers " + std::to_string(helpers));
        }
    }
    // The calling thread cannot get a buffer even alone: out of memory.
    frame::TextReader reader;
    ASSERT_TRUE(reader.Open(dir / "list"));
    EXPECT_THROW(SharedPass(reader, 0, 2, 700,
                            [](int64_t chunk, bool) {
                                if (chunk >= 4) throw std::bad_alloc();
                            }),
                 std::bad_alloc);
}

// A file that cannot be read by offset (a pipe) is read straight through whatever the tuning.
// (Lines holding Ctrl-Z are read twice, which a pipe cannot do: the list has none.)
TEST(FilelistScan, APipeIsReadStraightThrough) {
    test::ScratchDir dir;
    std::string bytes = EdgeList(4);
    std::erase(bytes, '\x1a');
    test::WriteFile(dir / "list", bytes);
    const Seen want = PlainPass(dir / "list", 31);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    const fs::path pipePath = "/proc/self/fd/" + std::to_string(fds[0]);
    ASSERT_FALSE(fs::is_regular_file(pipePath));
    Seen got;
    {
        frame::TextReader reader(4096);
        ASSERT_TRUE(reader.Open(pipePath));
        EXPECT_FALSE(reader.Positional());
        got = SharedPass(reader, 31, 3, 7);
    }
    writer.join();
    close(fds[0]);
    ExpectSame(want, got, "pipe");
}

TEST(FilelistScan, ChunkedPassIsThePlainPassOnRealFilelists) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(test::SourceDir() / "samples"))
        if (e.is_regular_file() && e.path().parent_path().filename() != "home")
            files.push_back(e.path());
    if (const fs::path corpus = test::CorpusDir(); !corpus.empty())
        for (const char* sub : {"filelists", "comment_files"})
            for (const auto& e : fs::directory_iterator(corpus / sub)) files.push_back(e.path());
    for (const fs::path& f : files) CheckFile(f, fs::file_size(f) > 20000);
    if (test::CorpusDir().empty()) GTEST_SKIP() << "no corpus beside the project";
}

}  // namespace
}  // namespace tolvane::engine
