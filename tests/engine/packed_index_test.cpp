// Packed index files on disk: packing and unpacking real index files, broken packed files, and
// the run's rules for when to unpack, pack and delete.
#include "engine/packed_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "engine/compiler.h"
#include "engine/explode.h"
#include "engine/implode.h"
#include "engine/index_file.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// A small filelist of its own and its compiled index.
fs::path MakeFilelist(const ScratchDir& dir, const std::string& name = "FILES.LST") {
    // One area heading and 60 entries, with sizes from 1000 to 3183. The text is the same on every
    // call, so tests can compare files byte for byte.
    std::string text = "Games area\r\n";
    for (int i = 0; i < 60; ++i)
        text += "GAME" + std::to_string(i) + ".ZIP    " + std::to_string(1000 + i * 37) +
                "  01-02-97  A game number " + std::to_string(i) + "\r\n";
    const fs::path filelist = dir / name;
    WriteFile(filelist, text);
    return filelist;
}

fs::path Compile(const fs::path& filelist, const fs::path& index) {
    CompileRequest r;
    r.filelist = filelist;
    r.index = index;
    // The written flag is checked here, so that a compile that wrote nothing shows up at its
    // source and not as a missing index later on.
    EXPECT_TRUE(CompileFilelist(r).written);
    return index;
}

std::string PackedBytes(const fs::path& index) {
    // The side name FILES.PIN.pk stays clear of FILES.P_N, the name a run looks for. The file
    // remains on disk, which matters to tests that count files.
    const fs::path packed = index.string() + ".pk";
    EXPECT_TRUE(PackIndexFile(index, packed));
    return ReadFile(packed);
}

TEST(PackedIndex, PacksAndUnpacksARealIndex) {
    ScratchDir dir;
    const fs::path index = Compile(MakeFilelist(dir), dir / "FILES.PIN");
    const std::string original = ReadFile(index);
    const std::string packed = PackedBytes(index);
    // A packed file is a 20-byte signature followed by the packed data. The size check comes first
    // because substr throws when its start lies past the end.
    ASSERT_GT(packed.size(), 22u);
    EXPECT_EQ(packed.substr(0, 20), std::string(kPackedSignature));
    EXPECT_EQ(packed.substr(20, 2), std::string("\x00\x06", 2));
    EXPECT_LT(packed.size(), original.size());

    WriteFile(dir / "X.P_N", packed);
    // Starts at -1, so that a callback that is never called fails the check for 100.
    int lastPercent = -1;
    ASSERT_TRUE(
        UnpackIndexFile(dir / "X.P_N", dir / "X.PIN", nullptr, [&](int p) { lastPercent = p; }));
    EXPECT_EQ(ReadFile(dir / "X.PIN"), original);
    EXPECT_EQ(lastPercent, 100);
}

// An index held in memory packs to the same bytes as the same index written out and packed
// from the disk; it is larger than one of the memory form's blocks.
TEST(PackedIndex, AnIndexInMemoryPacksAsTheSameIndexOnTheDisk) {
    ScratchDir dir;
    IndexFile memory;
    ASSERT_TRUE(memory.CreateInMemory(dir / "BIG.PIN"));
    ASSERT_TRUE(memory.WriteHeader(IndexHeader{}, true));
    // A quarter more records than fit in one block, so packing has to cross from one block into
    // the next.
    const int64_t records = static_cast<int64_t>(IndexFile::kImagePiece / kRecordSize) * 5 / 4;
    for (int64_t i = 0; i < records; ++i) {
        FileRecord f;
        // The multiplication scatters the keys, so neighbouring records don't simply count
        // upwards. The modulus is prime, which keeps the numbers from repeating before 100003
        // records.
        f.key = MakeFileKey("FILE" + std::to_string(i * 7919 % 100003) + ".ZIP");
        f.fingerprint = static_cast<uint8_t>(i * 31);
        f.lineOffset = static_cast<int32_t>(i * 57);
        ASSERT_TRUE(memory.Append(f));
    }
    ASSERT_TRUE(memory.Flush());
    std::string reason;
    // Packed while the index is still in memory. Commit afterwards puts the same index on the
    // disk, and the second packing reads it from there.
    ASSERT_TRUE(PackIndexImage(memory, dir / "MEMORY.P_N", &reason)) << reason;
    ASSERT_TRUE(memory.Commit());
    // Guards the purpose of the test: an index within one block would pass without the crossing
    // ever being tried.
    ASSERT_GT(fs::file_size(dir / "BIG.PIN"), IndexFile::kImagePiece);
    ASSERT_TRUE(PackIndexFile(dir / "BIG.PIN", dir / "DISK.P_N", &reason)) << reason;
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print two large binary files.
    EXPECT_TRUE(ReadFile(dir / "MEMORY.P_N") == ReadFile(dir / "DISK.P_N"));
    ASSERT_TRUE(UnpackIndexFile(dir / "MEMORY.P_N", dir / "BACK.PIN", &reason)) << reason;
    EXPECT_TRUE(ReadFile(dir / "BACK.PIN") == ReadFile(dir / "BIG.PIN"));

    // One that grew past its bound went on on the disk: it is no image to pack (it would pack
    // as an empty index).
    IndexFile spilled;
    // With a bound of 4096 bytes the 1000 records don't fit, and the index moves to the disk on
    // its own. InMemory() tells the two states apart and is checked before packing is tried.
    ASSERT_TRUE(spilled.CreateInMemory(dir / "SPILLED.PIN", 4096));
    ASSERT_TRUE(spilled.WriteHeader(IndexHeader{}, true));
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(spilled.Append(FileRecord{}));
    ASSERT_TRUE(spilled.Flush());
    ASSERT_FALSE(spilled.InMemory());
    EXPECT_FALSE(PackIndexImage(spilled, dir / "SPILLED.P_N", &reason));
    // The refusal must leave no output either, since an empty packed file could later be taken for
    // the index.
    EXPECT_FALSE(fs::exists(dir / "SPILLED.P_N"));
}

