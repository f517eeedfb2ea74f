/*
 * Encodes type-2 packets and writes them to a file named after the local time. Create() finds a
 * free name and writes the header, each Write() adds one message, and Close() adds the end mark
 * and gives the finished file its name. The name is checked at Create() and again at Close(),
 * because another program may take it in between. A write error in Create() or Write() abandons
 * the packet, and so does destroying the object before Close().
 */
#include "fidonet/packet_writer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "frame/little_endian.h"

namespace tolvane::fidonet {
namespace {

// The cast keeps the low 16 bits, so -1 is stored as FF FF and DecodePacket() gets -1 back.
void PutWord(uint8_t* p, int value) {
    frame::PutLe16(p, static_cast<uint16_t>(value));
}

void AppendWord(std::string& out, int value) {
    uint8_t b[2];
    PutWord(b, value);
    out.push_back(static_cast<char>(b[0]));
    out.push_back(static_cast<char>(b[1]));
}

// The field cut to `max` bytes with every NUL written as a blank, then its closing NUL.
void AppendCString(std::string& out, std::string_view field, size_t max) {
    // Cuts by bytes, before the NUL is added, so a field takes up to max + 1 bytes in the packet.
    field = field.substr(0, std::min(field.size(), max));
    // A NUL inside the field would end it early for a reader, and the rest would be taken for the
    // next field.
    for (char c : field) out.push_back(c == '\0' ? ' ' : c);
    out.push_back('\0');
}

}  // namespace

std::array<uint8_t, kPacketHeaderSize> EncodePacketHeader(const PacketHeader& h) {
    // Starts as all zeros, so bytes that are not set below, such as the password, go out as 0.
    std::array<uint8_t, kPacketHeaderSize> b{};
    uint8_t* p = b.data();
    PutWord(p + 0, h.origin.node);
    PutWord(p + 2, h.destination.node);
    PutWord(p + 4, h.time.tm_year + 1900);
    // The month goes out as tm_mon counts it, from 0 for January, while the year above is written
    // in full: 97 becomes 1997.
    PutWord(p + 6, h.time.tm_mon);
    PutWord(p + 8, h.time.tm_mday);
    PutWord(p + 10, h.time.tm_hour);
    PutWord(p + 12, h.time.tm_min);
    PutWord(p + 14, h.time.tm_sec);
    PutWord(p + 16, h.baud);
    PutWord(p + 18, 2);
    PutWord(p + 20, h.origin.net);
    PutWord(p + 22, h.destination.net);
    p[24] = h.productCodeLow;
    p[25] = h.revisionMajor;
    // 26-33: password, all zero
    PutWord(p + 34, h.origin.zone);
    PutWord(p + 36, h.destination.zone);
    PutWord(p + 38, 0);  // auxiliary net
    PutWord(p + 40, 0);  // capability word, byte-swapped copy
    p[42] = h.productCodeHigh;
    p[43] = h.revisionMinor;
    PutWord(p + 44, 0);  // capability word
    // The zones are written a second time, so that a reader finds them at either offset;
    // DecodePacket() falls back to this pair when the first is 0.
    PutWord(p + 46, h.origin.zone);
    PutWord(p + 48, h.destination.zone);
    PutWord(p + 50, h.origin.point);
    PutWord(p + 52, h.destination.point);
    std::memcpy(p + 54, h.productData.data(), 4);
    return b;
}

std::string EncodePackedMessage(const PackedMessage& m) {
    std::string out;
    // Only saves reallocations; longer names or subjects still fit, as the string grows.
    out.reserve(kPackedMessageHeaderSize + m.text.size() + 128);
    AppendWord(out, 2);
    AppendWord(out, m.origin.node);
    AppendWord(out, m.destination.node);
    AppendWord(out, m.origin.net);
    AppendWord(out, m.destination.net);
    AppendWord(out, m.attribute);
    AppendWord(out, m.cost);
    // At most 19 characters are kept, so the padding to 20 leaves at least one closing NUL.
    // Shorter dates are filled up with NULs, which keeps the field at its fixed width.
    std::string date = m.dateText.substr(0, std::min<size_t>(m.dateText.size(), 19));
    for (char& c : date)
        if (c == '\0') c = ' ';
    date.resize(kDateFieldSize, '\0');
    out += date;
    AppendCString(out, m.toName, kMaxNameLength);
    AppendCString(out, m.fromName, kMaxNameLength);
    AppendCString(out, m.subject, kMaxSubjectLength);
    AppendCString(out, m.text, std::string_view::npos);
    return out;
}

int64_t LocalSeconds(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    // Reads the local wall clock as if it were UTC, so the result is t plus the zone offset: at
    // UTC+3 it is t + 10800.
    return static_cast<int64_t>(timegm(&local));
}

std::string PacketName(int64_t localSeconds) {
    char buf[16];
    // The cut to 32 bits keeps the name at eight hex digits: 1000000000 gives "3B9ACA00.PKT". With
    // the extension and the NUL that is 13 bytes, which fits into buf.
    std::snprintf(buf, sizeof buf, "%08X.PKT", static_cast<uint32_t>(localSeconds));
    return buf;
}

std::time_t PacketClock::Now() const {
    return now ? now() : std::time(nullptr);
}

void PacketClock::Wait(int milliseconds) const {
    if (wait)
        wait(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

PacketFile::~PacketFile() {
    Abandon();
}

bool PacketFile::Create(const std::filesystem::path& directory, PacketHeader header,
                        const PacketClock& clock) {
    // The object can be used again: a packet still open from an earlier Create() is given up
    // first.
    Abandon();
    error_.clear();
    written_ = 0;
    clock_ = clock;
    std::time_t t = clock.Now();
    std::filesystem::path candidate;
    bool free = false;
    for (int attempt = 0; attempt < kNameAttempts && !free; ++attempt) {
        if (attempt > 0) {
            // Names change once per second, so with 200 ms between tries about five of them fall
            // on the same name. The clock is read again each time, and t stays the time of the
            // last candidate.
            clock.Wait(200);
            t = clock.Now();
        }
        candidate = directory / PacketName(LocalSeconds(t));
        // The link test also treats a symbolic link whose target is gone as a taken name.
        free = !platform::PathExists(candidate) && !std::filesystem::is_symlink(candidate);
    }
    if (!free) {
        error_ =
            "can't create packet file: " + candidate.string() + " and the names after it exist";
        return false;
    }
    if (const platform::FileStatus st = out_.Begin(candidate); !st) {
        error_ = "can't create packet file " + candidate.string() + ": " + st.Reason();
        return false;
    }
    path_ = candidate;
    // The header's time is the one the name was formed from.
    localtime_r(&t, &header.time);
    const std::array<uint8_t, kPacketHeaderSize> bytes = EncodePacketHeader(header);
    if (!WriteBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
        error_ = "can't write packet file " + path_.string() + ": " + out_.Status().Reason();
        Abandon();
        return false;
    }
    return true;
}

bool PacketFile::WriteBytes(std::string_view bytes) {
    if (!out_.Write(bytes)) return false;
    // Counts only bytes whose write succeeded.
    written_ += static_cast<int64_t>(bytes.size());
    return true;
}

bool PacketFile::Write(const PackedMessage& message) {
    // Without an open packet this fails and leaves error_ as it was.
    if (!out_.IsOpen()) return false;
    if (!WriteBytes(EncodePackedMessage(message))) {
        error_ = "can't write packet file " + path_.string() + ": " + out_.Status().Reason();
        Abandon();
        return false;
    }
    return true;
}

bool PacketFile::Close() {
    if (!out_.IsOpen()) return false;
    // The end mark stands where the next message's type would be. The length is given because a
    // view made from the bare literal would stop at its first NUL and be empty.
    WriteBytes(std::string_view("\0\0", 2));
    // The complete packet gets its name, never replacing a file: a name taken meanwhile is
    // formed anew from the clock.
    const std::filesystem::path dir = path_.parent_path();
    const platform::FileStatus st =
        out_.Commit([&](const std::filesystem::path& from, const std::filesystem::path& to) {
            platform::FileStatus r = platform::RenameNoReplace(from, to);
            // Starts at 1 because the rename above was the first try. Only a taken name is tried
            // again; other errors end the loop and go back through Commit().
            for (int attempt = 1; attempt < kNameAttempts && r.error == EEXIST; ++attempt) {
                clock_.Wait(200);
                // path_ follows each new name, so that it names the finished packet afterwards and
                // the error text below shows the name tried last.
                path_ = dir / PacketName(LocalSeconds(clock_.Now()));
                r = platform::RenameNoReplace(from, path_);
            }
            return r;
        });
    if (!st) {
        error_ = "can't write packet file " + path_.string() + ": " + st.Reason();
        return false;
    }
    return true;
}

void PacketFile::Abandon() {
    out_.Abandon();
}

}  // namespace tolvane::fidonet
