/*
 * Runs pull-down menus and the menu bar, turning keys and clicks into a MenuChoice. A menu is laid
 * out and drawn first, then fed one key at a time through HandleKey; Run reads the keys itself,
 * while RunBar reads them for the bar and passes some on to its open pull-down. A submenu is a
 * child pull-down whose choice is copied up to the menu that opened it. The disabled state of
 * commands is shared by the whole program and read at each layout.
 */
#include "ui/menus.h"

#include <algorithm>
#include <bitset>
#include <functional>
#include <utility>
#include <vector>

#include "frame/cp866.h"
#include "ui/events.h"
#include "ui/help_hook.h"
#include "ui/list_browser.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace tolvane::ui {
namespace {

constexpr KeyCode kBarOffItems = 0xFFFB;
constexpr int kMenuRightLimit = 72;
constexpr size_t kMaxItemText = 60;

std::bitset<256>& Disabled() {
    static std::bitset<256> set;
    return set;
}

// Checks put off until the command's state is first asked for (a look-up that start-up need not
// wait for). An explicit Disable or Enable of the command drops its check.
std::vector<std::pair<uint16_t, std::function<bool()>>>& Deferred() {
    static std::vector<std::pair<uint16_t, std::function<bool()>>> checks;
    return checks;
}

void DropDeferred(uint16_t command) {
    std::erase_if(Deferred(), [&](const auto& c) { return c.first == command; });
}

// Draws text from screen column x, toggling between the two colours at each tilde; a 0x04 is
// drawn over the column of the character before it. Returns the column after the text.
int DrawTilded(int x, int y, std::string_view text, uint8_t attr, uint8_t hotAttr, int rightEdge) {
    bool hot = false;
    for (unsigned char ch : text) {
        if (ch == '~') {
            hot = !hot;
            continue;
        }
        if (ch == 0x04) {
            WriteRun(x - 1, y, 1, ch, hot ? hotAttr : attr);
            continue;
        }
        if (x <= rightEdge) WriteRun(x, y, 1, ch, hot ? hotAttr : attr);
        ++x;
    }
    return x;
}

bool IsCommandKind(MenuItemKind kind) {
    return kind == MenuItemKind::kCommand || kind == MenuItemKind::kDisabled;
}

}  // namespace

MenuItem MenuItem::Command(std::string_view text, std::string_view shortcut, KeyCode key,
                           uint16_t command, uint32_t helpTopic) {
    MenuItem item;
    item.kind = MenuItemKind::kCommand;
    item.text = std::string(text.substr(0, kMaxItemText));
    item.shortcut = std::string(shortcut.substr(0, kMaxItemText));
    item.key = key;
    item.command = command;
    item.helpTopic = helpTopic;
    return item;
}

MenuItem MenuItem::SubMenu(std::string_view text, uint32_t helpTopic, std::vector<MenuItem> items) {
    MenuItem item;
    item.kind = MenuItemKind::kSubMenu;
    item.text = std::string(text.substr(0, kMaxItemText));
    item.helpTopic = helpTopic;
    item.submenu = std::move(items);
    return item;
}

MenuItem MenuItem::Separator() {
    MenuItem item;
    item.kind = MenuItemKind::kSeparator;
    return item;
}

void DisableCommand(uint16_t command) {
    DropDeferred(command);
    // bitset::set throws std::out_of_range for a position outside the set, so numbers from 256 up
    // are ignored; CommandDisabled reports them as enabled.
    if (command < 256) Disabled().set(command);
}
void EnableCommand(uint16_t command) {
    DropDeferred(command);
    if (command < 256) Disabled().reset(command);
}
void DeferCommandCheck(uint16_t command, std::function<bool()> disabled) {
    DropDeferred(command);
    if (command < 256) Deferred().emplace_back(command, std::move(disabled));
}
bool CommandDisabled(uint16_t command) {
    if (command >= 256) return false;
    auto& checks = Deferred();
    const auto it = std::find_if(checks.begin(), checks.end(),
                                 [&](const auto& c) { return c.first == command; });
    if (it != checks.end()) {
        // The check leaves the list before it runs, because it may itself disable, enable or defer
        // commands, which changes the vector and would invalidate the iterator. Its answer goes
        // into the bit set, so it runs once and later calls only read the bit.
        const std::function<bool()> check = std::move(it->second);
        checks.erase(it);
        Disabled().set(command, check());
    }
    return Disabled().test(command);
}
void EnableAllCommands() {
    Deferred().clear();
    Disabled().reset();
}

