// The compiler: reads a filelist once and writes its index (file records, area table, totals,
// and the header that stamps the filelist's size and date/time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tolvane::frame {
class TextReader;
}

namespace tolvane::engine {

// The question of interactive mode when a complete index exists.
inline constexpr std::string_view kOverwriteQuestion = "Index file exist. Overwrite (Y/N) ? ";
// More bytes than this per file entry: the file is taken for something other than a filelist.
inline constexpr int64_t kMaxBytesPerEntry = 5620;
// Line offsets are 32-bit signed: a filelist must be smaller than 2 GiB.
inline constexpr int64_t kMaxFilelistSize = INT64_C(2147483647);

struct CompileHooks {
    // The mode banner ("BBS filelist compiler"), shown first. Empty: none.
    std::function<void(std::string_view title)> banner;
    // No filelist name given: asks for one (the file-selection dialog over FILESDIRMASK); empty
    // when nothing was chosen. Empty hook: no question.
    std::function<std::string()> chooseFilelist;
    // Interactive mode: answers the overwrite question; true for Y (N and Esc give false).
    // Empty: the answer is Y.
    std::function<bool()> askOverwrite;
    // Interactive mode, before the final header: the BBS information dialog, which may edit the
    // address (at most 33 characters are kept). Empty: skipped.
    std::function<void(const std::filesystem::path& filelist, std::string& address)> bbsInformation;
    // After the index is complete: packing it when required.
    std::function<void(const std::filesystem::path& index)> pack;
    // At the very end: recording the filelist in the filelist database.
    std::function<void(const std::filesystem::path& filelist)> recordInDatabase;
};

struct CompileRequest {
    char modeLetter = 'C';           // 'c': interactive
    std::filesystem::path filelist;  // as given; empty ends with "filelist name argument missing"
    std::filesystem::path index;     // empty: found by the naming rule (PINPATH)
    // A run that ends with the compile (nothing reads the index after it): when the index is
    // to be packed and its unpacked copy deleted at the end of the run anyway (PACKPIN), the
    // new index is held in memory and packed from there, never written unpacked (hooks.pack is
    // not called then); should packing fail, it is written as without this.
    bool packFromMemory = false;
    CompileHooks hooks;
};

struct CompileResult {
    bool written = false;  // false: "Nothing to do" (answer N, or not a filelist)
    std::filesystem::path index;
    int64_t files = 0;
    int64_t areasFound = 0;
    int64_t areasStored = 0;
    int64_t totalSize = 0;
    std::string address;
};

// Runs the whole compile with its console lines and log lines. Fatal errors end the run
// (frame::FatalError).
CompileResult CompileFilelist(const CompileRequest& request);

// Only a regular file can be a filelist: its lines are read again later at their offsets, which
// a pipe or a device cannot give (and opening a pipe would wait for a writer). False for anything
// else that exists; true when nothing is there (opening it then fails with its own message).
bool CanBeFilelist(const std::filesystem::path& filelist);
// The fatal error for a filelist that is not a regular file.
[[noreturn]] void NotARegularFile(const std::filesystem::path& filelist);

// The filelist named on the command line (or, with no name, the one `choose` gives when set),
// trimmed and made absolute; no name, or the name of an index (.PIN), is the fatal "filelist name
// argument missing".
std::filesystem::path FilelistArgument(const std::filesystem::path& given,
                                       const std::function<std::string()>& choose);
// Opens the filelist for the compiler or the updater: a regular file (or nothing), found, and
// below 2 GiB, else the fatal error that says which.
void OpenFilelist(frame::TextReader& reader, const std::filesystem::path& filelist);

// The address search over a filelist: the first FidoNet address in its first 30 lines, else
// in the lines of its last 5000 bytes that mention FIDO (or FID0). Empty when none.
std::string FindFilelistAddress(const std::filesystem::path& filelist, unsigned spaceToComment);

}  // namespace tolvane::engine
