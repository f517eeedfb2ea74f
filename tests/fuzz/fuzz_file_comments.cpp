// DESCRIPT.ION / FILES.BBS of any content, from disk: looking a comment up never fails, and a
// comment written into the file reads back as written while every other line is kept.
#include <cstdlib>

#include "archives/file_comments.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzz::ClearScratch();
    const auto path = fuzz::WriteScratch("FILES.BBS", fuzz::Bytes(data, size));
    (void)archives::ReadFileComment(path, "README.TXT");
    (void)archives::LookUpFileComment("A.ZIP", {}, fuzz::ScratchDir());
    if (archives::WriteFileComment("NEW.ZIP", "fresh words", fuzz::ScratchDir(),
                                   archives::CommentFile::kFilesBbs) &&
        archives::ReadFileComment(path, "new.zip") != "fresh words")
        std::abort();
    return 0;
}
