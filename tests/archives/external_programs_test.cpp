/*
 * Checks how archive members are extracted by external unpackers: how the command line is built,
 * which names are refused and what becomes of the files that come out. The extraction test builds
 * archives, reads each into a tree, looks up a member there and hands it to the extractor. The
 * returned path, the file on disk, the captured log and the list of unpacked files are then
 * compared. That list, the settings, the log writer and the current directory are shared by the
 * whole process, so the fixture resets them around each test.
 */
#include "archives/external_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archives/unpacked_files.h"
#include "frame/console.h"
#include "frame/settings.h"
#include "platform/sys/directory.h"
#include "platform/sys/dos_time.h"
#include "support/archive_fixtures.h"
#include "support/test_env.h"

namespace tolvane::archives {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Looks in /usr/bin alone, not along PATH, because the log check further down expects the unpacker
// to start from there.
bool Have(const char* program) {
    return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// Runs the test body in a scratch directory as the current one.
class InScratch : public ::testing::Test {
  protected:
    void SetUp() override {
        old_ = platform::CurrentDirectory();
        fs::create_directories(dir / "work");
        platform::ChangeDirectory((dir / "work").string());
        frame::Config() = frame::Settings{};
        // The writer captures this, so TearDown must detach it before the fixture and its log
        // vector are gone.
        frame::SetLogWriter([this](std::string_view t) { log.emplace_back(t); });
    }
    // Runs before the members are destroyed: the process leaves the scratch directory while it
    // still exists, and the next test starts with an empty list.
    void TearDown() override {
        frame::SetLogWriter(nullptr);
        UnpackedFileList().Clear();
        platform::ChangeDirectory(old_);
    }
    // The member as the browser hands it over.
    static FoundMember Member(const ArchiveNode& root, const std::string& path) {
        // Walks one path part per pass: for DOCS/FILES.LST the slash at 4 gives DOCS, whose node
        // becomes the list, then FILES.LST is the last part. A last part without a match gives an
        // empty FoundMember, which the caller detects by its empty storedPath.
        const ArchiveNode* list = &root;
        std::string rest = path;
        for (;;) {
            const size_t slash = rest.find('/');
            const std::string part = rest.substr(0, slash);
            for (const auto& n : list->children)
                if (n.name == part) {
                    if (slash == std::string::npos)
                        return {path, n.storedPath, n.unpackedSize, n.dosTime};
                    list = &n;
                    break;
                }
            if (slash == std::string::npos) return {};
            rest = rest.substr(slash + 1);
        }
    }
    ScratchDir dir;
    std::vector<std::string> log;
    std::string old_;
};

TEST(UnpackerArguments, CommandAndNames) {
    // The option string is split at blanks, with runs and outer blanks dropped, so it adds three
    // arguments here and none when it is empty.
    EXPECT_EQ(UnpackerCommand("/usr/bin/unzip", " -C  -o -j ", "/a/FILES.ZIP", "DOCS/FILES.LST"),
              (std::vector<std::string>{"/usr/bin/unzip", "-C", "-o", "-j", "/a/FILES.ZIP",
                                        "DOCS/FILES.LST"}));
    // Names from outside stay one argument each, whatever they hold.
    EXPECT_EQ(UnpackerCommand("/bin/x", "", "/a b/x;rm -rf.zip", "$(id) `id`.lst").size(), 3u);
    struct Case {
        const char* path;
        const char* stored;
        const char* name;
    } cases[] = {
        {"DOCS/FILES.LST", "DOCS/FILES.LST", "FILES.LST"},
        {"../../etc/passwd", "../../etc/passwd", "passwd"},  // written into the current directory
        {"-d/tmp", "-d/tmp", ""},                            // would read as an option
        {"x/..", "x/..", ""},
        {"A\\B.TXT", "A\\B.TXT", ""},
        {"", "", ""},
    };
    // An empty result means the name is refused. Otherwise the part after the last slash counts,
    // so ../../etc/passwd becomes passwd.
    for (const auto& c : cases)
        EXPECT_EQ(ExtractedName({c.path, c.stored, 1, 0}), c.name) << c.path;
}

TEST_F(InScratch, RealUnpackersExtractTheChosenMember) {
    const std::string list = "AREA ONE\r\nFILE1.ZIP 1234 A file\r\n";
    const uint32_t when = test::DosStamp(2001, 2, 3, 4, 5, 6);
    struct Case {
        const char* tool;
        ArchiveType type;
        std::string file;
        const char* member;
    };
    std::vector<Case> cases;
    fs::create_directories(dir / "src/DOCS");
    WriteFile(dir / "src/DOCS/FILES.LST", list);
    if (Have("zip") &&
        test::RunProcess("/usr/bin/zip", {"-q", "-r", (dir / "a.zip").string(), "DOCS"}, {}, {},
                         dir / "src")
                .exitCode == 0)
        cases.push_back({"unzip", ArchiveType::kZip, "a.zip", "DOCS/FILES.LST"});
    if (Have("arj") &&
        test::RunProcess("/usr/bin/arj",
                         {"a", "-r", "-y", (dir / "a.arj").string(), "DOCS/FILES.LST"}, {}, {},
                         dir / "src")
                .exitCode == 0)
        cases.push_back({"arj", ArchiveType::kArj, "a.arj", "DOCS/FILES.LST"});
    for (int level : {0, 1, 2}) {
        const std::string f = "l" + std::to_string(level) + ".lzh";
        WriteFile(dir / f, test::LzhArchive({{"DOCS/FILES.LST", list, when, 981173106}}, level));
        if (Have("lha")) cases.push_back({"lha", ArchiveType::kLzh, f, "DOCS/FILES.LST"});
    }
    WriteFile(dir / "a.rar", test::RarArchive({{"DOCS/FILES.LST", list, when, 0}}));
    if (Have("unrar-free"))
        cases.push_back({"unrar-free", ArchiveType::kRar, "a.rar", "DOCS/FILES.LST"});
    // With no unpacker installed the test fails instead of passing without having checked
    // anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        const std::string archive = (dir / c.file).string();
        ReadOutcome r = ReadArchiveFile(archive, c.type, {});
        ASSERT_EQ(r.result, kArchiveOk) << c.file;
        const FoundMember m = Member(r.tree.Root(), c.member);
        ASSERT_FALSE(m.storedPath.empty()) << c.file;
        log.clear();
        const std::string got = ExtractChosenFile(archive, c.type, m);
        // lha writes the names of MS-DOS archives in lower case: found without regard to case.
        EXPECT_TRUE(got == (dir / "work/FILES.LST").string() ||
                    got == (dir / "work/files.lst").string())
            << c.file << " " << got;
        EXPECT_EQ(ReadFile(got), list) << c.file;
        ASSERT_GE(log.size(), 2u) << c.file;
        EXPECT_EQ(log[0].rfind("Exec  : /usr/bin/" + std::string(c.tool), 0), 0u) << log[0];
        EXPECT_EQ(log[1], "Return code: 0") << c.file;
        const auto& paths = UnpackedFileList().Paths();
        EXPECT_NE(std::find(paths.begin(), paths.end(), got), paths.end()) << c.file;
        // The same file again (size and date agree) is taken without running the unpacker.
        uint32_t t = 0;
        // Takes the time from the extracted file, so the comparison below holds even if an
        // unpacker did not restore the stored one.
        ASSERT_TRUE(platform::FileDosTime(got, t));
        const FoundMember same{m.path, m.storedPath, m.unpackedSize, t};
        log.clear();
        EXPECT_EQ(ExtractChosenFile(archive, c.type, same), got);
        // An unpacker run would have logged its Exec and return code lines, so an empty log shows
        // that none was started.
        EXPECT_TRUE(log.empty()) << c.file;
        // Each case extracts to the same name; a file left here would meet the next case as one
        // already on disk.
        fs::remove(got);
    }
}

TEST_F(InScratch, TheFileOnDiskStaysWithoutSomeoneToAsk) {
    // The file has 19 bytes and the member claims 5, so they do not pass as the same file and the
    // question comes up. The names differ in case and still match.
    WriteFile(dir / "work/files.lst", "the user's own file");
    // No terminal: the overwrite question is answered "No": the file on disk is the result and is
    // not deleted at the end.
    const std::string got =
        ExtractChosenFile("/nowhere.zip", ArchiveType::kZip, {"FILES.LST", "FILES.LST", 5, 0});
    EXPECT_EQ(got, (dir / "work/files.lst").string());
    EXPECT_TRUE(UnpackedFileList().Empty());
    EXPECT_EQ(ReadFile(dir / "work/files.lst"), "the user's own file");
}

TEST_F(InScratch, UnpackedFilesAreDeletedOnceWithTheirLogLines) {
    UnpackedFiles& list = UnpackedFileList();
    for (const char* f : {"A.LST", "B.LST", "KEPT.LST"}) {
        WriteFile(dir / "work" / f, "x");
        list.Add((dir / "work" / f).string());
    }
    // A duplicate entry would leave three paths after the Remove below instead of two.
    list.Add((dir / "work/A.LST").string());  // once only
    // A read-only file must still go: on POSIX, unlinking needs write permission on the directory,
    // not on the file.
    chmod((dir / "work/B.LST").c_str(), 0444);
    list.Remove(2);  // KEPT.LST stays on disk
    ASSERT_EQ(list.Paths().size(), 2u);
    list.DeleteAll();
    EXPECT_EQ(log, (std::vector<std::string>{"Delete unpacked files 2"}));
    EXPECT_FALSE(fs::exists(dir / "work/A.LST"));
    EXPECT_FALSE(fs::exists(dir / "work/B.LST"));
    EXPECT_TRUE(fs::exists(dir / "work/KEPT.LST"));
    EXPECT_TRUE(list.Empty());
    // A file that is gone already is no error; one that cannot go is named.
    list.Add((dir / "work/GONE.LST").string());
    fs::create_directories(dir / "work/ro");
    WriteFile(dir / "work/ro/C.LST", "c");
    // Without write permission on the directory its entries cannot be unlinked, so C.LST has to
    // stay, except for root, who gets past such permissions.
    chmod((dir / "work/ro").c_str(), 0555);
    list.Add((dir / "work/ro/C.LST").string());
    log.clear();
    list.DeleteAll();
    chmod((dir / "work/ro").c_str(), 0755);
    if (getuid() != 0) {
        EXPECT_EQ(log.back(), "Can't delete: " + (dir / "work/ro/C.LST").string());
    }
    // The signal path unlinks what is listed.
    WriteFile(dir / "work/S.LST", "s");
    list.Add((dir / "work/S.LST").string());
    DeleteUnpackedFilesForSignal();
    EXPECT_FALSE(fs::exists(dir / "work/S.LST"));
}

}  // namespace
}  // namespace tolvane::archives
