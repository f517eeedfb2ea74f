// The updater on real files: new files, new versions, carried-over selections, the totals, the
// questions, the conversion rule, bad indexes and a failing replacement of the old index.
#include "engine/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "frame/run_end.h"
#include "platform/sys/mapped_file.h"
#include "support/processors.h"
#include "support/test_env.h"

namespace tolvane::engine {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

std::string Entry(const std::string& name, int64_t size, const std::string& desc = "a file") {
    std::string line = name;
    line.resize(std::max<size_t>(line.size() + 1, 13), ' ');
    return line + std::to_string(size) + "  01-02-97  " + desc + "\r\n";
}

std::string Banner(const std::string& area) {
    return "\r\n" + std::string(40, '-') + "\r\n  " + area + "\r\n" + std::string(40, '-') + "\r\n";
}

// Sets the filelist's modification time, so each version gets a stamp of its own.
void Touch(const fs::path& p, std::time_t when) {
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

struct Files {
    std::vector<std::string> names;  // in file order
    std::vector<uint8_t> states;
    std::vector<int32_t> offsets;
    std::vector<IndexRecord> tail;  // area table and totals records
    uint8_t kind0 = 0;
    std::map<std::string, uint8_t> StateOf() const {
        std::map<std::string, uint8_t> m;
        for (size_t i = 0; i < names.size(); ++i) m[names[i]] = states[i];
        return m;
    }
};

Files ReadIndex(const fs::path& index) {
    Files out;
    IndexFile f;
    EXPECT_TRUE(f.OpenRead(index));
    IndexRecord r;
    for (size_t i = 0; i < kHeaderRecords; ++i) {
        EXPECT_TRUE(f.ReadNext(r));
        if (i == 0) out.kind0 = r.kind;
    }
    bool inTail = false;
    while (f.ReadNext(r)) {
        if (r.IsAreaMarker() || r.IsTotalsMarker()) inTail = true;
        if (inTail) {
            out.tail.push_back(r);
            continue;
        }
        const FileRecord fr = FileRecord::FromRecord(r);
        out.names.push_back(KeyToName(fr.key));
        out.states.push_back(fr.state);
        out.offsets.push_back(fr.lineOffset);
    }
    return out;
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name != ".FILES.PIN.lock") out.push_back(name);  // the runs' lock, kept
    }
    std::sort(out.begin(), out.end());
    return out;
}

void SetState(const fs::path& index, size_t fileNo, uint8_t state) {
    IndexFile f;
    ASSERT_TRUE(f.OpenRead(index));
    ASSERT_TRUE(f.WriteKindAt(static_cast<int64_t>(kHeaderRecords + fileNo), state));
    ASSERT_TRUE(f.Close());
}

class Updater : public ::testing::Test {
  protected:
    ScratchDir dir;  // first: the paths below are made from it
    fs::path filelist = dir / "FILES.LST";
    fs::path index = dir / "FILES.PIN";
    std::time_t stamp = 900000000;

    void Write(const std::string& text) {
        WriteFile(filelist, text);
        Touch(filelist, stamp += 60);
    }
    void Compile() {
        CompileRequest r;
        r.filelist = filelist;
        r.index = index;
        ASSERT_TRUE(CompileFilelist(r).written);
    }
    UpdateRequest Request(char letter = 'U') {
        UpdateRequest r;
        r.modeLetter = letter;
        r.filelist = filelist;
        r.hooks.findIndex = [this](const fs::path&) { return index; };
        r.hooks.pack = [] {};
        r.hooks.recordInDatabase = [](const fs::path&) {};
        return r;
    }
    UpdateResult Update(char letter = 'U') { return UpdateFilelist(Request(letter)); }
};

TEST(UpdaterRules, StateOfAKnownFile) {
    struct Case {
        uint8_t old;
        bool sizeChanged, duplicated, fromConversion;
        uint8_t expect;
    };
    const Case cases[] = {
        {0, false, false, false, 1}, {1, false, false, false, 1}, {4, false, false, false, 1},
        {2, false, false, false, 3}, {3, false, false, false, 3}, {5, false, false, false, 3},
        {0, true, false, false, 4},  {1, true, false, false, 4},  {4, true, false, false, 4},
        {2, true, false, false, 5},  {3, true, false, false, 5},  {5, true, false, false, 5},
        {1, true, true, false, 1},   {3, true, true, false, 3},  // a name in two areas
        {1, true, false, true, 1},   {5, true, false, true, 3},  // right after a conversion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.old) << " changed " << c.sizeChanged << " dup "
                                        << c.duplicated << " conv " << c.fromConversion);
        OldFileItem old;
        old.state = c.old;
        old.fingerprint = SizeFingerprint(1000);
        bool newVersion = false;
        const uint8_t fp = SizeFingerprint(c.sizeChanged ? 2000 : 1000);
        EXPECT_EQ(UpdatedState(old, fp, c.duplicated, c.fromConversion, &newVersion), c.expect);
        EXPECT_EQ(newVersion, c.expect >= 4);
    }
}

