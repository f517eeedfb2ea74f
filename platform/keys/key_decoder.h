// The key decoder: terminal input bytes in, BIOS key codes and mouse reports out.
//
// It understands the xterm CSI and SS3 forms with modifiers (CSI 1;5H, CSI 15;2~, SS3 P),
// the rxvt and Linux console forms (CSI 11^, CSI 2$, CSI [A), xterm modifyOtherKeys
// (CSI 27;m;c~), the kitty keyboard protocol (CSI c;m u, with event types), SGR mouse reports
// (CSI < b;x;y M/m) and the older X10 ones (CSI M bxy), UTF-8 text (turned into code page 866
// characters) and Alt given as an Esc prefix. It never blocks and never reads a clock: a lone
// Esc, which might be the start of a sequence, stays pending until the caller says that the
// Esc time-out has passed (Timeout()). Garbage is dropped, never echoed as keys, and a pending
// sequence is bounded in length. Pasted text (bracketed paste) arrives as typed characters with
// its line ends and tabs turned into blanks, so that a paste never presses Enter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/keys/input_event.h"

namespace tolvane::platform {

class KeyDecoder {
  public:
    // Decodes as much of the input (with what was pending) as is complete.
    std::vector<InputEvent> Feed(std::string_view bytes);
    // The Esc time-out has passed with no more input: what is pending is taken as it stands
    // (a lone Esc becomes the Esc key, Esc + an unfinished UTF-8 character an Alt chord...).
    std::vector<InputEvent> Timeout();
    // True while bytes wait for more input or for the time-out.
    bool Pending() const { return !pending_.empty(); }

    // The milliseconds after which the caller should call Timeout() when Pending().
    static constexpr int kEscTimeoutMs = 40;

    // Inside a bracketed paste. A paste arrives in one burst: when no input came for
    // kPasteGapMs the caller ends it (EndPaste), so that a lost end mark cannot swallow Enter.
    bool Pasting() const { return pasting_; }
    void EndPaste() { pasting_ = false; }
    static constexpr int kPasteGapMs = 200;

  private:
    void Decode(bool final, std::vector<InputEvent>& out);
    std::string pending_;
    bool altHeld_ = false;     // the kitty protocol reported an Alt press...
    bool altChorded_ = false;  // ...and a key came while it was held
    bool pasting_ = false;     // between the bracketed-paste marks CSI 200~ and CSI 201~
};

// The BIOS code of a code page 866 character typed as it stands (scan code of its key in the US
// and Russian layouts, 0 when it has none).
keys::KeyCode KeyForChar(unsigned char ch);
// The BIOS code for Alt with the key that types this character (0 when there is none).
keys::KeyCode AltKeyForChar(unsigned char ch);
// The Latin capital on the key that types this code page 866 Cyrillic capital in the Russian
// layout (Ы -> 'S'), 0 for other characters.
unsigned char LatinLetterOnKey(unsigned char cyrillicCapital);

}  // namespace tolvane::platform
