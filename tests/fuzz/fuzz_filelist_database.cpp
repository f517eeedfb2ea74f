// TOLVANE.LDR text of any kind: loading keeps only complete entries, and every kept line reads
// back as the same entry after it is formatted again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/filelist_database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane::engine;
    FilelistDatabase db;
    db.LoadText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& line : db.Lines()) {
        const auto e = ParseDatabaseEntry(line);
        if (!e) std::abort();
        const auto again = ParseDatabaseEntry(FormatDatabaseEntry(*e));
        if (!again || again->filelist != e->filelist || again->archive != e->archive ||
            again->stamp != e->stamp || again->archiveStamp != e->archiveStamp)
            std::abort();
    }
    (void)db.SaveText();
    return 0;
}
