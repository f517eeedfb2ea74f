/*
 * Lists the requested files found in the outbound directory and lets the user sort, delete or
 * re-scan them, from within the viewer or as a console run. RunReadyRequestsViewer scans when the
 * shared cache needs it, then alternates ShowList and Scan until the list closes without asking
 * for a re-scan. RequestsList changes the cache directly and reports through its last command how
 * it ended. Console mode prints progress lines and takes the screen just for the list; otherwise
 * popups are used.
 */
#include "viewer/ready_requests_screen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fidonet/ready_requests.h"
#include "frame/console.h"
#include "frame/run_end.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "ui/dialogs.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/request_dialogs.h"

namespace tolvane::viewer {
namespace {

using fidonet::ReadyRequests;
using fidonet::RequestSortOrder;

constexpr uint16_t kCmdRescan = 6001;
constexpr uint16_t kCmdDelete = 6002;

std::string OutboundDir() {
    const std::string& path = frame::Config().outboundPath;
    // The mask is joined on without a separator, so the stand-by directory brings its own slash.
    return path.empty() ? std::string("./") : path;
}

// Supplies what a deletion may have to ask the user, which keeps the dialogs out of the request
// code.
fidonet::DeleteQuestions Questions() {
    fidonet::DeleteQuestions q;
    q.flowExtension = frame::Config().binkMailAttr;
    q.retryWhileBusy = [] { return AskRetryBusyNode(); };
    q.deletePollFile = [](const std::string& ext) {
        return AskWarning({"Poll file ADDRESS." + ext + " found.", "Delete this file?"});
    };
    return q;
}

// Shows text copied from the cache, so each change there must be followed by Reload and
// ItemsChanged, or the rows no longer match the names that Del acts on.
class RequestsList : public ui::ListBrowser {
  public:
    RequestsList(const ui::ListRect& rect, ReadyRequests& requests, RequestSortOrder order)
        : ListBrowser(rect, "List ready requested files", nullptr),
          requests_(requests),
          order_(order) {
        Reload();
    }
    bool DeleteFailed() const { return deleteFailed_; }
    RequestSortOrder Order() const { return order_; }

  protected:
    uint16_t CommandForKey(ui::KeyCode key) override {
        if (key == ui::kAltR) return kCmdRescan;
        if (key == ui::kAltS) return ui::kCmdSort;
        if (key == ui::kDel) return kCmdDelete;
        return ListBrowser::CommandForKey(key);
    }

    bool HandleCommand(uint16_t command) override {
        switch (command) {
            case kCmdRescan:
                // Just closes the list; the scan runs later in RunReadyRequestsViewer, after the
                // window and status line are gone.
                Finish(kCmdRescan);
                return true;
            case ui::kCmdSort:
                // Cycles name, extension, address and back to name. The order on screen changes
                // completely, so the cursor returns to the first item.
                order_ = order_ == RequestSortOrder::kName        ? RequestSortOrder::kExtension
                         : order_ == RequestSortOrder::kExtension ? RequestSortOrder::kAddress
                                                                  : RequestSortOrder::kName;
                requests_.Sort(order_);
                Reload();
                ItemsChanged(1, 1);
                return true;
            case kCmdDelete: {
                const uint32_t item = CurrentIndex();
                const int row = CurrentRow();
                // Items count from 1 and 0 means none is current; the cache counts from 0, hence
                // item - 1 below.
                if (item == 0) return true;
                if (!requests_.DeleteName(item - 1, Questions())) {
                    ui::MessageBox("Message", {"Can't delete this file request!", "",
                                               "Press any key to execute re-scan..."});
                    // After a failed deletion the list closes with the re-scan command, so the
                    // names are read from the directory again.
                    deleteFailed_ = true;
                    Finish(kCmdRescan);
                    return true;
                }
                Reload();
                if (items_.empty()) {
                    // Ends with a command other than re-scan, so the viewer finishes instead of
                    // scanning an emptied list.
                    Finish(ui::kCmdChoose);
                    return true;
                }
                // The cursor moves to the item before the deleted one: deleting item 5 on row 3
                // leaves item 4 on row 2. The first stays first.
                ItemsChanged(item > 1 ? item - 1 : 1, row > 1 ? row - 1 : 1);
                return true;
            }
            default:
                return false;
        }
    }

  private:
    void Reload() {
        items_.clear();
        for (size_t i = 0; i < requests_.Names().size(); ++i)
            items_.push_back(requests_.RowText(i));
    }

