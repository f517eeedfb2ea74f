// The area recogniser against a plain reading of its rules over any lines, fed as the compiler
// feeds them (file entries forget the previous line). Input: the lines of a filelist; when it
// starts with "HDR\n", the next 8 lines are an areas header file (user template). A line of the
// single byte 02 switches to the built-in table, 03 resets the recogniser, 04 takes the user
// template again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../support/plain_area_recogniser.h"
#include "engine/line_parser.h"

using namespace tolvane::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto next = [&](const char* ends) {
        const size_t nl = in.find_first_of(ends);
        const std::string_view line = in.substr(0, nl);
        in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
        return line;
    };
    plain::Pair p;
    AreaTemplate user;
    if (in.substr(0, 4) == "HDR\n") {
        in.remove_prefix(4);
        std::vector<std::string> hdr;
        for (int i = 0; i < 8 && !in.empty(); ++i) hdr.emplace_back(next("\n"));
        user = MakeUserTemplate(hdr);
        p.UseUser(user);
    }
    bool areaSeen = false;
    while (!in.empty()) {
        const std::string_view physical = next("\r\n");
        if (physical == "\x02") {
            p.UseBuiltIn();
        } else if (physical == "\x03") {
            p.Reset();
        } else if (physical == "\x04") {
            p.UseUser(user);
        } else {
            const std::string raw = MakeRawLine(physical, static_cast<unsigned>(size % 40));
            std::string work = MakeWorkingLine(raw);
            if (IsFileEntry(work, areaSeen)) {
                p.Entry();
            } else {
                if (!p.Feed(raw, physical.size() % 16 != 15)) __builtin_trap();
                areaSeen = areaSeen || p.areas > 0;
            }
        }
    }
    return 0;
}
