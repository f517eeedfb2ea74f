#include "viewer/global_find.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <new>
#include <set>
#include <thread>

#include "archives/file_comments.h"
#include "engine/index_file.h"
#include "engine/index_naming.h"
#include "engine/line_parser.h"
#include "frame/mask.h"
#include "frame/strings.h"
#include "frame/text_reader.h"
#include "platform/sys/file.h"
#include "viewer/find_scan.h"

namespace tolvane::viewer {
namespace {

namespace fs = std::filesystem;

// What a current index tells without the text: the keys and line offsets of its entries and its
// areas. `ok` only for an index that is complete and current for the filelist.
struct IndexView {
    bool ok = false;
    std::vector<int32_t> offsets;
    std::vector<engine::FileKey> keys;
    std::vector<engine::AreaInfo> areas;
};

IndexView ReadCurrentIndex(const fs::path& filelist, const std::string& pinPath, bool wantFiles) {
    IndexView view;
    const engine::IndexLocation where = engine::LocateIndex(filelist, pinPath);
    engine::FilelistStamp stamp;
    if (!where.indexExists || !engine::StampOfFile(filelist, stamp)) return view;
    const engine::IndexInspection look = engine::InspectIndex(where.index, stamp);
    if (look.state != engine::IndexState::Valid || !look.current) return view;
    engine::IndexFile index;
    if (!index.OpenRead(where.index) || !index.Seek(engine::kHeaderRecords)) return view;
    index.StartBlockReading();
    engine::IndexRecord r;
    bool inAreas = false;
    while (index.ReadNext(r)) {
        if (r.IsTotalsMarker()) break;
        if (r.IsAreaMarker()) {
            inAreas = true;
            continue;
        }
        if (!inAreas) {
            if (!wantFiles) continue;
            const engine::FileRecord f = engine::FileRecord::FromRecord(r);
            view.offsets.push_back(f.lineOffset);
            view.keys.push_back(f.key);
            continue;
        }
        uint8_t image[engine::kAreaImageSize];
        r.EncodeTo(image);
        bool whole = true;
        for (size_t i = 1; i < engine::kAreaImageRecords && whole; ++i) {
            whole = index.ReadNext(r);
            if (whole) r.EncodeTo(image + i * engine::kRecordSize);
        }
        if (!whole) break;
        view.areas.push_back(engine::DecodeAreaImage(image));
    }
    view.ok = true;
    return view;
}

// The area (index into `areas`, which are in offset order) that holds the line; -1 before the
// first.
int32_t AreaIndexOf(const std::vector<engine::AreaInfo>& areas, int32_t offset) {
    auto it = std::upper_bound(areas.begin(), areas.end(), offset,
                               [](int32_t o, const engine::AreaInfo& a) { return o < a.offset; });
    return static_cast<int32_t>(it - areas.begin()) - 1;
}

bool NameMatches(std::string_view work, const std::string& masks) {
    return frame::MatchesMaskList(frame::Trim(engine::FirstWord(work)), masks);
}

// One filelist's hits (display lines with their offsets); false on a read error.
bool SearchOne(int kind, const std::string& value, frame::TextReader& text, const IndexView& index,
               const GlobalFindSetup& setup, const std::function<bool()>& keepGoing,
               std::vector<FindHit>& hits) {
    engine::LineReader lines(text, setup.spaceToComment);
    engine::FilelistLineView line;
    ScanSetup scan{&text, setup.spaceToComment, {}};
    scan.progress = [&](int, size_t) { return keepGoing(); };
    if (kind != kFindName) return ScanText(value, {}, scan, hits) != ScanEnd::kReadError;
    if (index.ok) {
        // Keys answer masks that fit 8.3 (the lines of key hits are read and checked); other
        // masks read every entry's line.
        const std::vector<uint8_t> states(index.offsets.size(), 0);
        return ScanEntries(kFindName, value, {index.offsets, states, index.keys}, {}, false, scan,
                           hits) != ScanEnd::kReadError;
    }
    // No current index: the entries of the text itself.
    char upper[12];
    size_t n = 0;
    while (lines.Read(line)) {
        if (++n % kFindProgressStep == 0 && !keepGoing()) return true;
        if (engine::IsFileEntryView(line.work, true, upper) && NameMatches(line.work, value))
            hits.push_back({static_cast<int32_t>(line.offset), std::string(line.raw)});
    }
    return !text.Failed();
}

}  // namespace

namespace {

// One filelist's search, as a worker does it.
struct OneFilelist {
    bool skipped = false;
    std::vector<FindHit> hits;
    std::vector<engine::AreaInfo> areas;
};

OneFilelist SearchFilelist(int kind, const std::string& value, const std::string& filelist,
                           const GlobalFindSetup& setup, const std::atomic<bool>& stop) {
    OneFilelist one;
    platform::FileInfo info;
    frame::TextReader text;
    if (!platform::StatPath(filelist, info).ok() || !info.isRegular || !text.Open(filelist)) {
        one.skipped = true;
        return one;
    }
    IndexView index = ReadCurrentIndex(filelist, setup.pinPath, kind == kFindName);
    try {
        one.skipped = !SearchOne(
            kind, value, text, index, setup, [&] { return !stop.load(std::memory_order_relaxed); },
            one.hits);
    } catch (const std::bad_alloc&) {
        one.skipped = true;
    }
    one.areas = std::move(index.areas);
    return one;
}

// Up to this many filelists are searched at once (each by a thread of its own); results are
// taken in database order.
unsigned Workers() {
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 2u);
}

}  // namespace