std::string ItemDisplayText(const MenuItem& item) {
    switch (item.kind) {
        case MenuItemKind::kSeparator:
            // The length is given because the text contains a 0 byte, at which construction from a
            // plain C string would stop. DrawItem splits the text at that byte into a left and a
            // right part.
            return std::string("\xC4\xC4\xC4\0\xC4\xC4\xC4", 7);
        case MenuItemKind::kSubMenu:
            return item.text + std::string("  \0 ~\x10~", 7);
        default:
            return item.text + std::string("  \0", 3) + item.shortcut;
    }
}

int VisibleLength(std::string_view text) {
    // For ~F~ile with the shortcut F3 the shown text is ~F~ile, two blanks, 0 and F3, which gives
    // 4 + 2 + 2 = 8. A 0x04 takes no column either, since DrawTilded puts it over the preceding
    // one.
    int n = 0;
    for (char c : text) {
        if (c != '~' && c != '\0' && c != '\x04') ++n;
    }
    return n;
}

unsigned char ItemHotLetter(const MenuItem& item) {
    const size_t tilde = item.text.find('~');
    if (tilde == std::string::npos || tilde + 1 >= item.text.size()) return 0;
    return LatinHotLetter(static_cast<unsigned char>(item.text[tilde + 1]));
}

// ---- pull-down menu
// ------------------------------------------------------------------------------

PullDownMenu::PullDownMenu(int x, int y, std::string_view title, std::vector<MenuItem> items)
    : items_(std::move(items)), title_(title.substr(0, 30)), x1_(x), y1_(y) {
    colours_ = CurrentPalette().menu;
}

PullDownMenu::~PullDownMenu() {
    Close();
}

void PullDownMenu::Close() {
    // The submenu opened last, so it closes first: each popup puts back the mouse map it saved on
    // opening, and the child's copy was taken with this menu already on the screen.
    child_.reset();
    if (open_) {
        ClosePopup(popup_);
        open_ = false;
    }
}

void PullDownMenu::Layout() {
    if (title_.empty() || title_.front() != ' ') title_ = " " + title_;
    if (title_.back() != ' ') title_ += " ";
    if (title_ == "  ") title_.clear();
    width_ = 0;
    // Command items take their state from the program-wide set here, which also runs a deferred
    // check. DrawItem and Choose go by the stored kind, so a state changed while the menu is open
    // counts from the next Draw.
    for (MenuItem& item : items_) {
        if (IsCommandKind(item.kind)) {
            item.kind =
                CommandDisabled(item.command) ? MenuItemKind::kDisabled : MenuItemKind::kCommand;
        }
        width_ = std::max(width_, VisibleLength(ItemDisplayText(item)));
    }
    // On a 25-row screen at most 20 items are shown; those past count_ are neither drawn nor
    // reachable by key.
    count_ = std::min(static_cast<int>(items_.size()), std::max(0, ScreenRows() - 5));
    x2_ = x1_ + width_ + 1;
    y2_ = y1_ + count_ + 1;
    // A box that runs over an edge is shifted, not shrunk. With x1_ 60 and width_ 20, x2_ comes to
    // 81, 9 past the limit, so the box moves to 51 .. 72. The left and top checks come last and
    // win when a box is too large.
    if (x2_ > kMenuRightLimit) {
        x1_ -= x2_ - kMenuRightLimit;
        x2_ = kMenuRightLimit;
    }
    if (y2_ > ScreenRows() - 1) {
        y1_ -= y2_ - (ScreenRows() - 1);
        y2_ = ScreenRows() - 1;
    }
    if (x1_ < 1) {
        x2_ += 1 - x1_;
        x1_ = 1;
    }
    if (y1_ < 1) {
        y2_ += 1 - y1_;
        y1_ = 1;
    }
    current_ = std::clamp(current_, 1, std::max(1, count_));
}

