/*
 * Checks the bytes of outgoing packets and the life of a packet file on disk. The encoders are
 * compared with literal bytes first, then packets are written into scratch directories and decoded
 * again by the reader. A fake clock drives the choice of file names, so no test waits in real
 * time. The last tests cover a failed write and the reader's handling of cut or damaged packets.
 */
#include "fidonet/packet_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "fidonet/packet_reader.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

using frame::FidoAddress;

// The loop variable is unsigned so that bytes above 0x7F shift to an index of 8 to 15, not a
// negative one.
std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Takes calendar values and converts them to the offsets of std::tm: 1997 and March (3) become
// tm_year 97 and tm_mon 2.
std::tm Time(int y, int mon, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

TEST(PacketWriter, HeaderBytes) {
    PacketHeader h;
    h.origin = h.destination = FidoAddress{2, 5020, 52, 7};
    h.time = Time(1997, 3, 5, 14, 3, 9);
    auto b = EncodePacketHeader(h);
    std::string bytes(reinterpret_cast<const char*>(b.data()), b.size());
    // Words are little-endian: node 52 is 0x0034 and shows as 3400, year 1997 is 0x07CD and shows
    // as CD07, net 5020 is 0x139C and shows as 9C13.
    EXPECT_EQ(Hex(bytes),
              "3400"
              "3400"
              "CD07"
              "0200"
              "0500"
              "0E00"
              "0300"
              "0900"  // nodes, 1997, Mar=2, ...
              "0000"
              "0200"
              "9C13"
              "9C13"
              "7A"
              "01"
              "0000000000000000"  // baud, type 2, nets
              "0200"
              "0200"
              "0000"
              "0000"
              "00"
              "00"
              "0000"  // zones, aux, caps
              "0200"
              "0200"
              "0700"
              "0700"
              "58504B54");  // zones, points, XPKT
}

TEST(PacketWriter, MessageBytesAndFieldLimits) {
    PackedMessage m;
    m.origin = m.destination = FidoAddress{2, 5020, 52, 0};
    m.dateText = "05 Mar 97  14:03:09";
    m.toName = "All";
    m.fromName = std::string(40, 'F');           // cut to 35
    m.subject = std::string(80, 'S');            // cut to 71
    m.text = std::string("AREA:X\rA\0B\r", 11);  // a NUL inside is written as a blank
    // The fixed part is seven words (14 bytes) followed by a 20-byte date, so the first variable
    // string, the addressee, starts at offset 34.
    std::string bytes = EncodePackedMessage(m);
    EXPECT_EQ(Hex(bytes.substr(0, 14)),
              "0200"
              "3400"
              "3400"
              "9C13"
              "9C13"
              "0000"
              "0000");
    // The date has 19 characters, and the explicit length of 20 keeps its closing NUL in the
    // comparison.
    EXPECT_EQ(bytes.substr(14, 20), std::string("05 Mar 97  14:03:09\0", 20));
    EXPECT_EQ(bytes.substr(34), std::string("All\0", 4) + std::string(35, 'F') + '\0' +
                                    std::string(71, 'S') + '\0' + "AREA:X\rA B\r" + '\0');
}

// Time moves only when the code under test waits, which makes packet names predictable. The
// functions returned by Clock() hold a pointer to this object, so it must outlive their use.
struct FakeClock {
    std::time_t t = 1700000000;
    int waits = 0;
    PacketClock Clock() {
        return {[this] { return t; },
                [this](int ms) {
                    ++waits;
                    // A wait of a second or more adds its whole seconds. Shorter waits add nothing
                    // four times and one second on the fifth, as waits of 200 ms would.
                    t += ms >= 1000 ? ms / 1000 : (waits % 5 == 0);  // a second every 5 waits
                }};
    }
};

PacketHeader OwnHeader() {
    PacketHeader h;
    h.origin = h.destination = FidoAddress{2, 5020, 52, 0};
    return h;
}

TEST(PacketFile, WritesHeaderMessagesAndEnd) {
    test::ScratchDir dir;
    FakeClock clock;
    PacketFile p;
    ASSERT_TRUE(p.Create(dir.path(), OwnHeader(), clock.Clock())) << p.Error();
    // The name comes from the clock's local second at creation, and nothing has waited here, so
    // clock.t still gives the same one.
    EXPECT_EQ(p.Path().filename(), PacketName(LocalSeconds(clock.t)));
    PackedMessage m;
    m.dateText = "05 Mar 97  14:03:09";
    m.toName = "All";
    m.fromName = "Me";
    m.subject = "Hello";
    m.text = "AREA:X\rline\r";
    ASSERT_TRUE(p.Write(m));
    ASSERT_TRUE(p.Write(m));
    ASSERT_TRUE(p.Close());
    // Reading the file back also shows that Close wrote the end mark, since complete is set only
    // for a properly ended packet.
    ReadPacket r = DecodePacket(test::ReadFile(p.Path()));
    EXPECT_TRUE(r.complete) << r.error;
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[1].subject, "Hello");
    EXPECT_EQ(MessageLines(r.messages[1].text), (std::vector<std::string>{"AREA:X", "line"}));
    EXPECT_EQ(r.header.packetType, 2);
    EXPECT_EQ(r.header.origin, (FidoAddress{2, 5020, 52, 0}));
}

