/*
 * Writes synthetic filelists for the benchmarks, drawing names, sizes, dates and descriptions from
 * one generator with a fixed seed. Lines gather in a memory buffer that goes to the file in large
 * blocks, while the counts are kept in the caller's GeneratedList. BenchList reuses a list already
 * on disk, and QuietStdout mutes standard output for as long as it lives.
 */
#include "filelist_generator.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tolvane::bench {
namespace {

struct Lcg {
    uint64_t state;
    uint32_t Next() {
        // Only the upper 31 bits are handed out, since the low bits of a generator modulo a power
        // of two repeat after short periods.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

const char* const kWords[] = {"utility", "game",    "archive",   "viewer",   "editor",   "driver",
                              "network", "FidoNet", "mailer",    "tosser",   "nodelist", "update",
                              "version", "fixed",   "shareware", "freeware", "DOS",      "OS/2",
                              "with",    "sources", "for",       "the",      "new",      "fast"};
const char* const kExt[] = {"ZIP", "ARJ", "RAR", "LZH", "EXE", "TXT", "DOC", "HA"};

// The result has exactly the length asked for, so the last word may be cut short.
std::string Words(Lcg& r, size_t length) {
    std::string s;
    while (s.size() < length) {
        if (!s.empty()) s += ' ';
        s += kWords[r.Below(sizeof kWords / sizeof kWords[0])];
    }
    return s.substr(0, length);
}

std::string Thousands(uint32_t v) {
    std::string d = std::to_string(v), out;
    for (size_t i = 0; i < d.size(); ++i) {
        // A comma goes in where a multiple of three digits is left: 1234567 gets one before the 2
        // (six left) and one before the 5 (three left), giving 1,234,567.
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

}  // namespace

bool GenerateFilelist(const std::string& path, int64_t entries, GeneratedList& info) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    Lcg r{12345};
    info = GeneratedList{};
    std::string out;
    auto emit = [&](const std::string& line) {
        out += line;
        out += "\r\n";
        ++info.lines;
        if (out.size() > (1 << 20)) {
            std::fwrite(out.data(), 1, out.size(), f);
            info.bytes += static_cast<int64_t>(out.size());
            out.clear();
        }
    };
    emit("                    The Benchmark BBS, FidoNet 2:5020/9999");
    emit("               Master list of all files, generated for timing");
    const std::string stars(79, '*');
    int64_t untilArea = 0;
    for (int64_t i = 0; i < entries; ++i) {
        // Zero at the start puts a heading before the first entry. Each area then gets 150 to 250
        // entries.
        if (untilArea == 0) {
            std::string mid = "* " + std::to_string(info.areas + 1);
            mid.resize(7, ' ');
            mid += "* Area " + std::to_string(info.areas + 1) + ": " + Words(r, 30);
            // Pads or cuts to 78 so that the closing star lands in column 79, flush with the star
            // lines.
            mid.resize(78, ' ');
            mid += '*';
            emit("");
            emit(stars);
            emit(mid);
            emit(stars);
            emit("");
            ++info.areas;
            untilArea = 150 + r.Below(101);
        }
        --untilArea;
        std::string name;
        size_t len = 3 + r.Below(6);
        for (size_t k = 0; k < len; ++k) {
            uint32_t c = r.Below(36);
            name += static_cast<char>(c < 26 ? 'A' + c : '0' + (c - 26));
        }
        name += '.';
        name += kExt[r.Below(8)];
        name.resize(13, ' ');
        uint32_t size = 100 + r.Below(4000000);
        std::string sz = r.Below(2) ? Thousands(size) : std::to_string(size);
        // Right-aligns the size in ten columns. The longest, such as 4,000,099, has nine
        // characters, and the min keeps the subtraction from wrapping below zero.
        sz.insert(0, 10 - std::min<size_t>(10, sz.size()), ' ');
        char date[16];
        std::snprintf(date, sizeof date, "  %02u-%02u-%02u  ", 1 + r.Below(12), 1 + r.Below(28),
                      90 + r.Below(10));
        emit(name + sz + date + Words(r, 18 + r.Below(20)));
        if (r.Below(10) < 4) emit(std::string(31, ' ') + "| " + Words(r, 25 + r.Below(30)));
        ++info.entries;
    }
    std::fwrite(out.data(), 1, out.size(), f);
    // The remainder counts too: info.bytes is complete only after this last write.
    info.bytes += static_cast<int64_t>(out.size());
    return std::fclose(f) == 0;
}

QuietStdout::QuietStdout() {
    // Text buffered so far must go out before the descriptor is switched, or it would be lost in
    // /dev/null. The destructor flushes first for the opposite reason.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
}

QuietStdout::~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
}

std::string BenchList(int64_t entries) {
    const char* d = std::getenv("TOLVANE_BENCH_DIR");
    const std::string path =
        std::string(d && *d ? d : "/tmp") + "/tolvane-bench-" + std::to_string(entries) + ".lst";
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        GeneratedList info;
        if (!GenerateFilelist(path, entries, info)) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    return path;
}

}  // namespace tolvane::bench
