// A real CrashMail II tosser in a scratch directory: one echomail area for the announces, the
// BAD area for duplicates and other rejects, and a netmail area, all in *.MSG format, configured
// as a real link would be (the area exported to the packet's origin, CHECKPKTDEST on).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fidonet/packet_reader.h"
#include "support/test_env.h"

namespace tolvane::test {

struct StoredMessage {
    int number = 0;
    std::string from, to, subject, text;
};

inline std::string CString(const std::string& bytes, size_t at, size_t size) {
    std::string s = bytes.substr(at, size);
    return s.substr(0, s.find('\0'));
}

class Crashmail {
  public:
    static std::filesystem::path Binary() {
        for (const char* p : {"/usr/bin/crashmail", "/usr/local/bin/crashmail"})
            if (std::filesystem::exists(p)) return p;
        return {};
    }

    Crashmail(const std::filesystem::path& root, const std::string& aka, const std::string& area)
        : root_(root) {
        for (const char* d : {"inb", "outb", "tmp", "msg/area", "msg/bad", "msg/net"})
            std::filesystem::create_directories(root_ / d);
        const std::string r = root_.string();
        std::string prefs;
        prefs += "SYSOP \"Test Sysop\"\n";
        prefs += "LOGFILE \"" + r + "/crashmail.log\"\nLOGLEVEL 6\n";
        prefs += "DUPEFILE \"" + r + "/dupes\" 5000\nDUPEMODE BAD\nLOOPMODE LOG+BAD\n";
        prefs += "DEFAULTZONE 2\n";
        prefs += "INBOUND \"" + r + "/inb\"\nOUTBOUND \"" + r + "/outb\"\n";
        prefs += "TEMPDIR \"" + r + "/tmp\"\nCREATEPKTDIR \"" + r + "/tmp\"\n";
        prefs += "PACKETDIR \"" + r + "/outb\"\nSTATSFILE \"" + r + "/stats\"\n";
        prefs += "CHECKPKTDEST\n";
        prefs += "AKA " + aka + "\n";
        prefs += "NODE " + aka + " \"\" \"\"\n";
        prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + r + "/msg/net\"\n";
        prefs += "AREA \"BAD\" " + aka + " MSG \"" + r + "/msg/bad\"\n";
        prefs += "AREA \"" + area + "\" " + aka + " MSG \"" + r + "/msg/area\"\n";
        prefs += "EXPORT " + aka + "\n";
        WriteFile(root_ / "crashmail.prefs", prefs);
    }

    // Copies the packet into the inbound and tosses it.
    ProcessResult Toss(const std::filesystem::path& packet) {
        std::filesystem::copy_file(packet, root_ / "inb" / packet.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        return RunProcess(Binary(), {"TOSS", "SETTINGS", (root_ / "crashmail.prefs").string()});
    }

    // The stored messages of "area", "bad" or "net", in number order.
    std::vector<StoredMessage> Messages(const std::string& which) const {
        std::vector<StoredMessage> out;
        for (const auto& e : std::filesystem::directory_iterator(root_ / "msg" / which)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() != ".msg") continue;
            std::string bytes = ReadFile(e.path());
            if (bytes.size() < 190) continue;
            StoredMessage m;
            m.number = std::stoi(name);
            m.from = CString(bytes, 0, 36);
            m.to = CString(bytes, 36, 36);
            m.subject = CString(bytes, 72, 72);
            m.text = bytes.substr(190);
            m.text = m.text.substr(0, m.text.find('\0'));
            out.push_back(m);
        }
        std::sort(out.begin(), out.end(), [](const StoredMessage& a, const StoredMessage& b) {
            return a.number < b.number;
        });
        return out;
    }

    std::string Log() const { return ReadFile(root_ / "crashmail.log"); }
    bool InboundEmpty() const { return std::filesystem::is_empty(root_ / "inb"); }

  private:
    std::filesystem::path root_;
};

// The lines a reader sees: CR-ended lines without kludges, AREA and SEEN-BY (the tosser drops
// and adds those).
inline std::vector<std::string> VisibleLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t cr = text.find('\r', pos);
        if (cr == std::string::npos) cr = text.size();
        std::string line = text.substr(pos, cr - pos);
        pos = cr + 1;
        if (!line.empty() && line[0] == '\x01') continue;
        if (line.rfind("AREA:", 0) == 0 || line.rfind("SEEN-BY:", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

// The stored messages from `first` on are the `sent` ones, in order: the same subject, from and
// to names and the same visible lines.
inline void ExpectStoredAsSent(const std::vector<StoredMessage>& stored, size_t first,
                               const std::vector<fidonet::ReadMessage>& sent) {
    if (stored.size() < first + sent.size()) {
        ADD_FAILURE() << stored.size() << " messages stored, " << first + sent.size()
                      << " expected";
        return;
    }
    for (size_t i = 0; i < sent.size(); ++i) {
        const StoredMessage& s = stored[first + i];
        EXPECT_EQ(s.subject, sent[i].subject);
        EXPECT_EQ(s.from, "Tolvane-Beta Robot");
        EXPECT_EQ(s.to, "All");
        EXPECT_EQ(VisibleLines(s.text).size(), VisibleLines(sent[i].text).size());
        EXPECT_EQ(VisibleLines(s.text), VisibleLines(sent[i].text));
    }
}

}  // namespace tolvane::test