TEST(PacketFile, TakenNamesAreRetriedThenGivenUp) {
    test::ScratchDir dir;
    FakeClock clock;
    const int64_t t0 = LocalSeconds(clock.t);
    test::WriteFile(dir / PacketName(t0), "another packet");
    PacketFile p;
    // The name for t0 exists already, so Create has to wait until the clock reaches t0 + 1, and it
    // must not overwrite the other packet.
    ASSERT_TRUE(p.Create(dir.path(), OwnHeader(), clock.Clock()));
    EXPECT_EQ(p.Path().filename(), PacketName(t0 + 1));  // the name of the next second
    EXPECT_EQ(test::ReadFile(dir / PacketName(t0)), "another packet");
    p.Abandon();
    EXPECT_FALSE(std::filesystem::exists(dir / PacketName(t0 + 1)));

    // Every name the clock can give within the attempts is taken: a clear error, no endless wait.
    for (int s = 0; s < 10; ++s) test::WriteFile(dir / PacketName(t0 + s), "x");
    // A new clock starts at t0 again, while the first one has already moved on.
    FakeClock again;
    PacketFile q;
    EXPECT_FALSE(q.Create(dir.path(), OwnHeader(), again.Clock()));
    EXPECT_NE(q.Error().find("can't create packet file"), std::string::npos) << q.Error();
    // There is one wait between two attempts and none after the last.
    EXPECT_EQ(again.waits, PacketFile::kNameAttempts - 1);
}

TEST(PacketFile, UnfinishedPacketIsNeverSeenAndIsDeleted) {
    test::ScratchDir dir;
    FakeClock clock;
    std::filesystem::path path;
    {
        PacketFile p;
        ASSERT_TRUE(p.Create(dir.path(), OwnHeader(), clock.Clock()));
        // Kept in a variable because the packet object is gone when the directory is checked after
        // the block.
        path = p.Path();
        // A tosser sees no .PKT before it is complete: the packet grows under a hidden name.
        EXPECT_FALSE(std::filesystem::exists(path));
        // The unfinished packet is there under its temporary name.
        EXPECT_FALSE(std::filesystem::is_empty(dir.path()));
    }
    // Leaving the block without Close runs the destructor, which has to remove the temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    PacketFile q;
    EXPECT_FALSE(q.Create(dir / "no-such-dir", OwnHeader(), clock.Clock()));
    EXPECT_NE(q.Error().find("can't create packet file"), std::string::npos);
}

TEST(PacketFile, FailedWriteDeletesThePacket) {
    test::ScratchDir dir;
    FakeClock clock;
    PacketFile p;
    ASSERT_TRUE(p.Create(dir.path(), OwnHeader(), clock.Clock()));
    const std::filesystem::path path = p.Path();
    // A file size limit makes the next write fail as a full disk would.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ would kill the test process. With the signal ignored, the write that
    // passes the limit returns an error instead.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. The 58-byte header
    // fits into 1000 bytes, the text of 5000 does not.
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    PackedMessage m;
    m.text = std::string(5000, 'x');
    const bool written = p.Write(m);
    // The limit holds for the whole process, so it is lifted before any check that may print, and
    // the result waits in a variable until then.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_NE(p.Error().find("can't write packet file"), std::string::npos) << p.Error();
    EXPECT_FALSE(p.Write(m));  // closed: nothing more is written
    EXPECT_FALSE(p.Close());
}

TEST(PacketReader, DamagedPacketsKeepWhatWasRead) {
    test::ScratchDir dir;
    FakeClock clock;
    PacketFile p;
    ASSERT_TRUE(p.Create(dir.path(), OwnHeader(), clock.Clock()));
    PackedMessage m;
    m.toName = "All";
    m.subject = "One";
    m.text = "AREA:X\r";
    ASSERT_TRUE(p.Write(m));
    ASSERT_TRUE(p.Close());
    const std::string good = test::ReadFile(p.Path());
    // The packet ends with a zero word, so this length covers the header and the one whole
    // message, with the NUL that ends its text.
    const size_t oneMessage = good.size() - 2;
    struct Case {
        std::string bytes;
        size_t messages;
        const char* error;
    } cases[] = {
        {good, 1, ""},
        {good.substr(0, 57), 0, "shorter than its 58-byte header"},
        {good.substr(0, oneMessage), 1, "without its two closing zero bytes"},
        {good.substr(0, 58 + 20), 0, "header truncated"},
        {good.substr(0, oneMessage - 1), 0, "not ended"},
        {good + "x", 1, "after the end"},
        {good.substr(0, 58) + std::string("\x02\x00", 2) + std::string(32, 'a') +
             std::string(40, 'n') + std::string(1, '\0'),
         0, "too long"},
    };
    // A message counts only when it is whole: losing the two closing bytes keeps it, losing one
    // byte more takes its NUL and drops it. The cut at 58 + 20 falls inside its 34-byte fixed
    // part. The last case fills that part (2 + 32 bytes) and follows it with a 40-character name.
    for (const auto& c : cases) {
        ReadPacket r = DecodePacket(c.bytes);
        EXPECT_EQ(r.messages.size(), c.messages) << c.error;
        if (*c.error == 0)
            EXPECT_EQ(r.error, "");
        else
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

}  // namespace
}  // namespace tolvane::fidonet
