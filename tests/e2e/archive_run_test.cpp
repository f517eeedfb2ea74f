// An archived filelist handed to the batch modes as a process (no terminal): the member picked
// last time is found again through TOLVANE.LDR, extracted by the real unpacker, compiled, and
// deleted when the run ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/archive_fixtures.h"
#include "support/test_env.h"

namespace tolvane::test {
namespace {

namespace fs = std::filesystem;

// Looks in /usr/bin and nowhere else, in line with the Exec check below, which expects the
// unpacker to be started from there.
bool Have(const char* program) {
    return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
}

// The member is given without the LISTS directory it is packed under, because the file is
// extracted straight into the work directory. The archive path has to be absolute since the
// process runs in that other directory.
struct Case {
    const char* what;
    fs::path archive;  // absolute
    std::string member;
};

// Plays one complete run. It plants a database record for the member, compiles from the archive,
// and then checks four traces: the output, the log, the files left in the work directory and the
// rewritten record.
void CompileFromArchive(const Case& c, const fs::path& work, const fs::path& home) {
    // As a run that picked the member before left it in the database.
    WriteFile(home / "TOLVANE.LDR", (work / c.member).string() + " " + c.archive.string() +
                                        " :S:00000000 :A:00000000\r\n");
    // This setting places the log in the home directory as TOLVANE.LOG, where it is read back
    // below.
    WriteFile(home / "TOLVANE.INI", "LOGFILE &EXECUTE\n");
    // Standard input is empty, so nobody can pick a member and the planted record is the only way
    // to find it.
    ProcessResult r = RunProcess(TolvaneBin(), {"-C", c.archive.string()}, {},
                                 {"TOLVANE_HOME=" + home.string()}, work);
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("File archiv viewer"), std::string::npos) << c.what << r.out;
    const std::string log = ReadFile(home / "TOLVANE.LOG");
    EXPECT_NE(log.find("View ARC file: " + c.archive.string()), std::string::npos) << c.what;
    // These three log lines together show that an external unpacker was started, that it succeeded
    // and that the extracted file was removed afterwards.
    EXPECT_NE(log.find("Exec  : /usr/bin/"), std::string::npos) << c.what << log;
    EXPECT_NE(log.find("Return code: 0"), std::string::npos) << c.what;
    EXPECT_NE(log.find("Delete unpacked file"), std::string::npos) << c.what;
    // The index of the extracted filelist stays; the filelist itself is gone again.
    bool index = false, filelist = false;
    for (const auto& e : fs::directory_iterator(work)) {
        const std::string n = e.path().filename().string();
        // The length test comes first because size() - 4 would wrap round on a shorter name and
        // make substr throw.
        if (n.size() > 4 && (n.substr(n.size() - 4) == ".PIN" || n.substr(n.size() - 4) == ".pin"))
            index = true;
        // An unpacker may write the name in lower case, so the lower-case forms count as a
        // leftover filelist too.
        if (n == c.member || n == "files.lst" || n == "beehive.lst") filelist = true;
    }
    EXPECT_TRUE(index) << c.what;
    EXPECT_FALSE(filelist) << c.what;
    // The database now names the archive with its stamp.
    EXPECT_NE(ReadFile(home / "TOLVANE.LDR").find(c.archive.string() + " :S:"), std::string::npos)
        << c.what << ReadFile(home / "TOLVANE.LDR");
}

// Builds one case for each format whose tools are installed, then runs them through the same
// checks. A format that cannot be packed or unpacked here is left out and does not fail the test.
TEST(ArchiveRun, CompileTakesTheMemberPickedBefore) {
    ScratchDir dir;
    const fs::path src = dir / "src";
    // The list is packed below a subdirectory so that the archives hold a path, and extraction has
    // to cope with it while the record names only the bare file.
    fs::create_directories(src / "LISTS");
    fs::copy_file(SourceDir() / "samples/FILES.LST", src / "LISTS/FILES.LST");
    std::vector<Case> cases;
    // Zip needs two programs, one to pack here and one for tolvane to unpack with, while arj does
    // both. Packing runs in src to store the relative path LISTS/FILES.LST.
    if (Have("zip") && Have("unzip") &&
        RunProcess("/usr/bin/zip", {"-q", "-r", (dir / "FILES.ZIP").string(), "LISTS"}, {}, {}, src)
                .exitCode == 0)
        cases.push_back({"zip", dir / "FILES.ZIP", "FILES.LST"});
    if (Have("arj") &&
        RunProcess("/usr/bin/arj",
                   {"a", "-r", "-y", (dir / "FILES.ARJ").string(), "LISTS/FILES.LST"}, {}, {}, src)
                .exitCode == 0)
        cases.push_back({"arj", dir / "FILES.ARJ", "FILES.LST"});
    // The LZH and RAR archives are put together in memory from this text, so only the unpacker has
    // to be present for these two formats.
    const std::string list = ReadFile(src / "LISTS/FILES.LST");
    if (Have("lha")) {
        WriteFile(dir / "FILES.LZH",
                  LzhArchive({{"LISTS/FILES.LST", list, DosStamp(2001, 2, 3, 4, 5, 6), 0}}, 1));
        cases.push_back({"lha", dir / "FILES.LZH", "FILES.LST"});
    }
    if (Have("unrar-free")) {
        WriteFile(dir / "FILES.RAR",
                  RarArchive({{"LISTS/FILES.LST", list, DosStamp(2001, 2, 3, 4, 5, 6), 0}}));
        cases.push_back({"rar", dir / "FILES.RAR", "FILES.LST"});
    }
    const fs::path corpus = CorpusDir();
    if (!corpus.empty() && Have("unzip"))  // a PKZIP 1.x archive (implode) as a BBS sent it
        cases.push_back({"corpus zip", corpus / "archives/BEEHIVE.ZIP", "BEEHIVE.LST"});
    // Without this a machine that has none of the tools would report success although nothing was
    // run.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        // A fresh directory for each case keeps an index or record from an earlier format from
        // satisfying the checks of the next. Home is separate from work so that the log and the
        // database stay out of the directory that is scanned for leftovers.
        ScratchDir run;
        fs::create_directories(run / "work");
        fs::create_directories(run / "home");
        CompileFromArchive(c, run / "work", run / "home");
    }
}

// Two different failures share exit code 1 and are told apart by their message: an archive that
// does not exist, and one that does but has no member on record.
TEST(ArchiveRun, MissingArchiveAndNoPickWithoutATerminal) {
    ScratchDir dir;
    ProcessResult r = RunProcess(TolvaneBin(), {"-C", (dir / "GONE.ZIP").string()}, {},
                                 {"TOLVANE_HOME=" + dir.path().string()}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("File archiv name not found"), std::string::npos) << r.out;
    // The first half needs no packer and has already been checked by now, so the test returns here
    // instead of being skipped as a whole.
    if (!Have("zip")) return;
    WriteFile(dir / "A.TXT", "a");
    ASSERT_EQ(
        RunProcess("/usr/bin/zip", {"-q", (dir / "X.ZIP").string(), "A.TXT"}, {}, {}, dir.path())
            .exitCode,
        0);
    // Nothing in this test records a member for X.ZIP, and without a terminal the program cannot
    // ask for one, so it has to stop instead of guessing, even with a single member in the
    // archive.
    r = RunProcess(TolvaneBin(), {"-C", (dir / "X.ZIP").string()}, {},
                   {"TOLVANE_HOME=" + dir.path().string()}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Filelist name argument missing"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvane::test
