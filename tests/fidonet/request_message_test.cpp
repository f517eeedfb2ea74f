/*
 * Checks the steps that turn a line of a file listing into a request message. A name is cut out of
 * the line, names are packed into batches that end in a space, a batch becomes the subject behind
 * a 190-byte header with kludge lines after it, and a number is chosen for the message file.
 * Nothing here touches the disk: the functions are called with plain values and compared with
 * tables. Sample() gives the message tests a complete request, which they build as it is or alter
 * first.
 */
#include "fidonet/request_message.h"

#include <gtest/gtest.h>

#include "fidonet/stored_message.h"

namespace tolvane::fidonet {
namespace {

TEST(RequestMessage, NameOfADisplayLine) {
    const struct {
        // Some literals are split in two because a hex escape swallows each hex digit after it: in
        // "\xBAFILE" the F would become part of the escape.
        const char* line;
        const char* name;
    } cases[] = {
        {"FILE.ZIP      12345  05-03-97  A description", "FILE.ZIP"},
        {"  \xBA"
         "FILE.ZIP   \xB3 12345",
         "FILE.ZIP"},                                 // frame lines read as blanks
        {"VERYLONGNAME1.ZIP  1234", "VERYLONGNAME"},  // cut to 12
        {"\xB3 ABCDEFGHIJ.ZIP", "ABCDEFGHIJ.Z"},      // cut after the frame is dropped
        {"Files", "Files"},
        {"", ""},
        {"   \xBA   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RequestNameOfLine(c.line), c.name) << c.line;
}

TEST(RequestMessage, WordsOfANameList) {
    // Leading, trailing and doubled spaces give no empty words.
    EXPECT_EQ(RequestWords(" FILE1  FILE2 "), (std::vector<std::string>{"FILE1", "FILE2"}));
    EXPECT_TRUE(RequestWords("   ").empty());
}

// Each batch with its trailing space stays within 72 characters: five 12-character names make 65,
// a sixth would make 78.
TEST(RequestMessage, BatchesFitTheSubject) {
    const struct {
        int names;
        std::vector<size_t> batches;  // names per batch
    } cases[] = {{1, {1}}, {3, {3}}, {5, {5}}, {6, {5, 1}}, {7, {5, 2}}, {11, {5, 5, 1}}};
    for (const auto& c : cases) {
        RequestBatcher batcher;
        std::vector<std::string> written;
        for (int i = 0; i < c.names; ++i) {
            // Counting from 10 keeps the suffix at two digits, so each name has 12 characters, the
            // length the batch sums rely on.
            const std::string name = "ABCDEFGH.Z" + std::to_string(10 + i);
            // Add hands over a batch only when one is complete, so its result must be collected on
            // each turn; Finish then gives the remainder.
            if (auto full = batcher.Add(name)) written.push_back(*full);
        }
        if (std::string last = batcher.Finish(); !last.empty()) written.push_back(last);
        // This has to stop the test on a mismatch, because the loop below indexes c.batches by the
        // batches written.
        ASSERT_EQ(written.size(), c.batches.size()) << c.names;
        for (size_t i = 0; i < written.size(); ++i) {
            EXPECT_EQ(RequestWords(written[i]).size(), c.batches[i]) << c.names;
            EXPECT_LE(written[i].size(), kBatchLimit);
            EXPECT_EQ(written[i].back(), ' ');
        }
    }
}

// Reads a 16-bit word, low byte first: the bytes 81 09 (hex) give 0x0981. The casts matter because
// char may be signed, and a byte such as 0x81 would otherwise extend its sign over the high byte.
uint16_t WordAt(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

// The names end in a space, as a batch does, and both addresses have a point, so that the FMPT and
// TOPT lines both appear.
NetmailRequest Sample() {
    NetmailRequest r;
    r.names = "FILE1.ZIP FILE2.ARJ ";
    r.fromName = "Ivan Petrov";
    r.own = {2, 5020, 9999, 42};
    r.bbs = {2, 123, 45, 6};
    r.bbsAddressText = "2:123/45.6";
    r.dateText = "05 Mar 97  14:03:09";
    return r;
}

// The 190-byte header field by field, then exactly the kludge lines, no NUL after them.
TEST(RequestMessage, HeaderAndKludgesByteForByte) {
    const std::optional<std::string> bytes = BuildRequestMessage(Sample());
    ASSERT_TRUE(bytes);
    const std::string& b = *bytes;
    const std::string text =
        "\x01INTL 2:123/45 2:5020/9999\r\x01"
        "FMPT 42\r\x01TOPT 6\r\x01"
        "FLAGS DIR\r"
        "\x01PID Tolvane-Beta R97.3.12\r";
    ASSERT_EQ(b.size(), 190 + text.size());
    EXPECT_EQ(b.substr(190), text);
    EXPECT_EQ(b.substr(0, 36), "Ivan Petrov" + std::string(25, '\0'));
    EXPECT_EQ(b.substr(36, 36), "Vemora Robot" + std::string(24, '\0'));
    // The batch's trailing space is gone: 19 characters and 53 NULs fill the 72 bytes.
    EXPECT_EQ(b.substr(72, 72), "FILE1.ZIP FILE2.ARJ" + std::string(53, '\0'));
    EXPECT_EQ(b.substr(144, 20), std::string("05 Mar 97  14:03:09") + '\0');
    // Node, net, zone and point each come as a pair, the BBS's value before our own, except the
    // nets at 172 and 174, where our own comes first. Sample() sets no attribute, so the word at
    // 186 is the default one.
    const struct {
        size_t at;
        uint16_t value;
    } words[] = {{164, 0}, {166, 45}, {168, 9999}, {170, 0}, {172, 5020},   {174, 123}, {176, 2},
                 {178, 2}, {180, 6},  {182, 42},   {184, 0}, {186, 0x0981}, {188, 0}};
    for (auto w : words) EXPECT_EQ(WordAt(b, w.at), w.value) << "offset " << w.at;
}

// INTL names the destination first and carries no points; a point gets a line of its own only when
// it is not 0.
TEST(RequestMessage, KludgesFollowTheAddresses) {
    const struct {
        frame::FidoAddress own, bbs;
        const char* text;
    } cases[] = {
        {{2, 5020, 9999, 0}, {2, 123, 45, 0}, "\x01INTL 2:123/45 2:5020/9999\r"},
        {{0, 5020, 9999, 0}, {0, 123, 45, 0}, "\x01INTL 123/45 5020/9999\r"},  // zone 0 left out
        {{2, 5020, 9999, 7},
         {2, 123, 45, 0},
         "\x01INTL 2:123/45 2:5020/9999\r\x01"
         "FMPT 7\r"},
        {{2, 5020, 9999, 0}, {2, 123, 45, 3}, "\x01INTL 2:123/45 2:5020/9999\r\x01TOPT 3\r"},
    };
    for (const auto& c : cases) {
        NetmailRequest r = Sample();
        r.own = c.own;
        r.bbs = c.bbs;
        const std::string b = *BuildRequestMessage(r);
        // find counts from the start of the message, so the 190 header bytes are taken off to get
        // the length of the text before FLAGS.
        EXPECT_EQ(b.substr(190, b.find("\x01"
                                       "FLAGS") -
                                    190),
                  c.text);
    }
}

TEST(RequestMessage, TransitGoesToTheRobotWithTheBbsInTheSubject) {
    NetmailRequest r = Sample();
    r.transit = true;
    // The target is an address and a name parted by a comma. Both the header words and the INTL
    // line below follow this address, and the BBS's address remains only in the subject.
    r.transitTarget = "2:5020/1.3,Robot Of The Node";
    r.attribute = 0x0981;  // a transit request keeps KillSent + Local only
    const std::string b = *BuildRequestMessage(r);
    EXPECT_EQ(b.substr(36, 17), "Robot Of The Node");
    EXPECT_EQ(b[53], '\0');
    EXPECT_EQ(b.substr(72, 36), "FREQ FILE1.ZIP FILE2.ARJ 2:123/45.6" + std::string(1, '\0'));
    EXPECT_EQ(WordAt(b, 186), 0x0180);
    EXPECT_EQ(WordAt(b, 176), 2);
    EXPECT_EQ(WordAt(b, 174), 5020);
    EXPECT_EQ(WordAt(b, 166), 1);
    EXPECT_EQ(WordAt(b, 180), 3);
    EXPECT_NE(b.find("\x01INTL 2:5020/1 2:5020/9999\r"), std::string::npos);
    EXPECT_NE(b.find("\x01TOPT 3\r"), std::string::npos);

    r.names = std::string(70, 'N');  // the subject is cut to its 72 bytes
    // "FREQ " takes 5 bytes and leaves 67 for the names, so the BBS address is cut off entirely
    // and no NUL ends the field.
    EXPECT_EQ(BuildRequestMessage(r)->substr(72, 72), "FREQ " + std::string(67, 'N'));
    r.transitTarget = "robot,name";
    // The part before the comma is not an address, so no message is built.
    EXPECT_FALSE(BuildRequestMessage(r));
}

TEST(RequestMessage, NumberOfAMessageName) {
    const struct {
        const char* name;
        // No value means the file is not a message at all; 0 means a message file without a usable
        // number, which includes digits too large for an int32_t.
        std::optional<int32_t> number;
    } cases[] = {
        {"2.msg", 2},
        {"12.MSG", 12},
        {"0003.Msg", 3},
        {"32767.msg", 32767},
        {"32768.msg", 0},
        {"99999999999.msg", 0},
        {"abc.msg", 0},
        {".msg", 0},
        {"12.txt", std::nullopt},
        {"12", std::nullopt},
        {".2.msg.Xy12ab.tmp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageNumberOfName(c.name), c.number) << c.name;
}

TEST(RequestMessage, MessageNumberChoice) {
    // The calls share this counter, and each choice moves it past the number given out. The second
    // argument tells whether the counter's own number is taken, the third is the highest number
    // present.
    int32_t counter = kFirstMessageNumber;
    // No 2.msg: the first request of a run takes it, even when 5.msg exists.
    EXPECT_EQ(ChooseMessageNumber(counter, false, 5), 2);
    EXPECT_EQ(counter, 3);
    // 3.msg exists and the highest is 7: 8, and the next candidate is 9.
    EXPECT_EQ(ChooseMessageNumber(counter, true, 7), 8);
    EXPECT_EQ(ChooseMessageNumber(counter, false, 8), 9);
    // The counter never goes below 2, so 1.msg is never written.
    counter = 1;
    EXPECT_EQ(ChooseMessageNumber(counter, false, 0), 2);
    // Numbers above 32767 are never used.
    counter = 2;
    // With 2 taken the choice would be 32767 + 1, so there is none, although lower numbers may be
    // free.
    EXPECT_EQ(ChooseMessageNumber(counter, true, 32767), std::nullopt);
    counter = 32767;
    EXPECT_EQ(ChooseMessageNumber(counter, false, 2), 32767);
    EXPECT_EQ(ChooseMessageNumber(counter, false, 32767), std::nullopt);
}

}  // namespace
}  // namespace tolvane::fidonet