TEST(UpdaterRules, OldFileTableFindsRunsAndDuplicates) {
    OldFileTable t;
    const std::pair<const char*, uint8_t> old[] = {
        {"ZETA.ZIP", 1}, {"ALPHA.ZIP", 1}, {"BETA.ARJ", 0}, {"ALPHA.ZIP", 3}, {"ALPHA.ARJ", 5}};
    for (const auto& [name, state] : old) {
        OldFileItem item;
        item.key = MakeFileKey(name);
        item.state = state;
        t.Add(item);
    }
    t.Prepare();
    // The newer list in the old order, with a new file and a removed one: each name finds its
    // own old entry, a duplicated name the one at the same place.
    struct Step {
        const char* name;
        bool found, duplicated;
        uint8_t state;
    };
    const Step steps[] = {{"ZETA.ZIP", true, false, 1},   {"ALPHA.ZIP", true, true, 1},
                          {"NEW.TXT", false, false, 0},   {"ALPHA.ZIP", true, true, 3},
                          {"ALPHA.ARJ", true, false, 5},  {"BETA.ARJ", true, false, 0},
                          {"ALPHB.ZIP", false, false, 0}, {"QUUX.ZIP", false, false, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const OldFileTable::Lookup r = t.Find(MakeFileKey(s.name));
        EXPECT_EQ(r.found, s.found);
        if (!s.found) continue;
        EXPECT_EQ(r.duplicated, s.duplicated);
        EXPECT_EQ(r.item.state, s.state);
    }
}

// A large old index is used where it lies, mapped. Another program cutting it short meanwhile
// does not end the run: its files read as zeroes from then on (no longer found), and the table
// says so, for the update to be given up.
TEST(UpdaterRules, MappedOldIndexCutShortIsNoticed) {
    ScratchDir dir;
    // Many pages of records, one name twice, states and fingerprints of every kind.
    std::vector<OldFileItem> items;
    for (int i = 0; i < 1600; ++i) {
        OldFileItem item;
        item.key = MakeFileKey(i == 700 ? "F1.ZIP" : "F" + std::to_string(i) + ".ZIP");
        item.state = static_cast<uint8_t>(i % 9);
        item.fingerprint = static_cast<uint8_t>(i % 5);
        items.push_back(item);
    }
    std::string bytes(kHeaderRecords * kRecordSize, 'H');
    OldFileTable added;
    for (const OldFileItem& item : items) {
        FileRecord f;
        f.state = item.state;
        f.key = item.key;
        f.fingerprint = item.fingerprint;
        const RecordBytes r = f.ToRecord().Encode();
        bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
        added.Add(item);
    }
    WriteFile(dir / "OLD.PIN", bytes);
    platform::MappedFile file;
    ASSERT_TRUE(file.Map(dir / "OLD.PIN", bytes.size()));
    OldFileTable mapped;
    mapped.UseMapped(std::move(file), kHeaderRecords * kRecordSize);
    mapped.Keep(items.size());
    added.Prepare();
    mapped.Prepare();
    // The same answers as a table of the same files read into memory.
    for (size_t i = 0; i < items.size(); i += 7)
        for (const uint8_t fingerprint : {uint8_t{0}, uint8_t{3}}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(mapped.Answer(items[i].key, fingerprint, 0, i),
                      added.Answer(items[i].key, fingerprint, 0, i));
        }
    EXPECT_FALSE(mapped.CutShort());
    ASSERT_EQ(::truncate((dir / "OLD.PIN").c_str(), 100), 0);
    EXPECT_EQ(mapped.Answer(items[1599].key, 4, 0, OldFileTable::kNowhere), 0u);
    EXPECT_TRUE(mapped.CutShort());
}

// The table's work shared out to `threads` threads beside the calling one.
OldFileTable::SharedWork OnThreads(int threads) {
    return [threads](size_t units, const std::function<void(size_t)>& work) {
        std::atomic<size_t> next{0};
        std::mutex m;
        std::exception_ptr thrown;
        const auto take = [&] {
            for (size_t u; (u = next++) < units;) {
                try {
                    work(u);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(m);
                    if (!thrown) thrown = std::current_exception();
                }
            }
        };
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back(take);
        take();
        for (std::thread& t : pool) t.join();
        if (thrown) std::rethrow_exception(thrown);
    };
}

// The table's answers against a plain model of the rule (a name's old file is its first one from
// the place after the file found before, else its first one): built by one thread and read with
// Find; built by several threads and answered in batches, or in file order, and taken in order;
// on a list large enough for the threads, with names repeated a few times, one name thousands
// of times, and a newer order that mostly keeps the old one.
TEST(UpdaterRules, TableAnswersFollowTheRuleOfDuplicates) {
    std::mt19937 rnd(7);
    std::vector<OldFileItem> old;
    std::map<std::string, std::vector<size_t>> positions;
    for (int i = 0; i < 200000; ++i) {
        OldFileItem item;
        const int name = i % 20 == 0      ? -1
                         : rnd() % 3 == 0 ? static_cast<int>(rnd() % 5000)
                                          : 10000 + i;
        item.key = MakeFileKey(name < 0 ? "MANY.ZIP" : "F" + std::to_string(name) + ".ZIP");
        item.state = static_cast<uint8_t>(rnd() % 6);
        item.fingerprint = static_cast<uint8_t>(rnd());
        positions[std::string(item.key.data(), item.key.size())].push_back(old.size());
        old.push_back(item);
    }
    std::vector<OldFileItem> newer;
    for (size_t i = 0; i < old.size(); ++i) {
        if (rnd() % 50 == 0) continue;  // removed
        OldFileItem entry;
        if (rnd() % 50 == 0) {
            entry.key = MakeFileKey("N" + std::to_string(i) + ".ARJ");
            newer.push_back(entry);
        }
        entry.key = rnd() % 100 == 0 ? old[rnd() % old.size()].key : old[i].key;
        // A new size now and then.
        entry.fingerprint = rnd() % 10 == 0 ? static_cast<uint8_t>(rnd()) : old[i].fingerprint;
        newer.push_back(entry);
    }
    for (const bool fromConversion : {false, true}) {
        SCOPED_TRACE(fromConversion);
        OldFileTable plain, batched(fromConversion), inOrder(fromConversion);
        for (const OldFileItem& item : old) {
            plain.Add(item);
            batched.Add(item);
            inOrder.Add(item);
        }
        plain.Prepare();
        batched.Prepare(OnThreads(3));
        inOrder.Prepare(OnThreads(2));
        // Answered in runs as the helpers answer them (each knowing nothing of the runs
        // before), and taken as the pass takes the answers: settled ones without a call.
        std::vector<const FileKey*> keys;
        std::vector<uint8_t> fingerprints;
        for (const OldFileItem& entry : newer) {
            keys.push_back(&entry.key);
            fingerprints.push_back(entry.fingerprint);
        }
        std::vector<uint64_t> answers(newer.size());
        for (size_t i = 0; i < newer.size(); i += 37)
            batched.AnswerRun(keys.data() + i, fingerprints.data() + i,
                              std::min<size_t>(37, newer.size() - i), answers.data() + i);
        size_t expected = 0;  // the model's place after the file found before
        uint64_t lastSettled = 0;
        uint64_t inOrderGuess = 0;  // and answered in file order, as on one processor
        for (size_t i = 0; i < newer.size(); ++i) {
            const FileKey& key = newer[i].key;
            const uint8_t fingerprint = newer[i].fingerprint;
            const auto at = positions.find(std::string(key.data(), key.size()));
            const OldFileTable::Lookup found = plain.Find(key);
            OldFileTable::Taken taken;
            if (answers[i] & OldFileTable::kAnswerSettled) {
                taken.found = true;
                taken.state = static_cast<uint8_t>(answers[i] >> OldFileTable::kAnswerStateShift);
                lastSettled = answers[i];
            } else {
                if (lastSettled) batched.Follow(lastSettled);
                lastSettled = 0;
                taken = batched.Take(key, fingerprint, answers[i]);
            }
            inOrderGuess = inOrder.Answer(key, fingerprint, inOrderGuess, inOrder.Place());
            const OldFileTable::Taken inOrderTaken = inOrder.Take(key, fingerprint, inOrderGuess);
            ASSERT_EQ(found.found, at != positions.end()) << i;
            ASSERT_EQ(taken.found, found.found) << i;
            ASSERT_EQ(inOrderTaken.found, found.found) << i;
            if (!found.found) continue;
            const std::vector<size_t>& all = at->second;
            const auto first = std::lower_bound(all.begin(), all.end(), expected);
            const size_t want = first != all.end() ? *first : all.front();
            expected = want + 1;
            ASSERT_EQ(found.duplicated, all.size() > 1) << i;
            ASSERT_EQ(found.item.state, old[want].state) << i;
            ASSERT_EQ(found.item.fingerprint, old[want].fingerprint) << i;
            bool newVersion = false;
            const uint8_t state =
                UpdatedState(old[want], fingerprint, all.size() > 1, fromConversion, &newVersion);
            ASSERT_EQ(taken.state, state) << i;
            ASSERT_EQ(taken.newVersion, newVersion) << i;
            ASSERT_EQ(inOrderTaken.state, state) << i;
            ASSERT_EQ(inOrderTaken.newVersion, newVersion) << i;
        }
    }
}

TEST(UpdaterRules, NewFileLogLines) {
    std::vector<std::string> lines;
    NewFileLog log([&](std::string_view l) { lines.emplace_back(l); });
    for (const char* n : {"A.ZIP", "LONGNAME.TXT", "README", "B.Z", "FIFTH.ARJ"})
        log.Add(MakeFileKey(n));
    log.Finish();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "List of the new files");
    // Name part, a dot and the extension, both right-trimmed: a name without extension keeps
    // its dot.
    EXPECT_EQ(lines[1], " --  A.ZIP        LONGNAME.TXT README.      B.Z         ");
    EXPECT_EQ(lines[2], " --  FIFTH.ARJ   ");
}

