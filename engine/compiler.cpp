#include "engine/compiler.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "engine/area_recogniser.h"
#include "engine/index_file.h"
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

// The area being read: its string (when an area header was seen) and its counters.
struct OpenArea {
    bool present = false;
    AreaInfo info;
    int32_t files = 0;
    int64_t sum = 0;
};

void CloseArea(OpenArea& current, std::vector<AreaInfo>& areas) {
    if (current.present && current.files > 0) {
        AreaInfo& a = areas.back();
        a.hasCounts = true;
        a.fileCount = current.files;
        a.sizeKb = std::trunc(static_cast<double>(current.sum) / 1024.0);
    }
    current.files = 0;
    current.sum = 0;
}

bool HasPinExtension(const fs::path& p) {
    return frame::LowerCase(p.extension().string()) == ".pin";
}

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b);
}

}  // namespace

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

    // 1. Fresh state, the recogniser reset, the banner.
    AreaRecogniser recogniser;
    if (request.hooks.banner) request.hooks.banner("BBS filelist compiler");

    // 2. The filelist's name.
    std::string given = Trimmed(request.filelist.string());
    if (given.empty() || HasPinExtension(given)) frame::FatalError("filelist name argument missing");
    std::error_code ec;
    fs::path filelist = fs::absolute(fs::path(given), ec);
    if (ec) filelist = given;

    // 3. Open it.
    frame::WriteLog("Compile file: " + filelist.string());
    frame::TextReader reader(kReaderBuffer);
    if (!reader.Open(filelist)) frame::FatalError("source filelist name not found");
    if (reader.Size() > kMaxFilelistSize)
        frame::FatalError(filelist.string() +
                          " is 2 GiB or larger: line offsets in an index cannot reach past 2 GiB");

    // 4. The index name.
    frame::StatusLine(frame::kOpen, filelist.string());
    fs::path index = request.index.empty() ? FindOrUnpackIndex(filelist) : request.index;
    result.index = index;

    // 5. An existing index: keep its address when it is valid.
    FilelistStamp stamp;
    if (!StampOfFile(filelist, stamp)) frame::FatalError("source filelist name not found");
    IndexHeader header;
    IndexInspection old = InspectIndex(index, stamp, 3);
    bool valid = old.state == IndexState::Valid && old.addressRead;
    if (valid) header.address = old.header.address;

    // 6. The overwrite question.
    if (valid && interactive && request.hooks.askOverwrite && !request.hooks.askOverwrite()) {
        frame::StatusLine(frame::kClose, "All files");
        frame::NothingToDo();
        return result;
    }

    // 7. Create the index and write the provisional header.
    frame::StatusLine(frame::kCreate, index.string());
    IndexFile out;
    if (!out.Create(index)) frame::FatalError("can't create file index");
    header.filelistDateTime = stamp.dosDateTime;
    header.lineMode = settings.DisplayLineMode();
    fs::path hdr = AreasHeaderPath(index);
    bool userTemplate = false;
    if (!hdr.empty()) {
        frame::StatusLine(frame::kLoad, "areas header file");
        AreaTemplate t;
        if (LoadUserTemplate(hdr, t)) {
            recogniser.UseUserTemplate(std::move(t));
            userTemplate = true;
        }
    }
    frame::StatusLine(kWrite, index.string());
    if (!out.WriteHeader(header, false)) frame::FatalError("Write error");
    const int64_t size = reader.Size();
    header.filelistSize = static_cast<int32_t>(size);

    // 8-9. Every line of the filelist.
    std::vector<AreaInfo> areas;
    areas.reserve(200);
    OpenArea current;
    bool detection = true;
    bool areaSeen = false;
    int64_t files = 0;
    int64_t total = 0;
    int64_t lastFileOffset = -1;
    frame::ProgressLine("0% complete");
    LineReader lines(reader, settings.spaceToComment);
    FilelistLine line;
    std::string name;
    int64_t areaOffset = 0;
    unsigned sinceProgress = 500;
    for (;;) {
        if (sinceProgress >= 500) {
            sinceProgress = 0;
            int64_t at = reader.Position();
            int64_t pct = size > 0 ? at * 100 / size : 100;
            frame::ProgressLine(std::to_string(pct) + "% complete" + (areas.empty() ? "" : "*"));
        }
        ++sinceProgress;
        if (!lines.Read(line)) {
            if (reader.Failed()) frame::FatalError("read error");
            break;
        }
        if (IsFileEntry(line.work, areaSeen)) {
            int64_t entrySize = SizeOfEntry(line.work);
            ++current.files;
            current.sum += entrySize;
            if (detection && areas.empty() && current.files > 25) detection = false;
            total += entrySize;
            ++files;
            lastFileOffset = line.offset;
            recogniser.ClearPrevious();
            FileRecord rec;
            rec.state = kStateNew;
            rec.key = MakeFileKey(FirstWord(line.work));
            rec.fingerprint = SizeFingerprint(entrySize);
            rec.lineOffset = static_cast<int32_t>(line.offset);
            if (!out.Append(rec.ToRecord())) frame::FatalError("Write error");
        } else if (detection) {
            if (recogniser.Feed(line.raw, line.offset, name, areaOffset)) {
                CloseArea(current, areas);
                AreaInfo a;
                a.offset = static_cast<int32_t>(areaOffset);
                a.name = name.substr(0, kAreaNameMax);
                areas.push_back(std::move(a));
                current.present = true;
                recogniser.Acknowledge();
                areaSeen = true;
            }
        } else {
            recogniser.ClearPrevious();
        }
    }

    // 10. The last area; the built-in templates again.
    CloseArea(current, areas);
    if (userTemplate) recogniser.UseBuiltIn();
    result.areasFound = static_cast<int64_t>(areas.size());

    // 11. The area table: areas that begin before the last file entry.
    if (!areas.empty()) {
        if (!out.Append(MarkerRecord(kTextAreaMarker))) frame::FatalError("Write error");
        for (const AreaInfo& a : areas) {
            if (a.offset >= lastFileOffset) continue;
            auto image = EncodeAreaImage(a);
            for (size_t i = 0; i < kAreaImageRecords; ++i)
                if (!out.Append(IndexRecord::Decode(image.data() + i * kRecordSize)))
                    frame::FatalError("Write error");
            ++result.areasStored;
        }
    }

    // 12. Totals.
    Totals totals;
    totals.newsFlag = kNewsFromCompiler;
    totals.totalSize = static_cast<double>(total);
    totals.newSize = 0;
    if (!out.Append(MarkerRecord(kTextTotalsMarker)) || !out.Append(EncodeTotals(totals)))
        frame::FatalError("Write error");

    // 13. The BBS address from the filelist's text.
    if (header.address.empty()) header.address = FindFilelistAddress(filelist, settings.spaceToComment);

    // 14. Not a filelist: no entries, or fewer than one per 5620 bytes.
    frame::FreshLine();
    if (files == 0 || size > files * kMaxBytesPerEntry) {
        out.Close();
        ::unlink(index.c_str());
        frame::NothingToDo();
        return result;
    }

    // 15. The BBS information dialog (interactive mode).
    if (interactive && request.hooks.bbsInformation) {
        request.hooks.bbsInformation(filelist, header.address);
        if (header.address.size() > kAddressMax) header.address.resize(kAddressMax);
    }

    // 16. The final header.
    if (!out.WriteHeader(header, true) || !out.Close()) frame::FatalError("Write error");
    reader.Close();

    // 17. Packing, the closing lines, the filelist database.
    if (request.hooks.pack) request.hooks.pack(index);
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
