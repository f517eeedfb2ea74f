// The information windows (statistics with its background count, the group settings), the BBS
// information edit, saving the selected entries, exporting the area names, and the
// file-selection dialog the viewer opens for F3 and for a start without a name.
#include "viewer/info_commands.h"

#include <algorithm>
#include <ctime>

#include "archives/file_dialog.h"
#include "engine/line_parser.h"
#include "frame/cp866.h"
#include "frame/paths.h"
#include "frame/program_paths.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "frame/text_reader.h"
#include "platform/sys/file.h"
#include "platform/sys/system_figures.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/bbs_info_edit.h"
#include "viewer/save_selected.h"
#include "viewer/transfer_time_window.h"
#include "viewer/viewer_session.h"

namespace tolvane::viewer {
namespace {

constexpr uint32_t kSaveAsHelp = 0x3405;
constexpr size_t kDefaultNameMax = 127;
// Items counted between two refreshes of the statistics rows (and between two key checks).
constexpr uint32_t kStatisticsSlice = 600;

std::string& DefaultSaveName() {
    static std::string name = "files.lst";
    return name;
}

std::string AnyKeyHint() {
    return ui::HintKey(ui::kEsc) + "Press ~any key~ to continue`";
}

std::string Bytes(double n) {
    return frame::WithThousands(n) + " bytes";
}

// The window's value at column 21 of a row, the rest of the row cleared.
void WriteValue(int y, const std::string& text) {
    const uint8_t attr = ui::CurrentPalette().viewWindow[3];
    ui::WriteRun(21, y, std::max(ui::WindowWidth() - 20, 0), ' ', attr);
    ui::WriteCells(21, y, text, attr);
}

// The background count of the statistics window: a slice of the file table on each idle pass,
// the rows refreshed after each slice; a key ends it.
class StatisticsCount : public ui::IdleTask {
  public:
    explicit StatisticsCount(ViewerSession& s)
        : s_(s), lines_(reader_, frame::Config().spaceToComment) {
        interval = 0;
        running_ = reader_.Open(s.filelist);
        if (!running_) Fail();
    }

    void OnKey() override { running_ = false; }
    void OnIdle() override {
        if (!running_) return;
        const uint32_t count = s_.files.Count();
        const uint32_t end = std::min(count, next_ + kStatisticsSlice);
        std::string line;
        int64_t at = 0;
        for (; next_ < end; ++next_) {
            const uint32_t item = next_ + 1;
            if (!reader_.Seek(s_.files.Offset(item)) || !lines_.ReadRaw(line, at)) {
                if (reader_.Failed() || reader_.Position() < reader_.Size()) return Fail();
                line.clear();  // an entry at the very end of a text that shrank: size 0
            }
            const double size =
                static_cast<double>(engine::SizeOfEntry(engine::MakeWorkingLine(line)));
            const uint8_t state = s_.files.State(item);
            all_ += size;
            if (size == 0) ++offline_;
            if (state == engine::kStateNewSelected || state == engine::kStateKnownSelected) {
                ++selected_;
                selectedSize_ += size;
            }
            if (engine::IsNewState(state)) {
                ++new_;
                newSize_ += size;
            }
        }
        Refresh();
        if (next_ >= count) {
            running_ = false;
            ui::DrawStatusHint(ui::HintKey(ui::kSpace) + "~Space~ time recive`" + AnyKeyHint());
        }
    }

    // Rows 7 to 10 and the percentage on the status line.
    void Refresh() {
        WriteValue(7, frame::WithThousands(static_cast<int64_t>(next_)) + " (" + Bytes(all_) + ")");
        WriteValue(8, frame::WithThousands(new_) + " (" + Bytes(newSize_) + ")");
        WriteValue(9, frame::WithThousands(offline_));
        WriteValue(10, frame::WithThousands(selected_) + " (" + Bytes(selectedSize_) + ")");
        if (running_ && next_ < s_.files.Count())
            ui::DrawStatusHint(AnyKeyHint() + "Preparing filelist... " +
                               ui::PercentText(s_.files.Count(), next_) + " complete");
    }

    bool Started() const { return next_ > 0 || !running_; }
    double all() const { return all_; }
    double newSize() const { return newSize_; }
    double selectedSize() const { return selectedSize_; }

  private:
    void Fail() {
        running_ = false;
        s_.readError = true;
        ui::PushKey(ui::kEsc);
    }