TEST_F(Updater, MarksNewFilesNewVersionsAndKeepsSelections) {
    Write(Banner("Games") + Entry("KEEP.ZIP", 1000) + Entry("GROW.ZIP", 1000) +
          Entry("MOVE.ZIP", 500) + Entry("TWICE.ZIP", 100) + Entry("GONE.ZIP", 70) +
          Banner("Tools") + Entry("TWICE.ZIP", 200) + Entry("SELGROW.ARJ", 1000));
    Compile();
    SetState(index, 2, kStateNewSelected);  // MOVE.ZIP selected
    SetState(index, 6, kStateNewSelected);  // SELGROW.ARJ selected

    Write(Banner("Games") + Entry("KEEP.ZIP", 1000) + Entry("GROW.ZIP", 2000) +
          Entry("TWICE.ZIP", 999) + Entry("FRESH.ZIP", 4096) + Banner("Tools") +
          Entry("MOVE.ZIP", 500) + Entry("TWICE.ZIP", 5) + Entry("SELGROW.ARJ", 2000) +
          Entry("FRESH2.ARJ", 1024));
    const UpdateResult r = Update();
    EXPECT_EQ(r.outcome, UpdateResult::Outcome::Updated);
    EXPECT_EQ(r.newFiles, 2);
    EXPECT_EQ(r.newVersions, 2);

    const Files after = ReadIndex(index);
    const std::vector<std::string> names = {"KEEP.ZIP", "GROW.ZIP",  "TWICE.ZIP",   "FRESH.ZIP",
                                            "MOVE.ZIP", "TWICE.ZIP", "SELGROW.ARJ", "FRESH2.ARJ"};
    const std::vector<uint8_t> states = {1, 4, 1, 0, 3, 1, 5, 0};
    EXPECT_EQ(after.names, names);
    EXPECT_EQ(after.states, states);
    EXPECT_EQ(after.kind0, kKindIndex);

    // The totals: news flag 2, all sizes, the new files' sizes, the new versions' sizes.
    ASSERT_GE(after.tail.size(), 3u);
    const size_t t = after.tail.size() - 3;
    ASSERT_TRUE(after.tail[t].IsTotalsMarker());
    const Totals totals = DecodeTotals(after.tail[t + 1]);
    EXPECT_EQ(totals.newsFlag, kNewsFromUpdater);
    EXPECT_EQ(totals.totalSize, 1000 + 2000 + 999 + 4096 + 500 + 5 + 2000 + 1024);
    EXPECT_EQ(totals.newSize, 4096 + 1024);
    EXPECT_EQ(DecodeNewVersionTotal(after.tail[t + 2]), 2000 + 2000);

    // The same entries, offsets and areas as a fresh compile of the new filelist.
    const fs::path fresh = dir / "FRESH.PIN";
    CompileRequest c;
    c.filelist = filelist;
    c.index = fresh;
    ASSERT_TRUE(CompileFilelist(c).written);
    const Files compiled = ReadIndex(fresh);
    EXPECT_EQ(compiled.names, after.names);
    EXPECT_EQ(compiled.offsets, after.offsets);
    ASSERT_GE(compiled.tail.size(), 2u);
    const std::vector<IndexRecord> compiledAreas(compiled.tail.begin(), compiled.tail.end() - 2);
    const std::vector<IndexRecord> updatedAreas(after.tail.begin(), after.tail.end() - 3);
    ASSERT_EQ(compiledAreas.size(), updatedAreas.size());
    for (size_t i = 0; i < compiledAreas.size(); ++i)
        EXPECT_EQ(compiledAreas[i].Encode(), updatedAreas[i].Encode()) << "area record " << i;
    // The header is the one a reader takes as current.
    EXPECT_EQ(ReadFile(fresh).substr(0, 4 * kRecordSize),
              ReadFile(index).substr(0, 4 * kRecordSize));
}

