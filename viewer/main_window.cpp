/*
 * Paints the viewer's screen and runs its key loop over a ViewerSession, which holds the page,
 * areas, last key and result that these functions share. Run refills or repaints as its current
 * step asks, moves the highlight when no key is waiting, reads a key and gives it to HandleKey.
 * The key leads to a command row that RunRow executes, and the CommandResult coming back tells Run
 * how much to redraw or whether to ask Leaving. OpenMenu sends a chosen item down the same path,
 * so an item and its key act alike.
 */
#include "viewer/main_window.h"

#include <algorithm>
#include <string>

#include "engine/index_file.h"
#include "frame/cp866.h"
#include "frame/paths.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "ui/dialogs.h"
#include "ui/events.h"
#include "ui/list_browser.h"
#include "ui/menus.h"
#include "ui/popup.h"
#include "ui/screen.h"
#include "viewer/index_writeback.h"
#include "viewer/menu_tree.h"
#include "viewer/row_painter.h"
#include "viewer/shell_commands.h"
#include "viewer/view_commands.h"

namespace tolvane::viewer {
namespace {

using namespace ui;  // NOLINT: the key names

// Title, menu line and top frame take rows 1 to 3, the bottom frame and the row under it the last
// two, hence Rows() - 5 elsewhere: 25 screen rows give 20 text rows, 4 to 23.
constexpr int kFirstTextRow = 4;
constexpr int kStatsColumn = 49;
constexpr int kStatsWidth = 31;
constexpr KeyCode kTextAreaClick = 0xFFFB;
// Posted while the key loop waits when the screen's row count changed (a resize).
constexpr KeyCode kRowsChanged = 0xFFFA;

// Wakes the key loop when the terminal's size changed the screen's rows, so that the window is
// laid out again at once; only while the main window itself waits (a popup's loop never gets
// the key).
class ResizeWatch : public IdleTask {
  public:
    // The registry is given this object's address, so the destructor must withdraw it and copying
    // is deleted.
    ResizeWatch() { RegisterIdleTask(this); }
    ~ResizeWatch() override { UnregisterIdleTask(this); }
    ResizeWatch(const ResizeWatch&) = delete;
    ResizeWatch& operator=(const ResizeWatch&) = delete;
    void OnIdle() override {
        // Clearing the flag before pushing makes one resize post one key, even if the idle task
        // runs again before that key is read.
        if (waiting && ScreenRows() != rows) {
            waiting = false;
            PushKey(kRowsChanged);
        }
    }
    bool waiting = false;
    int rows = 0;
};

ViewerColours Colours() {
    return MakeViewerColours(frame::Config().workFrameColor);
}

// Writes painted cells as runs of one attribute.
void WriteRowCells(int y, const RowCells& cells, int columns) {
    // x counts cells from 0, screen columns from 1. Attributes 7 7 7 15 15 become two writes, at
    // columns 1 and 4.
    int x = 0;
    while (x < columns) {
        int end = x + 1;
        while (end < columns &&
               cells[static_cast<size_t>(end)].attr == cells[static_cast<size_t>(x)].attr)
            ++end;
        std::string text;
        for (int i = x; i < end; ++i) text += static_cast<char>(cells[static_cast<size_t>(i)].ch);
        WriteCells(x + 1, y, text, cells[static_cast<size_t>(x)].attr);
        x = end;
    }
}

class MainWindow {
  public:
    explicit MainWindow(ViewerSession& s) : s_(s), colours_(Colours()) {}

    WindowResult Run();
    void DrawAreaFrames();

  private:
    int Rows() const { return ScreenRows(); }
    void Layout();
    void DrawAll();
    void DrawTitle();
    void DrawTopFrame();
    void DrawBottomFrame();
    void DrawRows();
    void DrawRow(int row, bool cursor);
    void DrawScrollBar();
    void MarkMouseAreas();
    // The leaving rules for the key that ended the loop: true when the window is left.
    bool Leaving(KeyCode key);
    void WriteHeaderNow();

