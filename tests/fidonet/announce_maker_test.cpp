/*
 * Checks the announce packets by building a filelist text together with its index, running
 * WriteAnnouncePacket on the pair, and decoding the resulting packet to compare subjects, kludges,
 * body lines and totals. Filelist holds the text and the offsets into it, and must be written to
 * disk before the maker runs. Clock replaces real time, so that dates, serials and waits can be
 * predicted. Where the crashmail binary is present, packets are also tossed and the stored
 * messages compared with those sent. The identity test calls AnnounceIdentity::Make directly, with
 * no filelist or packet.
 */
#include "fidonet/announce_maker.h"

#include <gtest/gtest.h>

#include <set>

#include "fidonet/packet_reader.h"
#include "fidonet/support/crashmail.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

using test::ScratchDir;

// A filelist built line by line, with the index slots and areas a compile would give it.
struct Filelist {
    // The index offsets are byte positions in this text, line ends included, so text may only grow
    // at its end. An insertion further up would leave the offsets already recorded pointing at the
    // wrong lines.
    std::string text;
    AnnounceIndex index;

    void Line(const std::string& s) { text += s + "\r\n"; }
    // The offset is taken before the three lines are added, so an area starts at its upper row of
    // dashes and not at its name.
    void Banner(const std::string& name) {
        index.areas.push_back({static_cast<int32_t>(text.size()), name});
        Line(std::string(40, '-'));
        Line("  " + name);
        Line(std::string(40, '-'));
    }
    // NAME.EXT padded to 12, the size, a date and the description.
    void Entry(const std::string& name, const std::string& size, uint8_t state,
               const std::string& desc, const std::vector<std::string>& more = {}) {
        // The slot has to be pushed before the line is added, because text.size() is then the
        // offset of the first character of the name. Continuation lines get no slot of their own
        // and are found only by following the entry in the text.
        index.files.push_back({state, static_cast<int32_t>(text.size())});
        // A name of 12 or more characters still gets one blank, so "util0.zip" is padded with 3
        // and a 14-character name with 1.
        std::string line = name + std::string(name.size() < 12 ? 12 - name.size() : 1, ' ');
        Line(line + " " + size + "  05-03-97  " + desc);
        for (const auto& m : more) Line(m);
    }
    std::filesystem::path Write(const ScratchDir& dir, const std::string& name = "FILES.LST") {
        // Text ahead of the first banner needs an area of its own at offset 0, which makes the
        // first real banner the second area. With no areas at all nothing is added, and a second
        // call adds nothing either, since the front offset is then 0.
        if (!index.areas.empty() && index.areas.front().offset != 0)
            index.areas.insert(index.areas.begin(), {0, "Techinical area"});
        test::WriteFile(dir / name, text);
        return dir / name;
    }
};

// Make hands out callbacks that hold a pointer to this object, so a Clock must outlive the options
// built from it. All options made from one Clock share its time.
struct Clock {
    std::time_t t = 1700000000;
    PacketClock Make() {
        // A wait moves the time by whole seconds and by at least one: 2500 ms adds 2, 10 ms adds
        // 1. Code that waits for the next second therefore gets there after a single call, without
        // real delay.
        return {[this] { return t; }, [this](int ms) { t += ms >= 1000 ? ms / 1000 : 1; }};
    }
};

AnnounceOptions Options(const ScratchDir& dir, Clock& clock, bool full,
                        const std::string& address) {
    // The packet directory is the scratch directory that also holds the filelist. Fields not set
    // here, such as the BBS name, the skipped areas and the serial file, keep their defaults until
    // a test fills them in.
    AnnounceOptions o;
    o.fullForm = full;
    EXPECT_TRUE(AnnounceIdentity::Make(address, "TOLVANE.ANOUNCE", o.identity));
    o.packetDir = dir.path();
    o.clock = clock.Make();
    return o;
}