// On every corpus filelist: an update gives the entries and areas a compile gives.
TEST_F(Updater, CorpusFilelistsUpdateLikeTheyCompile) {
    const fs::path corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "corpus not found";
    int checked = 0;
    for (const auto& e : fs::directory_iterator(corpus / "filelists")) {
        SCOPED_TRACE(e.path().filename().string());
        WriteFile(filelist, ReadFile(e.path()));
        Touch(filelist, stamp += 60);
        fs::remove(index);
        CompileRequest c;
        c.filelist = filelist;
        c.index = index;
        if (!CompileFilelist(c).written) continue;  // not a filelist: nothing to update
        const Files compiled = ReadIndex(index);
        SetState(index, 0, kStateNewSelected);
        Touch(filelist, stamp += 60);
        ASSERT_EQ(Update().outcome, UpdateResult::Outcome::Updated);
        const Files updated = ReadIndex(index);
        EXPECT_EQ(updated.names, compiled.names);
        EXPECT_EQ(updated.offsets, compiled.offsets);
        std::vector<uint8_t> states(compiled.names.size(), kStateKnown);
        states[0] = kStateKnownSelected;
        EXPECT_EQ(updated.states, states);
        // No new files: the compile's area table, and no totals.
        std::vector<IndexRecord> areas = compiled.tail;
        areas.resize(areas.size() - 2);
        ASSERT_EQ(updated.tail.size(), areas.size());
        for (size_t i = 0; i < areas.size(); ++i)
            EXPECT_EQ(updated.tail[i].Encode(), areas[i].Encode());
        ++checked;
    }
    EXPECT_GE(checked, 8);
}