GlobalFindResult GlobalFindAll(int kind, const std::string& value,
                               const std::vector<engine::DatabaseEntry>& entries,
                               const GlobalFindSetup& setup) {
    GlobalFindResult result;
    std::vector<size_t> order;
    {
        std::set<std::string> seen;
        for (size_t i = 0; i < entries.size(); ++i)
            if (seen.insert(entries[i].filelist).second) order.push_back(i);
    }
    const size_t total = entries.size();
    std::atomic<bool> stop{false};
    auto progress = [&](size_t done) {
        if (stop.load() || (setup.progress && !setup.progress(done, total, result.hits.size()))) {
            stop = true;
            result.stopped = true;
        }
        return !stop.load();
    };
    std::deque<std::future<OneFilelist>> running;
    size_t next = 0;  // into `order`
    auto launch = [&] {
        while (next < order.size() && running.size() < Workers() && !stop.load()) {
            const std::string& filelist = entries[order[next++]].filelist;
            running.push_back(std::async(std::launch::async, SearchFilelist, kind, std::cref(value),
                                         std::cref(filelist), std::cref(setup), std::cref(stop)));
        }
    };
    for (size_t taken = 0; taken < order.size(); ++taken) {
        launch();
        if (running.empty()) break;
        std::future<OneFilelist>& first = running.front();
        // The screen is only touched here, on the calling thread, while the workers search.
        while (first.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            progress(order[taken]);
        OneFilelist one = first.get();
        running.pop_front();
        const engine::DatabaseEntry& e = entries[order[taken]];
        if (one.skipped) {
            ++result.skipped;
        } else {
            ++result.searched;
        }
        if (!one.skipped && !one.hits.empty()) {
            GlobalSource source;
            source.open = e.archive.empty() ? e.filelist : e.archive;
            source.filelist = e.filelist;
            const fs::path shown(source.open);
            source.bbsName = archives::LookUpFileComment(
                shown.filename().string(), setup.programDir,
                shown.parent_path().empty() ? fs::path(".") : shown.parent_path());
            if (source.bbsName.empty()) source.bbsName = source.open;
            for (const engine::AreaInfo& a : one.areas) source.areas.push_back(a.name);
            const auto sourceNo = static_cast<uint32_t>(result.sources.size());
            result.sources.push_back(std::move(source));
            result.hits.reserve(result.hits.size() + one.hits.size());
            for (FindHit& h : one.hits)
                result.hits.push_back(
                    {sourceNo, AreaIndexOf(one.areas, h.offset), h.offset, std::move(h.text)});
        }
        if (!progress(order[taken] + 1)) break;
    }
    stop = true;
    for (auto& f : running) f.wait();
    return result;
}

}  // namespace tolvane::viewer