ReadPacket ReadBack(const AnnounceResult& r) {
    // These checks are not fatal, as ASSERT macros cannot be used in a function that returns a
    // value. A caller must therefore check the message count itself before indexing into the
    // result.
    EXPECT_TRUE(r.ok) << r.error;
    ReadPacket p = DecodePacket(test::ReadFile(r.packet));
    EXPECT_TRUE(p.complete) << p.error;
    EXPECT_EQ(p.error, "");
    return p;
}

std::string Body(const ReadMessage& m) {
    // Between the PID kludge and the empty line before the tear line.
    std::vector<std::string> lines = MessageLines(m.text);
    // Every line that MessageLines returns is joined, kludges and closing lines included, each
    // ended by a newline. A search pattern can thus span lines, or pin the end of one with "\n".
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST(AnnounceMaker, OneAreaOfNewFilesInOneShortMessage) {
    ScratchDir dir;
    Filelist f;
    f.Line("Our BBS, 2:5020/52");
    f.Banner("Utilities");
    for (int i = 0; i < 25; ++i)
        f.Entry("util" + std::to_string(i) + ".zip", "1,234", engine::kStateNew,
                "a tool to do things with files of all kinds");
    // A file in the known state must stay out of both the listing and the totals, which is why 25
    // files are expected below and not 26.
    f.Entry("old.zip", "999", engine::kStateKnown, "known file");
    auto filelist = f.Write(dir);
    Clock clock;
    AnnounceResult r =
        WriteAnnouncePacket(filelist, f.index, Options(dir, clock, false, "2:5020/52"));
    ReadPacket p = ReadBack(r);
    ASSERT_EQ(p.messages.size(), 1u);
    const ReadMessage& m = p.messages[0];
    EXPECT_EQ(m.subject, "New files announce");
    EXPECT_EQ(m.toName, "All");
    EXPECT_EQ(m.fromName, "Tolvane-Beta Robot");
    std::vector<std::string> lines = MessageLines(m.text);
    // Guards the fixed indexes up to 9 and the ones counted back from the end as far as n - 8.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "AREA:TOLVANE.ANOUNCE");
    EXPECT_EQ(lines[1], "\x01INTL 2:5020/52 2:5020/52");
    EXPECT_EQ(lines[2].substr(0, 18), "\x01MSGID: 2:5020/52 ");
    // The prefix takes 18 characters and the serial 8 hex digits, which makes 26.
    EXPECT_EQ(lines[2].size(), 26u);
    EXPECT_EQ(lines[3], "\x01PID: Tolvane-Beta R97.3.12");
    EXPECT_EQ(lines[4], "");
    // The frame is 77 characters wide: the ">" mark, a corner, 74 line characters and the other
    // corner. The title row below must have the same width.
    EXPECT_EQ(lines[5], ">\xDA" + std::string(74, '\xC4') + "\xBF");
    EXPECT_EQ(lines[6].size(), 77u);
    EXPECT_EQ(lines[6].substr(33, 9), "Utilities");  // 9 characters from position 38 - 4
    EXPECT_EQ(lines[9],
              "UTIL0.ZIP    1,234  05-03-97  a tool to do things with files of all kinds");
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 8], "");
    EXPECT_EQ(lines[n - 7], std::string(65, '\xC4') + "\xCD Statistic \xCD\xC4");
    // The total is 25 x 1,234 = 30,850, so the comma in a size has to be read as a thousands
    // separator.
    EXPECT_EQ(lines[n - 6], "> Listed 25 files, 30,850 bytes, in 1 areas");
    EXPECT_EQ(lines[n - 5], "");
    EXPECT_EQ(lines[n - 4], "");
    EXPECT_EQ(lines[n - 3], "--- Tolvane-Beta R97.3.12");
    EXPECT_EQ(lines[n - 2], " * Origin: Tolvane-Beta BBS filelist announce maker (2:5020/52)");
    EXPECT_EQ(lines[n - 1], "SEEN-BY: 2:5020/52");
    // The short form leaves out the block with the creation date, which the full form prints.
    EXPECT_EQ(Body(m).find("Filelist created"), std::string::npos);
    EXPECT_EQ(r.listedNew, 25);
    EXPECT_EQ(r.listedNewVersions, 0);
}