TEST_F(Updater, AreasHeaderFileGivesTheCompilersAreas) {
    // A banner style no built-in template knows, described in the areas header file.
    WriteFile(dir / "FILES.HDR", "== @@@@@@@@@@ ==\r\n");
    Write("== Games      ==\r\n" + Entry("A.ZIP", 1000) + "== Tools      ==\r\n" +
          Entry("B.ZIP", 1000));
    Compile();
    const Files compiled = ReadIndex(index);
    Touch(filelist, stamp += 60);
    ASSERT_EQ(Update().outcome, UpdateResult::Outcome::Updated);
    const Files updated = ReadIndex(index);
    // The marker and two area images; the compile's totals follow them.
    ASSERT_EQ(updated.tail.size(), 1 + 2 * kAreaImageRecords);
    ASSERT_EQ(compiled.tail.size(), updated.tail.size() + 2);
    std::vector<std::string> names;
    for (size_t a = 0; a < 2; ++a) {
        std::vector<uint8_t> image;
        for (size_t i = 0; i < kAreaImageRecords; ++i) {
            const RecordBytes b = updated.tail[1 + a * kAreaImageRecords + i].Encode();
            EXPECT_EQ(b, compiled.tail[1 + a * kAreaImageRecords + i].Encode());
            image.insert(image.end(), b.begin(), b.end());
        }
        names.push_back(DecodeAreaImage(image.data()).name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Games", "Tools"}));
}

TEST_F(Updater, OnlyNewVersionsWriteNoTotals) {
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 1000));
    Compile();
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 2000));
    const UpdateResult r = Update();
    EXPECT_EQ(r.newFiles, 0);
    EXPECT_EQ(r.newVersions, 1);
    const Files after = ReadIndex(index);
    EXPECT_EQ(after.states, (std::vector<uint8_t>{1, 4}));
    for (const IndexRecord& rec : after.tail) EXPECT_FALSE(rec.IsTotalsMarker());
}

