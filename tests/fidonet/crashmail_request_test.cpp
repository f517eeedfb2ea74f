// Netmail requests scanned by a real tosser, CrashMail II: the folder the requests are written
// into is its netmail area, and every message must leave it in a packet for the BBS (or for the
// transit robot) with our names, addresses and attributes.
#include <gtest/gtest.h>

#include <map>

#include "fidonet/packet_reader.h"
#include "fidonet/request_writer.h"
#include "fidonet/stored_message.h"
#include "fidonet/support/crashmail.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ScratchDir;

// A tosser whose netmail area is the outbound of the requests, routing every destination to
// itself (direct), and writing its packets into a Binkley outbound of its own.
struct Tosser {
    ScratchDir root;
    fs::path net = root / "net";
    fs::path outbound = root / "outb";

    explicit Tosser(const std::string& aka) {
        for (const char* d : {"inb", "outb", "tmp", "net", "bad"}) fs::create_directories(root / d);
        const std::string r = root.path().string();
        std::string prefs;
        prefs += "SYSOP \"Test Sysop\"\n";
        prefs += "LOGFILE \"" + r + "/crashmail.log\"\nLOGLEVEL 6\n";
        prefs += "DUPEFILE \"" + r + "/dupes\" 5000\n";
        prefs += "INBOUND \"" + r + "/inb\"\nOUTBOUND \"" + outbound.string() + "\"\n";
        prefs += "TEMPDIR \"" + r + "/tmp\"\nCREATEPKTDIR \"" + r + "/tmp\"\n";
        prefs += "PACKETDIR \"" + r + "/tmp\"\nSTATSFILE \"" + r + "/stats\"\n";
        prefs += "AKA " + aka + "\n";
        prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + net.string() + "\"\n";
        prefs += "AREA \"BAD\" " + aka + " MSG \"" + r + "/bad\"\n";
        prefs += "ROUTE \"*:*/*.*\" \"*:*/*.*\" " + aka + "\n";
        test::WriteFile(root / "crashmail.prefs", prefs);
    }
    ProcessResult Scan() {
        return test::RunProcess(test::Crashmail::Binary(),
                                {"SCAN", "SETTINGS", (root / "crashmail.prefs").string()});
    }
    std::string Log() const { return test::ReadFile(root / "crashmail.log"); }
    // Every unpacked netmail packet of the tosser's outbounds (outb, and outb.003 for zone 3),
    // by its path.
    std::map<std::string, ReadPacket> Packets() const {
        std::map<std::string, ReadPacket> out;
        for (const auto& e : fs::recursive_directory_iterator(root.path())) {
            const std::string rel = fs::relative(e.path(), root.path()).string();
            const std::string ext = e.path().extension().string();
            if (rel.rfind("outb", 0) == 0 && e.is_regular_file() && ext.size() == 4 &&
                ext.substr(2) == "ut")
                out[rel] = DecodePacket(test::ReadFile(e.path()));
        }
        return out;
    }
};

struct Expected {
    const char* names;
    const char* bbs;
    bool transit;
    const char* to;
    const char* subject;
    uint16_t attribute;  // as packed: the tosser keeps Private (file requests are the mailer's)
    const char* intl;
    const char* topt;    // empty: no TOPT line
    const char* packet;  // where the tosser put it: zone and point come from the kludges
};