TEST(AnnounceMaker, FullFormWithPointSkipsAndFilters) {
    ScratchDir dir;
    Filelist f;
    // The literal is split because a hex escape takes in all hex digits after it: in "\x01Best"
    // the "Be" would become part of the number.
    f.Line(
        "Welcome to The \x01"
        "Best\x8D BBS");
    f.Line("Call 2:5020/52");
    f.Banner("Games");
    // The bell character must come out as a blank. Of the extra lines only the indented one
    // belongs to the description; the text after the blank line must not be listed.
    f.Entry("game.zip", "10K", engine::kStateNewVersion, "a game \x07with a bell",
            {"                              second line of it", "   ", "not a continuation"});
    f.Entry("empty.zip", "-", engine::kStateNew, "no size: never listed");
    f.Entry("new.zip", "1.5M", engine::kStateNewSelected, "a new one");
    f.Banner("Private stuff");
    f.Entry("secret.zip", "100", engine::kStateNew, "in an area the user skips");
    f.Banner("Docs");
    f.Entry("doc.txt", "5", engine::kStateNew, "the last one",
            {"                              continued", "                              again"});
    auto filelist = f.Write(dir);
    // The address printed in the message body comes from the index, while the kludges and the
    // origin use the identity's address. Here they differ by the point, so a mix-up would show.
    f.index.bbsAddress = "2:5020/52";
    Clock clock;
    AnnounceOptions o = Options(dir, clock, true, "2:5020/52.5");
    // The bytes E0 and 8D come out as the letters p and H, and 01 as a blank. The subject takes
    // the name only up to " (Moscow)", whereas the body prints it whole.
    o.bbsName = "The \xE0\x8D\x01 BBS (Moscow) since 1995";
    // Written in capitals on purpose, as skipped areas must match "Private stuff" whatever the
    // case.
    o.skipAreas = {"PRIVATE STUFF"};
    AnnounceResult r = WriteAnnouncePacket(filelist, f.index, o);
    ReadPacket p = ReadBack(r);
    EXPECT_EQ(p.header.origin, (frame::FidoAddress{2, 5020, 52, 5}));
    EXPECT_EQ(p.header.destination, (frame::FidoAddress{2, 5020, 52, 5}));
    ASSERT_EQ(p.messages.size(), 3u);
    EXPECT_EQ(p.messages[0].subject, "Announced BBS techinical header (The pH  BBS)");
    EXPECT_EQ(p.messages[1].subject, "New version files announce (The pH  BBS)");
    EXPECT_EQ(p.messages[2].subject, "New files announce (The pH  BBS)");

    std::vector<std::string> tech = MessageLines(p.messages[0].text);
    EXPECT_EQ(tech[2],
              "\x01"
              "FMPT 5");
    EXPECT_EQ(tech[3], "\x01TOPT 5");
    EXPECT_EQ(tech[6], "");
    // These counts go by state alone: empty.zip and secret.zip are among the 4 new files, although
    // neither is listed later.
    EXPECT_EQ(tech[7], "> *** Found 1 new files version");
    EXPECT_EQ(tech[8], "> *** Found 4 new files");
    EXPECT_EQ(tech[9], "");
    EXPECT_EQ(tech[10], "Welcome to The  BestH BBS");  // control bytes as blanks, 8D as H
    EXPECT_EQ(tech[11], "Call 2:5020/52");
    EXPECT_EQ(tech[12], "");  // the banner of the second area ends the header
    EXPECT_EQ(tech[14], " * Origin: Tolvane-Beta BBS filelist announce maker (2:5020/52.5)");

    const std::string versions = Body(p.messages[1]);
    // The clock's starting value is 22:13:20 UTC on 14 November 2023. Only the date is compared;
    // the time of day after the comma is left open.
    EXPECT_NE(versions.find("Filelist created: 14 November 2023, "), std::string::npos) << versions;
    EXPECT_NE(versions.find("BBS name        : The pH  BBS (Moscow) since 1995\n"),
              std::string::npos);
    EXPECT_NE(versions.find("FidoNet address : 2:5020/52\n"), std::string::npos);
    EXPECT_NE(versions.find("GAME.ZIP     10K  05-03-97  a game  with a bell\n"
                            "                              second line of it\n\n"),
              std::string::npos)
        << versions;
    EXPECT_EQ(versions.find("not a continuation"), std::string::npos);
    // The size "10K" counts as 10 x 1024 = 10,240 bytes.
    EXPECT_NE(versions.find("> Listed 1 files, 10,240 bytes, in 1 areas"), std::string::npos);

    const std::string news = Body(p.messages[2]);
    EXPECT_EQ(news.find("EMPTY.ZIP"), std::string::npos);
    EXPECT_EQ(news.find("SECRET.ZIP"), std::string::npos);
    EXPECT_NE(news.find("DOC.TXT      5  05-03-97  the last one\n"
                        "                              continued\n"
                        "                              again\n"),
              std::string::npos)
        << news;
    EXPECT_NE(news.find("> Listed 2 files, 15,728,645 bytes, in 2 areas"), std::string::npos);

    // Every MSGID of the run differs; made in one second, they count up by one.
    std::vector<std::string> ids;
    for (const auto& m : p.messages) ids.push_back(MessageLines(m.text)[4]);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // The serial is the last 8 characters of the MSGID line, read as a hex number.
    auto serial = [](const std::string& line) {
        return std::stoul(line.substr(line.size() - 8), nullptr, 16);
    };
    EXPECT_EQ(serial(ids[1]), serial(ids[0]) + 1);
}