void PullDownMenu::Draw() {
    Layout();
    if (!open_) {
        // The inner columns are read while the popup is the current window, then the caller's
        // window state is put back. A later Draw finds the menu open and only repaints the rows.
        const ScreenState outer = SaveState();
        OpenPopupAt(x1_, y1_, x2_, y2_, title_, frame_, colours_[1], colours_[0], popup_);
        open_ = true;
        // The inside of the frame (the frame itself lies one column further out on each side).
        innerLeft_ = WindowLeft();
        innerRight_ = WindowRight();
        RestoreState(outer);
        // The bar and the windows below keep their click areas; only the box itself changes.
        RestorePopupMouseMap(popup_);
        // The order matters: the whole box is first made dead to clicks, then the close box and
        // the rows are marked on top of it.
        MarkMouseArea(innerLeft_ - 1, y1_, innerRight_ + 1, y2_, 0);
        MarkMouseArea(x1_ + 3, y1_, x1_ + 5, y1_, kEsc);
        if (count_ > 0) MarkMouseArea(innerLeft_, y1_ + 1, innerRight_, y2_ - 1, kRowClick);
    }
    hotLetters_.clear();
    for (int i = 1; i <= count_; ++i) {
        // One character for each shown row, 0 where there is no hot letter, so that HandleKey can
        // take position i - 1 as row i.
        hotLetters_ += static_cast<char>(ItemHotLetter(items_[static_cast<size_t>(i - 1)]));
        DrawItem(i, false);
    }
    if (count_ > 0) DrawItem(current_, true);
}

void PullDownMenu::DrawItem(int i, bool current) {
    if (i < 1 || i > count_) return;
    const MenuItem& item = items_[static_cast<size_t>(i - 1)];
    ScreenDrawing drawing;
    const int y = y1_ + i;
    if (item.kind == MenuItemKind::kSeparator) {
        WriteRun(innerLeft_ - 1, y, 1, 0xC3, colours_[0]);
        WriteRun(innerLeft_, y, innerRight_ - innerLeft_ + 1, 0xC4, colours_[0]);
        WriteRun(innerRight_ + 1, y, 1, 0xB4, colours_[0]);
        return;
    }
    const bool disabled = item.kind == MenuItemKind::kDisabled;
    // Colours come in pairs, text then hot letter: 2 and 3 plain, 4 and 5 current, 6 and 7
    // disabled, 8 and 9 disabled and current.
    const uint8_t text = current ? colours_[disabled ? 8 : 4] : colours_[disabled ? 6 : 2];
    const uint8_t hot = current ? colours_[disabled ? 9 : 5] : colours_[disabled ? 7 : 3];
    const std::string shown = ItemDisplayText(item);
    const size_t zero = shown.find('\0');
    const std::string_view left = std::string_view(shown).substr(0, zero);
    const std::string_view right =
        zero == std::string::npos ? std::string_view() : std::string_view(shown).substr(zero + 1);
    const int inner = innerLeft_;       // column 1 of the box's inside
    const int rightEdge = innerRight_;  // last column of the inside
    WriteRun(inner, y, rightEdge - inner + 1, ' ', text);
    DrawTilded(inner + 1, y, left, text, hot, rightEdge);
    if (!right.empty()) {
        // The right part ends width_ columns after inner. With width_ 8 and F3, start is 7, so F3
        // takes columns 7 and 8, while File and its two blanks take 1 to 6.
        const int start = width_ - VisibleLength(right) + 1;
        DrawTilded(inner + start, y, right, text, hot, rightEdge);
    }
}

