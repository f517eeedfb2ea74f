// make_filelist OUT [ENTRIES]: writes the benchmark filelist (default 1,000,000 entries).
#include <cstdio>
#include <cstdlib>

#include "filelist_generator.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_filelist OUT [ENTRIES]\n");
        return 2;
    }
    // atoll reports no error: it reads the leading digits, so 5000x asks for 5000 entries and a
    // word without digits for 0.
    long long entries = argc > 2 ? std::atoll(argv[2]) : 1000000;
    tolvane::bench::GeneratedList info;
    if (!tolvane::bench::GenerateFilelist(argv[1], entries, info)) {
        std::perror(argv[1]);
        return 1;
    }
    // The casts match %lld on platforms where int64_t is long rather than long long.
    std::printf("%s: %lld entries, %lld areas, %lld lines, %lld bytes\n", argv[1],
                static_cast<long long>(info.entries), static_cast<long long>(info.areas),
                static_cast<long long>(info.lines), static_cast<long long>(info.bytes));
    return 0;
}
