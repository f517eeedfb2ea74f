/*
 * Detects an archive's type and reads its directory through one reader function per format. A Walk
 * joins the reader to the byte source, the options and the outcome: the reader fetches bytes with
 * Read, and Step and Add handle progress, searching and the tree. Detection runs the same readers
 * in check mode, where Step and Add do nothing but report success, so the outcome stays empty.
 */
#include "archives/archive_reader.h"

#include <algorithm>
#include <cstring>

#include "archives/archive_walk.h"
#include "frame/cp866.h"
#include "frame/little_endian.h"
#include "frame/mask.h"
#include "platform/sys/dos_time.h"

namespace tolvane::archives {

std::string_view ArchiveTypeText(ArchiveType type) {
    switch (type) {
        case ArchiveType::kZip:
            return "Zip";
        case ArchiveType::kArj:
            return "Arj";
        case ArchiveType::kRar:
            return "Rar";
        case ArchiveType::kLzh:
            return "Lzh";
        case ArchiveType::kHa:
            return "Ha";
        case ArchiveType::kNone:
            break;
    }
    return {};
}

int64_t MemorySource::ReadAt(uint64_t offset, void* out, size_t size) {
    // Must come before the subtraction, which would wrap for an offset past the end. With 10
    // bytes, a read of 6 at offset 8 gives 2.
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
}

bool FileSource::Open(const std::filesystem::path& path) {
    file_.Close();
    int64_t size = 0;
    if (!file_.Open(path, platform::File::Access::kRead) || !file_.Size(size)) return false;
    size_ = static_cast<uint64_t>(size);
    return true;
}

int64_t FileSource::ReadAt(uint64_t offset, void* out, size_t size) {
    size_t got = 0;
    if (!file_.ReadAt(static_cast<int64_t>(offset), out, size, got)) return -1;
    return static_cast<int64_t>(got);
}

namespace detail {

// An offset taken from a damaged header can be huge. Stopping it here gives a plain short read and
// keeps it from turning negative in FileSource's signed conversion.
int64_t Walk::Read(uint64_t offset, void* out, size_t size) const {
    if (offset >= source_.Size()) return 0;
    return source_.ReadAt(offset, out, size);
}

uint32_t Walk::DosTimeOf(int64_t seconds) const {
    if (options_.unixToDos) return options_.unixToDos(seconds);
    return platform::DosTimeFromUnix(static_cast<std::time_t>(seconds));
}

bool Walk::Step(uint64_t position) {
    // Leaves before the counter, so detection neither counts headers nor reports progress.
    if (checkOnly_) return true;
    // A damaged header's lengths may point past the end: the progress never says more than all.
    if (++headers_ % 50 == 0 && options_.progress)
        return options_.progress(std::min(position, Size()), Size());
    return true;
}

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (frame::UpCase(static_cast<unsigned char>(a[i])) !=
            frame::UpCase(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// The search comes before the tree, and members that do not match are still added. If nothing
// matches, the outcome therefore holds the full directory for browsing.
int Walk::Add(const MemberInfo& member, std::string_view separators) {
    if (checkOnly_) return kArchiveOk;
    const std::string& search = options_.searchName;
    if (!search.empty()) {
        bool endsAsDirectory = false;
        auto parts = ArchiveTree::Components(member.storedPath, separators, endsAsDirectory);
        if (!endsAsDirectory) {
            std::string path;
            for (auto p : parts) {
                if (!path.empty()) path += '/';
                path += p;
            }
            bool match;
            // With '\' as the separator, a member stored as LISTS\OLD.TXT has the path
            // LISTS/OLD.TXT, and the search "\lists\old.txt" becomes "lists/old.txt" and matches.
            // Without a leading separator only the last component is compared, so the member may
            // lie in any directory.
            if (search[0] == '\\' || search[0] == '/') {
                std::string wanted = search.substr(1);
                for (char& c : wanted)
                    if (c == '\\') c = '/';
                match = SameNoCase(path, wanted);
            } else {
                match = frame::MatchesMask(parts.back(), search);
            }
            if (match) {
                outcome_.found.path = std::move(path);
                // Copied, because the member holds only a view of the name.
                outcome_.found.storedPath = std::string(member.storedPath);
                outcome_.found.unpackedSize = member.unpackedSize;
                outcome_.found.dosTime = member.dosTime;
                return kArchiveFound;
            }
        }
    }
    return outcome_.tree.Add(member, separators) ? kArchiveOk : kArchiveNoMemory;
}

}  // namespace detail

uint64_t ExecutableImageSize(ArchiveSource& source) {
    uint8_t head[6];
    if (source.ReadAt(0, head, sizeof head) != static_cast<int64_t>(sizeof head)) return 0;
    const uint32_t b = frame::GetLe16(head + 2);
    const uint32_t p = frame::GetLe16(head + 4);
    if (p < 1 || p > 1250) return 0;
    // For p = 3 and b = 100 this is 2 x 512 + 100 = 1124. The range test above keeps p - 1 from
    // wrapping at p = 0.
    const uint64_t size = (p - 1) * 512ull + b;
    return size <= source.Size() ? size : 0;
}

namespace {

int RunReader(detail::Walk& walk, ArchiveType type) {
    switch (type) {
        case ArchiveType::kZip:
            return detail::ReadZip(walk);
        case ArchiveType::kArj:
            return detail::ReadArj(walk);
        case ArchiveType::kRar:
            return detail::ReadRar(walk);
        case ArchiveType::kLzh:
            return detail::ReadLzh(walk);
        case ArchiveType::kHa:
            return detail::ReadHa(walk);
        case ArchiveType::kNone:
            break;
    }
    return kArchiveNotThisType;
}

}  // namespace

bool CheckArchive(ArchiveSource& source, ArchiveType type) {
    ReadOptions options;
    ReadOutcome outcome;
    detail::Walk walk(source, options, outcome, true);
    // A read error counts as "not this type" too, so detection goes on to the next format.
    return RunReader(walk, type) == kArchiveOk;
}

ArchiveType DetectArchiveType(ArchiveSource& source) {
    // The first passing check wins, so the order decides when a file would pass more than one.
    for (ArchiveType type : {ArchiveType::kZip, ArchiveType::kArj, ArchiveType::kRar,
                             ArchiveType::kLzh, ArchiveType::kHa})
        if (CheckArchive(source, type)) return type;
    return ArchiveType::kNone;
}

ReadOutcome ReadArchiveDirectory(ArchiveSource& source, ArchiveType type,
                                 const ReadOptions& options) {
    ReadOutcome outcome;
    detail::Walk walk(source, options, outcome, false);
    outcome.result = RunReader(walk, type);
    // A found member keeps the tree, which then holds just the members added before it.
    if (outcome.result != kArchiveOk && outcome.result != kArchiveFound) outcome.tree.Clear();
    return outcome;
}

ArchiveType DetectArchiveFile(const std::filesystem::path& path) {
    FileSource source;
    if (!source.Open(path)) return ArchiveType::kNone;
    return DetectArchiveType(source);
}

ReadOutcome ReadArchiveFile(const std::filesystem::path& path, ArchiveType type,
                            const ReadOptions& options) {
    FileSource source;
    if (!source.Open(path)) {
        ReadOutcome outcome;
        outcome.result = kArchiveOpenError;
        return outcome;
    }
    // The source closes on return; the outcome owns its strings and does not depend on it.
    return ReadArchiveDirectory(source, type, options);
}

}  // namespace tolvane::archives
