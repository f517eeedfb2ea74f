/*
 * Turns a display line, a typed line or the selected entries into file requests for the BBS of the
 * open filelist. RequestCommand asks what is wanted and goes on to a single name or to
 * RequestSelection, which packs the selected names into batches; LineRequestCommand takes a typed
 * line. These paths meet in WriteOne, which hands the names to the request writer and turns its
 * outcome into "go on" or an end for the viewer.
 */
#include "viewer/file_request.h"

#include <optional>
#include <vector>

#include "fidonet/request_message.h"
#include "frame/console.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "ui/dialogs.h"
#include "viewer/request_dialogs.h"

namespace tolvane::viewer {
namespace {

// The width of a line in a message box; longer texts (paths) are broken at blanks or slashes.
constexpr size_t kBoxLine = 60;

// Breaks after the last blank or slash among the first 60 characters, or at 60 when there is none
// past the first character. With 70 characters and the last blank at index 55, cut is 56: the
// first line keeps 55 characters after trimming and 14 remain. An empty text gives one empty line.
std::vector<std::string> BoxLines(std::string_view text) {
    std::vector<std::string> lines;
    while (text.size() > kBoxLine) {
        size_t cut = text.find_last_of(" /", kBoxLine - 1);
        cut = cut == std::string_view::npos || cut == 0 ? kBoxLine : cut + 1;
        lines.emplace_back(frame::TrimRight(text.substr(0, cut)));
        text.remove_prefix(cut);
    }
    lines.emplace_back(text);
    return lines;
}

// One request written; nullopt when the next one may follow.
std::optional<RequestRun> WriteOne(std::string_view names, const std::string& bbs, bool transit,
                                   bool& abandoned) {
    fidonet::RequestHooks hooks;
    hooks.retryWhileBusy = AskRetryBusyNode;
    const fidonet::RequestResult r =
        fidonet::RunRequestWriter().Write(names, bbs, transit, CurrentRequestPlace(), hooks);
    switch (r.outcome) {
        case fidonet::RequestOutcome::kWritten:
            return std::nullopt;
        case fidonet::RequestOutcome::kAbandoned:
            abandoned = true;
            // This is a value and not nullopt, so a loop over batches stops here, while its kDone
            // lets the viewer go on.
            return RequestRun{};
        case fidonet::RequestOutcome::kRefused:
            frame::WriteLog("GnFreq: " + r.message);
            // The reason is shown here because the kDone returned below carries none.
            ui::MessageBox("Message", BoxLines(r.message));
            abandoned = true;
            return RequestRun{};
        case fidonet::RequestOutcome::kWriteError:
            frame::WriteLog("GnFreq: " + r.message);
            return RequestRun{RequestEnd::kWriteError, r.message};
    }
    return std::nullopt;
}

// With no further batch to write, nullopt and an abandoned request both become kDone.
RequestRun WriteAlone(std::string_view names, const std::string& bbs, bool transit) {
    bool abandoned = false;
    return WriteOne(names, bbs, transit, abandoned).value_or(RequestRun{});
}

// The selected entries in index order, in batches that fit a message subject.
RequestRun RequestSelection(RequestSubject& subject, const std::string& bbs) {
    RequestProgress progress;
    fidonet::RequestBatcher batcher;
    bool abandoned = false;
    const uint32_t count = subject.EntryCount();
    uint32_t selected = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        if (!RequestSelectedState(subject.EntryState(i))) continue;
        // The percentage follows the position in the filelist: the tenth selected entry at 250 of
        // 1000 shows 25. The 64-bit product keeps i * 100 from overflowing in long lists.
        if (++selected % 10 == 0) progress.Show(static_cast<uint32_t>(uint64_t{i} * 100 / count));
        std::string line;
        if (!subject.ReadEntryLine(i, line))
            return {RequestEnd::kReadError,
                    "file entry " + std::to_string(i) + " of the filelist cannot be read"};
        // The name is looked for in the first 12 characters of the line; a shorter line is taken
        // whole.
        const std::string name(frame::Trim(std::string_view(line).substr(0, 12)));
        if (name.empty()) continue;
        // Add hands back a batch once it is full, and that batch is written at once. A later error
        // therefore leaves the earlier batches written.
        if (std::optional<std::string> full = batcher.Add(name)) {
            if (auto end = WriteOne(*full, bbs, false, abandoned)) return *end;
        }
    }
    // The names still waiting after the last entry form the final batch.
    if (const std::string last = batcher.Finish(); !last.empty())
        if (auto end = WriteOne(last, bbs, false, abandoned)) return *end;
    return {};
}

}  // namespace

bool RequestSelectedState(uint8_t state) {
    return state == 2 || state == 3 || state == 5;
}

fidonet::RequestPlace CurrentRequestPlace() {
    const frame::Settings& settings = frame::Config();
    fidonet::RequestPlace place;
    place.settings = settings;
    place.userName = settings.userName.empty() ? fidonet::DefaultUserName() : settings.userName;
    return place;
}

RequestRun RequestCommand(RequestSubject& subject, std::string_view text) {
    const std::string bbs = subject.BbsAddress();
    if (bbs.empty()) return {};
    bool selection = false;
    if (text != "Files") {
        const uint32_t count = subject.EntryCount();
        for (uint32_t i = 1; i <= count && !selection; ++i)
            selection = RequestSelectedState(subject.EntryState(i));
    }
    if (text.empty() && !selection) return {};
    const std::string name = fidonet::RequestNameOfLine(text);
    const RequestAnswer answer = text.empty()
                                     ? AskRequest(" Request files ", "Selected files", false, bbs)
                                     : AskRequest(" Request file ", name, selection, bbs);
    if (answer == RequestAnswer::kNo) return {};
    // A yes to a named file writes that name alone. The other answers that get this far request
    // the selection.
    if (answer == RequestAnswer::kYes && !name.empty()) return WriteAlone(name, bbs, false);
    return RequestSelection(subject, bbs);
}

RequestRun LineRequestCommand(RequestSubject& subject, std::string_view displayLine, bool transit) {
    const std::optional<std::string> typed =
        AskLineRequest(transit, LineRequestPrefill(displayLine));
    if (!typed || typed->empty()) return {};
    const std::string bbs = subject.BbsAddress();
    if (bbs.empty()) return {};
    RequestProgress progress;
    return WriteAlone(*typed, bbs, transit);
}

}  // namespace tolvane::viewer
