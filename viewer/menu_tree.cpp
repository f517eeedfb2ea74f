/*
 * Builds the menu bar's five pull-down menus as a fresh tree on each call. OpenMenu shows the tree
 * and acts on the choice: an item with a key code is handled as that key, one with code 0 by its
 * command number. The key text is separate from the code and merely displayed.
 */
#include "viewer/menu_tree.h"

#include "frame/settings.h"
#include "viewer/command_table.h"

namespace tolvane::viewer {
namespace {

using ui::MenuItem;

// Puts the command last, next to the key it belongs with. Key 0 sends the choice through
// CommandRowOf instead of HandleKey.
MenuItem Item(const char* text, const char* keyText, ui::KeyCode key, Command command) {
    return MenuItem::Command(text, keyText, key, command);
}

}  // namespace

std::vector<MenuItem> ViewerMenuTree() {
    using namespace ui;  // NOLINT: the key names
    const MenuItem sep = MenuItem::Separator();
    // The user shell's caption comes from the settings, so a changed caption appears the next time
    // the menu opens. Exit shows no key text yet carries Esc.
    std::vector<MenuItem> file{
        Item("~O~pen...", "F3", kF3, kCmdOpen),
        sep,
        Item("~R~equest", "Enter", kEnter, kCmdRequest),
        Item("~L~ine request", "Alt-J", kAltJ, kCmdLineRequest),
        Item("~T~ransit request", "Ctrl-Enter", kCtrlEnter, kCmdTransitRequest),
        sep,
        MenuItem::SubMenu("e~X~port", 0,
                          {Item("~S~elected file(s)", "Alt-W", kAltW, kCmdSaveSelected),
                           Item("~A~reas name", "", 0, kCmdExportAreas)}),
        sep,
        Item("~D~os shell", "Alt-D", kAltD, kCmdDosShell),
        MenuItem::Command(frame::Config().userDosShellMenu, "Alt-N", kAltN, kCmdUserShell),
        sep,
        Item("~E~xit", "", kEsc, kCmdExit),
    };
    // The two next-file items display Tab keys but carry code 0, so choosing them runs their
    // command numbers directly.
    std::vector<MenuItem> search{
        Item("~F~ind...", "F7", kF7, kCmdFind),
        Item("find ~I~tem list", "Shift-F7", ShiftFunctionKey(7), kCmdFoundList),
        sep,
        Item("~G~lobal find...", "Ctrl-F7", CtrlFunctionKey(7), kCmdGlobalFind),
        sep,
        Item("~P~rev area", "Left", kLeft, kCmdPrevArea),
        Item("~N~ext area", "Right", kRight, kCmdNextArea),
        sep,
        Item("n~E~xt file", "Tab", 0, kCmdNextFile),
        Item("next ne~W~ file", "Shift-Tab", 0, kCmdNextNewFile),
    };
    // The first item starts with character 4. The tilde after it also ends the hex escape, which
    // would otherwise swallow the A as another digit.
    std::vector<MenuItem> view{
        Item("\x04~A~ll filelist", "", 0, kCmdAllFilelist),
        Item("filename ~O~nly", "", 0, kCmdFilenameOnly),
        sep,
        Item("area ~L~ist", "Space", kSpace, kCmdAreaList),
        Item("~S~tatistics", "Alt-C", kAltC, kCmdStatistics),
        sep,
        Item("~F~ilelist database", "Alt-B", kAltB, kCmdDatabase),
        Item("~U~npacked file(s)", "Alt-P", kAltP, kCmdUnpackedFiles),
        sep,
        Item("~R~equested file(s) list", "Atl-R", kAltR, kCmdReadyRequests),
    };
    // Submenus take 0 where items have a key: they open a further list and run nothing themselves.
    std::vector<MenuItem> tools{
        Item("~P~reference", "", 0, kCmdPreference),
        MenuItem::SubMenu("~A~ddress group", 0,
                          {Item("~L~oad new group", "", 0, kCmdLoadGroup),
                           Item("~V~iew current group settings", "", 0, kCmdGroupSettings)}),
        sep,
        Item("~E~dit BBS name&address", "Alt-E", kAltE, kCmdEditBbs),
        sep,
        Item("request ~M~agic word(s)", "Alt-M", kAltM, kCmdMagicWords),
        MenuItem::SubMenu("se~L~ected", 0,
                          {Item("global ~S~elect", "[+]", kGreyPlus, kCmdGlobalSelect),
                           Item("global ~U~nselect", "[-]", kGreyMinus, kCmdGlobalUnselect),
                           Item("global ~R~everse", "[*]", kGreyStar, kCmdGlobalReverse), sep,
                           Item("~I~tem select/unselect", "Ins", kIns, kCmdItemSelect), sep,
                           Item("r~E~quest", "", 0, kCmdRequestSelected)}),
        Item("~C~alculator", "", 0, kCmdCalculator),
    };
    std::vector<MenuItem> help{
        Item("~H~elp", "F1", kF1, kCmdHelp),
        Item("~I~ndex", "Shift-F1", ShiftFunctionKey(1), kCmdHelpIndex),
        Item("~U~sing help", "", 0, kCmdUsingHelp),
        sep,
        Item("~P~roduct information", "", 0, kCmdProductInfo),
    };
    // HandleKey tests for Alt with these five letters by name, so a renamed or added menu needs
    // its key changed there as well.
    return {MenuItem::SubMenu("~F~ile", 0, std::move(file)),
            MenuItem::SubMenu("~S~earch", 0, std::move(search)),
            MenuItem::SubMenu("~V~iew", 0, std::move(view)),
            MenuItem::SubMenu("~T~ools", 0, std::move(tools)),
            MenuItem::SubMenu("~H~elp", 0, std::move(help))};
}

}  // namespace tolvane::viewer