TEST(AnnounceMaker, LongListingsSplitIntoNumberedParts) {
    ScratchDir dir;
    Filelist f;
    f.Banner("Big area");
    for (int i = 0; i < 400; ++i)
        f.Entry("file" + std::to_string(i) + ".zip", std::to_string(1000 + i), engine::kStateNew,
                "description of file number " + std::to_string(i));
    auto filelist = f.Write(dir);
    Clock clock;
    AnnounceResult r =
        WriteAnnouncePacket(filelist, f.index, Options(dir, clock, false, "2:5020/52"));
    ReadPacket p = ReadBack(r);
    ASSERT_GE(p.messages.size(), 4u);
    int64_t listed = 0;
    for (size_t i = 0; i < p.messages.size(); ++i) {
        const auto& m = p.messages[i];
        // The first message carries no part number, so the second one, at i = 1, is "[part 2]".
        EXPECT_EQ(m.subject, i == 0 ? std::string("New files announce")
                                    : "New files announce [part " + std::to_string(i + 1) + "]");
        // A part may run past kPartTextLimit, but by fewer than 400 characters.
        EXPECT_LT(m.text.size(), kPartTextLimit + 400u);
        std::string body = Body(m);
        size_t at = body.find("> Listed ");
        ASSERT_NE(at, std::string::npos);
        // The count starts 9 characters in, after "> Listed ". Each part totals only its own
        // files, so the parts must add up to 400 with none lost or repeated at a split. The parse
        // would stop at a thousands comma, so a part must list fewer than 1000 files for this sum
        // to work.
        listed += std::stol(body.substr(at + 9));
        EXPECT_NE(body.find("Big area"), std::string::npos);  // every part starts with its box
    }
    EXPECT_EQ(listed, 400);
    EXPECT_EQ(r.listedNew, 400);
}

