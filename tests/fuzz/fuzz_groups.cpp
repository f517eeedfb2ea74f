// TOLVANE.GRP and TOLVANE.MGW as any bytes: groups or errors, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/groups.h"

// Parses the same bytes twice, as groups and then as magic words, and passes each parsed item on
// to the function that uses it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tolvane::frame::Settings base;
    auto result = tolvane::frame::ParseGroups(text, base);
    for (const auto& group : result.groups) {
        // Fresh settings for each group, so none is applied over another's changes.
        tolvane::frame::Settings s;
        tolvane::frame::ApplyGroup(group, s);
    }
    for (const auto& word : tolvane::frame::ParseMagicWords(text)) {
        (void)tolvane::frame::MagicWordRequestName(word);
    }
    return 0;
}
