// Binkley-style requests sent by a real mailer: binkd calls the BBS (another binkd on
// 127.0.0.1) with our outbound and must hand over our request list as it is, for a node and for a
// point, and leave the outbound clean.
#include <gtest/gtest.h>

#include "fidonet/request_writer.h"
#include "fidonet/support/binkd.h"
#include "support/test_env.h"

namespace tolvane::fidonet {
namespace {

namespace fs = std::filesystem;
using test::Binkd;
using test::ScratchDir;

std::vector<fs::path> Files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

TEST(BinkdRequest, TheCalledNodeReceivesOurRequestList) {
    if (Binkd::Binary().empty()) GTEST_SKIP() << "binkd is not installed";
    for (const char* bbs : {"2:123/45", "2:123/45.6"}) {
        SCOPED_TRACE(bbs);
        ScratchDir caller, called;
        const fs::path outbound = caller / "outbound";
        fs::create_directories(outbound);
        RequestPlace place;
        place.settings.address = "2:5020/9999.42";
        place.settings.outboundPath = outbound.string() + "/";
        RequestWriter writer;
        ASSERT_EQ(writer.Write("FILE1.ZIP FILE2.ARJ", bbs, false, place, {}).outcome,
                  RequestOutcome::kWritten);
        ASSERT_EQ(writer.Write("FILES", bbs, false, place, {}).outcome, RequestOutcome::kWritten);
        const std::vector<fs::path> written = Files(outbound);
        fs::path list;
        for (const fs::path& f : written)
            if (f.extension() == ".req") list = f;
        ASSERT_FALSE(list.empty());
        const std::string ours = test::ReadFile(list);
        EXPECT_EQ(ours, "FILE1.ZIP\r\nFILE2.ARJ\r\nFILES\r\n");

        const int port = Binkd::FreePort();
        Binkd node(called.path(), bbs, called / "outbound", port);
        ASSERT_TRUE(node.StartServer()) << node.Log();
        Binkd mailer(caller / "binkd", place.settings.address, outbound, 0, bbs, port);
        test::ProcessResult poll = mailer.Poll();
        node.Stop();
        EXPECT_EQ(poll.exitCode, 0) << poll.out << poll.err << mailer.Log();

        std::vector<fs::path> received;
        for (const fs::path& f : Files(node.Inbound()))
            if (f.extension() == ".req") received.push_back(f);
        ASSERT_EQ(received.size(), 1u) << mailer.Log() << node.Log();
        EXPECT_EQ(test::ReadFile(received[0]), ours);
        // Sent and swept away: no request list, flow file or busy flag stays behind.
        for (const fs::path& f : Files(outbound)) ADD_FAILURE() << "left behind: " << f;
    }
}

}  // namespace
}  // namespace tolvane::fidonet