TEST_F(Updater, CurrentIndexAsksAndResetsOnYes) {
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 1000) + Entry("C.ZIP", 1000));
    Compile();
    SetState(index, 1, kStateNewSelected);
    SetState(index, 2, kStateNewVersion);
    const std::string before = ReadFile(index);

    EXPECT_EQ(Update('U').outcome, UpdateResult::Outcome::NothingToDo);
    int asked = 0;
    UpdateRequest no = Request('u');
    no.hooks.askReset = [&] { return ++asked, false; };
    EXPECT_EQ(UpdateFilelist(no).outcome, UpdateResult::Outcome::NothingToDo);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadFile(index), before);

    UpdateRequest yes = Request('u');
    yes.hooks.askReset = [] { return true; };
    EXPECT_EQ(UpdateFilelist(yes).outcome, UpdateResult::Outcome::Updated);
    EXPECT_EQ(ReadIndex(index).states, (std::vector<uint8_t>{1, 3, 1}));
}

TEST_F(Updater, TouchedFilelistIsUpdated) {
    Write(Banner("Games") + Entry("A.ZIP", 1000));
    Compile();
    Touch(filelist, stamp += 60);
    EXPECT_EQ(Update().outcome, UpdateResult::Outcome::Updated);
    EXPECT_EQ(ReadIndex(index).states, (std::vector<uint8_t>{1}));
    EXPECT_EQ(Update().outcome, UpdateResult::Outcome::NothingToDo);
}

TEST_F(Updater, AfterAConversionNoNewVersions) {
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 1000));
    Compile();
    // An index the conversion from the older format left behind: kind 43.
    IndexFile f;
    ASSERT_TRUE(f.OpenRead(index));
    ASSERT_TRUE(f.WriteKindAt(0, kKindConverted));
    ASSERT_TRUE(f.Close());
    Write(Banner("Games") + Entry("A.ZIP", 3000) + Entry("B.ZIP", 1000) + Entry("C.ZIP", 10));
    const UpdateResult r = Update();
    EXPECT_TRUE(r.fromConversion);
    const Files after = ReadIndex(index);
    EXPECT_EQ(after.states, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(after.kind0, kKindIndex);
}

TEST_F(Updater, OlderFormatIsConvertedThenUpdated) {
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("BB.ARJ", 1000));
    Compile();
    SetState(index, 1, kStateKnownSelected);
    // Turn it into the older format: "P FileList42", NAME.EXT in the text fields.
    std::string bytes = ReadFile(index);
    bytes.replace(1, 12, "P FileList42");
    const char* old[] = {"A.ZIP\0\0\0\0\0\0\0", "BB.ARJ\0\0\0\0\0\0"};
    for (int i = 0; i < 2; ++i) bytes.replace((4 + i) * kRecordSize + 1, 12, old[i], 12);
    WriteFile(index, bytes);
    Write(Banner("Games") + Entry("A.ZIP", 2000) + Entry("BB.ARJ", 1000) + Entry("NEW.TXT", 1));
    const UpdateResult r = Update();
    EXPECT_EQ(r.outcome, UpdateResult::Outcome::Updated);
    EXPECT_TRUE(r.fromConversion);
    EXPECT_EQ(ReadIndex(index).states, (std::vector<uint8_t>{1, 3, 0}));
}

TEST_F(Updater, MissingOrShortIndexIsCompiled) {
    Write(Banner("Games") + Entry("A.ZIP", 1000));
    for (const std::string& existing : {std::string(), std::string(4 * kRecordSize, 'x')}) {
        SCOPED_TRACE(existing.size());
        fs::remove(index);
        if (!existing.empty()) WriteFile(index, existing);
        int compiles = 0;
        UpdateRequest r = Request('u');
        r.hooks.compile = [&](const fs::path& fl, const fs::path& ix, char letter) {
            ++compiles;
            EXPECT_EQ(fl, filelist);
            EXPECT_EQ(ix, index);
            EXPECT_EQ(letter, 'c');
        };
        EXPECT_EQ(UpdateFilelist(r).outcome, UpdateResult::Outcome::Compiled);
        EXPECT_EQ(compiles, 1);
    }
}

