// Menus: menu items, pull-down menus (also used alone as a choice list) and the menu bar.
//
// An item text marks its hot letter between tildes ("~F~ile"). A pull-down lays its items out in
// a framed box: the text on the left, the shortcut text right-aligned, separators joined to the
// frame, a submenu item with a ► at its right. Hot letters work in the Latin and the Russian
// layout (the letter on the same key); an item's key code is accepted as a direct shortcut.
// Commands below 256 can be disabled program-wide: their items are shown dimmed and do nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/keys.h"
#include "ui/popup.h"

namespace tolvane::ui {

enum class MenuItemKind : uint8_t { kCommand = 0, kSubMenu = 1, kSeparator = 2, kDisabled = 3 };

struct MenuItem {
    MenuItemKind kind = MenuItemKind::kCommand;
    std::string text;      // at most 60 characters
    std::string shortcut;  // shown on the right
    KeyCode key = 0;       // posted when chosen; also a direct shortcut while the menu is open
    uint16_t command = 0;
    uint32_t helpTopic = 0;
    std::vector<MenuItem> submenu;

    static MenuItem Command(std::string_view text, std::string_view shortcut, KeyCode key,
                            uint16_t command, uint32_t helpTopic = 0);
    static MenuItem SubMenu(std::string_view text, uint32_t helpTopic, std::vector<MenuItem> items);
    static MenuItem Separator();
};

// The program-wide set of disabled commands (0 .. 255).
void DisableCommand(uint16_t command);
void EnableCommand(uint16_t command);
bool CommandDisabled(uint16_t command);
// The command's state is decided by `disabled` the first time it is asked for, not now.
void DeferCommandCheck(uint16_t command, std::function<bool()> disabled);
void EnableAllCommands();

// What a finished menu hands back: the chosen item's key code and command (0, 0 when cancelled).
struct MenuChoice {
    KeyCode key = 0;
    uint16_t command = 0;
};

// The text of an item as shown: text, two blanks, a 0 byte, the shortcut (command items); text,
// two blanks, 0, " ~\x10~" (submenus); "───\0───" (separators).
std::string ItemDisplayText(const MenuItem& item);
// Visible length: tildes not counted.
int VisibleLength(std::string_view text);
// The upper-cased Latin letter after the first tilde (0 when none).
unsigned char ItemHotLetter(const MenuItem& item);

class PullDownMenu {
  public:
    // (x, y): the top-left corner of the box; the box is moved to fit the screen.
    PullDownMenu(int x, int y, std::string_view title, std::vector<MenuItem> items);
    virtual ~PullDownMenu();
    PullDownMenu(const PullDownMenu&) = delete;
    PullDownMenu& operator=(const PullDownMenu&) = delete;

    // Lays out, opens and draws the menu.
    void Draw();
    // Draws, then reads keys until an item is chosen or the menu is cancelled. Returns the
    // number of the chosen item (1-based) of this menu, 0 when cancelled; Choice() tells the
    // command (which may come from a submenu).
    int Run();
    // One key: true when the menu is finished (chosen or cancelled).
    bool HandleKey(KeyCode key);
    void Close();

    MenuChoice Choice() const { return choice_; }
    bool Cancelled() const { return cancelled_; }
    int Current() const { return current_; }
    void SetCurrent(int item) { current_ = item; }
    int Count() const { return count_; }
    // The frame's columns and rows after layout (screen coordinates).
    int Left() const { return innerLeft_ - 1; }
    int Top() const { return y1_; }
    int Right() const { return innerRight_ + 1; }
    int Bottom() const { return y2_; }
    const std::string& HotLetters() const { return hotLetters_; }
    void SetFrame(const FrameSet& frame) { frame_ = frame; }
    void SetColours(const std::array<uint8_t, 10>& colours) { colours_ = colours; }
    PullDownMenu* OpenSubMenu() const { return child_.get(); }
    bool IsOpen() const { return open_; }

  protected:
    void DrawItem(int i, bool current);
    void Choose();
    void Move(int delta);

  private:
    void Layout();

    std::vector<MenuItem> items_;
    std::string title_;
    int x1_, y1_, x2_ = 0, y2_ = 0;
    int innerLeft_ = 0, innerRight_ = 0;
    int width_ = 0;
    int count_ = 0;
    int current_ = 1;
    std::array<uint8_t, 10> colours_{};
    FrameSet frame_ = kSingleFrame;
    std::string hotLetters_;
    Popup popup_;
    bool open_ = false;
    std::unique_ptr<PullDownMenu> child_;
    MenuChoice choice_;
    bool finished_ = false;
    bool cancelled_ = false;
};

// A row of pull-downs. Every bar item is a submenu; its text carries the hot letter whose Alt
// code opens it.
class MenuBar {
  public:
    explicit MenuBar(int row, std::vector<MenuItem> items);
    ~MenuBar();
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // Draws the bar on its row (the whole row is clickable).
    void DrawBar();
    // Activates the bar with the key that opened it (an Alt code of an item, or 0 for F9 and the
    // bare Alt tap: the last current item, pull-downs open) and runs it. Returns the choice
    // ({0, 0} when cancelled).
    MenuChoice RunBar(KeyCode key);
    // Start column of bar item i (1-based).
    int ItemColumn(int i) const;
    int Current() const { return current_; }
    KeyCode AltCodeOf(int i) const;

  private:
    void DrawBarItem(int i, bool current);
    void OpenPullDown();
    void ClosePullDown();

    int row_;
    std::vector<MenuItem> items_;
    std::vector<int> columns_;
    int current_ = 1;
    bool pullDownsOpen_ = false;
    std::unique_ptr<PullDownMenu> pullDown_;
    std::array<uint8_t, 10> colours_{};
};

// The hint of menus as choice lists: F1 help, the arrows browse, Enter choose, ESC cancel.
std::string MenuHint();

}  // namespace tolvane::ui
