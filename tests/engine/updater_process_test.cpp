// The real program: tolvane -U / -u, packed indexes under PACKPIN, a broken packed index, the
// filelist database, and an update killed in the middle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/explode.h"
#include "engine/index_file.h"
#include "engine/packed_index.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProcess;
using test::ScratchDir;
using test::WriteFile;

std::string Entry(const std::string& name, int64_t size) {
    std::string line = name;
    line.resize(13, ' ');
    return line + std::to_string(size) + "  01-02-97  description of " + name + "\r\n";
}

std::string Filelist(int first, int count) {
    std::string text =
        "\r\n" + std::string(40, '=') + "\r\n  Utilities\r\n" + std::string(40, '=') + "\r\n";
    for (int i = first; i < first + count; ++i)
        text += Entry("F" + std::to_string(i) + ".ZIP", 1000 + i);
    return text;
}

void Touch(const fs::path& p, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::vector<uint8_t> States(const std::string& indexBytes) {
    std::vector<uint8_t> states;
    for (size_t at = kHeaderRecords * kRecordSize; at + kRecordSize <= indexBytes.size();
         at += kRecordSize) {
        const IndexRecord r =
            IndexRecord::Decode(reinterpret_cast<const uint8_t*>(indexBytes.data() + at));
        if (r.IsAreaMarker() || r.IsTotalsMarker()) break;
        states.push_back(r.kind);
    }
    return states;
}

std::string Unpacked(const fs::path& packed) {
    const std::string bytes = ReadFile(packed);
    EXPECT_EQ(bytes.substr(0, 20), std::string(kPackedSignature));
    std::vector<uint8_t> out;
    EXPECT_TRUE(
        ExplodeBuffer(reinterpret_cast<const uint8_t*>(bytes.data()) + 20, bytes.size() - 20, out)
            .ok());
    return std::string(out.begin(), out.end());
}

// A new index on its way, under its temporary name beside the index.
bool HasTemporary(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".FILES.PIN.", 0) == 0 && e.path().extension() == ".tmp") return true;
    }
    return false;
}

