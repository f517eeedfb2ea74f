// Writing a viewed index back: the changed file states and the header (display line mode,
// address). The index is copied with the changes into a temporary file beside it and renamed over
// it, so a run killed at any moment leaves the old states or the new ones, never a mixture or a
// damaged index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/index_file.h"

namespace tolvane::viewer {

struct IndexChanges {
    const engine::IndexHeader* header = nullptr;  // rewrite records 0-3 (final form)
    // Item i is file record 4 + i; a state differing from `loaded` is written.
    const std::vector<uint8_t>* loaded = nullptr;
    const std::vector<uint8_t>* current = nullptr;
    // Percentage of the records walked, every 500 records.
    std::function<void(int percent)> progress;
};

// False when the index cannot be read or the new copy cannot be written (the old index stays).
bool WriteIndexChanges(const std::filesystem::path& index, const IndexChanges& changes);

}  // namespace tolvane::viewer
