/*
 * Checks the splitting, joining and changing of paths, then the matching of file names against
 * comma-separated masks. Both parts work on strings alone and need no files on disk. Matching
 * ignores case and follows DOS habits for short names, while long names are compared character by
 * character.
 */
#include <gtest/gtest.h>

#include "frame/mask.h"
#include "frame/paths.h"

namespace tolvane::frame {
namespace {

TEST(Paths, ChangeExtension) {
    // The new extension may come with or without its dot. What it replaces starts at the last dot
    // of the file name, so "files.tar.gz" keeps ".tar"; the leading dot of ".hidden" does not
    // start an extension. An empty extension still leaves the dot, as in "LIST.".
    struct Case {
        const char* path;
        const char* ext;
        const char* result;
    } cases[] = {
        {"LIST", "PIN", "LIST.PIN"},
        {"LIST.TXT", ".PIN", "LIST.PIN"},
        {"LIST.TXT", "", "LIST."},
        {"/srv/bbs.d/files", "pin",
         "/srv/bbs.d/files.pin"},  // a dot in a directory is no extension
        {"/srv/files.tar.gz", ".PIN", "/srv/files.tar.PIN"},
        {".hidden", "LOG", ".hidden.LOG"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChangeExtension(c.path, c.ext), c.result) << c.path;
}

TEST(Paths, Parts) {
    // The extension comes back in lower case and without its dot.
    EXPECT_EQ(ExtensionPart("FILES.Pin"), "pin");
    EXPECT_EQ(ExtensionPart("/a.b/FILES"), "");
    EXPECT_EQ(DirectoryPart("/home/op/FILES.LST"), "/home/op/");
    EXPECT_EQ(DirectoryPart("FILES.LST"), "");
    EXPECT_EQ(NamePart("/home/op/files.lst"), "files");
    EXPECT_EQ(FileNamePart("/home/op/files.lst"), "files.lst");
    EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(FullPath("/a/./b/../c"), "/a/c");
    EXPECT_EQ(ExtensionInCaseOf("FILES.LST", ".PIN"), ".PIN");
    EXPECT_EQ(ExtensionInCaseOf("files.lst", ".PIN"), ".pin");
    EXPECT_EQ(ExtensionInCaseOf("/home/x/FILES.LST", ".PIN"), ".PIN");     // only the name counts
    EXPECT_EQ(ExtensionInCaseOf("\xE4\xA0\xA9\xAB.LST", ".PIN"), ".pin");  // Cyrillic small letters
}

TEST(Mask, DosAndLongNames) {
    // In a short name '*' fills the rest of its part and whatever follows it there is ignored, so
    // "FI*S.LST" would also take FILE.LST. A name with an overlong extension is not cut to fit:
    // "filelist.ziparchive" does not pass for "*.zip". "*.*" also takes names without a dot.
    struct Case {
        const char* name;
        const char* masks;
        bool match;
    } cases[] = {
        {"README.TXT", "*.all,*.lst,*.txt", true},
        {"readme.txt", "*.ALL,*.LST,*.TXT", true},
        {"README", "*.*", true},
        {"README", "*.txt", false},
        {"README.TXT", "*", false},  // '*' alone matches names without extension
        {"README", "*", true},
        {"FILES.LST", "F?LES.*", true},
        {"FILE.LST", "FILE?.LST", true},  // '?' matches the blank padding
        {"FILES.LST", "FI*S.LST", true},  // DOS: '*' fills the rest of the part
        {"ABC.TX", "*.TX?", true},
        {"files-2024.lst", "*.lst", true},  // long name
        {"files-2024.lst", "files-*.LST", true},
        {"files-2024.lst", "files-*.txt", false},
        {"filelist.ziparchive", "*.zip", false},
        {"verylongname", "*.*", true},
        {"verylongname.txt", "very?ongname.txt", true},
        {"verylongname.tx", "verylongname.tx?", true},  // '?' matches nothing at the end
        {"verylongname.t", "verylongname.tx?", false},
        {"a.txt", " *.lst , *.txt ", true},  // blanks around masks
        {"a.txt", ",,", false},
        {"a.txt", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesMaskList(c.name, c.masks), c.match) << c.name << " ~ " << c.masks;
}

}  // namespace
}  // namespace tolvane::frame
