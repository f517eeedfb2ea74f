/*
 * Runs the viewer for one filelist after another: it settles the name, loads text and index into a
 * session, runs the main window, writes changed states back and has the index packed. Each pass of
 * the loop in ViewFilelist builds a new session, so whatever must outlast one filelist, such as
 * the groups, the magic words, the previous name and the start offset, is held outside the loop.
 * Loading and writing back report on the plain console, so they run before the screen is taken
 * over and after it is given back.
 */
#include "viewer/view_driver.h"

#include <filesystem>
#include <string>
#include <vector>

#include "archives/archive_browser.h"
#include "archives/file_comments.h"
#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "engine/index_file.h"
#include "engine/packed_index.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/groups.h"
#include "frame/internal_error.h"
#include "frame/paths.h"
#include "frame/program_paths.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "platform/sys/console_keys.h"
#include "platform/sys/system_info.h"
#include "ui/events.h"
#include "ui/menus.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/bbs_info_edit.h"
#include "viewer/index_writeback.h"
#include "viewer/info_commands.h"
#include "viewer/main_window.h"

namespace tolvane::viewer {
namespace fs = std::filesystem;
namespace {

// A mode other than the three signs leaves the state as it is; ViewFilelist passes a blank for
// that on later passes.
uint8_t ApplySelectionMode(uint8_t state, SelectionMode mode) {
    switch (mode) {
        case '+':
            return engine::SelectState(state);
        case '-':
            return engine::UnselectState(state);
        case '*':
            return engine::InvertState(state);
        default:
            return state;
    }
}

// A total of zero counts as complete, which also avoids a division by zero.
void Progress(int64_t done, int64_t total) {
    frame::ProgressLine(std::to_string(total > 0 ? done * 100 / total : 100) + "% complete");
}

// The two failures are kept apart because ViewFilelist can return to the previous filelist after
// kNoIndex, but ends the run on kNothingToDo.
enum class Loaded { kOk, kNothingToDo, kNoIndex };

// Steps 5-15 of opening a filelist: everything up to the main window.
Loaded LoadSession(ViewerSession& s, SelectionMode selection) {
    const std::string shown = s.filelist.string();
    frame::WriteLog("View file: " + shown);
    frame::StatusLine(frame::kOpen, frame::UpperCase(shown));
    if (!engine::CanBeFilelist(s.filelist)) engine::NotARegularFile(s.filelist);
    if (!s.text.Open(s.filelist)) frame::FatalError("source filelist name not found");
    engine::StampOfFile(s.filelist, s.stamp);

    engine::IndexOpenRequest request;
    request.filelist = s.filelist;
    request.role = engine::IndexRole::Viewer;
    int64_t expected = 1;  // file records, for the progress line
    request.hooks.findIndex = [&expected](const fs::path& filelist) {
        fs::path index = engine::FindOrUnpackIndex(filelist);
        std::error_code ec;
        const auto size = fs::file_size(index, ec);
        // Estimates the number of file records as the index size in records less the header
        // records. Both figures are made signed first, so a very small file gives a negative
        // number that is raised to 1 and not a huge wrapped one. If the size can't be read, the
        // estimate stays at 1.
        if (!ec)
            expected = std::max<int64_t>(1, static_cast<int64_t>(size / engine::kRecordSize) -
                                                static_cast<int64_t>(engine::kHeaderRecords));
        if (!ec && size > 3 * engine::kRecordSize) {
            frame::StatusLine(frame::kOpen, index.string());
            frame::StatusLine(frame::kRead, index.string());
        }
        return index;
    };
    request.hooks.compile = [](const fs::path& filelist, const fs::path& index) {
        engine::CompileRequest c;
        c.modeLetter = 'c';
        c.filelist = filelist;
        c.index = index;
        c.hooks.banner = [](std::string_view title) { frame::ModeBanner(title); };
        c.hooks.bbsInformation = [](const fs::path& f, std::string& address) {
            // Without an attached terminal this step is skipped and the address stays as it was
            // passed in.
            if (ui::AttachedTerminal()) CompileBbsInformation(f, address, frame::ProgramDir());
        };
        c.hooks.recordInDatabase = [](const fs::path& f) { engine::RecordFilelistInDatabase(f); };
        const bool written = engine::CompileFilelist(c).written;
        // The driver starts again with the banner; without an index the compiler's lines stay
        // in view for the reload of the previous filelist.
        if (written) frame::ModeBanner("BBS filelist view");
        return written;
    };
    int64_t read = 0;
    request.onFile = [&](const engine::FileRecord& record, int64_t) {
        // Hands over the state as stored and the state after the selection mode, since the two may
        // differ from the start.
        s.AddFile(record.state, ApplySelectionMode(record.state, selection), record.lineOffset);
        // The count is capped at the estimate so the line can't pass 100%. With 1200 records
        // expected, the first report at 500 shows 41%.
        if (++read % 500 == 0) Progress(std::min(read, expected), expected);
    };
    engine::OpenedIndex opened;
    const engine::IndexOpenStatus status = engine::OpenIndex(request, opened);
    // Below 500 records no progress line was printed, so there is none to finish.
    if (read >= 500) frame::FreshLine();
    if (status == engine::IndexOpenStatus::NoIndex) return Loaded::kNoIndex;
    if (status != engine::IndexOpenStatus::Loaded) return Loaded::kNothingToDo;
    s.TakeIndex(std::move(opened));
    if (s.files.Empty()) {
        frame::StatusLine(frame::kClose, "All files");
        frame::NothingToDo();
        return Loaded::kNothingToDo;
    }
    frame::StatusLine("View  : ", frame::UpperCase(shown));
    const frame::Settings& c = frame::Config();
    // Requests need an outbound path and a header address that doesn't contain "-1" anywhere.
    s.requestsEnabled = !c.outboundPath.empty() && s.header.address.find("-1") == std::string::npos;
    engine::RecordFilelistInDatabase(s.filelist);
    s.bbsName = archives::LookUpFileComment(frame::FileNamePart(shown), frame::ProgramDir(),
                                            s.filelist.parent_path());
    return Loaded::kOk;
}

// Steps 19-21: the states and the header written back, the index repacked.
void WriteBack(ViewerSession& s) {
    // After an error, or with no change to the selection, the index file isn't touched here.
    if (s.ErrorPending()) return;
    if (!s.selectionChanged) return;
    frame::StatusLine(frame::kUpdate, s.indexPath.string());
    IndexChanges changes;
    // These are pointers into the session, so both state lists must stay in place until
    // WriteIndexChanges returns.
    changes.loaded = &s.loadedStates;
    changes.current = &s.files.States();
    changes.progress = [](int percent) {
        frame::ProgressLine(std::to_string(percent) + "% complete");
    };
    if (!WriteIndexChanges(s.indexPath, changes)) s.writeError = true;
    frame::FreshLine();
}

}  // namespace

// Blanks before a dot are dropped, so "FILES .BBS" becomes "FILES.BBS" before the full path is
// made. An empty name is returned as it is.
std::string NormaliseFilelistName(const std::string& name) {
    std::string n = frame::ReplaceAll(name, " .", ".");
    n = std::string(frame::Trim(n));
    if (n.empty()) return n;
    return frame::FullPath(n);
}

void ViewFilelist(const std::string& fileName, SelectionMode selection) {
    MemoryAtStart();  // the "Memory available" of the statistics: what there was at the start
    const fs::path programDir = frame::ProgramDir();
    std::vector<frame::Group> groups = frame::LoadGroups(programDir, frame::Config());
    std::vector<std::string> magicWords = frame::LoadMagicWords(programDir);
    std::string name = fileName;
    std::string previous;
    int64_t startOffset = -1;
    for (;;) {
        frame::ModeBanner("BBS filelist view");
        // Asks for a filelist only when no name was given; the check below catches a choice that
        // was cancelled.
        if (name.empty()) name = ChooseFilelist(frame::Config().filesDirMask).string();
        if (name.empty()) frame::FatalError("filelist name argument missing");
        name = NormaliseFilelistName(name);
        if (frame::ExtensionPart(name) == "pin")
            frame::FatalError("filelist name argument missing");

        ViewerSession s(frame::Config().spaceToComment);
        s.filelist = name;
        s.selectionMode = selection;
        // The session only points to the groups and magic words, which is valid because both lists
        // outlive it.
        s.groups = &groups;
        s.magicWords = &magicWords;
        s.startOffset = startOffset;
        // The offset serves one pass only. Otherwise a return to the previous filelist would start
        // at a place meant for the one that failed.
        startOffset = -1;
        const Loaded loaded = LoadSession(s, selection);
        if (loaded == Loaded::kNothingToDo) return;
        if (loaded == Loaded::kNoIndex) {
            // Going back needs an earlier filelist that isn't the one that just failed; without
            // the second test, a previous filelist that lost its index would be retried for ever.
            if (!previous.empty() && previous != name) {
                // On the console, where the compiler's lines are: the screen is given back.
                ui::GiveBackScreen();
                frame::ConsoleWrite("Press a key for reload prev file\n");
                platform::DiscardPendingKeys();
                // Standard input at its end (not a terminal) counts as the key.
                while (platform::WaitConsoleKey(60000) == platform::kNoKey &&
                       platform::IsTerminal(0)) {
                }
                name = previous;
                // The selection mode passed in was meant for the first filelist. Keeping '*', for
                // instance, would invert the states again on a reload.
                selection = ' ';
                continue;
            }
            frame::FatalError("can't open file index");
        }
        // Set only after a successful load, so it names a filelist that could be opened.
        previous = name;

        if (!ui::TakeOverScreen()) frame::FatalError("The terminal is too small for the viewer");
        ui::HideCursor();
        ui::StartClock();
        ui::SetClockActive(true);
        const WindowResult result = RunMainWindow(s);
        ui::SetClockActive(false);
        ui::GiveBackScreen();
        if (s.shellRun) frame::StatusLine("Processing status");

        // Comes before the error checks because writing back can itself set writeError.
        WriteBack(s);
        if (s.ErrorPending() && !s.errorReason.empty()) frame::ErrorLine(s.errorReason);
        if (s.readError) frame::FatalError("read error");
        if (s.writeError) frame::FatalError("write error");
        if (s.memoryError) frame::FatalError("not enought memory");
        s.text.Close();
        // Follows WriteBack, so the states just written are already in the index when it is
        // packed.
        engine::PackIndexAfterUse(s.headerChanged || s.selectionChanged);
        frame::StatusLine(frame::kClose, "All files");
        // kOpenNext without a name ends the run like any other result.
        if (result == WindowResult::kOpenNext && !s.nextFilelist.empty()) {
            selection = ' ';
            startOffset = s.nextOffset;
            name = archives::ResolveArchivedFilelist(s.nextFilelist.string());
            continue;
        }
        frame::DoneLine("Done.");
        frame::WriteLog("Done view");
        return;
    }
}

}  // namespace tolvane::viewer