void PullDownMenu::Move(int delta) {
    if (count_ == 0) return;
    const int old = current_;
    int next = current_;
    // At most count_ steps are taken, so a menu made only of separators cannot loop for ever. With
    // New, a separator and Quit, Down from 1 passes 2 and stops at 3; another Down gives 4, which
    // wraps to 1.
    for (int step = 0; step < count_; ++step) {
        next += delta;
        if (next < 1) next = count_;
        if (next > count_) next = 1;
        if (items_[static_cast<size_t>(next - 1)].kind != MenuItemKind::kSeparator) break;
    }
    if (items_[static_cast<size_t>(next - 1)].kind == MenuItemKind::kSeparator) return;
    current_ = next;
    DrawItem(old, false);
    DrawItem(current_, true);
}

void PullDownMenu::Choose() {
    if (current_ < 1 || current_ > count_) return;
    const MenuItem& item = items_[static_cast<size_t>(current_ - 1)];
    switch (item.kind) {
        case MenuItemKind::kDisabled:
        case MenuItemKind::kSeparator:
            return;
        case MenuItemKind::kCommand:
            choice_ = {item.key, item.command};
            finished_ = true;
            return;
        case MenuItemKind::kSubMenu:
            // The child gets its own copy of the items and this menu's colours and frame. It is
            // only drawn here; the keys that follow reach it through this menu's HandleKey.
            child_ =
                std::make_unique<PullDownMenu>(x1_ + width_, y1_ + current_ + 1, "", item.submenu);
            child_->SetColours(colours_);
            child_->SetFrame(frame_);
            child_->Draw();
            return;
    }
}

bool PullDownMenu::HandleKey(KeyCode key) {
    if (finished_) return true;
    if (child_) {
        if (key == kEsc) {
            child_.reset();
            return false;
        }
        // Apart from Esc, a key goes to the open submenu unless it is a click outside the
        // submenu's box, which falls through to this menu's own rows and can open another submenu
        // there.
        const bool inChild =
            key != kRowClick || (MouseX() >= child_->Left() && MouseX() <= child_->Right() &&
                                 MouseY() >= child_->Top() && MouseY() <= child_->Bottom());
        if (inChild) {
            // The child's choice becomes this menu's own, so a choice made several levels down
            // climbs to the top within the same call.
            if (child_->HandleKey(key) && !child_->Cancelled()) {
                choice_ = child_->Choice();
                finished_ = true;
                return true;
            }
            if (child_->Cancelled()) child_.reset();
            return false;
        }
    }
    switch (key) {
        case kEsc:
            cancelled_ = true;
            finished_ = true;
            return true;
        case kEnter:
            Choose();
            return finished_;
        case kF1:
        case AltFunctionKey(1): {
            if (current_ >= 1 && current_ <= count_) {
                const uint32_t topic = items_[static_cast<size_t>(current_ - 1)].helpTopic;
                if (topic != CurrentHelpTopic()) ShowHelp(topic);
            }
            return false;
        }
        case kHome:
        case kPgUp:
            if (count_ > 0 && current_ != 1) {
                DrawItem(current_, false);
                current_ = 1;
                DrawItem(current_, true);
            }
            return false;
        case kEnd:
        case kPgDn:
            if (count_ > 0 && current_ != count_) {
                DrawItem(current_, false);
                current_ = count_;
                DrawItem(current_, true);
            }
            return false;
        case kUp:
            Move(-1);
            return false;
        case kDown:
            Move(1);
            return false;
        case kRowClick: {
            const int r = MouseY() - y1_;
            if (r < 1 || r > count_ || MouseX() < innerLeft_ || MouseX() > innerRight_)
                return false;
            child_.reset();
            if (items_[static_cast<size_t>(r - 1)].kind == MenuItemKind::kSeparator) return false;
            DrawItem(current_, false);
            current_ = r;
            DrawItem(current_, true);
            Choose();
            return finished_;
        }
        default:
            break;
    }
    // A hot letter (either layout, or with Alt), else an item's own key code.
    for (int i = 1; i <= count_; ++i) {
        const auto hot = static_cast<unsigned char>(hotLetters_[static_cast<size_t>(i - 1)]);
        if (hot != 0 && HotKeyMatches(key, hot)) {
            DrawItem(current_, false);
            current_ = i;
            DrawItem(current_, true);
            Choose();
            return finished_;
        }
    }
    // Key codes are tried after the hot letters, so a hot letter wins when a key matches both. A
    // disabled item is matched too: it becomes current, but Choose does nothing with it.
    for (int i = 1; i <= count_; ++i) {
        const MenuItem& item = items_[static_cast<size_t>(i - 1)];
        if (IsCommandKind(item.kind) && item.key != 0 && item.key == key) {
            DrawItem(current_, false);
            current_ = i;
            DrawItem(current_, true);
            Choose();
            return finished_;
        }
    }
    return false;
}

