/*
 * Checks the fixed 190-byte header of a stored message in both directions. One test encodes a
 * sample and reads the bytes at their offsets; the other decodes an encoded header and compares
 * all of it with the start, using text fields filled to their last byte. Both begin from Sample(),
 * whose values mostly differ so that swapped fields show up.
 */
#include "fidonet/stored_message.h"

#include <gtest/gtest.h>

namespace tolvane::fidonet {
namespace {

StoredMessageHeader Sample() {
    StoredMessageHeader h;
    h.fromName = "Ivan Petrov";
    h.toName = "Vemora Robot";
    h.subject = "A.ZIP B.ZIP";
    h.dateTime = "05 Mar 97  14:03:09";
    h.destNode = 45;
    h.origNode = 1;
    h.origNet = 5020;
    h.destNet = 123;
    h.destZone = 2;
    h.origZone = 2;
    h.destPoint = 6;
    // A negative value shows how the field is narrowed: -1 is stored as the word 0xFFFF at offset
    // 182.
    h.origPoint = -1;
    h.attribute = 0x0881;
    return h;
}

// The low byte comes first. The bytes are unsigned here, so they need no casts before they are
// joined.
uint16_t WordAt(const std::array<unsigned char, 190>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(StoredMessage, FieldsLieAtTheirOffsets) {
    const auto b = EncodeStoredMessageHeader(Sample());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 11), "Ivan Petrov");
    // A name shorter than its field is followed by a NUL.
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 36), 12), "Vemora Robot");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 72), 11), "A.ZIP B.ZIP");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 144), 19),
              "05 Mar 97  14:03:09");
    EXPECT_EQ(b[163], 0);
    struct {
        size_t at;
        uint16_t value;
    } words[] = {
        {164, 0}, {166, 45}, {168, 1},      {170, 0}, {172, 5020},   {174, 123}, {176, 2},
        {178, 2}, {180, 6},  {182, 0xFFFF}, {184, 0}, {186, 0x0881}, {188, 0},
    };
    for (auto w : words) EXPECT_EQ(WordAt(b, w.at), w.value) << "offset " << w.at;
}

TEST(StoredMessage, RoundTripAndFullFields) {
    StoredMessageHeader h = Sample();
    h.subject = std::string(80, 'S');  // cut to 72, no terminating NUL
    // Fills the 36 bytes exactly, so the decoder must stop at the field's end without finding a
    // NUL.
    h.fromName = std::string(36, 'F');
    const auto b = EncodeStoredMessageHeader(h);
    EXPECT_EQ(b[36], 'V');  // the from name does not spill over
    std::string bytes(b.begin(), b.end());
    StoredMessageHeader back;
    ASSERT_TRUE(DecodeStoredMessageHeader(bytes, back));
    EXPECT_EQ(back.subject, std::string(72, 'S'));
    EXPECT_EQ(back.fromName, std::string(36, 'F'));
    // The encoder cut the subject, so the expected value is cut in the same way before the
    // comparison.
    h.subject.resize(72);
    EXPECT_EQ(back, h);

    // One byte short of a header is refused.
    EXPECT_FALSE(DecodeStoredMessageHeader(bytes.substr(0, 189), back));
    // The text follows the header unchanged: 1 + 9 + 1 bytes, with no NUL added.
    EXPECT_EQ(EncodeStoredMessage(h,
                                  "\x01"
                                  "FLAGS DIR\r")
                  .size(),
              190u + 11u);
}

}  // namespace
}  // namespace tolvane::fidonet
