// The scans behind Find (F7) and the global select, unselect and invert (Grey + - *).
//
// Pure of the screen: the file table comes in as entries (line offset and file state, in offset
// order), the filelist text through a positioned reader, progress and the user's Esc through a
// callback. Hits carry the line offset and the display line of the hit.
//
// Kinds:  1 file name (mask list against the entry's first word)   2 file comment   3 free text
//         (2 and 3: the folded value inside the folded display line)   4 new (states 0, 2)
//         5 old (1, 3)   6 new version (4, 5)   7 new & new version (0, 2, 4, 5)   8 selected
//         (2, 3, 5)
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index_records.h"
#include "frame/text_reader.h"

namespace tolvane::viewer {

inline constexpr int kFindKinds = 8;
inline constexpr int kFindName = 1;
inline constexpr int kFindComment = 2;
inline constexpr int kFindFreeText = 3;
inline constexpr int kFindSelected = 8;
inline constexpr int32_t kWholeFilelistLast = 2147483647;
// Entries (name and state kinds) or lines (text kinds) between two progress calls.
inline constexpr size_t kFindProgressStep = 300;

// Whether a file state belongs to a state kind (4 to 8); false for kinds 1 to 3.
bool KindMatchesState(int kind, uint8_t state);
bool IsTextKind(int kind);

// The mask list of a name search: doubled commas removed, "*.*" appended to every mask without a
// dot ("pkz" -> "pkz*.*", ",,*.zip,," -> "*.zip").
std::string NormaliseMaskList(std::string_view value);

struct FindRange {
    int64_t first = 0;
    int64_t last = kWholeFilelistLast;
};

// The file table as the scans see it: item i's line offset and file state (offsets ascending).
// `keys` (item i's index key), when given, answer a name search whose masks fit 8.3 without
// reading the lines of entries whose key does not match.
struct FindEntries {
    std::span<const int32_t> offsets;
    std::span<const uint8_t> states;
    std::span<const engine::FileKey> keys;
    size_t size() const { return offsets.size(); }
};

// Whether index keys can answer the mask list: every mask fits 8.3 (a longer name is cut in its
// key, so only its line can tell).
bool MaskListFitsKeys(std::string_view maskList);

struct FindHit {
    int32_t offset = 0;
    std::string text;  // the display line; empty for a state kind's hit (read when shown)
};

enum class ScanEnd { kDone, kStopped, kReadError, kNoMemory };

// Called every kFindProgressStep items (the block text scan: after every block) with the
// percentage done and the hits so far; false stops the scan (the user confirmed Esc).
using FindProgress = std::function<bool(int percent, size_t hits)>;

struct ScanSetup {
    frame::TextReader* text = nullptr;  // the open filelist
    unsigned spaceToComment = 30;
    FindProgress progress;               // may be empty
    size_t textBlock = size_t{1} << 20;  // bytes the text scan searches at a time
};

// Name (1) and state kinds (4 to 8) over the entries in range. skipOffline: entries whose
// size is 0 do not count. `value` is the mask list for kind 1 (normalised by the caller).
ScanEnd ScanEntries(int kind, std::string_view value, const FindEntries& entries, FindRange range,
                    bool skipOffline, const ScanSetup& setup, std::vector<FindHit>& hits);

// Text kinds (2, 3): every display line starting in the range whose folded text holds the
// folded value. The text is read in large blocks and searched as a whole; only lines that may
// hold the value are read as display lines.
ScanEnd ScanText(std::string_view value, FindRange range, const ScanSetup& setup,
                 std::vector<FindHit>& hits);

// The same scan line by line, as the rule is written (the reference the block scan is tested
// against, and the path for a value made only of blanks).
ScanEnd ScanTextByLines(std::string_view value, FindRange range, const ScanSetup& setup,
                        std::vector<FindHit>& hits);

enum class SelectMode { kSelect, kUnselect, kInvert };
uint8_t MapState(SelectMode mode, uint8_t state);

// Global select: every entry in range whose first word matches the mask list gets the mode's
// state (setState(index, state)); `count` counts the matches, states left as they were
// included.
ScanEnd ScanSelect(SelectMode mode, std::string_view maskList, const FindEntries& entries,
                   FindRange range, const ScanSetup& setup,
                   const std::function<void(size_t, uint8_t)>& setState, size_t& count);

}  // namespace tolvane::viewer
