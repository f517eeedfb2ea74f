/*
 * Turns the marked entries of a loaded index into echomail messages of one packet, reading their
 * text again from the filelist. A run counts the marked entries, opens the filelist, sets the
 * serial floor and creates the packet, in that order, since the messages use all four. Two passes
 * over the index follow, new versions first and then new files, each split into parts by size. A
 * message is built as start, body and end, and the shared result gathers counts, subjects and the
 * first error.
 */
#include "fidonet/announce_maker.h"

#include <algorithm>
#include <limits>

#include "engine/line_parser.h"
#include "fidonet/msgid_store.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/strings.h"
#include "frame/text_reader.h"

namespace tolvane::fidonet {
namespace {

namespace fs = std::filesystem;

// Stands for "no following area or entry": the continuation lines of the last entry then run to a
// blank line or the end of the file.
constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();

// Holds references to the caller's filelist path, index, options and result, so these must outlive
// it. reader_ is declared before lines_ because lines_ is constructed on it.
class PacketRun {
  public:
    PacketRun(const fs::path& filelist, const AnnounceIndex& index, const AnnounceOptions& options,
              AnnounceResult& result)
        : filelist_(filelist),
          index_(index),
          opt_(options),
          result_(result),
          reader_(256 * 1024),
          lines_(reader_, options.spaceToComment) {}

    void Run();

  private:
    std::time_t Now() const { return opt_.clock.Now(); }
    std::tm LocalNow() const {
        std::time_t t = Now();
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm;
    }
    std::string Start(bool technical);
    bool Send(const std::string& subject, std::string text);
    bool TechnicalHeader();
    bool Loop(bool versions, std::string_view subject);
    bool List(bool versions, size_t& start, std::string& text, int64_t& listed);
    // Returns false so that callers can record the error, drop the packet and leave in one
    // statement.
    bool Fail(std::string error) {
        result_.error = std::move(error);
        packet_.Abandon();
        return false;
    }
    std::string Subject(std::string base) const;
    ptrdiff_t AreaOf(int64_t offset) const;
    bool Skipped(const std::string& areaName) const;

