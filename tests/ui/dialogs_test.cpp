// Buttons, input lines and the standard boxes, driven by scripted keys and clicks.
#include "ui/dialogs.h"

#include "platform/keys/key_decoder.h"
#include "ui/ui_fixture.h"

namespace tolvane::ui {
namespace {

class DialogsTest : public test::UiTest {};

// An input line of width 10 at column 5 of row 3.
struct Field {
    explicit Field(int width = 10) : line(width) { line.MoveField(5, 3); }
    InputLine line;
};

// Returns the bytes in the field's cells on row 3. Screen columns count from 1 and string offsets
// from 0, so column 5 is offset 4; RowBytes gives one code-page byte per cell, which keeps offsets
// and columns in step.
std::string FieldText(platform::HeadlessTerminal& term, int width = 10) {
    return term.RowBytes(3).substr(4, static_cast<size_t>(width));
}

TEST_F(DialogsTest, InputLineScrollsAndShowsHiddenText) {
    Field f;
    for (char c : std::string("abcdefghijklmno"))
        f.line.HandleKey(platform::KeyForChar(static_cast<unsigned char>(c)));
    EXPECT_EQ(f.line.GetText(), "abcdefghijklmno");
    // The cursor stands after the fifteenth character and needs a cell of its own, so ten columns
    // hold characters 7 to 15 and one blank.
    EXPECT_EQ(FieldText(term), "ghijklmno ");
    EXPECT_EQ(At(4, 3).ch, 0x11);  // ◄: text hidden on the left
    EXPECT_EQ(At(15, 3).ch, ' ');  // nothing hidden on the right
    EXPECT_EQ(At(4, 3).attr, CurrentPalette().editStr[0]);
    f.line.HandleKey(kHome);
    EXPECT_EQ(FieldText(term), "abcdefghij");
    EXPECT_EQ(At(4, 3).ch, ' ');
    EXPECT_EQ(At(15, 3).ch, 0x10);  // ►: text hidden on the right
    EXPECT_EQ(term.Cursor().x, 4);  // 0-based column of the field's first cell
    f.line.HandleKey(kEnd);
    // Positions count from 1 and include the place after the last character: 15 characters give
    // 16, shown in the tenth and last column of the field.
    EXPECT_EQ(f.line.Position(), 16);
    EXPECT_EQ(f.line.Column(), 10);
    // Backspace removes 'o', Left steps back onto 'n' and Del removes that, so 15 characters
    // become 13.
    f.line.HandleKey(kBackspace);
    f.line.HandleKey(kLeft);
    f.line.HandleKey(kDel);
    EXPECT_EQ(f.line.GetText(), "abcdefghijklm");
    f.line.HandleKey(kCtrlY);
    EXPECT_EQ(f.line.GetText(), "");
    EXPECT_EQ(FieldText(term), std::string(10, ' '));
}

TEST_F(DialogsTest, InsertOverwriteAndMaximumLength) {
    Field f;
    f.line.SetMaxLength(5);
    f.line.SetText("abcde");
    f.line.HandleKey(kEnd);
    f.line.HandleKey(0x2D78);  // 'x' at the maximum in insert mode: nothing
    EXPECT_EQ(f.line.GetText(), "abcde");
    f.line.HandleKey(kHome);
    f.line.HandleKey(kIns);  // overwrite: block cursor
    EXPECT_EQ(term.Cursor().shape, platform::CursorShape::kBlock);
    f.line.HandleKey(0x2D78);
    EXPECT_EQ(f.line.GetText(), "xbcde");
    f.line.SetMaxLength(10);
    f.line.HandleKey(kEnd);
    f.line.HandleKey(0x1579);  // overwrite at the end appends
    EXPECT_EQ(f.line.GetText(), "xbcdey");
    EXPECT_FALSE(f.line.HandleKey(kAltX));  // not a character: not handled
}

TEST_F(DialogsTest, ClipboardCopiesOnlyWhatTheOtherFieldAllows) {
    Field name, address;
    name.line.SetText("2:5020/52 BBS");
    // Ctrl-B copies the whole text with nothing selected, and Ctrl-K pastes it in the other field.
    // The paste is filtered character by character: the space and the letters of "BBS" are
    // dropped, while the clipboard keeps them.
    name.line.HandleKey(kCtrlB);
    address.line.AllowOnly("./0123456789:");
    address.line.HandleKey(kCtrlK);
    EXPECT_EQ(address.line.GetText(), "2:5020/52");
    EXPECT_EQ(Clipboard(), "2:5020/52 BBS");
    address.line.HandleKey(0x1E61);  // 'a' is not allowed
    EXPECT_EQ(address.line.GetText(), "2:5020/52");
    // A comma is not in the allowed set but a full stop is, so the translation has to come before
    // the check; in the other order the comma would be refused.
    address.line.SetTranslation(",", ".");
    address.line.HandleKey(kEnd);
    address.line.HandleKey(0x332C);  // ',' typed becomes '.'
    address.line.HandleKey(platform::KeyForChar('1'));
    EXPECT_EQ(address.line.GetText(), "2:5020/52.1");
}

TEST_F(DialogsTest, RunInputLineEndsOnEnterOrEsc) {
    Field f;
    f.line.SetText("old");
    int helps = 0;
    SetHelpHandler([&](uint32_t topic) { helps += topic == 77; });
    term.Type("\xAD\xAE\xA2");  // "нов" typed in the Russian layout
    term.PushKeys({kF1, kEnter});
    EXPECT_TRUE(RunInputLine(f.line, true, false, 77));
    EXPECT_EQ(f.line.GetText(), "old\xAD\xAE\xA2");
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(CurrentKey(), 0);
    f.line.HandleKey(kHome);
    term.PushKeys({0x1E61, kEsc});
    // Esc returns false but does not undo the edit: 'a' has replaced the 'o' at the start. A
    // caller that wants the old text back has to keep it.
    EXPECT_FALSE(RunInputLine(f.line, false, true, 0));
    EXPECT_EQ(f.line.GetText(), "ald\xAD\xAE\xA2");  // overwrite toggled on
    // The handler refers to the local counter, so it has to go before the test returns.
    SetHelpHandler(nullptr);
}

TEST_F(DialogsTest, ButtonsDrawShadowsFocusAndPress) {
    SetWindow(1, 1, 80, 25);
    for (int y = 1; y <= 25; ++y) WriteRun(1, y, 80, ' ', 0x70);
    auto before = term.Grid();
    // The rectangle takes in the shadow: the face is columns 10 to 19 of row 5, and the shadow
    // fills column 20 of row 5 and columns 11 to 20 of row 6.
    SetButtonRect(10, 5, 20, 6);
    PushButton* b = AddButton("Ok", kEsc, 0x70);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(term.RowBytes(5).substr(9, 11), "    Ok    \xDC");
    EXPECT_EQ(term.RowBytes(6).substr(9, 11), " \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF");
    EXPECT_EQ(At(10, 5).attr, 0xF0);
    EXPECT_EQ(MouseKeyAt(19, 5), kEsc);
    EXPECT_EQ(MouseKeyAt(20, 5), 0);
    ShowFocus(true, b);
    EXPECT_EQ(At(10, 5).ch, 0x10);
    EXPECT_EQ(At(19, 5).ch, 0x11);
    b->DrawPressed();
    EXPECT_EQ(term.RowBytes(5).substr(9, 11), "     Ok    ");
    EXPECT_EQ(At(10, 5).attr, 0x70);
    RemoveButton(b);
    EXPECT_EQ(term.Grid(), before);
    // Thirty slots.
    std::vector<PushButton*> all;
    for (int i = 0; i < 31; ++i) all.push_back(AddButton("x", kEnter, 0x70));
    EXPECT_NE(all[29], nullptr);
    EXPECT_EQ(all[30], nullptr);
    // The last entry is null because no slot was left for it, so RemoveButton has to accept null.
    for (auto* p : all) RemoveButton(p);
}

TEST_F(DialogsTest, MessageBoxLayout) {
    test::ScreenSnapshot shot(term);
    term.PushKey(kEnter);
    auto before = term.Grid();
    MessageBox("Note", {"Hello"});
    EXPECT_EQ(term.Grid(), before);
    ASSERT_TRUE(shot.taken);
    // A box with one line of five characters is 40 columns wide (and 3 more with its frame
    // margins), centred.
    term.Grid() = shot.grid;
    std::string top = term.RowBytes(9);
    size_t left = top.find('\xDA'), right = top.find('\xBF');
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(right - left + 1, 41u);
    EXPECT_NE(top.find(" Note "), std::string::npos);
    ExpectGolden("message_box");
}

TEST_F(DialogsTest, YesNoCancelAnswers) {
    struct Case {
        std::vector<KeyCode> keys;
        char answer;
    };
    // 0x1559 and 0x15AD share the high byte 0x15, the key on the keyboard, and differ in the low
    // byte, the character typed, so both answer Y. The first does so even with the focus on No.
    // Esc and the Cancel button both give 0x1B.
    const std::vector<Case> cases = {
        {{kEnter}, 'Y'},                           // Yes is focused first
        {{kRight, kEnter}, 'N'},                   // Enter on the focused No
        {{kLeft, kEnter}, 0x1B},                   // focus wraps round to Cancel
        {{0x314E}, 'N'},                           // the N key whatever is focused
        {{kRight, 0x1559}, 'Y'}, {{0x15AD}, 'Y'},  // н typed in the Russian layout: the Y key
        {{kEsc}, 0x1B},          {{0x1E61, kF1, kEsc}, 0x1B},  // other keys are ignored
    };
    for (const auto& c : cases) {
        for (KeyCode k : c.keys) term.PushKey(k);
        EXPECT_EQ(AskYesNoCancel(" Save? ", {"Save changes?"}, 0), c.answer) << c.keys.size();
    }
}

TEST_F(DialogsTest, YesNoCancelByMouse) {
    test::ScreenSnapshot shot(term);
    term.PushPause(10);
    term.PushKey(0);  // let the snapshot see the box; the zero key is ignored
    term.PushKey(kEsc);
    AskYesNoCancel(" Q ", {"Question"}, 0);
    term.Grid() = shot.grid;
    ExpectGolden("yes_no_cancel");
    // Find the "No" face on the snapshot and click it.
    int y = 0, x = 0;
    // The terminal's rows and columns count from 1 but those of the grid's At from 0, hence row -
    // 1. The loop ends at the first match because y is then no longer 0.
    for (int row = 1; row <= 25 && !y; ++row) {
        auto bytes = term.RowBytes(row);
        auto at = bytes.find(" No ");
        // The attribute 0xF0 marks a button face, so the same letters in other text do not match.
        // The match starts at the space before "No": offset 30 is column 31, and adding 2 gives
        // column 32, the N.
        if (at != std::string::npos && shot.grid.At(static_cast<int>(at), row - 1).attr == 0xF0)
            y = row, x = static_cast<int>(at) + 2;
    }
    ASSERT_GT(y, 0);
    term.Click(x, y);
    EXPECT_EQ(AskYesNoCancel(" Q ", {"Question"}, 0), 'N');
}

TEST_F(DialogsTest, ButtonBoxFocusChoiceAndCleanUp) {
    ButtonBox box;
    box.buttons = {{"One", 0x1031, 2, 2, 8, 3},
                   {"Two", 0x1132, 12, 2, 18, 3},
                   {"Three", 0x1233, 22, 2, 30, 3}};
    box.focusKeys = FocusKeys::kAny;
    // Without a help topic F1 is an ordinary key.
    box.choose = [](KeyCode k) { return k == kF1 ? 2 : k == 0x1132 ? 1 : -1; };
    struct Case {
        std::vector<KeyCode> keys;
        int chosen;
    };
    // Focus starts on button 0 and wraps at both ends: Up goes from 0 to 2, and Left twice goes 0,
    // 2, 1. The choose function gives -1 for Esc, so the box stays open until 0x1132 picks button
    // 1.
    const std::vector<Case> cases = {
        {{kEnter}, 0}, {{kTab, kEnter}, 1}, {{kDown, kRight, kEnter}, 2}, {{kUp, kEnter}, 2},
        {{kF1}, 2},    {{kEsc, 0x1132}, 1}, {{kLeft, kLeft, kEnter}, 1},
    };
    const auto before = term.Grid();
    for (const auto& c : cases) {
        for (KeyCode k : c.keys) term.PushKey(k);
        EXPECT_EQ(RunButtonBox(box, true, 0x70), c.chosen) << c.keys.size();
        EXPECT_EQ(term.Grid(), before);  // the buttons are gone again
        EXPECT_EQ(CurrentKey(), 0);
    }
    // A box whose window did not open draws nothing and still answers.
    term.PushKey(0x1132);
    EXPECT_EQ(RunButtonBox(box, false, 0x70), 1);
    EXPECT_EQ(term.Grid(), before);
}

TEST_F(DialogsTest, ConfirmDeleteAndFileExists) {
    term.PushKey(kEnter);
    EXPECT_TRUE(ConfirmDelete("Do you wish to delete", "README.TXT"));
    term.PushKeys({kRight, kEnter});
    EXPECT_FALSE(ConfirmDelete("Do you wish to delete", "README.TXT"));
    term.PushKey(0x314E);
    EXPECT_FALSE(ConfirmDelete("Do you wish to delete", "README.TXT"));
    term.PushKey(0x1579);
    EXPECT_TRUE(ConfirmDelete("Do you wish to delete", "README.TXT"));

    test::ScratchDir dir;
    auto before = term.Grid();
    EXPECT_EQ(AskFileExists((dir / "missing.txt").string()), 'Y');  // asks nothing
    EXPECT_EQ(term.Grid(), before);
    test::WriteFile(dir / "files.lst", "x");
    struct Case {
        std::vector<KeyCode> keys;
        char answer;
    };
    // Down moves to the button that gives 'A', and Up wraps to the last one, which gives 0x1B like
    // Esc. The N key gives 0x1B too, so a caller cannot tell a "no" from a cancel.
    const std::vector<Case> cases = {
        {{kEnter}, 'Y'},  {{kDown, kEnter}, 'A'}, {{kUp, kEnter}, 0x1B}, {{0x1E61}, 'A'},
        {{0x314E}, 0x1B}, {{0x1579}, 'Y'},        {{kEsc}, 0x1B},
    };
    for (const auto& c : cases) {
        for (KeyCode k : c.keys) term.PushKey(k);
        EXPECT_EQ(AskFileExists((dir / "files.lst").string()), c.answer) << c.keys.size();
    }
}

TEST_F(DialogsTest, AbortProcessAnswers) {
    const struct {
        std::vector<KeyCode> keys;
        bool yes;
    } cases[] = {
        {{kEnter}, true},         {{kRight, kEnter}, false}, {{0x314E}, false},
        {{kRight, 0x1559}, true}, {{kEsc}, false},           {{0x1E61, kEsc}, false},
    };
    for (const auto& c : cases) {
        for (KeyCode k : c.keys) term.PushKey(k);
        EXPECT_EQ(AskAbortProcess(), c.yes) << c.keys.size();
    }
    test::ScreenSnapshot shot(term);
    term.PushPause(10);
    term.PushKey(0);
    term.PushKey(kEsc);
    AskAbortProcess();
    term.Grid() = shot.grid;
    std::string screen;
    for (int row = 1; row <= 25; ++row) screen += term.RowBytes(row) + "\n";
    EXPECT_NE(screen.find(" Abort process ? "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" Yes "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Cancel"), std::string::npos) << screen;
}

TEST_F(DialogsTest, ChoiceLinesAreClickAreas) {
    SetWindow(5, 5, 60, 12);
    // Positions are relative to the window at 5,5: column 2 of row 3 is screen column 5 + 2 - 1 =
    // 6 in row 7. The tildes are left out of the drawn text, and the flag after the label puts the
    // mark 0x04 between the brackets.
    DrawChoiceLine(2, 3, 0xFFFB, false, "~G~lobal comment", true, 0x74, 0x70);
    DrawChoiceLine(2, 4, 0xFFFA, false, "~L~ocal comment", false, 0x74, 0x70);
    EXPECT_EQ(term.RowBytes(7).substr(5, 20), "(\x04) Global comment  ");
    EXPECT_EQ(At(7, 7).ch, 0x04);
    EXPECT_EQ(At(7, 8).ch, ' ');
    // Column 12 lies inside the label: the click area covers the text, and it is asked for in
    // screen coordinates.
    EXPECT_EQ(MouseKeyAt(12, 7), 0xFFFB);
    EXPECT_EQ(MouseKeyAt(12, 8), 0xFFFA);
}

}  // namespace
}  // namespace tolvane::ui
