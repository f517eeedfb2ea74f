// The real program makes announces (tolvane -C, then -A or -a) and a real tosser, CrashMail II,
// tosses every packet into the announce area.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <set>

#include "fidonet/packet_reader.h"
#include "fidonet/support/crashmail.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

namespace fs = std::filesystem;
using test::ProcessResult;
using test::ScratchDir;

// A filelist of three areas under star banners; `perArea` entries each, two lines per entry.
std::string MakeFilelist(int perArea) {
    std::string t = "The Test BBS, FidoNet 2:5020/52\r\nFiles you can request\r\n";
    const char* areas[] = {"Utilities for everybody", "Games", "Documents"};
    int n = 0;
    for (const char* area : areas) {
        // Each area opens with three banner rows, and the middle one carries the area name after
        // 14 stars.
        t += std::string(15, ' ') + std::string(60, '*') + "\r\n";
        t += std::string(14, '*') + " " + area + "\r\n";
        t += "*           *  " + std::string(60, '*') + "\r\n";
        // The number n runs on across the areas, so names and sizes do not repeat: with perArea 3
        // the second entry of Games is FILE4.ZIP with 1000 + 4 x 7 = 1028 bytes.
        for (int i = 0; i < perArea; ++i, ++n) {
            std::string name = "FILE" + std::to_string(n) + ".ZIP";
            // Padding to 12 keeps the size column in place. The largest run here has 240 entries,
            // and FILE239.ZIP is 11 characters, so resize never cuts a name.
            name.resize(12, ' ');
            t += name + " " + std::to_string(1000 + n * 7) + "  05-03-97  A file described\r\n";
            // The leading blanks mark the line as more description, not as an entry: the announce
            // of three areas with three entries each must list 9 files.
            t += std::string(31, ' ') + "on a continuation line\r\n";
        }
    }
    return t;
}

// One installation of the program in two scratch directories: home holds TOLVANE.INI, work holds
// the filelist, its index and the packets. Each case builds its own Node, so no index or packet of
// one case can reach another.
struct Node {
    ScratchDir work, home;
    std::vector<std::string> env;

    explicit Node(const std::string& address) {
        test::WriteFile(home / "TOLVANE.INI", "ADDRESS " + address + "\r\n");
        env = {"TOLVANE_HOME=" + home.path().string(), "TERM=dumb"};
    }
    ProcessResult Tolvane(const std::vector<std::string>& args) {
        return test::RunProcess(test::TolvaneBin(), args, "", env, work.path());
    }
    // Looks at the files now in work and returns a new set on each call. Packets of earlier runs
    // stay in it, so a caller that runs the program twice has to work out which one is new.
    std::set<fs::path> Packets() const {
        std::set<fs::path> out;
        for (const auto& e : fs::directory_iterator(work.path()))
            if (e.path().extension() == ".PKT") out.insert(e.path());
        return out;
    }
};

