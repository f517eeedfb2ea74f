// The body the archive reader fuzz targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archives/archive_reader.h"

namespace tolvane::archives {

// Aborts when the tree breaks a rule, which the fuzzer reports as a crash; the depth limit also
// bounds the recursion.
inline void CheckTree(const ArchiveNode& list, int depth) {
    if (depth > 4096) std::abort();
    for (const auto& n : list.children) {
        if (n.name.empty() || n.name == ".") std::abort();
        if (n.directory) {
            CheckTree(n, depth + 1);
        } else if (n.name == ".." || n.packedSize > n.unpackedSize) {
            // A directory may be called "..", a file may not.
            std::abort();
        }
    }
}

inline int FuzzOneArchive(const uint8_t* data, size_t size, ArchiveType type) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MemorySource source(bytes);
    (void)CheckArchive(source, type);
    ReadOptions options;
    options.unixToDos = [](int64_t s) { return static_cast<uint32_t>(s); };
    int steps = 0;
    // Returns false from the 1000th call on to ask for a stop. Both reads share the count, so the
    // search starts with what the walk used up.
    options.progress = [&](uint64_t done, uint64_t total) {
        if (done > total) std::abort();
        return ++steps < 1000;
    };
    ReadOutcome outcome = ReadArchiveDirectory(source, type, options);
    const int r = outcome.result;
    if (r != kArchiveOk && r != kArchiveReadError && r != kArchiveNotThisType &&
        r != kArchiveNoMemory && r != kArchiveFound)
        std::abort();
    // A failed read must not hand over files.
    if (r != kArchiveOk && r != kArchiveFound && outcome.tree.FileCount() != 0) std::abort();
    CheckTree(outcome.tree.Root(), 0);
    // The lowest bit of the first byte picks a mask or a full path; empty input takes the path.
    options.searchName = size > 0 && data[0] & 1 ? "*.LST" : "\\A/B.TXT";
    outcome = ReadArchiveDirectory(source, type, options);
    if (outcome.result == kArchiveFound && outcome.found.path.empty()) std::abort();
    return 0;
}

}  // namespace tolvane::archives
