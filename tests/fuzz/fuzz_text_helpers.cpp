// The text helpers over any bytes: masks, environment expansion, replace-all, path parts and the
// command line. The first byte splits the input into two texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/command_line.h"
#include "frame/mask.h"
#include "frame/paths.h"
#include "frame/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = data[0] % (all.size() + 1);
    const std::string a = all.substr(0, cut), b = all.substr(cut);
    (void)tolvane::frame::MatchesMaskList(a, b);
    (void)tolvane::frame::ExpandEnvironment(
        a, [](const std::string& n) -> std::optional<std::string> {
            return n.size() % 2 ? std::optional<std::string>("%" + n + "%") : std::nullopt;
        });
    const size_t split = b.size() < 3 ? b.size() : 3;
    (void)tolvane::frame::ReplaceAll(a, b.substr(0, split), b.substr(split, 2));
    (void)tolvane::frame::ChangeExtension(a, b);
    (void)tolvane::frame::ExtensionPart(a);
    (void)tolvane::frame::NamePart(a);
    (void)tolvane::frame::HotKeyLetter(a);
    (void)tolvane::frame::ParseCommandLine({a, b});
    return 0;
}