// The technical header with fewer than two areas: the lines before the first file entry.
TEST(AnnounceMaker, TechnicalHeaderOfASingleArea) {
    struct Case {
        bool banner;
        std::vector<std::string> header;
    } cases[] = {
        {true, {std::string(40, '-'), "  Only area", std::string(40, '-')}},
        {false, {}},  // the first entry on the first line: only the two count lines
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        Filelist f;
        if (c.banner) f.Banner("Only area");
        f.Entry("a.zip", "100", engine::kStateNew, "first");
        f.Entry("b.zip", "200", engine::kStateNew, "second");
        // Without a banner no area has been recorded, and Write adds none to an empty list. The
        // area is therefore put in by hand, at offset 0, where the first entry also starts.
        if (!c.banner) f.index.areas.push_back({0, "Local area"});
        auto filelist = f.Write(dir);
        ASSERT_EQ(f.index.areas.size(), 1u);
        Clock clock;
        AnnounceOptions o = Options(dir, clock, true, "2:5020/52");
        o.bbsName = std::string(80, 'B');  // the subject is cut to 71 characters
        ReadPacket p = ReadBack(WriteAnnouncePacket(filelist, f.index, o));
        // One message is the technical header and one lists the new files. With no new versions
        // there is no message for them.
        ASSERT_EQ(p.messages.size(), 2u);
        // The fixed text up to the bracket takes 33 characters, leaving room for 38 of the 80
        // letters and none for the closing bracket.
        EXPECT_EQ(p.messages[0].subject,
                  ("Announced BBS techinical header (" + std::string(80, 'B')).substr(0, 71));
        std::vector<std::string> lines = MessageLines(p.messages[0].text);
        // Drops the four kludge lines AREA, INTL, MSGID and PID at the start, and the empty line,
        // tear line, origin and SEEN-BY at the end. An address with a point would have two more
        // lines at the start.
        std::vector<std::string> body(lines.begin() + 4, lines.end() - 4);
        std::vector<std::string> expected = {"", "> *** Found 0 new files version",
                                             "> *** Found 2 new files", ""};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        EXPECT_EQ(body, expected);
    }
}

// More than 32 messages in one second run ahead of the clock; the next run, a second later, must
// still start above every serial of this one (serials are t x 32 + counter, cut to 32 bits).
TEST(AnnounceMaker, ManyMessagesInOneSecondKeepTheNextRunsMsgidsApartWithoutWaiting) {
    ScratchDir dir, tosser;
    Filelist f;
    f.Banner("Big area");
    for (int i = 0; i < 2000; ++i)
        f.Entry("file" + std::to_string(i) + ".zip", "1000", engine::kStateNew,
                "a description long enough to fill most of the line, number " + std::to_string(i),
                {"                              with a second line"});
    auto filelist = f.Write(dir);
    Clock clock;  // only the waits move it
    AnnounceOptions o = Options(dir, clock, false, "2:5020/52");
    // Time alone cannot keep the runs apart: 40 serials counted up from t x 32 reach t x 32 + 39,
    // while the next second begins at t x 32 + 32. The second run has to learn from this file
    // where the first one stopped.
    o.msgIdFile = dir / "TOLVANE.MID";  // the last serial, kept between runs
    const std::time_t start = clock.t;
    std::set<std::string> ids;
    std::vector<ReadMessage> sent;
    std::vector<std::filesystem::path> packets;
    for (int run = 0; run < 2; ++run) {
        AnnounceResult r = WriteAnnouncePacket(filelist, f.index, o);
        ReadPacket p = ReadBack(r);
        ASSERT_GT(p.messages.size(), 32u);
        for (const auto& m : p.messages) ids.insert(MessageLines(m.text)[2]);
        sent.insert(sent.end(), p.messages.begin(), p.messages.end());
        packets.push_back(r.packet);
    }
    // The set holds the ids of both runs, so an id repeated within a run or between the two makes
    // it smaller than the number of messages.
    EXPECT_EQ(ids.size(), sent.size());
    // Nobody waited for the clock: only the second packet's name was formed anew once.
    EXPECT_LE(clock.t - start, 1);
    // A plain return and not a skip, since the checks on the serials have already run and their
    // result should count.
    if (test::Crashmail::Binary().empty()) return;
    test::Crashmail cm(tosser.path(), "2:5020/52", "TOLVANE.ANOUNCE");
    for (const auto& packet : packets) ASSERT_EQ(cm.Toss(packet).exitCode, 0);
    auto stored = cm.Messages("area");
    ASSERT_EQ(stored.size(), sent.size()) << cm.Log();
    test::ExpectStoredAsSent(stored, 0, sent);
    EXPECT_TRUE(cm.Messages("bad").empty()) << cm.Log();
}