    ReadyRequests& requests_;
    RequestSortOrder order_;  // the Alt-S cycle starts afresh each opening
    bool deleteFailed_ = false;
};

// Fills the shared cache, with the callbacks reporting to console lines or to a popup. They
// capture local variables by reference, which holds because the cache's Scan is called before this
// function returns.
void Scan(bool consoleMode) {
    const std::string outbound = OutboundDir();
    const auto style = frame::Config().binkleyStyle ? fidonet::RequestStyle::kBinkley
                                                    : fidonet::RequestStyle::kNetmail;
    // Only the progress line shows this mask; the scan itself is told the style.
    const std::string mask = style == fidonet::RequestStyle::kBinkley ? "*.REQ" : "*.MSG";
    fidonet::ScanEvents events;
    ui::Popup window;
    if (consoleMode) {
        frame::StatusLine(frame::kScan, outbound + mask);
        events.progress = [](int percent) {
            frame::ProgressLine(std::to_string(percent) + "% complete");
        };
        events.sortByName = [](size_t n) {
            frame::StatusLine(
                frame::kSort,
                "by name (" + frame::WithThousands(static_cast<int64_t>(n)) + " files)");
        };
    } else {
        const auto& colour = ui::CurrentPalette().viewWindow;
        ui::OpenPopup(1, 1, 50, 5, "", ui::kSingleFrame, colour[0], colour[1], window);
        ui::WriteCentered(1, "Reading file request message", colour[2]);
        events.progress = [](int percent) { ui::ShowPercent(100, static_cast<uint32_t>(percent)); };
        events.sortByName = [&](size_t n) {
            ui::WriteCentered(1,
                              "Sorting found items by name... (" +
                                  frame::WithThousands(static_cast<int64_t>(n)) + " files)",
                              colour[2]);
        };
    }
    fidonet::ReadyRequestsCache().Scan(outbound, style, events);
    if (consoleMode)
        frame::FreshLine();
    else
        ui::ClosePopup(window);
}

std::string ListHint() {
    return ui::HintKey(ui::kF1) + "~F1~ help`" + ui::HintKey(ui::kAltR) + "~Alt-R~ re-scan`" +
           ui::HintKey(ui::kAltS) + "~Alt-S~ sort`" + ui::HintKey(ui::kDel) + "~Del~ delete`" +
           ui::HintKey(ui::kUp) + "~\x18~" + ui::HintKey(ui::kDown) + "~\x19~ browse`" +
           ui::HintKey(ui::kEnter) + "~Enter~ quit`";
}

// Shows the list, laid out again from the screen's rows after a resize; true when the user asked
// for a re-scan.
bool ShowList(bool consoleMode) {
    // The list is built anew for each screen size, so position and sort order are kept out here
    // and handed to the next one.
    ReadyRequests& requests = fidonet::ReadyRequestsCache();
    if (consoleMode) frame::StatusLine("View  : available request files");
    // The user gave up waiting for a terminal large enough.
    if (consoleMode && !ui::TakeOverScreen())
        frame::FatalError("The terminal is too small for the ready file request viewer");
    ui::StatusLine status = ui::OpenStatusLine(ListHint());
    ui::ResizeListener resize;
    bool rescan = false;
    RequestSortOrder order = RequestSortOrder::kName;
    uint32_t item = 1;
    int row = 1;
    for (;;) {
        // Columns 20 to 60, the last row two above the screen's bottom, one row per name (3 at
        // least).
        const int rows = ui::ScreenRows();
        // On 25 rows the bottom is 23: 10 names give height 10 and top 13, 500 names are held to
        // 19 and top 4. The limits need at least 9 screen rows, and the cap of 1000 keeps the
        // count within an int.
        const int height = std::clamp(
            static_cast<int>(std::min<size_t>(requests.Names().size(), 1000)), 3, rows - 6);
        const int bottom = rows - 2;
        RequestsList list({20, bottom - height, 60, bottom}, requests, order);
        list.SetPosition(item, row);
        list.Run();
        // Any command but a resize ends the loop, and only the re-scan command makes the result
        // true.
        if (list.LastCommand() != ui::kCmdScreenResized) {
            rescan = list.LastCommand() == kCmdRescan;
            break;
        }
        order = list.Order();
        item = list.CurrentIndex();
        row = list.CurrentRow();
        // The old window and status line are removed before the next pass opens theirs at the new
        // size.
        list.CloseWindow();
        // The status line moves to the new last row.
        ui::CloseStatusLine(status);
        status = ui::OpenStatusLine(ListHint());
    }
    ui::CloseStatusLine(status);
    if (consoleMode) ui::GiveBackScreen();
    return rescan;
}

}  // namespace

void RunReadyRequestsViewer(bool consoleMode) {
    if (consoleMode) frame::ModeBanner("Ready file request viewer");
    ReadyRequests& requests = fidonet::ReadyRequestsCache();
    // A cache that is still valid is shown as it stands, without reading the directory.
    if (requests.NeedsScan()) Scan(consoleMode);
    for (;;) {
        // Tested on every pass, since a re-scan may find nothing left to list.
        if (requests.Names().empty()) {
            if (consoleMode) {
                frame::NothingToDo();
                frame::EndRun(0);
            }
            ui::MessageBox("Message", {"Request files buffer is null"});
            return;
        }
        if (!ShowList(consoleMode)) break;
        if (consoleMode) frame::StatusLine("Status: Re-scan");
        Scan(consoleMode);
    }
    if (consoleMode) {
        frame::DoneLine("Done edit ready freq's.");
        frame::WriteLog("Done edit ready freq's.");
    }
}

}  // namespace tolvane::viewer