    const fs::path& filelist_;
    const AnnounceIndex& index_;
    const AnnounceOptions& opt_;
    AnnounceResult& result_;
    frame::TextReader reader_;
    engine::LineReader lines_;
    PacketFile packet_;
    MsgIdSerials serials_;
    std::string cleanBbsName_;
};

// Draws a new serial at each call, even if the caller later drops the text, so the serials in a
// packet may have gaps. The technical form prints the totals that Run counted beforehand.
std::string PacketRun::Start(bool technical) {
    std::string text = MessageStart(opt_.identity, serials_.Next(LocalSeconds(Now())));
    if (technical) {
        AppendBodyLine(text, "");
        AppendBodyLine(text, "> *** Found " + frame::WithThousands(result_.newVersions) +
                                 " new files version");
        AppendBodyLine(text,
                       "> *** Found " + frame::WithThousands(result_.newFiles) + " new files");
        AppendBodyLine(text, "");
    } else if (opt_.fullForm) {
        text += InformationLines(LocalNow(), opt_.bbsName, index_.bbsAddress);
    }
    return text;
}

// The BBS name goes last, after any part number, so the length cut takes from the name first.
std::string PacketRun::Subject(std::string base) const {
    if (opt_.fullForm && !cleanBbsName_.empty()) base += " (" + cleanBbsName_ + ")";
    base = FilterBodyLine(base);
    if (base.size() > kMaxSubjectLength) base.resize(kMaxSubjectLength);
    return base;
}

// The origin and destination are both our own address. The message is counted and its subject kept
// after a successful write, so the result describes what went into the packet.
bool PacketRun::Send(const std::string& subject, std::string text) {
    text += MessageEnd(opt_.identity);
    PackedMessage m;
    m.origin = m.destination = opt_.identity.numbers;
    m.dateText = frame::FidoDateText(LocalNow());
    m.toName = std::string(kAnnounceToName);
    m.fromName = std::string(kAnnounceFromName);
    m.subject = subject;
    m.text = std::move(text);
    if (!packet_.Write(m)) {
        result_.error = packet_.Error();
        return false;
    }
    ++result_.messages;
    result_.subjects.push_back(subject);
    return true;
}

// The last area starting at or before the offset, which needs the areas sorted by offset. With
// areas at 100 and 500, offset 300 gives 0, 500 gives 1, and 50 gives -1: no area.
ptrdiff_t PacketRun::AreaOf(int64_t offset) const {
    const auto& areas = index_.areas;
    auto it =
        std::upper_bound(areas.begin(), areas.end(), offset,
                         [](int64_t off, const engine::AreaInfo& a) { return off < a.offset; });
    return static_cast<ptrdiff_t>(it - areas.begin()) - 1;
}

bool PacketRun::Skipped(const std::string& areaName) const {
    if (opt_.skipAreas.empty()) return false;
    const std::string upper = frame::UpperCase(areaName);
    return std::find(opt_.skipAreas.begin(), opt_.skipAreas.end(), upper) != opt_.skipAreas.end();
}

bool PacketRun::TechnicalHeader() {
    std::string text = Start(true);
    // Up to the header of the second area; with fewer than two areas, up to the first entry.
    int64_t end = 0;
    if (index_.areas.size() >= 2)
        end = index_.areas[1].offset;
    else if (!index_.files.empty())
        end = index_.files.front().lineOffset;
    if (end > 0) {
        if (!reader_.Seek(0)) return Fail("Read error: " + filelist_.string());
        std::string raw;
        int64_t offset = 0;
        // The position is tested before a line is read, so a line that starts before the end is
        // copied whole.
        while (reader_.Position() < end) {
            if (!lines_.ReadRaw(raw, offset)) {
                if (reader_.Failed()) return Fail("Read error: " + filelist_.string());
                break;
            }
            AppendBodyLine(text, raw);
        }
    }
    return Send(Subject("Announced BBS techinical header"), std::move(text));
}

// Lists entries from position `start` until the text passes the part limit or the index ends, then
// moves `start` to the first entry not yet looked at. The limit is tested after an entry is
// complete, so a part may run over it but no entry is split, and a part that stops early has
// listed at least one.
bool PacketRun::List(bool versions, size_t& start, std::string& text, int64_t& listed) {
    const auto& files = index_.files;
    const size_t n = files.size();
    int64_t count = 0, bytes = 0, boxes = 0, matching = 0;
    // AreaOf can give -1, so -2 makes the first listed entry draw a box even when it lies before
    // all areas. Being local, it also makes a continued area repeat its box in the next part.
    ptrdiff_t lastArea = -2;
    size_t i = start;
    engine::FilelistLine line;
    std::string raw;
    while (i < n) {
        // From here on `i` is the next entry, which bounds the continuation lines below whatever
        // its state is.
        const engine::FileSlot& slot = files[i++];
        if (versions ? !engine::IsNewVersionState(slot.state) : !engine::IsNewState(slot.state))
            continue;
        if (++matching % 30 == 0)
            frame::ProgressLine(std::to_string(static_cast<int>(100.0 * i / n)) + "% complete");
        // An index that no longer fits its filelist can hold such offsets; the run stops instead
        // of listing unrelated text.
        if (slot.lineOffset < 0 || slot.lineOffset >= reader_.Size())
            return Fail("Read error: an index entry points beyond the end of " +
                        filelist_.string() + " (offset " + std::to_string(slot.lineOffset) +
                        "); compile it again");
        if (!reader_.Seek(slot.lineOffset) || !lines_.Read(line))
            return Fail("Read error: " + filelist_.string() + " at offset " +
                        std::to_string(slot.lineOffset));
        const int64_t size = engine::SizeOfEntry(line.work);
        // Entries without a positive size are passed over, so the listed totals can be lower than
        // the counts taken from the index.
        if (size <= 0) continue;
        const ptrdiff_t area = AreaOf(slot.lineOffset);
        const std::string& areaName =
            area >= 0 ? index_.areas[static_cast<size_t>(area)].name : std::string();
        if (Skipped(areaName)) continue;
        if (area != lastArea) {
            text += AreaBox(areaName);
            ++boxes;
            lastArea = area;
        }
        AppendBodyLine(text, EntryLineText(line.raw));
        bytes += size;
        ++count;
        // Continuation lines: up to the next area's header or the next entry, whichever is first.
        int64_t end = kNoEnd;
        // For an entry before the first area, `area` is -1 and this is the offset of area 0.
        if (area + 1 < static_cast<ptrdiff_t>(index_.areas.size()))
            end = index_.areas[static_cast<size_t>(area + 1)].offset;
        if (i < n) end = std::min<int64_t>(end, files[i].lineOffset);
        int64_t offset = 0;
        while (reader_.Position() < end) {
            // False means either the end of the file or a read error; Failed tells them apart.
            if (!lines_.ReadRaw(raw, offset)) {
                if (reader_.Failed()) return Fail("Read error: " + filelist_.string());
                break;
            }
            if (frame::Trim(raw).empty()) break;
            AppendBodyLine(text, raw);
        }
        if (text.size() > kPartTextLimit) break;
    }
    text += StatisticLines(count, bytes, boxes);
    start = i;
    listed = count;
    return true;
}

// Sends one message per part. A part without entries can only be the last, when nothing after
// `start` qualifies, so its text is dropped without leaving a hole in the part numbers. The first
// subject has no number; the next one says "[part 2]".
bool PacketRun::Loop(bool versions, std::string_view subjectBase) {
    std::string subject = Subject(std::string(subjectBase));
    size_t start = 0;
    for (int part = 1; start < index_.files.size(); ++part) {
        std::string text = Start(false);
        int64_t listed = 0;
        if (!List(versions, start, text, listed)) return false;
        if (listed > 0) {
            if (!Send(subject, std::move(text))) return false;
            (versions ? result_.listedNewVersions : result_.listedNew) += listed;
        }
        subject = Subject(std::string(subjectBase) + " [part " + std::to_string(part + 1) + "]");
    }
    return true;
}

void PacketRun::Run() {
    for (const auto& f : index_.files) {
        if (engine::IsNewState(f.state)) ++result_.newFiles;
        if (engine::IsNewVersionState(f.state)) ++result_.newVersions;
    }
    cleanBbsName_ = CleanBbsName(opt_.bbsName);
    // Opened before the packet is created, so a missing filelist leaves no packet behind.
    if (!reader_.Open(filelist_)) {
        result_.error = "source filelist name not found";
        return;
    }
    MsgIdStore store;
    if (!opt_.msgIdFile.empty()) {
        if (!store.Open(opt_.msgIdFile)) {
            result_.error = store.Error();
            return;
        }
        // Must come before the first message, whose start already draws a serial.
        serials_.StartAbove(store.Last());
    }
    PacketHeader header;
    header.origin = header.destination = opt_.identity.numbers;
    fs::path dir = opt_.packetDir.empty() ? fs::path(".") : opt_.packetDir;
    if (!packet_.Create(dir, header, opt_.clock)) {
        result_.error = packet_.Error();
        return;
    }
    result_.packet = packet_.Path();
    // This message is sent even when nothing is new, so a full-form run that succeeds always
    // yields a packet.
    if (opt_.fullForm && !TechnicalHeader()) return;
    frame::StatusLine(frame::kMake, "announces for new version files");
    if (!Loop(true, "New version files announce")) return;
    frame::StatusLine(frame::kMake, "announces for new files");
    if (!Loop(false, "New files announce")) return;
    // No packet remains, so the serials drawn so far were never used and need not be saved.
    if (result_.messages == 0) {
        packet_.Abandon();
        result_.ok = true;
        return;
    }
    // The serials are kept before the packet is given its name: a run killed in between leaves
    // no packet, and the next run starts above serials no tosser has seen.
    if (!opt_.msgIdFile.empty() && !store.Save(serials_.Last())) {
        packet_.Abandon();
        result_.error = store.Error();
        return;
    }
    if (!packet_.Close()) {
        result_.error = packet_.Error();
        return;
    }
    // Read again because closing gives the packet its name.
    result_.packet = packet_.Path();
    result_.ok = true;
}

}  // namespace

// A file that cannot be opened gives an empty list, so no area is skipped.
std::vector<std::string> ReadSkipAreas(const fs::path& ariFile) {
    std::vector<std::string> names;
    frame::TextReader reader(64 * 1024);
    if (!reader.Open(ariFile)) return names;
    std::string_view line;
    while (reader.NextLine(line)) {
        std::string_view t = frame::Trim(line);
        if (!t.empty()) names.push_back(frame::UpperCase(t));
    }
    return names;
}

AnnounceResult WriteAnnouncePacket(const fs::path& filelist, const AnnounceIndex& index,
                                   const AnnounceOptions& options) {
    AnnounceResult result;
    PacketRun run(filelist, index, options, result);
    run.Run();
    // Run sets the path as soon as the packet is created; it is cleared here so that callers never
    // get the path of an abandoned packet.
    if (!result.ok || result.messages == 0) result.packet.clear();
    return result;
}

}  // namespace tolvane::fidonet