TEST_F(Updater, BadIndexesAreFatalAndLeftAlone) {
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 1000));
    Compile();
    const std::string good = ReadFile(index);
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
    };
    const Case cases[] = {
        {"kind 0", 0, std::string(1, '\0')},
        {"interrupted compile", 1, std::string("No complete\0", 12)},
        {"unknown stamp text", kRecordSize + 1, "Something   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        bad.replace(c.at, c.bytes.size(), c.bytes);
        WriteFile(index, bad);
        Touch(filelist, stamp += 60);
        EXPECT_THROW(Update(), frame::RunEnded);
        EXPECT_EQ(ReadFile(index), bad);
    }
}

// The old files end at the first marker record, wherever it falls among the stretches the
// old index is read in, or at the end of the file (a partial record left out). Records after the
// marker are never taken for old files, not even to mark a name as duplicated; a state byte no
// writer makes is read as a known file.
TEST_F(Updater, LargeOldIndexEndsAtTheFirstMarker) {
    constexpr int kFiles = 70000;  // enough to be read in several stretches at once
    const auto name = [](int i) {
        std::string n = std::to_string(i);
        return "F" + std::string(6 - n.size(), '0') + n + ".ZIP";
    };
    std::string text = Banner("Games");
    for (int i = 0; i < kFiles; ++i) text += Entry(name(i), i == 10 ? 999 : 100);
    struct Case {
        const char* what;
        int markerAt;  // -1: no marker, the file ends with a partial record
    };
    for (const Case c : {Case{"marker late", 61000}, Case{"marker early", 3}, Case{"none", -1}}) {
        SCOPED_TRACE(c.what);
        Write(Banner("Games") + Entry("A.ZIP", 1));
        Compile();
        std::string old = ReadFile(index).substr(0, kHeaderRecords * kRecordSize);
        for (int i = 0; i < kFiles; ++i) {
            FileRecord f;
            f.state = i == 5 ? uint8_t{0x77} : uint8_t{kStateKnown};
            f.key = MakeFileKey(name(i));
            f.fingerprint = SizeFingerprint(100);
            if (i == c.markerAt) {
                const RecordBytes marker = MarkerRecord(kTextAreaMarker).Encode();
                old.append(reinterpret_cast<const char*>(marker.data()), marker.size());
            }
            // After the marker: records with the names of earlier files (one of them file 10's).
            if (c.markerAt >= 0 && i > c.markerAt && i % 1000 == 1) f.key = MakeFileKey(name(10));
            const RecordBytes r = f.ToRecord().Encode();
            old.append(reinterpret_cast<const char*>(r.data()), r.size());
        }
        if (c.markerAt < 0) old += "\x01PART";
        WriteFile(index, old);
        Write(text);
        const UpdateResult r = Update();
        const int known = c.markerAt >= 0 ? c.markerAt : kFiles;
        EXPECT_EQ(r.oldFiles, known);
        EXPECT_EQ(r.newFiles, kFiles - known);
        const Files after = ReadIndex(index);
        ASSERT_EQ(after.states.size(), size_t{kFiles});
        for (int i : {0, 4, 5, 10, known - 1, known, kFiles - 1}) {
            if (i < 0 || i >= kFiles) continue;
            SCOPED_TRACE(i);
            // File 10 grew: a new version, never taken for a duplicated name.
            const uint8_t want = i >= known ? kStateNew : i == 10 ? kStateNewVersion : kStateKnown;
            EXPECT_EQ(after.states[size_t(i)], want);
        }
    }
}

// A duplicated name takes its old copy from the place after the file found before it, also when
// that file needed no more than the look-up (here Z.ZIP): the second DUP.ZIP is the copy after
// Z.ZIP, not the selected copy after the first DUP.ZIP.
TEST_F(Updater, ADuplicatedNameTakesTheCopyAfterTheFileBefore) {
    Write(Entry("DUP.ZIP", 1) + Entry("X.ZIP", 1) + Entry("DUP.ZIP", 1) + Entry("Y.ZIP", 1) +
          Entry("Z.ZIP", 1) + Entry("DUP.ZIP", 1));
    Compile();
    SetState(index, 2, kStateKnownSelected);
    Write(Entry("DUP.ZIP", 1) + Entry("Z.ZIP", 1) + Entry("DUP.ZIP", 1) + Entry("X.ZIP", 1));
    Update();
    const std::vector<uint8_t> states = {kStateKnown, kStateKnown, kStateKnown, kStateKnown};
    EXPECT_EQ(ReadIndex(index).states, states);
}

