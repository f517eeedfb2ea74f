/*
 * Checks how TextReader splits files into lines, reports byte offsets and seeks, using files
 * written to a scratch directory. Most tests go through ReadAll, which writes the bytes, reads
 * them to the end and returns each line with its offset, so one input can be repeated at many
 * buffer sizes with the same expected answer. Small buffers make refills fall inside lines and
 * line ends. The tests of seeking, plain lines and opening drive a reader themselves.
 */
#include "frame/text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_env.h"

namespace tolvane::frame {
namespace {

struct Line {
    int64_t offset;
    // An owned copy, because the lines outlive the reader that gave the view.
    std::string text;
};

std::vector<Line> ReadAll(const std::string& bytes, size_t bufferSize, size_t maxKeep = SIZE_MAX) {
    test::ScratchDir dir;
    test::WriteFile(dir / "f.txt", bytes);
    TextReader reader(bufferSize);
    EXPECT_TRUE(reader.Open(dir / "f.txt"));
    std::vector<Line> lines;
    std::string_view line;
    while (reader.NextLine(line, maxKeep)) lines.push_back({reader.LineStart(), std::string(line)});
    EXPECT_FALSE(reader.Failed());
    // Holds even when maxKeep cuts the lines: the skipped bytes still count towards the position.
    EXPECT_EQ(reader.Position(), static_cast<int64_t>(bytes.size()));
    return lines;
}

TEST(TextReader, LineEndsAndOffsetsAtEveryBufferSize) {
    const std::string bytes = "one\r\ntwo\nthree\rfour\r\n\r\nlast";
    // CR LF, a lone LF and a lone CR each end one line. "one" with CR LF takes 5 bytes, so "two"
    // starts at 5; with its LF it takes 4, so "three" starts at 9. The last line needs no line
    // end.
    const std::vector<Line> expected = {{0, "one"},   {5, "two"}, {9, "three"},
                                        {15, "four"}, {21, ""},   {23, "last"}};
    // The first 20 bytes end with the CR after "four" and the first 22 with the CR of the empty
    // line, so sizes 20 and 22 part a CR from its LF. A buffer of 64 holds all 27 bytes.
    for (size_t bufferSize : {16, 17, 18, 19, 20, 21, 22, 23, 64}) {
        auto lines = ReadAll(bytes, bufferSize);
        ASSERT_EQ(lines.size(), expected.size()) << "buffer " << bufferSize;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].offset, expected[i].offset)
                << "buffer " << bufferSize << " line " << i;
            EXPECT_EQ(lines[i].text, expected[i].text) << "buffer " << bufferSize << " line " << i;
        }
    }
}

TEST(TextReader, CrAtBufferEndFollowedByLf) {
    // The CR is byte 15, the last one in a 16-byte buffer, and its LF is byte 16. Taken as a line
    // end of its own, that LF would add an empty line.
    std::string bytes(15, 'x');
    bytes += "\r\nnext\n";
    auto lines = ReadAll(bytes, 16);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].offset, 17);
    EXPECT_EQ(lines[1].text, "next");
}

TEST(TextReader, LongLineIsCutAtMaxKeepAndTheRestSkipped) {
    // The line runs through about 25 buffers of 4096 bytes. Its LF is byte 100000, so "b" starts
    // at 100001 although only 79 characters were kept.
    std::string bytes(100000, 'a');
    bytes += "\nb\n";
    auto lines = ReadAll(bytes, 4096, 79);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.size(), 79u);
    EXPECT_EQ(lines[1].offset, 100001);
    EXPECT_EQ(lines[1].text, "b");
}

TEST(TextReader, SeekInsideAndOutsideTheBuffer) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "line " + std::to_string(i) + "\n";
    test::ScratchDir dir;
    test::WriteFile(dir / "f.txt", bytes);
    TextReader reader(64);
    ASSERT_TRUE(reader.Open(dir / "f.txt"));
    EXPECT_EQ(reader.Size(), static_cast<int64_t>(bytes.size()));
    // The file has 8890 bytes and the buffer 64, and the targets go both forwards and backwards,
    // so Seek cannot rely on the bytes it already holds.
    for (int target : {500, 3, 999, 0, 42}) {
        int64_t offset = static_cast<int64_t>(bytes.find("line " + std::to_string(target) + "\n"));
        ASSERT_TRUE(reader.Seek(offset));
        std::string_view line;
        ASSERT_TRUE(reader.NextLine(line));
        EXPECT_EQ(line, "line " + std::to_string(target));
        EXPECT_EQ(reader.LineStart(), offset);
    }
}

TEST(TextReader, EmptyAndMissingFiles) {
    EXPECT_TRUE(ReadAll("", 64).empty());
    TextReader reader;
    EXPECT_FALSE(reader.Open("/nonexistent/dir/file.lst"));
    EXPECT_NE(reader.Error(), 0);
}

}  // namespace
}  // namespace tolvane::frame