// The header and message fields of a packet the program wrote, field by field: from and to the
// own address, type 2, the fixed product fields, the time of the packet's name (month 0-11).
void ExpectPacketFields(const ReadPacket& p, const fs::path& packet, const std::string& address) {
    EXPECT_EQ(p.error, "");
    frame::FidoAddress own;
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // statement.
    ASSERT_TRUE(frame::ParseAddress(address, own));
    const ReadPacketHeader& h = p.header;
    EXPECT_EQ(h.origin, own);
    EXPECT_EQ(h.destination, own);
    // The header carries the zone in two pairs of fields, and both pairs must agree with the own
    // address.
    for (uint16_t zone : {h.origZoneQ, h.destZoneQ, h.origZone2, h.destZone2})
        EXPECT_EQ(zone, static_cast<uint16_t>(own.zone));
    EXPECT_EQ(h.packetType, 2);
    EXPECT_EQ(h.baud, 0);
    EXPECT_EQ(h.productCodeLow, 0x7A);
    EXPECT_EQ(h.productCodeHigh, 0);
    EXPECT_EQ(h.revisionMajor, 1);
    EXPECT_EQ(h.revisionMinor, 0);
    EXPECT_EQ(h.password, std::string(8, '\0'));
    EXPECT_EQ(h.auxNet, 0);
    EXPECT_EQ(h.capability, 0);
    EXPECT_EQ(h.capabilitySwapped, 0);
    EXPECT_EQ(h.productData, "XPKT");
    // The name is the local seconds of the header's time.
    const std::time_t named = std::stoll(packet.stem().string(), nullptr, 16);
    std::tm t{};
    // The name already counts local seconds, so it is split with gmtime_r; localtime_r would add
    // the zone offset a second time.
    gmtime_r(&named, &t);
    EXPECT_EQ(h.year, t.tm_year + 1900);
    EXPECT_EQ(h.month, t.tm_mon);
    EXPECT_EQ(h.day, t.tm_mday);
    EXPECT_EQ(h.hour, t.tm_hour);
    EXPECT_EQ(h.minute, t.tm_min);
    EXPECT_EQ(h.second, t.tm_sec);
    // The pattern is 19 characters long, with two blanks between date and time, as in "05 Mar 97
    // 04:03:09". With the closing NUL that makes the 20 bytes checked below.
    const std::regex date(
        "[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{2}  "
        "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
    for (const auto& m : p.messages) {
        EXPECT_EQ(m.type, 2);
        // A packed message header has room for net and node but not for zone or point, so those
        // two are expected as 0 even when the own address is a point.
        EXPECT_EQ(m.origin, (frame::FidoAddress{0, own.net, own.node, 0}));
        EXPECT_EQ(m.destination, (frame::FidoAddress{0, own.net, own.node, 0}));
        EXPECT_EQ(m.attribute, 0);
        EXPECT_EQ(m.cost, 0);
        ASSERT_EQ(m.dateField.size(), 20u);
        EXPECT_EQ(m.dateField[19], '\0');
        EXPECT_TRUE(std::regex_match(m.dateField.substr(0, 19), date)) << m.dateField;
        EXPECT_EQ(m.toName, "All");
        EXPECT_EQ(m.fromName, "Tolvane-Beta Robot");
        EXPECT_LE(m.subject.size(), 71u);
        // Searching backwards from position 0 can match only at the start, so this says that the
        // text begins with the area line.
        EXPECT_EQ(m.text.rfind("AREA:TOLVANE.ANOUNCE\r", 0), 0u);
    }
}

// Compiles a filelist once per case, then announces it twice and tosses each packet as soon as it
// is made. The tosser's area is kept through both passes, so the counts build up and a message
// dropped as a duplicate leaves the total short.
TEST(CrashmailAnnounce, EveryPacketTossesIntoTheAnnounceArea) {
    if (test::Crashmail::Binary().empty()) GTEST_SKIP() << "crashmail is not installed";
    struct Case {
        const char* address;
        const char* mode;
        int perArea;
    } cases[] = {
        {"2:5020/52", "-A", 5},
        {"2:5020/52", "-a", 5},
        {"2:5020/52.7", "-A", 80},  // long enough to split into parts
        {"2:5020/52.7", "-a", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.mode);
        Node run(c.address);
        ScratchDir tosser;
        test::Crashmail cm(tosser.path(), c.address, "TOLVANE.ANOUNCE");
        test::WriteFile(run.work / "FILES.LST", MakeFilelist(c.perArea));
        // Gives the filelist its BBS name. The bracketed town is dropped: the subjects below are
        // expected to carry "The Test BBS" alone.
        test::WriteFile(run.work / "FILES.BBS", "FILES.LST The Test BBS (Moscow)\r\n");
        // The index must exist before the announce; without one the program says "Nothing to do"
        // and writes no packet.
        ProcessResult compile = run.Tolvane({"-C", "FILES.LST"});
        ASSERT_EQ(compile.exitCode, 0) << compile.out << compile.err;
        // Two runs one after the other: no MSGID of the second is a duplicate of the first.
        std::set<fs::path> seen;
        size_t stored = 0;
        for (int pass = 0; pass < 2; ++pass) {
            ProcessResult r = run.Tolvane({c.mode, "FILES.LST"});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("Done."), std::string::npos) << r.out;
            std::set<fs::path> packets = run.Packets();
            // Exactly one more file than before also shows that the second run did not write over
            // the first packet. The loop below then picks the path not seen yet.
            ASSERT_EQ(packets.size(), seen.size() + 1) << r.out;
            fs::path packet;
            for (const auto& p : packets)
                if (!seen.count(p)) packet = p;
            seen.insert(packet);
            ReadPacket p = DecodePacket(test::ReadFile(packet));
            ASSERT_TRUE(p.complete) << p.error;
            ExpectPacketFields(p, packet, c.address);
            const bool full = std::string(c.mode) == "-a";
            // 80 entries per area make 240 entries of two lines each, which must split into at
            // least 3 messages; 15 entries need at least 1. Mode -a puts a header message in
            // front, so the minimums become 4 and 2.
            const size_t minimum = (c.perArea > 50 ? 3 : 1) + (full ? 1 : 0);
            ASSERT_GE(p.messages.size(), minimum);
            if (full) {
                EXPECT_EQ(p.messages[0].subject, "Announced BBS techinical header (The Test BBS)");
            }
            // The BBS name must be in each subject under -a and in none under -A.
            for (const auto& m : p.messages)
                EXPECT_EQ(m.subject.find("The Test BBS") != std::string::npos, full) << m.subject;

            ProcessResult toss = cm.Toss(packet);
            ASSERT_EQ(toss.exitCode, 0) << toss.out << toss.err;
            auto area = cm.Messages("area");
            ASSERT_EQ(area.size(), stored + p.messages.size()) << cm.Log();
            // The area still holds the messages of the earlier pass, so the comparison starts at
            // index stored. In the first pass that is 0, in the second the size after the first
            // toss.
            test::ExpectStoredAsSent(area, stored, p.messages);
            stored = area.size();
            // A message the tosser refuses, or takes for netmail, ends up in one of these two
            // places instead of the announce area.
            EXPECT_TRUE(cm.Messages("bad").empty()) << cm.Log();
            EXPECT_TRUE(cm.Messages("net").empty()) << cm.Log();
        }
    }
}

