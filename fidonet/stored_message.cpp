/*
 * Converts between StoredMessageHeader and its fixed byte layout. A Writer or Reader walks the
 * layout with a running position, so the sequence of calls alone decides each field's offset.
 * Encode and decode must therefore list the fields in the same order with the same widths.
 * EncodeStoredMessage puts the encoded header in front of the text.
 */
#include "fidonet/stored_message.h"

#include <algorithm>

#include "frame/little_endian.h"

namespace tolvane::fidonet {
namespace {

class Writer {
  public:
    explicit Writer(std::array<unsigned char, kStoredMessageHeaderSize>& out) : out_(out) {}
    // Copies at most `width` bytes and zero-fills the rest, then advances by the full width
    // whatever the text's length. There is no bounds check: the widths of all calls must add up to
    // the array's size.
    void Text(std::string_view s, size_t width) {
        const size_t n = std::min(s.size(), width);
        std::copy_n(s.begin(), n, out_.begin() + pos_);
        std::fill_n(out_.begin() + pos_ + n, width - n, 0);
        pos_ += width;
    }
    void Word(uint16_t v) {
        frame::PutLe16(out_.data() + pos_, v);
        pos_ += 2;
    }
    size_t Pos() const { return pos_; }

  private:
    std::array<unsigned char, kStoredMessageHeaderSize>& out_;
    size_t pos_ = 0;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    std::string Text(size_t width) {
        std::string_view field = in_.substr(pos_, width);
        pos_ += width;
        // Without a NUL, find gives npos and the whole field is kept.
        return std::string(field.substr(0, field.find('\0')));
    }
    uint16_t Word() {
        const uint16_t v = frame::GetLe16(reinterpret_cast<const uint8_t*>(in_.data()) + pos_);
        pos_ += 2;
        return v;
    }
    int16_t Signed() { return static_cast<int16_t>(Word()); }
    size_t Pos() const { return pos_; }

  private:
    std::string_view in_;
    size_t pos_ = 0;
};

}  // namespace

std::array<unsigned char, kStoredMessageHeaderSize> EncodeStoredMessageHeader(
    const StoredMessageHeader& h) {
    std::array<unsigned char, kStoredMessageHeaderSize> out{};
    Writer w(out);
    w.Text(h.fromName, kFromNameSize);
    w.Text(h.toName, kToNameSize);
    w.Text(h.subject, kSubjectSize);
    // Cut to 19 bytes first, so that the padding puts a NUL in the 20th even for a longer date.
    w.Text(std::string_view(h.dateTime).substr(0, kDateSize - 1), kDateSize);
    w.Word(h.timesRead);
    // The cast keeps the bit pattern: -1 is stored as FF FF, and Reader::Signed turns it back into
    // -1.
    w.Word(static_cast<uint16_t>(h.destNode));
    w.Word(static_cast<uint16_t>(h.origNode));
    w.Word(h.cost);
    w.Word(static_cast<uint16_t>(h.origNet));
    w.Word(static_cast<uint16_t>(h.destNet));
    w.Word(static_cast<uint16_t>(h.destZone));
    w.Word(static_cast<uint16_t>(h.origZone));
    w.Word(static_cast<uint16_t>(h.destPoint));
    w.Word(static_cast<uint16_t>(h.origPoint));
    w.Word(h.replyTo);
    w.Word(h.attribute);
    w.Word(h.nextReply);
    static_cast<void>(w.Pos());  // ends on kStoredMessageHeaderSize, checked by the tests
    return out;
}

bool DecodeStoredMessageHeader(std::string_view bytes, StoredMessageHeader& header) {
    if (bytes.size() < kStoredMessageHeaderSize) return false;
    Reader r(bytes);
    // Filled locally, so the caller's header changes only on success.
    StoredMessageHeader h;
    h.fromName = r.Text(kFromNameSize);
    h.toName = r.Text(kToNameSize);
    h.subject = r.Text(kSubjectSize);
    h.dateTime = r.Text(kDateSize);
    h.timesRead = r.Word();
    h.destNode = r.Signed();
    h.origNode = r.Signed();
    h.cost = r.Word();
    h.origNet = r.Signed();
    h.destNet = r.Signed();
    h.destZone = r.Signed();
    h.origZone = r.Signed();
    h.destPoint = r.Signed();
    h.origPoint = r.Signed();
    h.replyTo = r.Word();
    h.attribute = r.Word();
    h.nextReply = r.Word();
    // Holds while the reads above cover the layout: 164 bytes of text and 13 words of 2 bytes make
    // 190.
    if (r.Pos() != kStoredMessageHeaderSize) return false;
    header = std::move(h);
    return true;
}

std::string EncodeStoredMessage(const StoredMessageHeader& header, std::string_view text) {
    const auto head = EncodeStoredMessageHeader(header);
    std::string out(head.begin(), head.end());
    out.append(text);
    return out;
}

}  // namespace tolvane::fidonet