int PullDownMenu::Run() {
    // Cleared so the same menu can be run again; HandleKey returns true at once while finished_ is
    // set.
    finished_ = false;
    cancelled_ = false;
    choice_ = {};
    Draw();
    while (!HandleKey(ReadEvent())) {
    }
    return cancelled_ ? 0 : current_;
}

// ---- menu bar
// ------------------------------------------------------------------------------------

MenuBar::MenuBar(int row, std::vector<MenuItem> items) : row_(row), items_(std::move(items)) {
    colours_ = CurrentPalette().menu;
    const auto& bar = CurrentPalette().menuBar;
    // The eight bar colours replace entries 2 to 9, so bar items use the same index pairs as
    // DrawItem; entries 0 and 1 remain those of the menu palette.
    for (size_t i = 0; i < bar.size(); ++i) colours_[i + 2] = bar[i];
    int column = 2;
    for (const MenuItem& item : items_) {
        // An item takes its text and a blank on each side: with ~F~ile first, it starts at column
        // 2 and the next at 2 + 4 + 2 = 8. DrawBar has to produce the same spacing.
        columns_.push_back(column);
        column += VisibleLength(item.text) + 2;
    }
}

MenuBar::~MenuBar() {
    ClosePullDown();
    SetMenuBarOpen(false);
}

int MenuBar::ItemColumn(int i) const {
    return i >= 1 && i <= static_cast<int>(columns_.size()) ? columns_[static_cast<size_t>(i - 1)]
                                                            : 0;
}

KeyCode MenuBar::AltCodeOf(int i) const {
    const unsigned char hot = ItemHotLetter(items_[static_cast<size_t>(i - 1)]);
    return hot ? AltCodeFor(static_cast<unsigned char>(
                     frame::LowerCase(std::string(1, static_cast<char>(hot)))[0]))
               : 0;
}

void MenuBar::DrawBar() {
    // The bar is drawn as a hint line, so a click on an item arrives as its Alt code, just as from
    // the keyboard. The closing key marker gives the rest of the row kBarOffItems, which makes
    // RunBar leave the bar.
    std::string hint = HintKey(kBarOffItems) + " ";
    for (int i = 1; i <= static_cast<int>(items_.size()); ++i) {
        hint += HintKey(AltCodeOf(i)) + " " + items_[static_cast<size_t>(i - 1)].text + " ";
    }
    hint += HintKey(kBarOffItems);
    ScreenDrawing drawing;
    DrawHintLine(1, row_, hint, colours_[3], colours_[2]);
}

void MenuBar::DrawBarItem(int i, bool current) {
    if (i < 1 || i > static_cast<int>(items_.size())) return;
    ScreenDrawing drawing;
    const uint8_t text = current ? colours_[4] : colours_[2];
    const uint8_t hot = current ? colours_[5] : colours_[3];
    const int x = ItemColumn(i);
    WriteRun(x, row_, 1, ' ', text);
    const int end =
        DrawTilded(x + 1, row_, items_[static_cast<size_t>(i - 1)].text, text, hot, kScreenColumns);
    WriteRun(end, row_, 1, ' ', text);
}

