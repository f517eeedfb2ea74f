#include "engine/compiler.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/filelist_scan.h"
#include "engine/index_file.h"
#include "engine/index_lock.h"
#include "engine/index_naming.h"
#include "engine/line_parser.h"
#include "engine/packed_index.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/fido_address.h"
#include "frame/settings.h"
#include "frame/text_reader.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWrite = "Write : ";
constexpr size_t kReaderBuffer = 256 * 1024;

bool HasPinExtension(const fs::path& p) {
    return frame::LowerCase(p.extension().string()) == ".pin";
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

bool CanBeFilelist(const fs::path& filelist) {
    std::error_code ec;
    const fs::file_status st = fs::status(filelist, ec);
    return !fs::exists(st) || fs::is_regular_file(st);
}

void NotARegularFile(const fs::path& filelist) {
    frame::FatalError(filelist.string() + " is not a regular file");
}

fs::path FilelistArgument(const fs::path& given, const std::function<std::string()>& choose) {
    std::string name = Trimmed(given.string());
    if (name.empty() && choose) name = Trimmed(choose());
    if (name.empty() || HasPinExtension(name)) frame::FatalError("filelist name argument missing");
    std::error_code ec;
    fs::path filelist = fs::absolute(fs::path(name), ec);
    return ec ? fs::path(name) : filelist;
}

void OpenFilelist(frame::TextReader& reader, const fs::path& filelist) {
    if (!CanBeFilelist(filelist)) NotARegularFile(filelist);
    if (!reader.Open(filelist)) frame::FatalError("source filelist name not found");
    if (reader.Size() > kMaxFilelistSize)
        frame::FatalError(filelist.string() +
                          " is 2 GiB or larger: line offsets in an index cannot reach past 2 GiB");
}

std::string FindFilelistAddress(const fs::path& filelist, unsigned spaceToComment) {
    frame::TextReader reader(64 * 1024);
    if (!reader.Open(filelist)) return {};
    LineReader lines(reader, spaceToComment);
    std::string raw;
    int64_t offset = 0;
    for (int i = 0; i < 30 && lines.ReadRaw(raw, offset); ++i) {
        std::string candidate = raw;
        if (frame::FindAddress(candidate)) return candidate.substr(0, kAddressMax);
    }
    int64_t from = std::max<int64_t>(0, reader.Size() - 5000);
    if (!reader.Seek(from)) return {};
    while (lines.ReadRaw(raw, offset)) {
        std::string upper = frame::UpperCase(raw);
        if (upper.find("FIDO") == std::string::npos && upper.find("FID0") == std::string::npos)
            continue;
        std::string candidate = raw;
        if (frame::FindAddress(candidate)) return candidate.substr(0, kAddressMax);
    }
    return {};
}

CompileResult CompileFilelist(const CompileRequest& request) {
    const frame::Settings& settings = frame::Config();
    const bool interactive = request.modeLetter == 'c';
    CompileResult result;

    // A fresh recogniser and the banner.
    AreaRecogniser recogniser;
    if (request.hooks.banner) request.hooks.banner("BBS filelist compiler");

    const fs::path filelist = FilelistArgument(request.filelist, request.hooks.chooseFilelist);
    frame::WriteLog("Compile file: " + filelist.string());
    frame::TextReader reader(kReaderBuffer);
    OpenFilelist(reader, filelist);

    // The index name.
    frame::StatusLine(frame::kOpen, filelist.string());
    fs::path index = request.index.empty() ? FindOrUnpackIndex(filelist) : request.index;
    result.index = index;
    const auto lock = LockIndexOrEnd(index);  // a second run on this index waits or stops

    // An existing index: keep its address when it is valid.
    FilelistStamp stamp;
    if (!StampOfFile(filelist, stamp)) frame::FatalError("source filelist name not found");
    IndexHeader header;
    IndexInspection old = InspectIndex(index, stamp, 3);
    if (old.state == IndexState::Unreadable)
        frame::FatalError(UnreadableIndexMessage(index, old.error));
    bool valid = old.state == IndexState::Valid && old.addressRead;
    if (valid) header.address = old.header.address;

    // The overwrite question.
    if (valid && interactive && request.hooks.askOverwrite && !request.hooks.askOverwrite()) {
        frame::StatusLine(frame::kClose, "All files");
        frame::NothingToDo();
        return result;
    }

    // Create the new index and write the provisional header. It replaces the old one only
    // when it is complete: killed at any moment, the old index survives.
    frame::StatusLine(frame::kCreate, index.string());
    const bool holdInMemory = request.packFromMemory && request.index.empty() &&
                              PackedIndex().PacksNewIndex(index, settings.packPin);
    IndexFile out;
    if (!(holdInMemory ? out.CreateInMemory(index) : out.CreateReplacing(index)))
        frame::FatalError("can't create file index: " + out.Error().Reason());
    header.filelistDateTime = stamp.dosDateTime;
    header.lineMode = settings.DisplayLineMode();
    const bool userTemplate = LoadAreasHeader(index, recogniser);
    frame::StatusLine(kWrite, index.string());
    if (!out.WriteHeader(header, false)) EndWithWriteError(out);
    const int64_t size = reader.Size();
    header.filelistSize = static_cast<int32_t>(size);

    // Every line of the filelist (the same pass as the updater's), then the area table:
    // areas that begin before the last file entry.
    // The disk gets the records as they come, so that the flush before the new index replaces
    // the old one has little left to wait for.
    const FilelistScan scan = ScanFilelistInto(reader, recogniser, settings.spaceToComment, out);
    const int64_t files = scan.files;
    const int64_t total = scan.totalSize;
    if (userTemplate) recogniser.UseBuiltIn();
    result.areasFound = static_cast<int64_t>(scan.areas.size());
    result.areasStored = AppendAreaTable(scan, out);

    // The totals.
    Totals totals;
    totals.newsFlag = kNewsFromCompiler;
    totals.totalSize = static_cast<double>(total);
    totals.newSize = 0;
    if (!out.Append(MarkerRecord(kTextTotalsMarker)) || !out.Append(EncodeTotals(totals)))
        EndWithWriteError(out);

    // The BBS address from the filelist's text.
    if (header.address.empty())
        header.address = FindFilelistAddress(filelist, settings.spaceToComment);

    // Not a filelist: no entries, or fewer than one per 5620 bytes.
    frame::FreshLine();
    if (files == 0 || size > files * kMaxBytesPerEntry) {
        out.Close();  // the new index goes; an old one stays as it was
        frame::NothingToDo();
        return result;
    }

    // The BBS information dialog (interactive mode).
    if (interactive && request.hooks.bbsInformation) {
        request.hooks.bbsInformation(filelist, header.address);
        if (header.address.size() > kAddressMax) header.address.resize(kAddressMax);
    }

    // The final header.
    if (!out.WriteHeader(header, true) || !out.Flush()) EndWithWriteError(out);
    if (out.InMemory()) {
        // Packed from memory; written out only when that fails. (An index too large to be
        // held in memory went on on the disk and is packed from there.)
        reader.Close();
        if (!PackedIndex().PackNewFromMemory(out, settings.packPin) && !out.Commit())
            EndWithWriteError(out);
    } else {
        if (!out.Commit()) EndWithWriteError(out);
        reader.Close();
        // Packing.
        if (request.hooks.pack) request.hooks.pack(index);
    }

    // The closing lines, the filelist database.
    frame::StatusLine(frame::kClose, "All files");
    frame::WriteLog("Done compile");
    frame::DoneLine("Filelist compiled.");
    if (request.hooks.recordInDatabase) request.hooks.recordInDatabase(filelist);

    result.written = true;
    result.files = files;
    result.totalSize = total;
    result.address = header.address;
    return result;
}

}  // namespace tolvane::engine