TEST(AnnounceMaker, BadIndexEntriesDeleteThePacket) {
    ScratchDir dir;
    Filelist f;
    f.Banner("Area");
    f.Entry("a.zip", "100", engine::kStateNew, "fine");
    // The sound entry comes first, so the failure is met only after a usable file.
    f.index.files.push_back({engine::kStateNew, 1 << 30});  // beyond the end of the filelist
    auto filelist = f.Write(dir);
    Clock clock;
    AnnounceResult r =
        WriteAnnouncePacket(filelist, f.index, Options(dir, clock, false, "2:5020/52"));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("beyond the end"), std::string::npos) << r.error;
    // A failed run must neither report a packet path nor leave a packet file in the directory,
    // where it could be picked up half written.
    EXPECT_TRUE(r.packet.empty());
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(e.path().extension(), ".PKT") << e.path();
}

TEST(AnnounceMaker, IdentityFromSettings) {
    struct Case {
        const char* address;
        const char* area;
        bool ok;
        const char* tag;
    } cases[] = {
        {"2:5020/52", "TOLVANE.ANOUNCE", true, "TOLVANE.ANOUNCE"},
        {" 2:5020/52.7 ", "MY.AREA with a comment", true, "MY.AREA"},
        {"-1:-1/-1", "X", false, "X"},
        {"2:5020", "X", false, "X"},
        {"2:5020/52", "", false, ""},
    };
    // Blanks around the address are accepted and the area tag ends at its first blank. An address
    // that is negative or lacks the node is refused, yet the tag must still be filled in, as "X"
    // shows.
    for (const auto& c : cases) {
        AnnounceIdentity id;
        EXPECT_EQ(AnnounceIdentity::Make(c.address, c.area, id), c.ok) << c.address;
        if (*c.tag) {
            EXPECT_EQ(id.areaTag, c.tag);
        }
    }
    AnnounceIdentity id;
    // A tag longer than 40 characters is cut, not refused.
    ASSERT_TRUE(AnnounceIdentity::Make("2:5020/52", std::string(50, 'A'), id));
    EXPECT_EQ(id.areaTag, std::string(40, 'A'));

    // The kludges and the origin carry the address as tossers parse it, whatever blanks or
    // leading zeros the setting holds.
    struct Form {
        const char* address;
        const char* full;
        const char* withoutPoint;
        const char* point;
    } forms[] = {
        {"2:5020/52.7", "2:5020/52.7", "2:5020/52", "7"},
        {"2: 5020/ 52", "2:5020/52", "2:5020/52", ""},
        {"02:05020/052.007", "2:5020/52.7", "2:5020/52", "7"},
        {"2:5020/52.0", "2:5020/52", "2:5020/52", ""},
    };
    // A point of 0 means no point at all, so ".0" disappears from the address and the point text
    // is empty, while ".007" becomes "7".
    for (const auto& f : forms) {
        AnnounceIdentity a;
        ASSERT_TRUE(AnnounceIdentity::Make(f.address, "AREA", a)) << f.address;
        EXPECT_EQ(a.address, f.full) << f.address;
        EXPECT_EQ(a.withoutPoint, f.withoutPoint) << f.address;
        EXPECT_EQ(a.pointText, f.point) << f.address;
    }
}