namespace tolvane::frame {
namespace {

TEST(TextReader, LoneCrLineEndsAcrossBuffers) {
    // Lines ended by CR only, then LF-ended lines: the search for the next LF must not hide a CR.
    std::string bytes;
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        expected.push_back("cr line " + std::to_string(i));
        bytes += expected.back() + "\r";
    }
    for (int i = 0; i < 50; ++i) {
        expected.push_back("lf line " + std::to_string(i));
        bytes += expected.back() + (i % 2 ? "\n" : "\r\n");
    }
    // The file has 4055 bytes, so the two larger buffers hold it whole. The first LF is at offset
    // 3500, behind all 300 lines that end in a lone CR.
    for (size_t bufferSize : {16, 100, 4096, 65536}) {
        auto lines = ReadAll(bytes, bufferSize);
        ASSERT_EQ(lines.size(), expected.size()) << bufferSize;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].text, expected[i]) << bufferSize;
    }
    // Seeking back inside the buffer after the LF search ran ahead.
    test::ScratchDir dir;
    test::WriteFile(dir / "f.txt", "a\rb\rc\nd\r");
    TextReader reader(64);
    ASSERT_TRUE(reader.Open(dir / "f.txt"));
    std::string_view line;
    ASSERT_TRUE(reader.NextLine(line));
    ASSERT_TRUE(reader.NextLine(line));
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "c");
    // "b" starts at 2 and ends with the CR at 3, ahead of the LF at 5 that the reader has already
    // passed.
    ASSERT_TRUE(reader.Seek(2));
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "b");
    ASSERT_TRUE(reader.Seek(0));
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "a");
}

// The reader that also tells plain lines gives the same lines and offsets as the plain one at
// every buffer size, and calls a line plain only when its kept part holds no control byte and
// neither watched byte.
TEST(TextReader, PlainLinesAreTheSameLines) {
    const std::string bytes =
        "plain line\r\nwith\ttab\nbox \xB3 line\rctrl-z \x1A\r\n\r\nlong plain line past keep\n"
        "kept ok, tab later\t\nnul" +
        std::string(1, '\0') + "byte\n\xBA\nlast";
    // "kept ok, tab later" is exactly 18 characters long, so with a limit of 18 the tab after it
    // is cut off and the line may be plain; without a limit it may not.
    for (size_t maxKeep : {size_t{8}, size_t{18}, SIZE_MAX})
        for (size_t bufferSize = 16; bufferSize <= 40; ++bufferSize) {
            const std::vector<Line> expected = ReadAll(bytes, bufferSize, maxKeep);
            test::ScratchDir dir;
            test::WriteFile(dir / "f.txt", bytes);
            TextReader reader(bufferSize);
            ASSERT_TRUE(reader.Open(dir / "f.txt"));
            std::string_view line;
            bool plain = false;
            size_t n = 0, plainLines = 0;
            for (; reader.NextLine(line, maxKeep, 0xB3, 0xBA, plain); ++n) {
                // Keeps expected[n] in range if this reader returns more lines than the other.
                ASSERT_LT(n, expected.size());
                EXPECT_EQ(reader.LineStart(), expected[n].offset) << bufferSize << ' ' << n;
                EXPECT_EQ(line, expected[n].text) << bufferSize << ' ' << n;
                if (!plain) continue;
                ++plainLines;
                for (char c : line) {
                    // char may be signed, and then 0xB3 would compare as a negative number.
                    const auto u = static_cast<unsigned char>(c);
                    EXPECT_TRUE(u >= 0x20 && u != 0xB3 && u != 0xBA) << bufferSize << ' ' << n;
                }
            }
            EXPECT_EQ(n, expected.size()) << bufferSize;
            // The loop checks only lines called plain, so a reader that never said so would pass
            // without this.
            EXPECT_GT(plainLines, 0u) << bufferSize;
            EXPECT_EQ(reader.Position(), static_cast<int64_t>(bytes.size()));
        }
}

TEST(TextReader, RegularOnlyRefusesAFifoAtOnce) {
    test::ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "TOLVANE.INI").c_str(), 0600), 0);
    TextReader reader(1024);
    // Opening a FIFO for reading normally waits for a writer, so without the refusal the test
    // would hang here.
    EXPECT_FALSE(reader.Open(dir / "TOLVANE.INI", true));  // no writer: no wait either
    EXPECT_NE(reader.Error(), 0);
    test::WriteFile(dir / "real.ini", "KEY value\n");
    // The same reader must still work after the failed Open.
    ASSERT_TRUE(reader.Open(dir / "real.ini", true));
    std::string_view line;
    ASSERT_TRUE(reader.NextLine(line));
    EXPECT_EQ(line, "KEY value");
}

}  // namespace
}  // namespace tolvane::frame