TEST(PackedIndex, BrokenPackedFilesAreRefusedAndLeaveNothingBehind) {
    ScratchDir dir;
    const fs::path index = Compile(MakeFilelist(dir), dir / "FILES.PIN");
    const std::string good = PackedBytes(index);
    std::string wrongSignature = good;
    wrongSignature[3] = 'X';
    std::string random = good.substr(0, 20);
    // A fixed formula instead of a random generator, so a failure can be repeated with the same
    // bytes.
    for (int i = 0; i < 3000; ++i) random += static_cast<char>((i * 7919) >> 3);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string text(2000, 'x');
    // This data unpacks without an error but holds only the letter x. It shows that a good stream
    // is not enough: the unpacked content must also prove to be an index before it replaces
    // anything.
    const std::vector<uint8_t> notAnIndex =
        ImplodeBuffer(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const Case cases[] = {
        {"well-formed data that is no index",
         std::string(kPackedSignature) + std::string(notAnIndex.begin(), notAnIndex.end())},
        {"empty file", ""},
        {"short signature", good.substr(0, 12)},
        {"wrong signature", wrongSignature},
        {"signature only", good.substr(0, 20)},
        {"truncated data", good.substr(0, good.size() / 2)},
        {"random bytes after the signature", random},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "BAD.P_N", c.bytes);
        // Written anew for each case, so each refusal is tested against an existing target. A
        // direct write to BAD.PIN would destroy it before the damage is noticed.
        WriteFile(dir / "BAD.PIN", "an older file that must survive");
        // Fresh in each case, so a reason left from the previous one can't satisfy the check.
        std::string reason;
        EXPECT_FALSE(UnpackIndexFile(dir / "BAD.P_N", dir / "BAD.PIN", &reason));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(ReadFile(dir / "BAD.PIN"), "an older file that must survive");
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir.path()))
            files += e.path().extension() != ".lock";  // the index lock is kept
        EXPECT_EQ(files, 5u)
            << "a temporary file was left behind";  // FILES.LST/.PIN/.PIN.pk, BAD.*
    }
}

// The order of a whole run: FindOrUnpack names the index, the compiler writes it, PackAfterUse
// packs it and schedules the plain file, and DeleteScheduled removes that file. Packing has to
// come before deletion, as the packed file is then the only copy.
TEST(PackedIndex, PackPinPacksANewIndexAndDeletesItAtTheEnd) {
    ScratchDir dir;
    const fs::path filelist = MakeFilelist(dir);
    PackedIndexes run;
    // Neither index nor packed file exists yet, so the result is just the path where the index is
    // to be written.
    const fs::path index = run.FindOrUnpack(filelist, "", true);
    EXPECT_EQ(index, dir / "FILES.PIN");
    EXPECT_TRUE(run.HasPackMarker());
    Compile(filelist, index);
    // Read now, because the plain index is gone once the scheduled deletion has run.
    const std::string original = ReadFile(index);
    run.PackAfterUse(true, true);
    ASSERT_TRUE(fs::exists(dir / "FILES.P_N"));
    ASSERT_EQ(run.ScheduledDeletes().size(), 1u);
    run.DeleteScheduled();
    EXPECT_FALSE(fs::exists(index));

    // The next run unpacks it again, byte for byte.
    PackedIndexes next;
    EXPECT_EQ(next.FindOrUnpack(filelist, "", true), index);
    // UnpackedFrom() tells an index that came out of a packed file from one that was merely found.
    EXPECT_EQ(next.UnpackedFrom(), dir / "FILES.P_N");
    EXPECT_EQ(ReadFile(index), original);
}