// Every packet the announce maker writes is tossed by a real tosser into the announce area.
TEST(AnnounceMakerCrashmail, PacketsTossIntoTheAnnounceArea) {
    if (test::Crashmail::Binary().empty()) GTEST_SKIP() << "crashmail is not installed";
    struct Case {
        const char* address;
        bool full;
        int entries;
    } cases[] = {
        {"2:5020/52", false, 30},
        {"2:5020/52", true, 30},
        {"2:5020/52.7", false, 300},  // long enough for several parts
        {"2:5020/52.7", true, 300},
    };
    Clock clock;  // one clock for all runs: the serials of later runs stay above earlier ones
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + (c.full ? " full" : " short"));
        ScratchDir dir, tosser;
        test::Crashmail cm(tosser.path(), c.address, "TOLVANE.ANOUNCE");
        Filelist f;
        f.Line("Header of the BBS");
        f.Banner("Area one");
        // Every third entry, starting with the first, is a new version and the rest are new files,
        // so each run produces messages of both kinds.
        for (int i = 0; i < c.entries; ++i)
            f.Entry("one" + std::to_string(i) + ".zip", "2048",
                    i % 3 ? engine::kStateNew : engine::kStateNewVersion,
                    "a file with a description long enough to fill the line",
                    {"                              and a second line"});
        f.Banner("Area two");
        f.Entry("two.zip", "1M", engine::kStateNew, "the last one");
        auto filelist = f.Write(dir);
        f.index.bbsAddress = "2:5020/52";
        AnnounceOptions o = Options(dir, clock, c.full, c.address);
        o.bbsName = "Test BBS";
        // Run twice: the second packet's messages are no duplicates of the first's.
        for (int run = 0; run < 2; ++run) {
            AnnounceResult r = WriteAnnouncePacket(filelist, f.index, o);
            ReadPacket p = ReadBack(r);
            // The message base keeps what the first run stored, so the comparison has to start at
            // the number of messages present before this toss.
            auto before = cm.Messages("area").size();
            auto result = cm.Toss(r.packet);
            ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_TRUE(cm.InboundEmpty()) << cm.Log();
            auto stored = cm.Messages("area");
            ASSERT_EQ(stored.size(), before + p.messages.size()) << cm.Log();
            test::ExpectStoredAsSent(stored, before, p.messages);
            EXPECT_TRUE(cm.Messages("bad").empty()) << cm.Log();
            // A message that lost its AREA line would be taken for netmail and end up here.
            EXPECT_TRUE(cm.Messages("net").empty()) << cm.Log();
            // No serial file is set in this test, so the next run gets fresh serials only from the
            // clock moving on by a second.
            clock.t += 1;
        }
    }
}

// The tosser set-up catches what it must: the same packet tossed again lands in BAD, as
// duplicates.
TEST(AnnounceMakerCrashmail, ReusedMsgidsGoToTheBadArea) {
    if (test::Crashmail::Binary().empty()) GTEST_SKIP() << "crashmail is not installed";
    ScratchDir dir, tosser;
    test::Crashmail cm(tosser.path(), "2:5020/52", "TOLVANE.ANOUNCE");
    Filelist f;
    f.Banner("Area");
    f.Entry("a.zip", "100", engine::kStateNew, "one file");
    auto filelist = f.Write(dir);
    Clock clock;
    AnnounceResult r =
        WriteAnnouncePacket(filelist, f.index, Options(dir, clock, false, "2:5020/52"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(cm.Toss(r.packet).exitCode, 0);
    // The second toss must succeed as well: a duplicate is not an error for the tosser, and shows
    // only in where the message is stored.
    ASSERT_EQ(cm.Toss(r.packet).exitCode, 0);
    EXPECT_EQ(cm.Messages("area").size(), 1u) << cm.Log();
    EXPECT_EQ(cm.Messages("bad").size(), 1u) << cm.Log();
}

}  // namespace
}  // namespace tolvane::fidonet
