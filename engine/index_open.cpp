// The opening protocol of the index readers and the conversion of the older index format.
#include <algorithm>
#include <cstring>

#include "engine/compiler.h"
#include "engine/index_file.h"
#include "engine/index_lock.h"
#include "engine/index_naming.h"
#include "engine/packed_index.h"
#include "engine/updater.h"
#include "frame/console.h"
#include "frame/settings.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

// Works in an order that makes an interruption visible: record 0 gets kKindConverting before the
// first key is rewritten, and its final kind and text only after the last one. An index left
// halfway therefore does not pass for a converted one.
void ConvertOldIndex(const fs::path& index) {
    frame::StatusLine("Index file update");
    IndexFile f;
    if (!f.OpenRead(index)) frame::FatalError("Index file not found");
    frame::StatusLine(frame::kOpen, index.string());
    frame::StatusLine(frame::kUpdate, index.string());
    IndexRecord r0, r1, r2, r3;
    if (!f.ReadNext(r0) || r0.kind != kKindIndex) frame::FatalError(NotIndexMessage(index));
    // The stamp record is checked before anything is written, so that a damaged index is left
    // exactly as it was.
    if (!f.ReadNext(r1) || !r1.TextIs(kTextPacked)) frame::FatalError(NotIndexMessage(index));
    if (r0.TextIs(kTextOldFormat) && !f.WriteKindAt(0, kKindConverting))
        frame::FatalError("Write error");
    // Records 2 and 3 are read only to get past them, which leaves the position on the first file
    // record.
    if (!f.Seek(2) || !f.ReadNext(r2) || !f.ReadNext(r3)) frame::FatalError("Read error");
    f.StartBlockReading();
    IndexRecord r;
    int64_t done = 0;
    // At least 1, so the percentage below cannot divide by zero. Area and totals records are
    // counted as well, so with them the figure stays short of 100.
    int64_t total = std::max<int64_t>(1, f.RecordCount() - static_cast<int64_t>(kHeaderRecords));
    while (f.ReadNext(r)) {
        // Only the file records ahead of the first marker hold names; what follows keeps its
        // bytes.
        if (r.IsAreaMarker() || r.IsTotalsMarker()) break;
        // NAME.EXT in the text field becomes the padded 8 + 3 key; byte 12 stays.
        std::string text(r.Text().substr(0, kTextSize));
        // The length 2 is given because the NUL would otherwise end the literal. Trailing blanks
        // and NULs go first, then whatever follows a NUL further inside.
        size_t end = text.find_last_not_of(std::string(" \0", 2));
        text = end == std::string::npos ? std::string() : text.substr(0, end + 1);
        size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        std::string_view name = text, ext;
        size_t dot = text.rfind('.');
        // Splits at the last dot: "README.TXT" becomes "README  TXT", and a name without a dot
        // gets a blank extension.
        if (dot != std::string::npos) {
            name = std::string_view(text).substr(0, dot);
            ext = std::string_view(text).substr(dot + 1);
        }
        for (size_t i = 0; i < 8; ++i)
            r.text[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
        for (size_t i = 0; i < 3; ++i)
            r.text[8 + i] = i < ext.size() ? static_cast<uint8_t>(ext[i]) : ' ';
        // ReadNext has already moved on, so the record just read is one back.
        if (!f.WriteAt(f.Position() - 1, r)) frame::FatalError("Write error");
        if (++done % 500 == 0)
            frame::ProgressLine(std::to_string(done * 100 / total) + "% complete");
    }
    f.StopBlockReading();
    r0.kind = kKindConverted;
    r0.SetText(kTextComplete);
    if (!f.WriteAt(0, r0) || !f.Close()) frame::FatalError("Write error");
    frame::FreshLine();
    frame::StatusLine("Close:  ", index.string());
    frame::DoneLine("Index file updated.");
    frame::WriteLog("Done index update");
}

namespace {

// Loads file slots, areas and totals from a valid, current index.
void LoadIndex(const IndexOpenRequest& request, const fs::path& index, OpenedIndex& out) {
    // Reads the index once from front to back: four header records, file records up to a marker or
    // the end, the area table, then the totals. Each part starts where the one before stopped
    // reading, so the order of the blocks matters.
    IndexFile f;
    if (!f.OpenRead(index)) frame::FatalError("can't open file index");
    IndexRecord r0, r1, r2, r3;
    if (!f.ReadNext(r0) || !f.ReadNext(r1) || !f.ReadNext(r2) || !f.ReadNext(r3))
        frame::FatalError("Read error");
    out.indexPath = index;
    out.header.filelistSize = r0.value;
    out.header.filelistDateTime = static_cast<uint32_t>(r1.value);
    out.header.lineMode = r1.kind;
    out.header.address = DecodeAddress(r2, r3);

    f.StartBlockReading();
    IndexRecord r;
    bool areaMarker = false, totalsMarker = false;
    // Where a "Local area" starts if the index has no area table; it stays 0 when there are no
    // file records.
    int32_t firstFileOffset = 0;
    int64_t recordNo = static_cast<int64_t>(kHeaderRecords);
    while (f.ReadNext(r)) {
        if (r.IsAreaMarker()) {
            areaMarker = true;
            break;
        }
        if (r.IsTotalsMarker()) {
            totalsMarker = true;
            break;
        }
        FileRecord fr = FileRecord::FromRecord(r);
        if (out.fileCount == 0) firstFileOffset = fr.lineOffset;
        ++out.fileCount;
        if (request.onFile)
            request.onFile(fr, recordNo);
        else
            out.files.push_back(FileSlot{fr.state, fr.lineOffset});
        ++recordNo;
    }
    // ReadNext returns false both at the end and on an error. An index that simply ends after its
    // file records, without a marker, is accepted.
    if (!f.AtEnd() && !areaMarker && !totalsMarker) frame::FatalError("Read error");

    out.areas.clear();
    if (areaMarker) {
        out.hasAreaTable = true;
        uint8_t image[kAreaImageSize];
        for (;;) {
            size_t got = 0;
            bool stop = false;
            // One area spans kAreaImageRecords records. The totals marker is looked for only ahead
            // of an area's first record, because the later ones carry arbitrary bytes of the image
            // that could look like a marker.
            while (got < kAreaImageRecords) {
                if (!f.ReadNext(r)) {
                    // If the file ends inside an area, that partial area is dropped without an
                    // error.
                    if (!f.AtEnd()) frame::FatalError("Read error");
                    stop = true;
                    break;
                }
                if (got == 0 && r.IsTotalsMarker()) {
                    totalsMarker = true;
                    stop = true;
                    break;
                }
                // The decoded record is turned back into raw bytes, since an area's string runs
                // across record borders without regard to their fields.
                RecordBytes b = r.Encode();
                std::memcpy(image + got * kRecordSize, b.data(), kRecordSize);
                ++got;
            }
            if (stop) break;
            out.areas.push_back(DecodeAreaImage(image));
        }
    }
    AddPseudoAreas(out.areas, areaMarker, firstFileOffset);

    if (request.role == IndexRole::Viewer && totalsMarker) {
        // The marker has been consumed, so this is the number of the totals record. It is kept
        // because the read of the new-version record moves the position on before the flag is
        // written.
        int64_t totalsAt = f.Position();
        if (f.ReadNext(r)) {
            Totals t = DecodeTotals(r);
            out.hasTotals = true;
            out.newsFlag = t.newsFlag;
            out.totalSize = t.totalSize;
            out.newSize = t.newSize;
            // If this second record cannot be read, newVersionSize stays 0 and the other totals
            // still count.
            if (f.ReadNext(r)) out.newVersionSize = DecodeNewVersionTotal(r);
            // The news have been seen once the index was opened.
            if (t.newsFlag != kNewsSeen && !f.WriteKindAt(totalsAt, kNewsSeen))
                frame::FatalError("Write error");
        }
    }
    f.StopBlockReading();
}

}  // namespace

// Each pass finds and inspects the index, then either loads it or makes one repair and starts
// over, so that the result of a repair is judged like any other index. An old index, for example,
// is converted in the first pass, updated in the second if its stamp does not match, and loaded in
// the third. The flags and the counter allow each kind of repair once; needing the same one again
// is an "internal error", which keeps the loop finite.
IndexOpenStatus OpenIndex(const IndexOpenRequest& request, OpenedIndex& out) {
    // Clearing `out` also lets go of the lock from an earlier opening. Later passes do not clear
    // it, so the lock taken in the first pass lasts through the repairs.
    out = OpenedIndex{};
    const fs::path& filelist = request.filelist;
    bool compiled = false, updated = false;
    int conversions = 0;
    for (;;) {
        fs::path index = request.hooks.findIndex ? request.hooks.findIndex(filelist)
                                                 : FindOrUnpackIndex(filelist);
        // Held while the caller keeps the opened index: a second run waits or says it is in use.
        if (!out.lock) out.lock = LockIndexOrEnd(index);
        // Taken anew in each pass, so the index is compared with the filelist as it is now, not as
        // it was before a repair.
        FilelistStamp stamp;
        if (!StampOfFile(filelist, stamp)) frame::FatalError("source filelist name not found");
        IndexInspection insp = InspectIndex(index, stamp, 3);
        // Runs in every pass that gets this far, so a conversion or an update makes the hook run
        // again.
        if (request.hooks.beforeChecks && insp.state != IndexState::Missing &&
            insp.state != IndexState::TooShort && insp.state != IndexState::Incomplete)
            request.hooks.beforeChecks(index);
        switch (insp.state) {
            case IndexState::Missing:
            case IndexState::TooShort:
            case IndexState::Incomplete: {
                // The announce maker does not compile; it needs an index that is already there.
                if (request.role == IndexRole::Announcer) {
                    frame::NothingToDo();
                    return IndexOpenStatus::NothingToDo;
                }
                if (compiled) frame::FatalError("internal error");
                compiled = true;
                bool made;
                if (request.hooks.compile) {
                    made = request.hooks.compile(filelist, index);
                } else {
                    CompileRequest c;
                    c.modeLetter = 'C';
                    c.filelist = filelist;
                    c.index = index;
                    made = CompileFilelist(c).written;
                }
                if (!made) return IndexOpenStatus::NoIndex;
                continue;
            }
            case IndexState::Unreadable:
                // FatalError ends the run, so control does not fall into the next case.
                frame::FatalError(UnreadableIndexMessage(index, insp.error));
            case IndexState::WrongKind:
            case IndexState::BadHeader:
                frame::FatalError(NotIndexMessage(index));
            case IndexState::OldFormat:
                if (++conversions > 1) frame::FatalError("internal error");
                ConvertOldIndex(index);
                continue;
            case IndexState::Valid:
                // Leaves only the switch; the stamp is checked below it.
                break;
        }
        // What the hook or the updater returns is not looked at: the next pass inspects the index
        // again and stops the run if it is still not current.
        if (!insp.current) {
            if (updated) frame::FatalError("internal error");
            updated = true;
            const char letter = request.role == IndexRole::Viewer ? 'u' : 'U';
            if (request.hooks.update) {
                request.hooks.update(filelist, letter);
            } else {
                UpdateRequest u;
                u.modeLetter = letter;
                u.filelist = filelist;
                u.hooks.findIndex = request.hooks.findIndex;  // the same index as this reader's
                UpdateFilelist(u);
            }
            continue;
        }
        LoadIndex(request, index, out);
        return IndexOpenStatus::Loaded;
    }
}

}  // namespace tolvane::engine