TEST(CrashmailAnnounce, RealFilelistFromTheCorpus) {
    if (test::Crashmail::Binary().empty()) GTEST_SKIP() << "crashmail is not installed";
    const fs::path corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    Node run("2:5020/52");
    ScratchDir tosser;
    test::Crashmail cm(tosser.path(), "2:5020/52", "TOLVANE.ANOUNCE");
    fs::copy_file(corpus / "filelists/compcountry_COPMCTRY.LST", run.work / "COPMCTRY.LST");
    ASSERT_EQ(run.Tolvane({"-C", "COPMCTRY.LST"}).exitCode, 0);
    ProcessResult r = run.Tolvane({"-a", "COPMCTRY.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(run.Packets().size(), 1u);
    // Packets() returns a temporary set, so the path is copied out in the same statement; a
    // reference into the set would dangle.
    const fs::path packet = *run.Packets().begin();
    ReadPacket p = DecodePacket(test::ReadFile(packet));
    ASSERT_TRUE(p.complete) << p.error;
    ASSERT_EQ(cm.Toss(packet).exitCode, 0);
    // This tosser starts empty and gets one packet, so the area size must equal the message count
    // with nothing to subtract.
    EXPECT_EQ(cm.Messages("area").size(), p.messages.size()) << cm.Log();
    EXPECT_TRUE(cm.Messages("bad").empty()) << cm.Log();
}

// Runs that must end without a packet, each with its exit code and message. Both damaged indexes
// are runs of 'x' that differ in length alone: 40 bytes count as nothing to do with exit 0, 102
// bytes are refused with exit 1. The two address cases compile first, so that the address is what
// stops them.
TEST(CrashmailAnnounce, ClearMessagesAndNoPacket) {
    struct Case {
        const char* address;
        std::vector<std::string> args;
        bool compileFirst;
        std::string index;  // written as FILES.PIN when not empty
        int exitCode;
        const char* says;
    } cases[] = {
        {"2:5020/52", {"-A"}, false, "", 1, "filelist name argument missing"},
        {"2:5020/52", {"-A", "FILES.PIN"}, false, "", 1, "filelist name argument missing"},
        {"2:5020/52", {"-A", "MISSING.LST"}, false, "", 1, "source filelist name not found"},
        {"2:5020/52", {"-A", "FILES.LST"}, false, "", 0, "Nothing to do"},  // no index yet
        {"2:5020/52", {"-A", "FILES.LST"}, false, std::string(40, 'x'), 0, "Nothing to do"},
        {"2:5020/52",
         {"-A", "FILES.LST"},
         false,
         std::string(17 * 6, 'x'),
         1,
         " is not index filelist"},
        {"-1:-1/-1", {"-A", "FILES.LST"}, true, "", 1, "own address"},
        {"2:5020", {"-a", "FILES.LST"}, true, "", 1, "own address"},
    };
    for (const auto& c : cases) {
        // The first case has a single argument, so args[1] may be read only after the size check.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] + " " + c.address : c.args[0]);
        Node run(c.address);
        test::WriteFile(run.work / "FILES.LST", MakeFilelist(3));
        if (c.compileFirst) {
            // Compiling succeeds even with the unusable addresses "-1:-1/-1" and "2:5020"; the
            // address matters only once an announce is made.
            ASSERT_EQ(run.Tolvane({"-C", "FILES.LST"}).exitCode, 0);
        }
        if (!c.index.empty()) test::WriteFile(run.work / "FILES.PIN", c.index);
        ProcessResult r = run.Tolvane(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        // Both streams are searched, so a case does not depend on which one carries the message.
        EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(run.Packets().empty());
    }
}

TEST(CrashmailAnnounce, SkipAreasFileLeavesAreasOut) {
    Node run("2:5020/52");
    test::WriteFile(run.work / "FILES.LST", MakeFilelist(3));
    ASSERT_EQ(run.Tolvane({"-C", "FILES.LST"}).exitCode, 0);
    // Every area skipped (in any case): nothing to announce, no empty packet.
    test::WriteFile(run.work / "files.ari",
                    "  utilities for everybody  \r\nGAMES\r\n\r\ndocuments\r\n");
    ProcessResult r = run.Tolvane({"-A", "FILES.LST"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Shows that the skip list was really read; "Nothing to do" alone would also appear if the
    // index were missing.
    EXPECT_NE(r.out.find("Read  : skip areas name"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nothing to do"), std::string::npos) << r.out;
    EXPECT_TRUE(run.Packets().empty());
    test::WriteFile(run.work / "files.ari", "Games\r\n");
    r = run.Tolvane({"-A", "FILES.LST"});
    // The first run wrote no packet, so the one found here comes from the second run.
    ASSERT_EQ(run.Packets().size(), 1u) << r.out;
    ReadPacket p = DecodePacket(test::ReadFile(*run.Packets().begin()));
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].text.find("Games"), std::string::npos);
    // Three areas of 3 files without Games leave 6.
    EXPECT_NE(p.messages[0].text.find("> Listed 6 files, "), std::string::npos);
}

// The console follows the steps: the filelist as an absolute path, "Open  : " and "Read  : "
// with the index before it is checked, "Done." at the end (the packet is named in the log), and
// an index the run did not change is not packed, even under PACKPIN.
TEST(CrashmailAnnounce, ConsoleLinesFollowTheSteps) {
    Node run("2:5020/52");
    test::WriteFile(run.work / "FILES.LST", MakeFilelist(3));
    // Compiled before PACKPIN is set, so the index stays on disk as FILES.PIN. With PACKPIN
    // already on, -C would leave FILES.P_N and the announce would have to unpack it first.
    ASSERT_EQ(run.Tolvane({"-C", "FILES.LST"}).exitCode, 0);
    test::WriteFile(run.home / "TOLVANE.INI",
                    "ADDRESS 2:5020/52\r\nPACKPIN YES\r\nLOGFILE &EXECUTE\r\n");
    ProcessResult r = run.Tolvane({"-A", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The program is given the bare name FILES.LST, so finding the full path in the output shows
    // that it was resolved.
    const std::string list = (run.work / "FILES.LST").string();
    const std::string index = (run.work / "FILES.PIN").string();
    std::vector<size_t> at;
    const std::vector<std::string> steps{"Open  : " + list,   "Open  : " + index,
                                         "Read  : " + index,  "Make  : anounces virtual",
                                         "Close : All files", "Done."};
    for (const std::string& line : steps) {
        at.push_back(r.out.find(line));
        // A missing line gives npos, the largest value, which could still pass the order check
        // below when it comes last. Each line therefore needs its own check.
        EXPECT_NE(at.back(), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << r.out;
    EXPECT_EQ(r.out.find("Create: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Pack  : "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(run.work / "FILES.P_N"));
    ASSERT_EQ(run.Packets().size(), 1u);
    // The log is expected beside TOLVANE.INI in home, although the program runs in work and leaves
    // the packet there.
    const std::string log = test::ReadFile(run.home / "TOLVANE.LOG");
    EXPECT_NE(log.find(run.Packets().begin()->filename().string()), std::string::npos) << log;
}

// With PACKPIN the index is kept packed: the announce unpacks it and announces.
TEST(CrashmailAnnounce, PackedIndexIsUnpacked) {
    Node run("2:5020/52");
    // PACKPIN must be on before -C runs, since it is the compile that leaves the index packed.
    test::WriteFile(run.home / "TOLVANE.INI", "ADDRESS 2:5020/52\r\nPACKPIN YES\r\n");
    test::WriteFile(run.work / "FILES.LST", MakeFilelist(3));
    ASSERT_EQ(run.Tolvane({"-C", "FILES.LST"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(run.work / "FILES.P_N"));
    // If the plain index were still there, the announce could use it directly and the test would
    // prove nothing about unpacking.
    ASSERT_FALSE(fs::exists(run.work / "FILES.PIN"));
    ProcessResult r = run.Tolvane({"-A", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Unpack: "), std::string::npos) << r.out;
    ASSERT_EQ(run.Packets().size(), 1u) << r.out;
    ReadPacket p = DecodePacket(test::ReadFile(*run.Packets().begin()));
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_NE(p.messages[0].text.find("> Listed 9 files, "), std::string::npos);
}

// A filelist that changed since its index was made is updated first: then only the new file and
// the new version are announced.
TEST(CrashmailAnnounce, ChangedFilelistIsUpdatedFirst) {
    Node run("2:5020/52");
    std::string list = MakeFilelist(3);
    test::WriteFile(run.work / "FILES.LST", list);
    ASSERT_EQ(run.Tolvane({"-C", "FILES.LST"}).exitCode, 0);
    const std::string oldEntry = "FILE4.ZIP    1028";
    // Guards the replace below: with the entry missing, find returns npos and replace would throw.
    ASSERT_NE(list.find(oldEntry), std::string::npos);
    // Same name and same length, but 2028 bytes instead of 1028: the columns stay in place and the
    // changed size makes the file a new version.
    list.replace(list.find(oldEntry), oldEntry.size(), "FILE4.ZIP    2028");
    // Appended at the end of the list, so the new file falls under the last area, Documents.
    list += "NEWONE.ZIP   5555  05-03-97  A brand new file\r\n";
    test::WriteFile(run.work / "FILES.LST", list);
    ProcessResult r = run.Tolvane({"-A", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(run.Packets().size(), 1u) << r.out;
    ReadPacket p = DecodePacket(test::ReadFile(*run.Packets().begin()));
    // The index was made from the old list and -C is not run again, so two messages show that -A
    // did the update itself. The seven untouched old files must not appear as a third.
    ASSERT_EQ(p.messages.size(), 2u);
    EXPECT_EQ(p.messages[0].subject, "New version files announce");
    EXPECT_NE(p.messages[0].text.find("FILE4.ZIP    2028"), std::string::npos);
    EXPECT_NE(p.messages[0].text.find("> Listed 1 files, 2,028 bytes, in 1 areas"),
              std::string::npos);
    EXPECT_EQ(p.messages[1].subject, "New files announce");
    EXPECT_NE(p.messages[1].text.find("NEWONE.ZIP"), std::string::npos);
    EXPECT_NE(p.messages[1].text.find("> Listed 1 files, 5,555 bytes, in 1 areas"),
              std::string::npos);
    // Nothing changed since: the same two are announced again (the announce marks nothing).
    r = run.Tolvane({"-A", "FILES.LST"});
    // The first packet is still in work, so 2 means that the repeated run added one under a name
    // of its own.
    EXPECT_EQ(run.Packets().size(), 2u) << r.out;
}

}  // namespace
}  // namespace tolvane::fidonet
