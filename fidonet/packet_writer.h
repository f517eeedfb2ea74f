// FidoNet packets of type 2 (FTS-0001): the 58-byte packet header, packed messages, and the
// packet file that holds them.
//
// Packet header (16-bit words little-endian):
//
//    0 orig node   2 dest node   4 year (4 digits)  6 month 0-11   8 day   10 hour  12 minute
//   14 second     16 baud       18 packet type 2   20 orig net    22 dest net
//   24 product code low  25 revision major  26 password (8 bytes)
//   34 orig zone  36 dest zone  38 aux net  40 capability word, byte-swapped copy
//   42 product code high  43 revision minor  44 capability word
//   46 orig zone  48 dest zone  50 orig point  52 dest point  54 product data (4 bytes)  = 58
//
// Packed message:
//
//    0 type 2  2 orig node  4 dest node  6 orig net  8 dest net  10 attribute  12 cost
//   14 date and time (20 bytes: the 19-character date text and a NUL)                    = 34
//   then to name, from name, subject and text, each NUL-terminated.
//
// The packet ends with two zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "frame/fido_address.h"
#include "platform/sys/file.h"

namespace tolvane::fidonet {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kPackedMessageHeaderSize = 34;
inline constexpr size_t kDateFieldSize = 20;
// The longest names and subject that fit their FTS-0001 fields with the closing NUL.
inline constexpr size_t kMaxNameLength = 35;
inline constexpr size_t kMaxSubjectLength = 71;

struct PacketHeader {
    frame::FidoAddress origin;
    frame::FidoAddress destination;
    std::tm time{};  // local time the packet was made
    uint16_t baud = 0;
    uint8_t productCodeLow = 0x7A;
    uint8_t productCodeHigh = 0;
    uint8_t revisionMajor = 1;
    uint8_t revisionMinor = 0;
    std::array<char, 4> productData{'X', 'P', 'K', 'T'};
};

std::array<uint8_t, kPacketHeaderSize> EncodePacketHeader(const PacketHeader& header);

struct PackedMessage {
    frame::FidoAddress origin;
    frame::FidoAddress destination;
    uint16_t attribute = 0;
    uint16_t cost = 0;
    std::string dateText;  // 19 characters; cut to 19
    std::string toName;    // cut to kMaxNameLength
    std::string fromName;  // cut to kMaxNameLength
    std::string subject;   // cut to kMaxSubjectLength
    std::string text;      // lines ended by CR
};

// The bytes of one packed message. A NUL inside a field would end it early, so every NUL in
// the names, the subject and the text is written as a blank.
std::string EncodePackedMessage(const PackedMessage& message);

// Seconds since 1970 of the local wall-clock time (the DOS clock's view of "now").
int64_t LocalSeconds(std::time_t t);
// "XXXXXXXX.PKT": the local seconds as eight upper-case hexadecimal digits.
std::string PacketName(int64_t localSeconds);

// The clock of a packet run, injected so that tests need no sleeps.
struct PacketClock {
    std::function<std::time_t()> now;            // empty: std::time
    std::function<void(int milliseconds)> wait;  // empty: a real sleep

    std::time_t Now() const;
    void Wait(int milliseconds) const;
};

// One packet file being written. It is written under a temporary name in the packet's directory
// (a tosser never sees a packet that is not complete) and given its .PKT name only when it is
// complete, without replacing a packet of that name: no file of another run or program is ever
// overwritten. A packet that cannot be completed, or is still open when the object dies, is
// deleted, so no unfinished packet is left behind.
class PacketFile {
  public:
    // Tries this many names (one each 200 ms) while a file of the name exists.
    static constexpr int kNameAttempts = 15;

    PacketFile() = default;
    ~PacketFile();
    PacketFile(const PacketFile&) = delete;
    PacketFile& operator=(const PacketFile&) = delete;

    // Starts the packet in `directory`, named from the clock, and writes the header (its time
    // is taken from the clock too). False when no free name was found within kNameAttempts,
    // the file cannot be created or the header cannot be written; Error() says why.
    bool Create(const std::filesystem::path& directory, PacketHeader header,
                const PacketClock& clock = {});
    // False when the write fails; the packet is then deleted.
    bool Write(const PackedMessage& message);
    // Writes the two closing zero bytes, flushes the packet and gives it its name (another
    // name from the clock when a file took it meanwhile). False when that fails (the packet is
    // deleted).
    bool Close();
    // Deletes the unfinished packet.
    void Abandon();

    bool IsOpen() const { return out_.IsOpen(); }
    // The packet's name (while it is written: the name it is meant to get).
    const std::filesystem::path& Path() const { return path_; }
    const std::string& Error() const { return error_; }
    int64_t BytesWritten() const { return written_; }

  private:
    bool WriteBytes(std::string_view bytes);

    platform::AtomicFile out_;
    std::filesystem::path path_;
    PacketClock clock_;
    std::string error_;
    int64_t written_ = 0;
};

}  // namespace tolvane::fidonet
