/*
 * Writes the selected entries of a filelist to a list of their own, with a heading, a box for each
 * change of area and closing totals; it can also write out just the area names. For each selected
 * entry SaveSelectedFiles seeks to its line, finds its area, writes the entry, and lets CopyLines
 * carry on from where the reader stands to copy the description. LineReader and CopyLines thus
 * share one reader position, so no seek may come between them. Failures while lines are being
 * written go through `fail`, which notes the error and discards the output.
 */
#include "viewer/save_selected.h"

#include <algorithm>
#include <limits>

#include "engine/line_parser.h"
#include "frame/cp866.h"
#include "frame/program_paths.h"
#include "frame/strings.h"
#include "frame/text_reader.h"
#include "viewer/output_file.h"

namespace tolvane::viewer {
namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
// Only BoxRow uses this width. The other rows reach 79 through their own run lengths, such as 65 +
// 1 + 11 + 1 + 1 for the statistics row, so a new width means changing those too.
constexpr size_t kBoxWidth = 79;
constexpr size_t kCopyLineMax = 255;
constexpr size_t kProgressStep = 300;

// Box characters of code page 866 (the same bytes as code page 437).
constexpr char kDouble = '\xCD', kSingle = '\xC4', kVertical = '\xB3';

std::string Run(char c, size_t n) {
    return std::string(n, c);
}

// A 79-character box row: `label` after "│", the value from the 16th character over the blanks.
std::string BoxRow(std::string_view label, std::string_view value) {
    std::string line = std::string(1, kVertical) + std::string(label);
    line.resize(kBoxWidth - 1, ' ');
    line += kVertical;
    // Leaves 63 characters, indices 15 to 77. The value replaces just as many blanks as it has
    // characters, so the row keeps its length and the right border stays at index 78.
    const size_t room = kBoxWidth - 1 - 15;
    line.replace(15, std::min(value.size(), room), value.substr(0, room));
    return line;
}

// Copies physical lines of the filelist as they stand (Ctrl-Z stepped over) while they start
// before `limit`; with `stopAtEmpty` the first line that is empty after trimming ends the copy
// and is not written. False on a read error or a write error (told apart by `writeFailed`).
bool CopyLines(frame::TextReader& reader, int64_t limit, bool stopAtEmpty, OutputFile& out,
               bool& writeFailed) {
    std::string_view view;
    std::string line;
    while (reader.Position() < limit && reader.Position() < reader.Size()) {
        // NextLine also gives false at the end of the text, which counts as a complete copy; only
        // a failed reader makes the result false.
        if (!reader.NextLine(view, kCopyLineMax)) return !reader.Failed();
        line.assign(view);
        // Done before the empty test, so a line holding nothing but Ctrl-Z ends the copy when
        // `stopAtEmpty` is set.
        line.erase(std::remove(line.begin(), line.end(), '\x1A'), line.end());
        if (stopAtEmpty && frame::Trim(line).empty()) return true;
        if (!out.Line(line)) {
            writeFailed = true;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string LongDateText(const std::tm& t) {
    static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
    // tm_mon counts from 0 and tm_year from 1900, so 2 and 95 give March 1995. The clamp keeps a
    // month out of range from indexing past the table.
    const int month = std::clamp(t.tm_mon, 0, 11);
    return std::to_string(t.tm_mday) + " " + kMonths[month] + " " +
           std::to_string(t.tm_year + 1900) + ", " + frame::LeadingZero(t.tm_hour) + ":" +
           frame::LeadingZero(t.tm_min) + ":" + frame::LeadingZero(t.tm_sec);
}

std::string SavedEntryLine(std::string_view line) {
    size_t end = line.find(' ');
    if (end == std::string_view::npos) end = line.find('\t');
    // The separator goes with the name: "readme.txt 1200 Notes" has its blank at 10, so end = 11
    // and only "README.TXT " is raised. A tab is looked for only when the line has no blank at
    // all; with neither, up to 12 characters are taken as the name.
    end = end == std::string_view::npos ? std::min<size_t>(line.size(), 12) : end + 1;
    return frame::UpperCase(line.substr(0, end)) + std::string(line.substr(end));
}

// `boxCount` numbers the boxes of the saved list, `areaNumber` is the area's place in the source:
// the third box for area 7 reads "3 (Name - Area #7)", or "3 (7)" without a BBS name.
std::string AreaNumberLine(int64_t boxCount, size_t areaNumber, const std::string& bbsName) {
    std::string value = std::to_string(boxCount) + " (";
    if (!bbsName.empty()) value += bbsName + " - Area #";
    value += std::to_string(areaNumber) + ")";
    return BoxRow(" Area number:", value);
}

std::string AreaNameLine(const std::string& areaName) {
    // 62 is one less than the room in the row, so a long name still leaves a blank before the
    // border.
    return BoxRow("   Area name:", std::string_view(areaName).substr(0, 62));
}

WriteResult SaveSelectedFiles(const SelectionSource& source, const std::filesystem::path& outPath,
                              bool append, const std::tm& now, SaveSummary& summary,
                              const std::function<void(size_t, size_t)>& progress) {
    summary = {};
    frame::TextReader reader(64 * 1024);
    // The source is opened before the output, so an unreadable filelist returns before the output
    // file is touched.
    if (!reader.Open(source.filelist)) {
        summary.error = reader.Error();
        return WriteResult::kReadError;
    }
    OutputFile out;
    switch (out.Start(outPath, append)) {
        case OutputFile::Open::kCreateFailed:
            summary.error = out.Status().error;
            return WriteResult::kCreateFailed;
        case OutputFile::Open::kAppendFailed:
            summary.error = out.Status().error;
            return WriteResult::kAppendFailed;
        case OutputFile::Open::kDone:
            break;
    }
    bool writeFailed = false;
    // The error is read before Discard. While the output status is good, the reader's error is
    // reported. `writeFailed` overrides the result passed in, because callers pass kReadError
    // whenever CopyLines fails, whichever side caused it.
    auto fail = [&](WriteResult result) {
        summary.error = out.Status() ? reader.Error() : out.Status().error;
        out.Discard();
        return writeFailed || result == WriteResult::kWriteError ? WriteResult::kWriteError
                                                                 : WriteResult::kReadError;
    };
    auto line = [&](std::string_view text) {
        if (out.Line(text)) return true;
        writeFailed = true;
        return false;
    };

    bool ok = true;
    if (append) {
        ok = line("") && line("") &&
             line(Run(kDouble, 62) + kSingle + " New filelist " + kSingle + kDouble);
    } else {
        ok = line("Selected filelist created by Tolvane-Beta software") &&
             line(std::string("Tolvane ") + frame::kRevision +
                  ", the BBS filelist processor for FidoNet node and point operators");
    }
    if (!ok) return fail(WriteResult::kWriteError);

    const auto& areas = source.areas;
    const bool technical = !areas.empty() && areas[0].name == engine::kTechnicalAreaName;
    if (!line("")) return fail(WriteResult::kWriteError);
    if (technical) {
        // The technical area stands in for the three generated heading lines and is copied up to
        // the second area's header, or to the end of the text when it is the only area.
        const int64_t limit = areas.size() >= 2 ? areas[1].offset : kNoLimit;
        if (!reader.Seek(0) || !CopyLines(reader, limit, false, out, writeFailed))
            return fail(WriteResult::kReadError);
    } else if (!line("Filelist created: " + LongDateText(now)) ||
               !line("BBS name        : " + source.bbsName) ||
               !line("FidoNet address : " + source.bbsAddress)) {
        return fail(WriteResult::kWriteError);
    }

    // Counted beforehand only to give `progress` its total. With 650 selected entries it is called
    // with 300 and 600; fewer than 300 never reach it.
    size_t selected = 0;
    for (size_t i = 0; i < source.fileCount; ++i)
        if (engine::IsSelectedState(source.state(i))) ++selected;

    engine::LineReader lines(reader, source.spaceToComment);
    std::string lastBox;
    bool anyBox = false;
    std::string raw;
    for (size_t i = 0; i < source.fileCount; ++i) {
        if (!engine::IsSelectedState(source.state(i))) continue;
        ++summary.entries;
        if (progress && summary.entries % kProgressStep == 0)
            progress(static_cast<size_t>(summary.entries), selected);
        const int64_t offset = source.lineOffset(i);
        int64_t at = 0;
        if (!reader.Seek(offset) || !lines.ReadRaw(raw, at)) return fail(WriteResult::kReadError);

        // The area of the entry: the last one whose header starts at or before it.
        auto next =
            std::upper_bound(areas.begin(), areas.end(), offset,
                             [](int64_t o, const engine::AreaInfo& a) { return o < a.offset; });
        // Needs the areas in ascending order of offset. With headers at 0, 500 and 900, an entry
        // at 500 makes `next` the third area and the index 1. An entry before the first header is
        // counted to the first area.
        const size_t areaIndex =
            next == areas.begin() ? 0 : static_cast<size_t>(next - areas.begin()) - 1;
        const std::string areaName = areas.empty() ? std::string() : areas[areaIndex].name;
        // `anyBox` is needed because the first area's name can be empty and so equal the initial
        // `lastBox`. Names are compared only with the previous box, so an area that comes up again
        // later gets a new box.
        if (!anyBox || areaName != lastBox) {
            ++summary.boxes;
            if (!line("") ||
                !line(std::string(1, '\xD5') + Run(kDouble, 58) + kSingle + " Gen by Tolvane " +
                      kSingle + kDouble + '\xB8') ||
                !line(AreaNumberLine(summary.boxes, areaIndex + 1, source.bbsName)) ||
                !line(AreaNameLine(areaName)) ||
                !line(std::string(1, '\xD4') + Run(kDouble, 77) + '\xBE') || !line(""))
                return fail(WriteResult::kWriteError);
            lastBox = areaName;
            anyBox = true;
        }

        if (!line(SavedEntryLine(raw))) return fail(WriteResult::kWriteError);
        summary.size += static_cast<double>(engine::SizeOfEntry(engine::MakeWorkingLine(raw)));

        // The description ends at the next entry, selected or not, or at the next area's header if
        // that comes first: with 1800 and 1500 the limit is 1500. An empty line ends it earlier
        // still.
        int64_t limit = kNoLimit;
        if (i + 1 < source.fileCount) limit = source.lineOffset(i + 1);
        if (areaIndex + 1 < areas.size())
            limit = std::min<int64_t>(limit, areas[areaIndex + 1].offset);
        if (!CopyLines(reader, limit, true, out, writeFailed)) return fail(WriteResult::kReadError);
    }

    if (!line("") || !line(Run(kSingle, 65) + kDouble + " Statistic " + kDouble + kSingle) ||
        !line("  Listed " + frame::WithThousands(summary.entries) + " files, " +
              frame::WithThousands(summary.size) + " bytes") ||
        !line(Run(kDouble, 63) + kSingle + " End of list " + kSingle + kDouble))
        return fail(WriteResult::kWriteError);
    if (!out.Finish()) {
        summary.error = out.Status().error;
        return WriteResult::kWriteError;
    }
    return WriteResult::kDone;
}

// An empty list of areas still creates or opens the output and returns kDone. `error` may be null;
// otherwise it is set on success too, from the status after opening.
WriteResult ExportAreaNames(const std::vector<engine::AreaInfo>& areas,
                            const std::filesystem::path& outPath, bool append, int* error) {
    OutputFile out;
    const OutputFile::Open opened = out.Start(outPath, append);
    if (error) *error = out.Status().error;
    if (opened == OutputFile::Open::kCreateFailed) return WriteResult::kCreateFailed;
    if (opened == OutputFile::Open::kAppendFailed) return WriteResult::kAppendFailed;
    bool ok = true;
    for (const auto& area : areas) {
        std::string name = area.name;
        // The name is cut at the first Ctrl-Z, whereas CopyLines drops only the character itself.
        const size_t eof = name.find('\x1A');
        if (eof != std::string::npos) name.resize(eof);
        // The assignment is intended: `ok` remembers a failed write after the break, so Finish is
        // skipped and the output discarded.
        if (!(ok = out.Line(name))) break;
    }
    if (ok && out.Finish()) return WriteResult::kDone;
    if (error) *error = out.Status().error;
    out.Discard();
    return WriteResult::kWriteError;
}

}  // namespace tolvane::viewer