void MenuBar::OpenPullDown() {
    ClosePullDown();
    const MenuItem& item = items_[static_cast<size_t>(current_ - 1)];
    pullDown_ = std::make_unique<PullDownMenu>(std::max(1, ItemColumn(current_) - 1), row_ + 1, "",
                                               item.submenu);
    pullDown_->SetColours(CurrentPalette().menu);
    pullDown_->SetFrame(kSingleFrame);
    pullDown_->Draw();
}

void MenuBar::ClosePullDown() {
    pullDown_.reset();
}

MenuChoice MenuBar::RunBar(KeyCode key) {
    const int n = static_cast<int>(items_.size());
    if (n == 0) return {};
    SetMenuBarOpen(true);
    DrawBar();
    for (int i = 1; i <= n; ++i) {
        // An item without a hot letter has Alt code 0; without the test for 0, opening the bar
        // with key 0 would select it instead of keeping the last current item.
        if (key != 0 && AltCodeOf(i) == key) current_ = i;
    }
    current_ = std::clamp(current_, 1, n);
    pullDownsOpen_ = true;
    DrawBarItem(current_, true);
    OpenPullDown();
    MenuChoice result;
    auto moveTo = [&](int next) {
        DrawBarItem(current_, false);
        current_ = next;
        DrawBarItem(current_, true);
        ClosePullDown();
        if (pullDownsOpen_) OpenPullDown();
    };
    for (;;) {
        const KeyCode k = ReadEvent();
        // The pull-down gets the keys for browsing, choosing and help, and typed characters for
        // its hot letters; the bar keeps the rest. Esc goes down only when a submenu is open,
        // which it closes; otherwise it ends the bar.
        const bool pullDownKey = k == kUp || k == kDown || k == kHome || k == kEnd || k == kPgUp ||
                                 k == kPgDn || k == kEnter || k == kF1 || k == AltFunctionKey(1) ||
                                 (k == kRowClick) ||
                                 (k == kEsc && pullDown_ && pullDown_->OpenSubMenu()) ||
                                 (CharOf(k) >= 0x20 && k != kEsc && ScanOf(k) != 0xFF);
        if (pullDown_ && pullDownKey) {
            if (pullDown_->HandleKey(k) && !pullDown_->Cancelled()) {
                result = pullDown_->Choice();
                break;
            }
            continue;
        }
        if (k == kEsc || k == kBarOffItems || k == kAltTap) break;
        if (k == kEnter || k == kDown) {
            pullDownsOpen_ = true;
            OpenPullDown();
        } else if (k == kLeft) {
            moveTo(current_ == 1 ? n : current_ - 1);
        } else if (k == kRight) {
            moveTo(current_ == n ? 1 : current_ + 1);
        } else if (k == kF10) {
            ClosePullDown();
            // The bar stays active without a pull-down: Left and Right now only move the
            // highlight, until Enter, Down or an Alt code opens one again.
            pullDownsOpen_ = false;
            DrawBarItem(current_, true);
        } else if (k == kF1) {
            const uint32_t topic = items_[static_cast<size_t>(current_ - 1)].helpTopic;
            if (topic != CurrentHelpTopic()) ShowHelp(topic);
        } else {
            for (int i = 1; i <= n; ++i) {
                if (AltCodeOf(i) == k) {
                    pullDownsOpen_ = true;
                    moveTo(i);
                    break;
                }
            }
        }
    }
    ClosePullDown();
    // Repaints the bar without the highlight. current_ is kept, so a later RunBar(0) starts at the
    // same item.
    DrawBar();
    SetMenuBarOpen(false);
    return result;
}

std::string MenuHint() {
    return ListHint();
}

}  // namespace tolvane::ui