    ViewerSession& s_;
    frame::TextReader reader_{64 * 1024};
    engine::LineReader lines_;
    bool running_ = false;
    uint32_t next_ = 0;
    int64_t new_ = 0, offline_ = 0, selected_ = 0;
    double all_ = 0, newSize_ = 0, selectedSize_ = 0;
};

// The output name of a save or export: the save-as answer, or empty (cancelled, or a name that
// cannot be written, which is said). `append` tells the file-exists answer.
std::string AskOutputName(std::string_view prompt, std::string_view proposed, bool& append) {
    append = false;
    const std::string name = archives::AskFileName(" Save as... ", prompt, proposed, kSaveAsHelp);
    if (name.empty()) return {};
    platform::FileInfo info;
    if (platform::StatPath(name, info) && !info.isRegular) {
        ui::Message({"Can't create output file",
                     name + (info.isDirectory ? " is a directory" : " is not a regular file")});
        return {};
    }
    const char answer = ui::AskFileExists(name);
    if (answer == 0x1B) return {};
    append = answer == 'A';
    return name;
}

void ReportOpenFailure(WriteResult result, int error) {
    const std::string text = result == WriteResult::kAppendFailed ? "Can't append output file"
                                                                  : "Can't create output file";
    platform::FileStatus status{error};
    ui::Message(error ? std::vector<std::string>{text, status.Reason()}
                      : std::vector<std::string>{text});
}

SelectionSource SourceOf(const ViewerSession& s) {
    SelectionSource source;
    source.filelist = s.filelist;
    source.fileCount = s.files.Count();
    source.state = [&s](size_t i) { return s.files.State(static_cast<uint32_t>(i + 1)); };
    source.lineOffset = [&s](size_t i) { return s.files.Offset(static_cast<uint32_t>(i + 1)); };
    source.areas = s.areas;
    source.bbsName = s.bbsName;
    source.bbsAddress = s.header.address;
    source.spaceToComment = frame::Config().spaceToComment;
    return source;
}

}  // namespace

std::string FileDateText(uint32_t dosDateTime) {
    static constexpr const char* kMonths[12] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
    const unsigned date = dosDateTime >> 16;
    const unsigned month = (date >> 5) & 0x0F;
    return std::to_string(date & 0x1F) + " " +
           (month >= 1 && month <= 12 ? kMonths[month - 1] : "") + " " +
           std::to_string(1980 + (date >> 9));
}

uint64_t MemoryAtStart() {
    // Not read at every start of the program: the batch modes have no use for it.
    static const uint64_t atStart = platform::AvailableMemoryBytes();
    return atStart;
}

CommandResult Statistics(ViewerSession& s) {
    const auto& colours = ui::CurrentPalette().viewWindow;
    const frame::Settings& settings = frame::Config();
    ui::StatusLine status = ui::OpenStatusLine(AnyKeyHint());
    ui::Popup popup;
    const bool opened = ui::OpenPopup(1, 2, 70, 19, " Statistics ", ui::kSingleFrame, colours[0],
                                      colours[1], popup);
    StatisticsCount count(s);
    if (opened) {
        struct Row {
            int y;
            const char* label;
            std::string value;
        } rows[] = {
            {2, "File name        :",
             frame::UpperCase(s.filelist.filename().string()) + " created at " +
                 FileDateText(s.stamp.dosDateTime) + " year"},
            {4, "BBS name         :", s.bbsName},
            {5, "BBS address      :", s.header.address},
            {7, "All files        :", frame::WithThousands(static_cast<int64_t>(s.files.Count()))},
            {8, "New files        :", frame::WithThousands(static_cast<int64_t>(s.newCount))},
            {9, "Off-line files   :", "?"},
            {10, "Selected files   :", "?"},
            {12, "Use Mailer style :",
             std::string(settings.binkleyStyle ? "Binkley" : "ArcMail") + " style"},
            {14, "Memory available :", Bytes(static_cast<double>(MemoryAtStart()))},
            {15,
             "Free memory      :", Bytes(static_cast<double>(platform::AvailableMemoryBytes()))},
        };
        for (const Row& r : rows) {
            ui::WriteCells(2, r.y, r.label, colours[2]);
            WriteValue(r.y, r.value);
        }
        ui::RegisterIdleTask(&count);
    }
    const ui::KeyCode key = ui::ReadEvent();
    ui::UnregisterIdleTask(&count);
    ui::ClosePopup(popup);
    ui::CloseStatusLine(status);
    ui::SetCurrentKey(0);
    if (s.readError) return CommandResult::kKeyLoop;
    if (key == ui::kSpace) ShowTransferTimes(count.all(), count.newSize(), count.selectedSize());
    return CommandResult::kKeyLoop;
}

CommandResult GroupSettings(ViewerSession&) {
    const frame::Settings& settings = frame::Config();
    const auto& colours = ui::CurrentPalette().viewWindow;
    ui::StatusLine status = ui::OpenStatusLine(AnyKeyHint());
    ui::Popup popup;
    if (ui::OpenPopup(1, 2, 70, 11, " Current group settings ", ui::kSingleFrame, colours[0],
                      colours[1], popup)) {
        std::string style = settings.binkleyStyle ? "Binkley" : "ArcMail";
        const std::string transit = settings.trsFreq.substr(0, settings.trsFreq.find(','));
        if (!settings.binkleyStyle && !transit.empty()) style += ", Transit: " + transit;
        const std::string attr =
            settings.binkleyStyle ? settings.binkMailAttr : "$" + frame::Hex4(settings.arcMailAttr);
        const std::string rows[] = {
            "Address : ~" + settings.address,
            "Style   : ~" + style,
            "MailAttr: ~" + attr,
            "Outbound: ~" + settings.outboundPath,
            "Pin path: ~" +
                (settings.pinPath.empty() ? std::string("current directory") : settings.pinPath),
            "Dir mask: ~" + settings.filesDirMask,
        };
        int y = 2;
        for (const auto& row : rows) ui::DrawHint(2, y++, row, colours[3], colours[2], false);
    }
    ui::ReadEvent();
    ui::ClosePopup(popup);
    ui::CloseStatusLine(status);
    ui::SetCurrentKey(0);
    return CommandResult::kKeyLoop;
}

bool EditSessionBbsInformation(ViewerSession& session, BbsInfoMode mode) {
    BbsInfo info;
    info.name = session.bbsName;
    info.address = session.header.address;
    info.filelist = session.filelist;
    if (!EditBbsInformation(mode, info, frame::ProgramDir())) return false;
    session.bbsName = info.name;
    if (info.address != session.header.address) {
        session.header.address = info.address;
        session.headerChanged = true;
    }
    return true;
}

CommandResult EditBbs(ViewerSession& session) {
    EditSessionBbsInformation(session, BbsInfoMode::kEdit);
    return CommandResult::kKeyLoop;
}

CommandResult SaveSelected(ViewerSession& s) {
    if (!s.AnySelected(true)) {
        ui::Message({"Selected file(s) not found"});
        return CommandResult::kKeyLoop;
    }
    bool append = false;
    const std::string name =
        AskOutputName("Enter filename to save selected file(s)", DefaultSaveName(), append);
    if (name.empty()) return CommandResult::kKeyLoop;
    DefaultSaveName() = name.substr(0, kDefaultNameMax);

    ui::StatusLine status = ui::OpenStatusLine("Saving selected item...");
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    SaveSummary summary;
    const WriteResult result =
        SaveSelectedFiles(SourceOf(s), name, append, now, summary, [](size_t done, size_t total) {
            ui::DrawStatusHint(
                "Saving selected item... " +
                ui::PercentText(static_cast<uint32_t>(total), static_cast<uint32_t>(done)) +
                " complete");
            ui::FlushScreen();
        });
    switch (result) {
        case WriteResult::kDone:
            ui::Message({"Saved files name count: " + frame::WithThousands(summary.entries) +
                         ", files size: " + frame::WithThousands(summary.size) + " bytes"});
            ui::CloseStatusLine(status);
            ui::Message({"Process complete"});
            return CommandResult::kKeyLoop;
        case WriteResult::kCreateFailed:
        case WriteResult::kAppendFailed:
            ReportOpenFailure(result, summary.error);
            break;
        case WriteResult::kWriteError:
            ui::Message({"Write error in selected items file",
                         platform::FileStatus{summary.error}.Reason()});
            break;
        case WriteResult::kReadError:
            s.readError = true;
            break;
    }
    ui::CloseStatusLine(status);
    return CommandResult::kKeyLoop;
}

CommandResult ExportAreas(ViewerSession& s) {
    const std::string proposed = frame::ChangeExtension(
        s.indexPath.string(), frame::ExtensionInCaseOf(s.indexPath.filename().string(), "ARI"));
    bool append = false;
    const std::string name = AskOutputName("Enter filename to save areas name", proposed, append);
    if (name.empty()) return CommandResult::kKeyLoop;
    int error = 0;
    const WriteResult result = ExportAreaNames(s.areas, name, append, &error);
    if (result == WriteResult::kDone)
        ui::Message({"Process complete"});
    else if (result == WriteResult::kWriteError)
        ui::Message({"Write error to output file", platform::FileStatus{error}.Reason()});
    else
        ReportOpenFailure(result, error);
    return CommandResult::kKeyLoop;
}

std::filesystem::path ChooseFilelist(const std::string& mask) {
    return archives::ChooseFile(mask, false);
}

}  // namespace tolvane::viewer
