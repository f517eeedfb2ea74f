// Archives built field by field for the reader tests (the formats no Debian tool writes: LZH of
// every header level, HA, RAR blocks with large-file words, ZIP64), and the technical listing of
// 7z as the common oracle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

inline void Le16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Le32(std::string& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
inline void Le64(std::string& out, uint64_t v) {
    Le32(out, static_cast<uint32_t>(v));
    Le32(out, static_cast<uint32_t>(v >> 32));
}

// CRC-16 of LHA (polynomial 0xA001, reflected, start 0).
inline uint16_t Crc16(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

inline uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline uint32_t DosStamp(int y, int mo, int d, int h, int mi, int s) {
    return static_cast<uint32_t>((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
}

struct FixtureMember {
    std::string name;       // with '/' between directories
    std::string data;       // stored as it is (method "stored")
    uint32_t dosTime = 0;   // levels 0 and 1, RAR, ARJ
    uint32_t unixTime = 0;  // LZH level 2, HA
};

// One LZH member of header level 0, 1 or 2, method -lh0- (stored), readable by lha.
inline std::string LzhMember(const FixtureMember& m, int level) {
    std::string out;
    const uint16_t crc = Crc16(m.data);
    if (level == 0 || level == 1) {
        std::string name = m.name;
        std::string dir;
        if (level == 1) {
            const size_t slash = name.rfind('/');
            if (slash != std::string::npos) {
                dir = name.substr(0, slash + 1);
                name = name.substr(slash + 1);
                for (char& c : dir)
                    if (c == '/') c = '\xFF';
            }
        } else {
            for (char& c : name)
                if (c == '/') c = '\\';
        }
        std::string ext;  // level 1: the directory header, then the end of the chain
        if (!dir.empty()) {
            ext += '\x02';
            ext += dir;
        }
        std::string h;
        h += "-lh0-";
        const uint32_t extSize = dir.empty() ? 0 : static_cast<uint32_t>(ext.size() + 2);
        Le32(h, static_cast<uint32_t>(m.data.size()) + extSize);
        Le32(h, static_cast<uint32_t>(m.data.size()));
        Le32(h, m.dosTime);
        h += '\x20';
        h += static_cast<char>(level);
        h += static_cast<char>(name.size());
        h += name;
        Le16(h, crc);
        if (level == 1) {
            h += 'U';
            Le16(h, extSize);
        }
        uint8_t sum = 0;
        for (unsigned char c : h) sum = static_cast<uint8_t>(sum + c);
        out += static_cast<char>(h.size());
        out += static_cast<char>(sum);
        out += h;
        if (!dir.empty()) {
            out += ext;
            Le16(out, 0);
        }
        out += m.data;
        return out;
    }
    // Level 2.
    std::string name = m.name;
    std::string dir;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        dir = name.substr(0, slash + 1);
        name = name.substr(slash + 1);
        for (char& c : dir)
            if (c == '/') c = '\xFF';
    }
    std::vector<std::string> exts;
    exts.push_back(std::string("\x01") + name);
    if (!dir.empty()) exts.push_back(std::string("\x02") + dir);
    std::string h;
    h += "-lh0-";
    Le32(h, static_cast<uint32_t>(m.data.size()));
    Le32(h, static_cast<uint32_t>(m.data.size()));
    Le32(h, m.unixTime);
    h += '\x20';
    h += '\x02';
    Le16(h, crc);
    h += 'U';
    std::string chain;
    for (const auto& e : exts) {
        Le16(chain, static_cast<uint32_t>(e.size() + 2));
        chain += e;
    }
    Le16(chain, 0);
    const uint32_t total = static_cast<uint32_t>(2 + h.size() + chain.size());
    std::string whole;
    Le16(whole, total);
    whole += h + chain;
    return whole + m.data;
}

inline std::string LzhArchive(const std::vector<FixtureMember>& members, int level) {
    std::string out;
    for (const auto& m : members) out += LzhMember(m, level);
    return out + std::string(1, '\0');
}

// An HA archive as the header layout says (the data is not compressed: method 0).
inline std::string HaArchive(const std::vector<FixtureMember>& members) {
    std::string out = "HA";
    Le16(out, static_cast<uint32_t>(members.size()));
    for (const auto& m : members) {
        std::string dir, name = m.name;
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            dir = name.substr(0, slash + 1);
            name = name.substr(slash + 1);
            for (char& c : dir)
                if (c == '/') c = '\xFF';
        }
        out += '\x20';
        Le32(out, static_cast<uint32_t>(m.data.size()));
        Le32(out, static_cast<uint32_t>(m.data.size()));
        Le32(out, m.unixTime);
        Le32(out, Crc32(m.data));
        out += dir + std::string(1, '\0') + name + std::string(1, '\0');
        out += std::string("\x02\x20\x00", 3);
        out += m.data;
    }
    return out;
}

// A RAR block with its header CRC (the low word of the CRC-32 of the header from byte 2).
inline std::string RarBlock(uint8_t type, uint16_t flags, const std::string& rest) {
    std::string h;
    h += static_cast<char>(type);
    Le16(h, flags);
    Le16(h, static_cast<uint32_t>(rest.size() + 7));
    h += rest;
    std::string out;
    Le16(out, Crc32(h) & 0xFFFF);
    return out + h;
}

// A RAR 2.9-4.x archive of stored members; `large` members get the high words of their sizes
// (`highUnpacked` added to the unpacked size: the data stays small, only a listing is meant).
inline std::string RarArchive(const std::vector<FixtureMember>& members, bool large = false,
                              uint32_t highUnpacked = 0) {
    std::string out("Rar!\x1A\x07\x00", 7);
    std::string arc;
    Le16(arc, 0);
    Le32(arc, 0);
    out += RarBlock(0x73, 0, arc);
    for (const auto& m : members) {
        std::string name = m.name;
        for (char& c : name)
            if (c == '/') c = '\\';
        std::string f;
        Le32(f, static_cast<uint32_t>(m.data.size()));
        Le32(f, static_cast<uint32_t>(m.data.size()));
        f += '\x02';  // Windows
        Le32(f, Crc32(m.data));
        Le32(f, m.dosTime);
        f += '\x1D';  // version 2.9
        f += '\x30';  // stored
        Le16(f, static_cast<uint32_t>(name.size()));
        Le32(f, 0x20);
        if (large) {
            Le32(f, 0);
            Le32(f, highUnpacked);
        }
        f += name;
        out += RarBlock(0x74, static_cast<uint16_t>(0x8000 | (large ? 0x100 : 0)), f) + m.data;
    }
    std::string end;
    out += RarBlock(0x7B, 0x4000, end);
    return out;
}

// A ZIP whose members carry their sizes in ZIP64 extra fields (stored, local and central).
inline std::string Zip64Archive(const std::vector<FixtureMember>& members) {
    std::string out, central;
    for (const auto& m : members) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        std::string extra;
        Le16(extra, 1);
        Le16(extra, 16);
        Le64(extra, m.data.size());
        Le64(extra, m.data.size());
        // From "version needed" to the extra field's length, the same in both headers.
        std::string common;
        Le16(common, 45);
        Le16(common, 0);  // flags
        Le16(common, 0);  // stored
        Le32(common, m.dosTime);
        Le32(common, Crc32(m.data));
        Le32(common, 0xFFFFFFFFu);
        Le32(common, 0xFFFFFFFFu);
        Le16(common, static_cast<uint32_t>(m.name.size()));
        Le16(common, static_cast<uint32_t>(extra.size()));
        out += "PK\x03\x04" + common + m.name + extra + m.data;
        std::string c = "PK\x01\x02";
        Le16(c, 45);  // made by
        c += common;
        Le16(c, 0);  // comment
        Le16(c, 0);  // disk
        Le16(c, 0);  // internal attributes
        Le32(c, 0);  // external attributes
        Le32(c, offset);
        central += c + m.name + extra;
    }
    const uint32_t cdOffset = static_cast<uint32_t>(out.size());
    out += central;
    std::string end = "PK\x05\x06";
    Le16(end, 0);
    Le16(end, 0);
    Le16(end, static_cast<uint32_t>(members.size()));
    Le16(end, static_cast<uint32_t>(members.size()));
    Le32(end, static_cast<uint32_t>(central.size()));
    Le32(end, cdOffset);
    Le16(end, 0);
    return out + end;
}

}  // namespace tolvane::test
