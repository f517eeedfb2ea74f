// The bundled samples: the sample settings read without an error and the sample filelist
// compiles, in a scratch copy (the samples themselves are never written).
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace tolvane::test {
namespace {

TEST(Samples, SettingsReadCleanlyAndTheFilelistCompiles) {
    ScratchDir work;
    std::filesystem::copy(SourceDir() / "samples" / "home", work / "home");
    std::filesystem::copy_file(SourceDir() / "samples" / "FILES.LST", work / "FILES.LST");
    std::vector<std::string> env = {"TOLVANE_HOME=" + (work / "home").string(),
                                    "TOLVANE_SAMPLE=" + work.path().string()};
    std::filesystem::create_directories(work / "pin");
    ProcessResult r =
        RunProcess(TolvaneBin(), {"-C", (work / "FILES.LST").string()}, {}, env, work.path());
    EXPECT_EQ(r.out.find("Error in system environment"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Please, check file"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The log of the sample settings lies in the scratch folder.
    std::string log = ReadFile(work / "tolvane.log");
    EXPECT_NE(log.find("Execute: "), std::string::npos);
    EXPECT_NE(log.find("Exit to Linux #0"), std::string::npos);
}

TEST(Samples, FilelistIsCodePage866WithAMidFileCtrlZ) {
    std::string bytes = ReadFile(SourceDir() / "samples" / "FILES.LST");
    ASSERT_GT(bytes.size(), 10000u);
    size_t ctrlZ = bytes.find('\x1a');
    ASSERT_NE(ctrlZ, std::string::npos);
    EXPECT_GT(ctrlZ, bytes.size() / 4);
    EXPECT_LT(ctrlZ, bytes.size() * 3 / 4);
    EXPECT_NE(bytes.find("\xC9\xCD\xCD"), std::string::npos);  // box drawing of the banners
    EXPECT_EQ(bytes.find("\xD0\x98"), std::string::npos);      // no UTF-8 Cyrillic
}

}  // namespace
}  // namespace tolvane::test