TEST(PackedIndex, AnUnpackedCopyIsRepackedOnlyWhenItChanged) {
    ScratchDir dir;
    const fs::path filelist = MakeFilelist(dir, "files.lst");
    const fs::path index = Compile(filelist, dir / "files.pin");
    ASSERT_TRUE(PackIndexFile(index, dir / "files.p_n"));
    // The plain index has to go, since an existing one would be used and the packed file left
    // unread.
    fs::remove(index);
    const std::string packedBefore = ReadFile(dir / "files.p_n");

    PackedIndexes run;
    EXPECT_EQ(run.FindOrUnpack(filelist, "", false), index);
    run.PackAfterUse(true, false);  // nothing written: the copy stays, the packed file too
    EXPECT_TRUE(fs::exists(index));
    EXPECT_EQ(ReadFile(dir / "files.p_n"), packedBefore);
    EXPECT_TRUE(run.ScheduledDeletes().empty());

    // The copy exists now, so it is used as it is.
    PackedIndexes second;
    EXPECT_EQ(second.FindOrUnpack(filelist, "", false), index);
    // An existing index wins over the packed file beside it.
    EXPECT_TRUE(second.UnpackedFrom().empty());

    // Changed while in use and told to keep the changes: packed again.
    fs::remove(index);
    PackedIndexes third;
    ASSERT_EQ(third.FindOrUnpack(filelist, "", false), index);
    IndexFile f;
    ASSERT_TRUE(f.OpenRead(index));
    ASSERT_TRUE(f.WriteKindAt(4, kStateKnownSelected));
    // Closed before the time is set, so that closing can't move the modification time again.
    ASSERT_TRUE(f.Close());
    // The write happened later than the unpacking (the clock may not have moved on yet).
    const struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    // UTIME_OMIT leaves the access time alone, and the modification time moves 10 seconds ahead.
    // Without that, a write within the same clock tick as the unpacking could pass for no change.
    ASSERT_EQ(utimensat(AT_FDCWD, index.c_str(), later, 0), 0);
    // The same arguments as in the first run, which packed nothing; the changed index makes the
    // difference.
    third.PackAfterUse(true, false);
    std::vector<uint8_t> back;
    const std::string packedAfter = ReadFile(dir / "files.p_n");
    // The first 20 bytes are the signature, which is not part of the data ExplodeBuffer reads.
    ASSERT_TRUE(ExplodeBuffer(reinterpret_cast<const uint8_t*>(packedAfter.data()) + 20,
                              packedAfter.size() - 20, back)
                    .ok());
    EXPECT_EQ(std::string(back.begin(), back.end()), ReadFile(index));
}

TEST(PackedIndex, ABadPackedFileLeavesTheIndexToBeCompiled) {
    ScratchDir dir;
    const fs::path filelist = MakeFilelist(dir);
    WriteFile(dir / "FILES.P_N", "Packed PIN file but not really");
    PackedIndexes run;
    // A packed file that can't be used is treated like an absent one: the caller still gets the
    // path to compile to, with no half-unpacked file in the way.
    const fs::path index = run.FindOrUnpack(filelist, "", false);
    EXPECT_EQ(index, dir / "FILES.PIN");
    EXPECT_FALSE(fs::exists(index));
    EXPECT_TRUE(run.UnpackedFrom().empty());
}

TEST(PackedIndex, PinPathHoldsNewAndPackedIndexes) {
    ScratchDir dir;
    fs::create_directory(dir / "pins");
    const fs::path filelist = MakeFilelist(dir);
    const std::string pins = (dir / "pins").string();
    PackedIndexes run;
    // A given directory replaces the filelist's own as the place for the index, and the packed
    // file goes there too.
    const fs::path index = run.FindOrUnpack(filelist, pins, true);
    EXPECT_EQ(index, dir / "pins" / "FILES.PIN");
    Compile(filelist, index);
    run.PackAfterUse(true, true);
    EXPECT_TRUE(fs::exists(dir / "pins" / "FILES.P_N"));
    // After this only the packed file is left, so the next run has to find it in pins and unpack
    // it there.
    run.DeleteScheduled();
    PackedIndexes next;
    EXPECT_EQ(next.FindOrUnpack(filelist, pins, true), index);
    EXPECT_TRUE(fs::exists(index));
}

TEST(PackedIndex, DeleteAtExitSurvivesMissingFiles) {
    ScratchDir dir;
    WriteFile(dir / "A.PIN", "x");
    PackedIndexes run;
    run.ScheduleDelete(dir / "A.PIN");
    run.ScheduleDelete(dir / "A.PIN");
    run.ScheduleDelete(dir / "GONE.PIN");
    // Three calls give two entries: the repeated path is held once, and a path is accepted without
    // its file having to exist.
    EXPECT_EQ(run.ScheduledDeletes().size(), 2u);
    run.DeleteScheduled();
    EXPECT_FALSE(fs::exists(dir / "A.PIN"));
    // The list is emptied even though GONE.PIN was never there, so one missing file doesn't hold
    // up the rest.
    EXPECT_TRUE(run.ScheduledDeletes().empty());
}

}  // namespace
}  // namespace tolvane::engine
