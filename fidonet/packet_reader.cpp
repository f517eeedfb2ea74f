/*
 * Decodes a packet held in memory into a header and a list of messages, and splits message texts
 * into lines. DecodePacket() checks the remaining length before each group of fixed fields, then
 * walks from message to message until a zero word stands where a message type would be. The first
 * error found is the one kept; wrong type numbers are noted but do not stop the reading, while
 * truncated data does.
 */
#include "fidonet/packet_reader.h"

#include "frame/little_endian.h"

namespace tolvane::fidonet {
namespace {

// Does no range check of its own: the caller makes sure that at + 2 lies within the bytes.
uint16_t Word(std::string_view b, size_t at) {
    return frame::GetLe16(reinterpret_cast<const uint8_t*>(b.data()) + at);
}

// A NUL-terminated field of at most `max` bytes before the NUL; false when it does not end.
bool TakeCString(std::string_view bytes, size_t& pos, size_t max, std::string& out) {
    // The search may run past `max`, and the length is checked afterwards. A field of exactly
    // `max` bytes passes, which is what AppendCString() in the writer produces at its longest. On
    // failure pos and out stay as they were.
    size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos || end - pos > max) return false;
    out.assign(bytes.substr(pos, end - pos));
    pos = end + 1;
    return true;
}

}  // namespace

ReadPacket DecodePacket(std::string_view b) {
    ReadPacket p;
    if (b.size() < kPacketHeaderSize) {
        p.error = "packet shorter than its 58-byte header";
        return p;
    }
    ReadPacketHeader& h = p.header;
    // The casts to int16_t bring back negative numbers: FF FF is read as -1.
    h.origin.node = static_cast<int16_t>(Word(b, 0));
    h.destination.node = static_cast<int16_t>(Word(b, 2));
    h.year = Word(b, 4);
    h.month = Word(b, 6);
    h.day = Word(b, 8);
    h.hour = Word(b, 10);
    h.minute = Word(b, 12);
    h.second = Word(b, 14);
    h.baud = Word(b, 16);
    h.packetType = Word(b, 18);
    h.origin.net = static_cast<int16_t>(Word(b, 20));
    h.destination.net = static_cast<int16_t>(Word(b, 22));
    h.productCodeLow = static_cast<uint8_t>(b[24]);
    h.revisionMajor = static_cast<uint8_t>(b[25]);
    h.password.assign(b.substr(26, 8));
    h.origZoneQ = Word(b, 34);
    h.destZoneQ = Word(b, 36);
    h.auxNet = Word(b, 38);
    h.capabilitySwapped = Word(b, 40);
    h.productCodeHigh = static_cast<uint8_t>(b[42]);
    h.revisionMinor = static_cast<uint8_t>(b[43]);
    h.capability = Word(b, 44);
    h.origZone2 = Word(b, 46);
    h.destZone2 = Word(b, 48);
    h.origin.point = static_cast<int16_t>(Word(b, 50));
    h.destination.point = static_cast<int16_t>(Word(b, 52));
    h.productData.assign(b.substr(54, 4));
    // The first zone pair wins, and the second is used only when the first is 0. Both raw values
    // stay in the header for callers that want to compare them.
    h.origin.zone = static_cast<int16_t>(h.origZoneQ != 0 ? h.origZoneQ : h.origZone2);
    h.destination.zone = static_cast<int16_t>(h.destZoneQ != 0 ? h.destZoneQ : h.destZone2);
    if (h.packetType != 2) p.error = "packet type is not 2";

    size_t pos = kPacketHeaderSize;
    for (;;) {
        // pos never passes b.size(), since it moves to just behind a NUL that was found, so the
        // subtraction cannot wrap around.
        if (b.size() - pos < 2) {
            if (p.error.empty()) p.error = "packet ends without its two closing zero bytes";
            return p;
        }
        uint16_t type = Word(b, pos);
        if (type == 0) {
            // A packet without messages is complete at header size + 2 bytes; one more byte makes
            // it incomplete.
            p.complete = pos + 2 == b.size();
            if (!p.complete && p.error.empty()) p.error = "bytes after the end of the packet";
            return p;
        }
        if (b.size() - pos < kPackedMessageHeaderSize) {
            if (p.error.empty()) p.error = "packed message header truncated";
            return p;
        }
        ReadMessage m;
        m.type = type;
        m.origin.node = static_cast<int16_t>(Word(b, pos + 2));
        m.destination.node = static_cast<int16_t>(Word(b, pos + 4));
        m.origin.net = static_cast<int16_t>(Word(b, pos + 6));
        m.destination.net = static_cast<int16_t>(Word(b, pos + 8));
        m.attribute = Word(b, pos + 10);
        m.cost = Word(b, pos + 12);
        m.dateField.assign(b.substr(pos + 14, kDateFieldSize));
        size_t at = pos + kPackedMessageHeaderSize;
        // The order of the fields is fixed, and `at` moves on with each one. When one fails, the
        // whole message is dropped, while those before it stay in p.messages.
        if (!TakeCString(b, at, kMaxNameLength, m.toName) ||
            !TakeCString(b, at, kMaxNameLength, m.fromName) ||
            !TakeCString(b, at, kMaxSubjectLength, m.subject) ||
            !TakeCString(b, at, std::string_view::npos, m.text)) {
            if (p.error.empty())
                p.error = "packed message " + std::to_string(p.messages.size() + 1) +
                          " has a field that is too long or not ended";
            return p;
        }
        if (type != 2 && p.error.empty()) p.error = "packed message type is not 2";
        p.messages.push_back(std::move(m));
        // Moves on only after all four fields were read, so the next round starts at the next
        // message's type word.
        pos = at;
    }
}

std::vector<std::string> MessageLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // "a\r\rb" gives "a", "" and "b". A CR at the very end adds no empty line, and an LF stays
    // part of its line.
    while (pos < text.size()) {
        size_t cr = text.find('\r', pos);
        if (cr == std::string_view::npos) cr = text.size();
        lines.emplace_back(text.substr(pos, cr - pos));
        pos = cr + 1;
    }
    return lines;
}

}  // namespace tolvane::fidonet
