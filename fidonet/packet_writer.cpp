#include "fidonet/packet_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "frame/little_endian.h"

namespace tolvane::fidonet {
namespace {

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
    field = field.substr(0, std::min(field.size(), max));
    for (char c : field) out.push_back(c == '\0' ? ' ' : c);
    out.push_back('\0');
}

}  // namespace

std::array<uint8_t, kPacketHeaderSize> EncodePacketHeader(const PacketHeader& h) {
    std::array<uint8_t, kPacketHeaderSize> b{};
    uint8_t* p = b.data();
    PutWord(p + 0, h.origin.node);
    PutWord(p + 2, h.destination.node);
    PutWord(p + 4, h.time.tm_year + 1900);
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
    PutWord(p + 46, h.origin.zone);
    PutWord(p + 48, h.destination.zone);
    PutWord(p + 50, h.origin.point);
    PutWord(p + 52, h.destination.point);
    std::memcpy(p + 54, h.productData.data(), 4);
    return b;
}

std::string EncodePackedMessage(const PackedMessage& m) {
    std::string out;
    out.reserve(kPackedMessageHeaderSize + m.text.size() + 128);
    AppendWord(out, 2);
    AppendWord(out, m.origin.node);
    AppendWord(out, m.destination.node);
    AppendWord(out, m.origin.net);
    AppendWord(out, m.destination.net);
    AppendWord(out, m.attribute);
    AppendWord(out, m.cost);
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
    return static_cast<int64_t>(timegm(&local));
}

std::string PacketName(int64_t localSeconds) {
    char buf[16];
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
    Abandon();
    error_.clear();
    written_ = 0;
    std::time_t t = clock.Now();
    localtime_r(&t, &header.time);
    const std::array<uint8_t, kPacketHeaderSize> bytes = EncodePacketHeader(header);
    std::filesystem::path candidate;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (attempt > 0) {
            clock.Wait(200);
            t = clock.Now();
        }
        candidate = directory / PacketName(LocalSeconds(t));
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ >= 0) break;
        if (errno != EEXIST) {
            error_ = "can't create packet file " + candidate.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    if (fd_ < 0) {
        error_ =
            "can't create packet file: " + candidate.string() + " and the names after it exist";
        return false;
    }
    path_ = candidate;
    if (!WriteBytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
        error_ = "can't write packet file " + path_.string();
        Abandon();
        return false;
    }
    return true;
}

bool PacketFile::WriteBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written_ += n;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool PacketFile::Write(const PackedMessage& message) {
    if (fd_ < 0) return false;
    if (!WriteBytes(EncodePackedMessage(message))) {
        error_ = "can't write packet file " + path_.string() + ": " + std::strerror(errno);
        Abandon();
        return false;
    }
    return true;
}

bool PacketFile::Close() {
    if (fd_ < 0) return false;
    bool ok = WriteBytes(std::string_view("\0\0", 2)) && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        error_ = "can't write packet file " + path_.string();
        ::unlink(path_.c_str());
    }
    return ok;
}

void PacketFile::Abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

}  // namespace tolvane::fidonet
