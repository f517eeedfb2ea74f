#include "platform/sys/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/posix/signals/signals.h"
#include "support/test_env.h"

namespace tolvane::platform {
namespace {

namespace fs = std::filesystem;

// Three pages and a bit, each byte telling its place.
std::string Pattern() {
    std::string s(3 * 4096 + 100, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('A' + i % 23);
    return s;
}

TEST(MappedFile, MapsRegularFilesOnly) {
    test::ScratchDir dir;
    const std::string bytes = Pattern();
    test::WriteFile(dir / "index.pin", bytes);
    MappedFile file;
    ASSERT_TRUE(file.Map(dir / "index.pin", bytes.size() - 7));  // the first bytes only
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), file.Size()),
              bytes.substr(0, bytes.size() - 7));
    EXPECT_FALSE(file.CutShort());
    MappedFile moved = std::move(file);
    EXPECT_EQ(moved.Data()[4100], bytes[4100]);

    fs::create_symlink(dir / "index.pin", dir / "link.pin");
    fs::create_directory(dir / "dir.pin");
    struct Case {
        const char* what;
        fs::path path;
        size_t bytes;
    };
    for (const Case& c :
         {Case{"longer than the file", dir / "index.pin", bytes.size() + 1},
          Case{"symbolic link", dir / "link.pin", 10}, Case{"directory", dir / "dir.pin", 10},
          Case{"missing", dir / "none.pin", 10}, Case{"nothing asked for", dir / "index.pin", 0}}) {
        SCOPED_TRACE(c.what);
        MappedFile m;
        EXPECT_FALSE(m.Map(c.path, c.bytes));
        EXPECT_EQ(m.Data(), nullptr);
    }
}

// Another program cuts the file short while it is mapped: the run goes on, the mapping reads as
// zeroes from then on (before the cut too: the whole range is replaced), and the reader learns
// of it.
TEST(MappedFile, AFileCutShortUnderTheMappingReadsAsZeroes) {
    test::ScratchDir dir;
    const std::string bytes = Pattern();
    test::WriteFile(dir / "index.pin", bytes);
    MappedFile file;
    ASSERT_TRUE(file.Map(dir / "index.pin", bytes.size()));
    EXPECT_EQ(file.Data()[3 * 4096 + 50], bytes[3 * 4096 + 50]);
    ASSERT_EQ(::truncate((dir / "index.pin").c_str(), 4096), 0);
    EXPECT_EQ(file.Data()[3 * 4096 + 50], 0);  // past the new end: a SIGBUS, caught
    EXPECT_TRUE(file.CutShort());
    EXPECT_EQ(file.Data()[10], 0);
    // Another mapping of the file is not touched by the first one's guard.
    MappedFile again;
    ASSERT_TRUE(again.Map(dir / "index.pin", 4096));
    EXPECT_EQ(again.Data()[10], bytes[10]);
    EXPECT_FALSE(again.CutShort());
}

// A SIGBUS outside every guarded range is still the crash it was: the guards pass it on.
TEST(MappedFileDeathTest, AnUnguardedMappingCutShortStillEndsTheRun) {
    test::ScratchDir dir;
    const std::string bytes = Pattern();
    test::WriteFile(dir / "index.pin", bytes);
    MappedFile guarded;
    ASSERT_TRUE(guarded.Map(dir / "index.pin", 100));  // the guards' handler is in place
    EXPECT_DEATH(
        {
            FILE* f = fopen((dir / "index.pin").c_str(), "r");
            void* p = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fileno(f), 0);
            if (p == MAP_FAILED || ::truncate((dir / "index.pin").c_str(), 10) != 0) _exit(0);
            fprintf(stderr, "%d\n", static_cast<const volatile char*>(p)[3 * 4096]);
            _exit(0);
        },
        "");
}

}  // namespace
}  // namespace tolvane::platform