// Starts tolvane in `workDir` and kills it with SIGKILL once `ready` holds (or lets it finish
// when it ends first).
// Starts tolvane in `workDir` without waiting for it, its output thrown away.
pid_t StartTolvane(const fs::path& home, const fs::path& workDir,
                   const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TOLVANE_HOME", home.c_str(), 1);
        if (chdir(workDir.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>("tolvane")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(test::TolvaneBin().c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

void RunAndKill(const fs::path& home, const fs::path& workDir, const std::vector<std::string>& args,
                const std::function<bool()>& ready) {
    const pid_t pid = StartTolvane(home, workDir, args);
    ASSERT_GE(pid, 0);
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 20000 && !exited; ++i) {
        if (ready()) break;
        exited = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

class UpdaterProcess : public ::testing::Test {
  protected:
    ScratchDir dir;
    fs::path home = dir / "home";
    fs::path lists = dir / "lists";
    fs::path filelist = lists / "FILES.LST";
    std::time_t stamp = 900000000;

    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(lists);
        WriteFile(home / "TOLVANE.INI",
                  "SOUND NO\nLOGFILE " + (home / "TOLVANE.LOG").string() + "\n" + ini);
    }
    std::string ini;
    void Ini(const std::string& extra) {
        ini = extra;
        SetUp();
    }
    void Write(const std::string& text) {
        WriteFile(filelist, text);
        Touch(filelist, stamp += 60);
    }
    test::ProcessResult Run(const std::vector<std::string>& args, const std::string& input = {}) {
        return RunProcess(test::TolvaneBin(), args, input, {"TOLVANE_HOME=" + home.string()},
                          lists);
    }
};

TEST_F(UpdaterProcess, UpdateMarksNewFilesAndRecordsTheFilelist) {
    Write(Filelist(0, 40));
    auto r = Run({"-U", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Filelist compiled."), std::string::npos) << "no index yet: compiled";

    Write(Filelist(0, 40) + Entry("BRAND.NEW", 77) + Entry("OTHER.NEW", 1));
    r = Run({"-U", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("New   : 2 records"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rename: "), std::string::npos);
    EXPECT_NE(r.out.find("Filelist updated."), std::string::npos);
    std::vector<uint8_t> expect(40, kStateKnown);
    expect.push_back(kStateNew);
    expect.push_back(kStateNew);
    EXPECT_EQ(States(ReadFile(lists / "FILES.PIN")), expect);
    EXPECT_FALSE(HasTemporary(lists));

    const std::string log = ReadFile(home / "TOLVANE.LOG");
    EXPECT_NE(log.find("List of the new files"), std::string::npos) << log;
    EXPECT_NE(log.find(" --  BRAND.NEW    OTHER.NEW   "), std::string::npos) << log;
    EXPECT_NE(log.find("Done update"), std::string::npos);

    FilelistStamp s;
    ASSERT_TRUE(StampOfFile(filelist, s));
    char hex[9];
    snprintf(hex, sizeof hex, "%08X", s.dosDateTime);
    EXPECT_EQ(ReadFile(home / "TOLVANE.LDR"), filelist.string() + " :S:" + hex + "\n");
}

TEST_F(UpdaterProcess, CurrentIndexQuestion) {
    Write(Filelist(0, 30));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    struct Case {
        const char* input;
        bool reset;
    };
    for (const Case& c :
         {Case{"", false}, Case{"n", false}, Case{"\x1b", false}, Case{"Y", true}}) {
        SCOPED_TRACE(testing::Message() << "answer '" << c.input << "'");
        const auto r = Run({"-u", "FILES.LST"}, c.input);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Index allready updated. Global reset flags \"New file\" (Y/N) ? "),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Nothing to do") == std::string::npos, c.reset) << r.out;
        EXPECT_EQ(States(ReadFile(lists / "FILES.PIN")),
                  std::vector<uint8_t>(30, c.reset ? kStateKnown : kStateNew));
    }
    const auto batch = Run({"-U", "FILES.LST"});
    EXPECT_EQ(batch.out.find("(Y/N)"), std::string::npos) << "batch mode asks nothing";
    EXPECT_NE(batch.out.find("Nothing to do"), std::string::npos);
}

TEST_F(UpdaterProcess, PackPinKeepsOnlyThePackedIndex) {
    Ini("PACKPIN YES\n");
    Write(Filelist(0, 50));
    auto r = Run({"-C", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Pack  : "), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(lists / "FILES.P_N"));
    EXPECT_FALSE(fs::exists(lists / "FILES.PIN")) << "deleted at the end of the run";

    Write(Filelist(0, 50) + Entry("LATE.ARJ", 5));
    r = Run({"-U", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Unpack: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("New   : 1 record\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(lists / "FILES.PIN"));
    std::vector<uint8_t> expect(50, kStateKnown);
    expect.push_back(kStateNew);
    EXPECT_EQ(States(Unpacked(lists / "FILES.P_N")), expect);
    EXPECT_NE(ReadFile(home / "TOLVANE.LOG").find("Delete unpacked PIN file"), std::string::npos);
}

// Under PACKPIN a -U packs its new index from memory: the packed index is the one the packer
// makes of the index an update without PACKPIN writes, the lines are the same, and nothing but
// the packed index is left.
TEST_F(UpdaterProcess, PackPinUpdateLeavesThePackOfTheSameIndex) {
    const fs::path plainHome = dir / "plain-home", plain = dir / "plain";
    fs::create_directories(plainHome);
    fs::create_directories(plain);
    WriteFile(plainHome / "TOLVANE.INI", "SOUND NO\nPACKPIN NO\n");
    Ini("PACKPIN YES\n");
    const auto both = [&](const std::string& text, const std::string& mode) {
        Write(text);
        WriteFile(plain / "FILES.LST", text);
        Touch(plain / "FILES.LST", stamp);
        const auto p = RunProcess(test::TolvaneBin(), {mode, "FILES.LST"}, {},
                                  {"TOLVANE_HOME=" + plainHome.string()}, plain);
        EXPECT_EQ(p.exitCode, 0) << p.out << p.err;
        const auto r = Run({mode, "FILES.LST"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return r.out;
    };
    both(Filelist(0, 3000), "-C");
    const std::string out =
        both(Filelist(0, 1000) + Filelist(1500, 2000) + Entry("NEW.ARJ", 7), "-U");
    EXPECT_LT(out.find("Rename: "), out.find("Pack  : ")) << out;
    EXPECT_NE(out.find("Pack  : "), std::string::npos) << out;
    EXPECT_NE(out.find("Filelist updated."), std::string::npos) << out;
    ASSERT_TRUE(PackIndexFile(plain / "FILES.PIN", dir / "EXPECTED.P_N"));
    EXPECT_TRUE(ReadFile(lists / "FILES.P_N") == ReadFile(dir / "EXPECTED.P_N"));
    EXPECT_EQ(States(Unpacked(lists / "FILES.P_N")), States(ReadFile(plain / "FILES.PIN")));
    EXPECT_FALSE(fs::exists(lists / "FILES.PIN"));
    EXPECT_FALSE(HasTemporary(lists));

    // The new index is never written unpacked: under a file size limit (8 KB whether the shell
    // counts 512- or 1024-byte blocks) that the packed index and the unpacked old one keep to but
    // the unpacked new one (20 KB) would pass, the update goes through.
    Write(Filelist(0, 100));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    Write(Filelist(0, 1200));
    const auto r = RunProcess(
        "/bin/sh", {"-c", "ulimit -f 16 && exec \"$0\" -U FILES.LST", test::TolvaneBin()}, {},
        {"TOLVANE_HOME=" + home.string()}, lists);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(States(Unpacked(lists / "FILES.P_N")).size(), 1200u);
    EXPECT_FALSE(fs::exists(lists / "FILES.PIN"));
}

TEST_F(UpdaterProcess, BrokenPackedIndexIsCompiledAnew) {
    Write(Filelist(0, 30));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    ASSERT_TRUE(PackIndexFile(lists / "FILES.PIN", lists / "GOOD.P_N"));
    const std::string good = ReadFile(lists / "GOOD.P_N");
    std::string wrongSignature = good;
    wrongSignature[0] = 'p';
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"wrong signature", wrongSignature},
        {"truncated data", good.substr(0, good.size() - 40)},
        {"random bytes after the signature", std::string(kPackedSignature) + "not imploded at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(lists / "FILES.PIN");
        WriteFile(lists / "FILES.P_N", c.bytes);
        const auto r = Run({"-U", "FILES.LST"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Unpack error"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Filelist compiled."), std::string::npos) << r.out;
        EXPECT_EQ(States(ReadFile(lists / "FILES.PIN")).size(), 30u);
    }
}

TEST_F(UpdaterProcess, BadArgumentsAndIndexes) {
    Write(Filelist(0, 30));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"-U", "FILES.PIN"}, "filelist name argument missing"},
        {{"-U"}, "filelist name argument missing"},
        {{"-U", "MISSING.LST"}, "source filelist name not found"},
    };
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        // The error comes under the mode's banner, as -C and -A show theirs.
        const size_t banner = r.out.find("BBS filelist update");
        EXPECT_NE(banner, std::string::npos) << r.out;
        EXPECT_GT(r.out.find(c.message), banner) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    WriteFile(lists / "FILES.PIN", std::string(5 * kRecordSize, '\x07'));
    const auto r = Run({"-U", "FILES.LST"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("is not index filelist"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(lists / "FILES.PIN"), std::string(5 * kRecordSize, '\x07'));
}

// However far the update got when it was killed, the index is the old one or the complete new one.
TEST_F(UpdaterProcess, KilledUpdateLeavesAUsableIndex) {
    Write(Filelist(0, 200000));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    const std::string before = ReadFile(lists / "FILES.PIN");
    Write(Filelist(0, 200000) + Entry("LAST.ZIP", 1));

    // Kill it once it writes the temporary index (or when it has already finished).
    RunAndKill(home, lists, {"-U", "FILES.LST"}, [&] { return HasTemporary(lists); });
    const std::string after = ReadFile(lists / "FILES.PIN");
    if (after != before) {
        const std::vector<uint8_t> states = States(after);
        ASSERT_EQ(states.size(), 200001u) << "neither the old nor the complete new index";
        EXPECT_EQ(states.back(), kStateNew);
    }
    // The next run finishes the job from whatever was left.
    const auto r = Run({"-U", "FILES.LST"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<uint8_t> states = States(ReadFile(lists / "FILES.PIN"));
    ASSERT_EQ(states.size(), 200001u);
    EXPECT_EQ(states.front(), kStateKnown);
}

}  // namespace
}  // namespace tolvane::engine

namespace tolvane::engine {
namespace {

// -C over an existing index: killed while it writes, the old index with its marks stays.
TEST_F(UpdaterProcess, KilledCompileKeepsTheOldIndex) {
    Write(Filelist(0, 200000));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    std::string before = ReadFile(lists / "FILES.PIN");
    before[kHeaderRecords * kRecordSize] = static_cast<char>(kStateKnownSelected);  // a selection
    WriteFile(lists / "FILES.PIN", before);
    Write(Filelist(0, 200000) + Entry("LAST.ZIP", 1));

    // Killed once the new index is on its way: before, the index itself said "No complete".
    RunAndKill(home, lists, {"-C", "FILES.LST"}, [&] {
        const std::string head = ReadFile(lists / "FILES.PIN").substr(0, kRecordSize);
        return HasTemporary(lists) ||
               (head.size() == kRecordSize && head.compare(1, kTextSize, kTextIncomplete) == 0);
    });
    const std::string after = ReadFile(lists / "FILES.PIN");
    if (after != before) {
        // Only the complete new index may have replaced it.
        ASSERT_EQ(after.compare(1, kTextSize, kTextComplete), 0) << "neither old nor complete";
        EXPECT_EQ(States(after).size(), 200001u);
    }
}

// Two updates of one filelist at once: the second waits for the first (no shared temporary);
// both succeed and the index ends complete, with the marks of the first carried over.
TEST_F(UpdaterProcess, TwoUpdatesAtOnceDoNotCollide) {
    Write(Filelist(0, 200000));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    Write(Filelist(0, 200000) + Entry("LAST.ZIP", 1));
    std::vector<pid_t> runs;
    for (int i = 0; i < 2; ++i) {
        const pid_t pid = StartTolvane(home, lists, {"-U", "FILES.LST"});
        ASSERT_GE(pid, 0);
        runs.push_back(pid);
    }
    for (pid_t pid : runs) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string after = ReadFile(lists / "FILES.PIN");
    EXPECT_EQ(after.compare(1, kTextSize, kTextComplete), 0);
    const std::vector<uint8_t> states = States(after);
    ASSERT_EQ(states.size(), 200001u);
    EXPECT_EQ(states.front(), kStateKnown);
    EXPECT_FALSE(HasTemporary(lists));
}

// A write that fails (here a file size limit, as a full disk would) says why, keeps the old
// index and leaves no partial file.
TEST_F(UpdaterProcess, AFailedWriteSaysWhyAndLeavesNothingHalfWritten) {
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    Write(Filelist(0, 100));
    ASSERT_EQ(Run({"-C", "FILES.LST"}).exitCode, 0);
    const std::string before = ReadFile(lists / "FILES.PIN");
    Write(Filelist(0, 20000));
    for (const char* mode : {"-C", "-U"}) {
        const auto r =
            RunProcess("/usr/bin/prlimit",
                       {"prlimit", "--fsize=65536", test::TolvaneBin().string(), mode, "FILES.LST"},
                       {}, {"TOLVANE_HOME=" + home.string()}, lists);
        EXPECT_EQ(r.exitCode, 1) << mode << r.out << r.err;
        EXPECT_NE(r.out.find("Write error: File too large"), std::string::npos) << mode << r.out;
        EXPECT_EQ(ReadFile(lists / "FILES.PIN"), before) << mode;
        EXPECT_FALSE(HasTemporary(lists)) << mode;
    }
}

}  // namespace
}  // namespace tolvane::engine