    ViewerSession& s_;
    // Taken once at construction, while the title and menu line read their colours from the
    // settings at each drawing.
    ViewerColours colours_;
    // The page row now shown highlighted, 0 for none. It lags behind the page's cursor while keys
    // are queued.
    int drawnCursor_ = 0;
};

// Resizes only on a real change, because PageModel::Resize reads the whole page again. At least
// one text row is kept on a tiny screen.
void MainWindow::Layout() {
    const int rows = std::max(1, Rows() - 5);
    if (!s_.page) return;
    if (s_.page->Rows() != rows) s_.page->Resize(rows);
}

void MainWindow::DrawTitle() {
    ScreenDrawing drawing;
    const uint8_t attr = frame::Config().titleColor[0];
    WriteRun(1, 1, kScreenColumns, ' ', attr);
    WriteCentered(1, "Viewer BBS filelist", attr);
}

void MainWindow::DrawTopFrame() {
    ScreenDrawing drawing;
    WriteRun(1, 3, kScreenColumns - 1, 0xC4, colours_.frame);
    WriteRun(kScreenColumns, 3, 1, 0xBF, colours_.frame);
    const std::string name =
        "[ " + frame::UpperCase(frame::FileNamePart(s_.filelist.string())) + " ]";
    // A 13-character name on 80 columns starts at (80 - 13) / 2 + 1 = 34; one wider than the
    // screen starts at column 1.
    const int x = std::max(1, (kScreenColumns - static_cast<int>(name.size())) / 2 + 1);
    WriteCells(x, 3, name, colours_.frame);
}

void MainWindow::DrawBottomFrame() {
    ScreenDrawing drawing;
    const int y = Rows() - 1;
    WriteRun(1, y, kScreenColumns - 1, 0xC4, colours_.frame);
    WriteRun(kScreenColumns, y, 1, 0xD9, colours_.frame);
}

// Redraws just the parts that depend on the current area. The line characters go down first to
// wipe the previous name or statistics, which may have been longer.
void MainWindow::DrawAreaFrames() {
    ScreenDrawing drawing;
    const int y = Rows() - 1;
    WriteRun(2, y, kScreenColumns - 2, 0xC4, colours_.frame);
    if (s_.areas.empty()) return;
    std::string name = "[ " + s_.AreaName(s_.currentArea) + " ]";
    const int width = kScreenColumns - 2;
    if (static_cast<int>(name.size()) > width) name.resize(static_cast<size_t>(width));
    WriteCells(2 + (width - static_cast<int>(name.size())) / 2, y, name, colours_.areaTitle);
    // The area's statistics on the top frame.
    const engine::AreaInfo& area = s_.areas[s_.currentArea - 1];
    WriteRun(kStatsColumn, 3, kStatsWidth, 0xC4, colours_.frame);
    // Without counts the stretch stays a plain frame line.
    if (!area.hasCounts) return;
    std::string text = " " + frame::WithThousands(static_cast<int64_t>(area.fileCount)) + " files";
    if (area.sizeKb != 0)
        text += ", " + frame::WithThousands(area.sizeKb) + " Kb ";
    else
        text += " ";
    // Too long a text loses its left end, so that the size on the right survives.
    if (static_cast<int>(text.size()) > kStatsWidth)
        text = text.substr(text.size() - static_cast<size_t>(kStatsWidth));
    // Right-aligned: 24 characters start at 49 + 31 - 24 = 56 and end in column 79, short of the
    // frame's corner.
    WriteCells(kStatsColumn + kStatsWidth - static_cast<int>(text.size()), 3, text,
               colours_.areaTitle);
}

void MainWindow::DrawRow(int row, bool cursor) {
    // PageModel::Row does not check its index, and drawnCursor_ can point past a page that a
    // resize has just shortened.
    if (row < 1 || row > s_.page->Rows()) return;
    ScreenDrawing drawing;
    const PageRow& r = s_.page->Row(row);
    // A blank row below the text has offset -1 and so never counts as lying in an area.
    const bool areaSeen = s_.firstAreaOffset >= 0 && r.offset >= s_.firstAreaOffset;
    const PaintedRow painted = PaintRow(r.text, r.offset, cursor, areaSeen, s_.files, colours_);
    WriteRowCells(kFirstTextRow + row - 1, painted.cells, kScreenColumns - 1);
}

// Rows are painted without a highlight; resetting drawnCursor_ makes Run paint the cursor row once
// no key is waiting.
void MainWindow::DrawRows() {
    for (int row = 1; row <= s_.page->Rows(); ++row) DrawRow(row, false);
    drawnCursor_ = 0;
}

void MainWindow::DrawScrollBar() {
    ScreenDrawing drawing;
    ScrollBar bar(kScreenColumns, kFirstTextRow, Rows() - 2);
    // The bar works in bytes, not lines: the page top's offset against the text's end. An empty
    // text still gets a range of 1.
    const int64_t size = std::max<int64_t>(1, s_.text.End());
    bar.Set(static_cast<uint32_t>(size), static_cast<uint32_t>(std::min(s_.page->Top(), size)));
    bar.Draw();
}

// Clicks arrive as key codes: the top frame acts as Alt-C, the bottom frame as Space. The areas
// depend on the row count, so DrawAll marks them again after a resize.
void MainWindow::MarkMouseAreas() {
    const int rows = Rows();
    MarkMouseArea(1, 3, kScreenColumns, 3, kAltC);
    MarkMouseArea(1, kFirstTextRow, kScreenColumns - 1, rows - 2, kTextAreaClick);
    MarkMouseArea(1, rows - 1, kScreenColumns, rows - 1, kSpace);
}

void MainWindow::DrawAll() {
    ScreenDrawing drawing;
    DrawTitle();
    DrawMenuLine(s_, false);
    DrawTopFrame();
    DrawBottomFrame();
    // Must precede DrawAreaFrames, which shows whatever currentArea says. The text rows and scroll
    // bar are left to Run's kDraw step.
    s_.FollowArea(s_.CursorOffset());
    DrawAreaFrames();
    DrawStatusHint(HintKey(kF1) + "~F1~ help`" + HintKey(kUp) + "~\x18~|" + HintKey(kDown) +
                   "~\x19~ browse`" + HintKey(kF3) + "~F3~ open`" + HintKey(kF7) + "~F7~ find`" +
                   HintKey(kF9) + "~F9~ menu`" + HintKey(kF10) + "~F10~ exit`");
    MarkMouseAreas();
}

// A failed write is just noted in the session; Leaving carries on with its questions.
void MainWindow::WriteHeaderNow() {
    IndexChanges changes;
    changes.header = &s_.header;
    if (!WriteIndexChanges(s_.indexPath, changes)) s_.writeError = true;
}

// The dialogs answer 0x1B for cancel, which keeps the window open. The header is written before
// the first question, so cancelling does not hold it back.
bool MainWindow::Leaving(KeyCode key) {
    DrawMenuLine(s_, true);
    if (s_.selectionMode != ' ') s_.selectionChanged = true;
    if (s_.headerChanged) WriteHeaderNow();
    // The "no" is held until the unpacked-files question is answered too; applied earlier, a
    // cancel there would already have dropped the changed mark.
    bool saveNo = false;
    if (key == kEsc && s_.selectionChanged) {
        const char answer = AskYesNoCancel(" Save? ", {"Save modified?"}, 0);
        if (answer == 0x1B) return false;
        saveNo = answer == 'N';
    }
    if (key == kEsc && HaveUnpackedFiles()) {
        const char answer = AskYesNoCancel(" Delete? ", {"Delete unpacked file(s)?"}, 0);
        if (answer == 0x1B) return false;
        if (answer == 'N') KeepUnpackedFiles();
    }
    if (saveNo) s_.selectionChanged = false;
    // Alt-X gives up selection changes without asking.
    if (key == kAltX) s_.selectionChanged = false;
    // Only F3 goes on to another filelist; the other keys drop the found items and finish here.
    if (key != kF3) {
        s_.foundItems.reset();
        return true;
    }
    if (s_.selectionChanged) {
        const char answer = AskYesNoCancel(" Save? ", {"Save modified?"}, 0);
        if (answer == 0x1B) return false;
        if (answer == 'N') s_.selectionChanged = false;
    }
    s_.result = WindowResult::kOpenNext;
    return true;
}

WindowResult MainWindow::Run() {
    s_.findArea = 0;
    // The index remembers the line mode it was last viewed in.
    if (RowsOfLineMode(s_.header.lineMode) != Rows())
        SetLineMode(RowsOfLineMode(s_.header.lineMode));
    if (!s_.page) s_.page = std::make_unique<PageModel>(s_.text, std::max(1, Rows() - 5));
    // A start offset is used once: it is reset to -1 so that a later run keeps the page where it
    // was.
    if (s_.startOffset >= 0 && s_.startOffset < s_.text.Size()) {
        s_.page->GoToWithContext(s_.startOffset, 5);
        s_.startOffset = -1;
    }
    Layout();
    DrawAll();
    // The steps fall through within one pass: kNewPage fills and becomes kDraw, which paints and
    // becomes kKeys.
    enum class Step { kNewPage, kDraw, kKeys } step = Step::kNewPage;
    bool newsShown = false;
    int rowsSeen = Rows();
    ResizeWatch watch;
    for (;;) {
        if (step == Step::kNewPage) {
            s_.page->Fill(s_.page->Top());
            step = Step::kDraw;
        }
        // Checked after filling and before painting, so a page that could not be read is not
        // drawn.
        if (s_.page->Failed()) s_.readError = true;
        if (s_.ErrorPending()) return s_.result;
        if (step == Step::kDraw) {
            DrawScrollBar();
            DrawRows();
            step = Step::kKeys;
        }
        // Waits for the first drawing so that the box opens over a finished page.
        if (!newsShown) {
            newsShown = true;
            if (s_.newsFlag != engine::kNewsSeen) {
                DrawMenuLine(s_, true);
                ShowNewsBox(s_);
                s_.newsFlag = engine::kNewsSeen;
                DrawMenuLine(s_, false);
            }
        }
        // With keys queued, as when an arrow is held down, the highlight and area frames are
        // skipped and catch up at the last position.
        if (!KeyWaiting()) {
            if (drawnCursor_ != s_.page->Cursor()) {
                if (drawnCursor_) DrawRow(drawnCursor_, false);
                DrawRow(s_.page->Cursor(), true);
                drawnCursor_ = s_.page->Cursor();
            }
            if (!s_.OffsetInCurrentArea(s_.CursorOffset())) {
                s_.FollowArea(s_.CursorOffset());
                DrawAreaFrames();
            }
            UpdateCommandEnabling(s_);
        }
        // The idle task compares against the rows of the last layout, so a resize made while a
        // command ran is noticed too.
        watch.rows = rowsSeen;
        watch.waiting = true;
        const KeyCode key = ReadEvent();
        watch.waiting = false;
        s_.lastKey = key;
        const int cursorBefore = s_.page->Cursor();
        const CommandResult result = HandleKey(s_, key);
        // Catches a row change whatever key came back. The switch below may still raise the step
        // to kNewPage, and kKeyLoop leaves it at kDraw.
        if (Rows() != rowsSeen) {
            rowsSeen = Rows();
            Layout();
            DrawAll();
            step = Step::kDraw;
        }
        switch (result) {
            case CommandResult::kKeyLoop:
                // The old row loses its highlight at once; the new one gets it at the top of the
                // loop when no key is waiting.
                if (s_.page->Cursor() != cursorBefore && drawnCursor_) {
                    DrawRow(drawnCursor_, false);
                    drawnCursor_ = 0;
                }
                break;
            case CommandResult::kRedraw:
                step = Step::kDraw;
                break;
            case CommandResult::kNewPage:
                step = Step::kNewPage;
                break;
            case CommandResult::kWindow:
                rowsSeen = Rows();
                Layout();
                DrawAll();
                step = Step::kDraw;
                break;
            case CommandResult::kLeave:
                // Takes lastKey rather than key, because OpenMenu may have replaced it with the
                // chosen item's key. When the user cancels, the result, menu line and cursor row
                // are put back for further browsing.
                if (Leaving(s_.lastKey)) return s_.result;
                s_.result = WindowResult::kLeave;
                DrawMenuLine(s_, false);
                drawnCursor_ = 0;
                break;
        }
    }
}

// Dims the menu line while the command's window is open. A row without a function is ignored.
CommandResult RunRow(ViewerSession& s, const CommandRow& row) {
    if (!row.run) return CommandResult::kKeyLoop;
    if (!row.opensWindow) return row.run(s);
    DrawMenuLine(s, true);
    const CommandResult result = row.run(s);
    DrawMenuLine(s, false);
    // The window may have covered the cursor row; draw it again.
    return result == CommandResult::kKeyLoop ? CommandResult::kRedraw : result;
}

}  // namespace

void DrawAreaFrames(ViewerSession& session) {
    // A temporary window is enough, since this drawing needs just the session and the colours; the
    // running window's drawnCursor_ is untouched.
    MainWindow(session).DrawAreaFrames();
}

void DrawMenuLine(const ViewerSession&, bool dimmed) {
    ScreenDrawing drawing;
    const auto& bar = frame::Config().menuBarColor;
    // Dimmed, text and hot letters share entry 4, so the letters no longer stand out.
    const uint8_t normal = dimmed ? bar[4] : bar[0];
    const uint8_t hot = dimmed ? bar[4] : bar[1];
    const std::string hint = HintKey(kEsc) + " |" + HintKey(kAltF) + " ~F~ile |" + HintKey(kAltS) +
                             " ~S~earch |" + HintKey(kAltV) + " ~V~iew |" + HintKey(kAltT) +
                             " ~T~ools |" + HintKey(kAltH) + " ~H~elp |" + HintKey(kEsc);
    DrawHintLine(1, 2, hint, hot, normal);
}

CommandResult HandleKey(ViewerSession& s, KeyCode key) {
    // These keys bypass the command table; lastKey tells OpenMenu which menu to drop down.
    if (key == kAltF || key == kAltS || key == kAltV || key == kAltT || key == kAltH) {
        s.lastKey = key;
        DrawMenuLine(s, true);
        const CommandResult result = OpenMenu(s);
        DrawMenuLine(s, false);
        return result;
    }
    const CommandRow* row = CommandForKey(key);
    if (!row) return CommandResult::kKeyLoop;
    return RunRow(s, *row);
}

CommandResult OpenMenu(ViewerSession& s) {
    MenuBar bar(2, ViewerMenuTree());
    // F9 and an Alt tap name no menu, so the bar reopens at the one used last: after Alt-V, F9
    // returns to View. With none remembered, 0 is passed.
    const KeyCode opener = s.lastKey == kF9 || s.lastKey == kAltTap ? 0 : s.lastKey;
    MenuChoice choice;
    {
        StatusLine status =
            OpenStatusLine(HintKey(AltFunctionKey(1)) + "~Alt-F1~ menu tree`" + HintKey(kF1) +
                           "~F1~ help`" + HintKey(kLeft) + "~\x1B~" + HintKey(kUp) + "~\x18~" +
                           HintKey(kDown) + "~\x19~" + HintKey(kRight) + "~\x1A~ browse`" +
                           HintKey(kEnter) + "~Enter~ choose`" + HintKey(kEsc) + "~ESC~ exit`");
        choice = bar.RunBar(s.lastMenuKey != 0 && opener == 0 ? s.lastMenuKey : opener);
        CloseStatusLine(status);
    }
    s.lastMenuKey = bar.AltCodeOf(bar.Current());
    // Nothing was chosen, but the menu covered part of the page, hence a redraw here and wherever
    // a command reports kKeyLoop.
    if (choice.key == 0 && choice.command == 0) return CommandResult::kRedraw;
    // An item with a key acts as its key; the others carry their own command.
    if (choice.key != 0) {
        // The leaving rules look at lastKey, so Exit, which carries Esc, asks the same questions
        // as Esc itself.
        s.lastKey = choice.key;
        const CommandResult result = HandleKey(s, choice.key);
        return result == CommandResult::kKeyLoop ? CommandResult::kRedraw : result;
    }
    const CommandRow* row = CommandRowOf(static_cast<Command>(choice.command));
    if (!row) return CommandResult::kRedraw;
    const CommandResult result = RunRow(s, *row);
    return result == CommandResult::kKeyLoop ? CommandResult::kRedraw : result;
}

WindowResult RunMainWindow(ViewerSession& session) {
    // The default outcome, also returned when an error ends the loop early; Leaving changes it for
    // F3.
    session.result = WindowResult::kLeave;
    MainWindow window(session);
    return window.Run();
}

}  // namespace tolvane::viewer