// On one processor the entries are looked up as they come and the table is built by one thread;
// elsewhere the pass's helpers build it and look the entries up a batch at a time: the new index
// is the same. Enough old files for the table's threads, several chunks, names in many copies.
TEST_F(Updater, OneProcessorAndManyGiveTheSameIndex) {
    std::string first = Banner("Games"), second = Banner("Games");
    for (int i = 0; i < 70000; ++i) {
        const std::string name =
            i % 10 == 3 ? "D" + std::to_string(i % 700) + ".ARJ" : "W" + std::to_string(i) + ".ZIP";
        first += Entry(name, 100);
        if (i % 97 == 5) continue;  // removed
        second += Entry(name, i % 89 == 3 ? 200 : 100);
        if (i % 101 == 7) second += Entry("NEW" + std::to_string(i) + ".ARJ", 1);
        if (i == 20000) second += Banner("Tools") + Entry("W10.ZIP", 100);  // a name twice
    }
    Write(first);
    Compile();
    SetState(index, 12, kStateKnownSelected);
    for (const size_t copy : {13, 713, 1413, 35013})  // some copies of D13.ARJ selected
        SetState(index, copy, kStateKnownSelected);
    const std::string old = ReadFile(index);
    Write(second);
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<std::string> results;
    for (const bool one : {false, true}) {
        WriteFile(index, old);
        const cpu_set_t only = test::FirstProcessors(all, 1);
        ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), one ? &only : &all), 0);
        const UpdateResult r = Update();
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_GT(r.newFiles, 0);
        EXPECT_GT(r.newVersions, 0);
        results.push_back(ReadFile(index));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(ReadIndex(index).states[12], kStateKnownSelected);
}

TEST_F(Updater, FilelistReplacedByADeviceLeavesTheIndexAlone) {
    Write(Banner("Games") + Entry("A.ZIP", 1000));
    Compile();
    SetState(index, 0, kStateNewSelected);
    const std::string before = ReadFile(index);
    fs::remove(filelist);
    fs::create_symlink("/dev/null", filelist);
    EXPECT_THROW(Update(), frame::RunEnded);
    EXPECT_EQ(ReadFile(index), before);
}

TEST_F(Updater, FailedReplacementKeepsTheOldIndex) {
    Write(Banner("Games") + Entry("A.ZIP", 1000));
    Compile();
    const std::string before = ReadFile(index);
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 1));
    UpdateRequest r = Request();
    r.hooks.replace = [](const fs::path&, const fs::path&) { return false; };
    EXPECT_THROW(UpdateFilelist(r), frame::RunEnded);
    EXPECT_EQ(ReadFile(index), before);
    // The new index under its temporary name is gone again; the next update writes it anew.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"FILES.LST", "FILES.PIN"}));
    EXPECT_EQ(Update().newFiles, 1);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"FILES.LST", "FILES.PIN"}));
}

// Runs `job` where the index exists but cannot be read: as another user when the tests run as
// root (root reads every file), else with the index's read permission taken away. True when
// the job ended the run with an error (RunEnded) instead of going on.
bool EndsTheRunWhereTheIndexIsUnreadable(const fs::path& dir, const fs::path& index,
                                         const std::function<void()>& job) {
    const bool root = geteuid() == 0;
    if (root)
        fs::permissions(dir, fs::perms::all);
    else
        fs::permissions(index, fs::perms::none);
    const pid_t pid = fork();
    if (pid == 0) {
        if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        try {
            job();
        } catch (const frame::RunEnded&) {
            _exit(0);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Updater, AnIndexThatCannotBeReadIsAnErrorNotAMissingIndex) {
    Write(Banner("Games") + Entry("A.ZIP", 1000));
    Compile();
    SetState(index, 0, kStateNewSelected);
    fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = ReadFile(index);
    Write(Banner("Games") + Entry("A.ZIP", 1000) + Entry("B.ZIP", 1));
    const std::vector<std::pair<const char*, std::function<void()>>> jobs = {
        {"-U", [&] { Update(); }},
        {"-C", [&] { Compile(); }},
        {"-A",
         [&] {
             IndexOpenRequest o;
             o.filelist = filelist;
             o.role = IndexRole::Announcer;
             o.hooks.findIndex = [this](const fs::path&) { return index; };
             OpenedIndex out;
             OpenIndex(o, out);
         }},
    };
    for (const auto& [mode, job] : jobs) {
        EXPECT_TRUE(EndsTheRunWhereTheIndexIsUnreadable(dir.path(), index, job)) << mode;
        EXPECT_EQ(ReadFile(index), before) << mode << ": the marks are kept";
        EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"FILES.LST", "FILES.PIN"})) << mode;
    }
}

}  // namespace
}  // namespace tolvane::engine