TEST(CrashmailRequest, TheTosserExportsEveryRequestWithOurFields) {
    if (test::Crashmail::Binary().empty()) GTEST_SKIP() << "crashmail is not installed";
    const std::string own = "2:5020/9999.42";
    Tosser tosser(own);
    RequestPlace place;
    place.settings.address = own;
    place.settings.outboundPath = tosser.net.string();
    place.settings.binkleyStyle = false;
    place.userName = "Ivan Petrov";
    place.settings.trsFreq = "2:5020/1,Transit Robot";
    RequestWriter writer;
    const Expected cases[] = {
        {"FILE1.ZIP FILE2.ARJ", "2:123/45", false, "Vemora Robot", "FILE1.ZIP FILE2.ARJ", 0x0001,
         "\x01INTL 2:123/45 2:5020/9999", "", "outb/007b002d.out"},
        {"POINT.ZIP", "2:123/45.6", false, "Vemora Robot", "POINT.ZIP", 0x0001,
         "\x01INTL 2:123/45 2:5020/9999", "\x01TOPT 6", "outb/007b002d.pnt/00000006.out"},
        {"OTHER.ZIP", "3:50/7", false, "Vemora Robot", "OTHER.ZIP", 0x0001,
         "\x01INTL 3:50/7 2:5020/9999", "", "outb.003/00320007.out"},
        {"TRANSIT.ZIP", "2:123/45", true, "Transit Robot", "FREQ TRANSIT.ZIP 2:123/45", 0x0000,
         "\x01INTL 2:5020/1 2:5020/9999", "", "outb/139c0001.out"},
    };
    std::vector<fs::path> written;
    for (const auto& c : cases) {
        RequestResult r = writer.Write(c.names, c.bbs, c.transit, place, {});
        ASSERT_EQ(r.outcome, RequestOutcome::kWritten) << r.message;
        written.push_back(r.file);
        // flagpeek prints the attribute word of every message we write.
        ProcessResult peek = test::RunProcess(test::FlagpeekBin(), {r.file.string()});
        EXPECT_EQ(peek.exitCode, 0) << peek.err;
        const std::string attribute =
            "Attrib stand: " + std::to_string(c.transit ? 0x0180 : 0x0981) + "\n";
        EXPECT_EQ(peek.out.substr(peek.out.rfind('\n', peek.out.size() - 2) + 1), attribute)
            << peek.out;
    }
    ProcessResult scan = tosser.Scan();
    ASSERT_EQ(scan.exitCode, 0) << scan.out << scan.err << tosser.Log();

    const std::map<std::string, ReadPacket> packets = tosser.Packets();
    ASSERT_EQ(packets.size(), std::size(cases)) << tosser.Log();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subject);
        auto packet = packets.find(c.packet);
        ASSERT_NE(packet, packets.end()) << tosser.Log();
        EXPECT_TRUE(packet->second.complete) << packet->second.error;
        ASSERT_EQ(packet->second.messages.size(), 1u);
        const ReadMessage& m = packet->second.messages[0];
        EXPECT_EQ(m.subject, c.subject);
        EXPECT_EQ(m.fromName, "Ivan Petrov");
        EXPECT_EQ(m.toName, c.to);
        EXPECT_EQ(m.attribute, c.attribute);
        const std::vector<std::string> lines = MessageLines(m.text);
        auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has(c.intl)) << m.text;
        EXPECT_TRUE(
            has("\x01"
                "FMPT 42"))
            << m.text;
        if (*c.topt) {
            EXPECT_TRUE(has(c.topt)) << m.text;
        }
        frame::FidoAddress dest;
        ASSERT_TRUE(frame::ParseAddress(c.transit ? "2:5020/1" : c.bbs, dest));
        EXPECT_EQ(m.destination.net, dest.net);
        EXPECT_EQ(m.destination.node, dest.node);
        EXPECT_EQ(m.origin.net, 5020);
        EXPECT_EQ(m.origin.node, 9999);
    }
    // Each message stays in the netmail area marked Sent, its other attributes (FileRequest
    // among them) as we wrote them.
    for (size_t i = 0; i < written.size(); ++i) {
        StoredMessageHeader h;
        ASSERT_TRUE(DecodeStoredMessageHeader(test::ReadFile(written[i]), h));
        EXPECT_EQ(h.attribute, (cases[i].transit ? 0x0180 : 0x0981) | kAttrSent) << written[i];
    }
}

}  // namespace
}  // namespace tolvane::fidonet
