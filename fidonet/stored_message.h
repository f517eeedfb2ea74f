// The FidoNet stored message (*.MSG, FTS-0001): a 190-byte header followed by the message text.
//
//   offset size field            offset size field
//   0      36   from name        172    2    origin net
//   36     36   to name          174    2    destination net
//   72     72   subject          176    2    destination zone
//   144    20   date and time    178    2    origin zone
//   164    2    times read       180    2    destination point
//   166    2    destination node 182    2    origin point
//   168    2    origin node      184    2    reply to
//   170    2    cost             186    2    attribute
//                                188    2    next reply
//
// Numbers are 16-bit little-endian; text fields are NUL-padded and not NUL-terminated when full.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane::fidonet {

inline constexpr size_t kStoredMessageHeaderSize = 190;
inline constexpr size_t kFromNameSize = 36;
inline constexpr size_t kToNameSize = 36;
inline constexpr size_t kSubjectSize = 72;
inline constexpr size_t kDateSize = 20;
inline constexpr size_t kSubjectOffset = 72;

// Attribute bits.
inline constexpr uint16_t kAttrPrivate = 0x0001;
inline constexpr uint16_t kAttrSent = 0x0008;
inline constexpr uint16_t kAttrKillSent = 0x0080;
inline constexpr uint16_t kAttrLocal = 0x0100;
inline constexpr uint16_t kAttrFileRequest = 0x0800;

struct StoredMessageHeader {
    std::string fromName;  // at most 36 bytes are stored
    std::string toName;    // at most 36
    std::string subject;   // at most 72
    std::string dateTime;  // at most 19 (one NUL always follows)
    uint16_t timesRead = 0;
    int16_t destNode = 0;
    int16_t origNode = 0;
    uint16_t cost = 0;
    int16_t origNet = 0;
    int16_t destNet = 0;
    int16_t destZone = 0;
    int16_t origZone = 0;
    int16_t destPoint = 0;
    int16_t origPoint = 0;
    uint16_t replyTo = 0;
    uint16_t attribute = 0;
    uint16_t nextReply = 0;

    friend bool operator==(const StoredMessageHeader&, const StoredMessageHeader&) = default;
};

// The 190 header bytes, field by field. Longer texts are cut to their field.
std::array<unsigned char, kStoredMessageHeaderSize> EncodeStoredMessageHeader(
    const StoredMessageHeader& header);

// Reads the header from the first 190 bytes; false (header untouched) when fewer are given.
// A text field ends at its first NUL or at its width.
bool DecodeStoredMessageHeader(std::string_view bytes, StoredMessageHeader& header);

// Header and text as one byte string (no NUL after the text).
std::string EncodeStoredMessage(const StoredMessageHeader& header, std::string_view text);

}  // namespace tolvane::fidonet
