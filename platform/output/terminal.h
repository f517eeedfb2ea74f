// The screen and keyboard as the UI sees them: a cell grid to draw into, flushed to the real
// terminal (or kept in memory for tests), and a queue of input events. Only platform/ code
// implements this; the UI never talks to a terminal itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/keys/input_event.h"
#include "platform/output/cell_grid.h"
#include "platform/output/screen_writer.h"

namespace tolvane::platform {

class Terminal {
  public:
    virtual ~Terminal() = default;

    // The program's screen. Its row count L follows the line mode (platform/output/line_mode.h)
    // and the terminal's height: all rows until SetRows chooses a mode, recomputed from the mode
    // on every resize (a kResize event follows).
    virtual CellGrid& Grid() = 0;
    virtual void SetCursor(CursorState cursor) = 0;
    virtual CursorState Cursor() const = 0;

    // Takes over the user's screen (alternate screen, raw input, mouse); false when that is not
    // possible (a terminal too small, left with Esc). Idempotent.
    virtual bool TakeOver() = 0;
    // Gives the user's screen back exactly as it was. Idempotent.
    virtual void GiveBack() = 0;
    virtual bool TakenOver() const = 0;

    // Sets the line mode (25, 30, 34, 43/50) and the grid's rows from it (LineModeRows); the
    // first rows of the grid are kept. Returns the row count L.
    virtual int SetRows(int mode) = 0;

    // Shows the grid on the terminal (only the changed cells).
    virtual void Flush() = 0;
    // Flushes, then waits up to `timeoutMs` (negative: for ever) for input. Returns nothing when
    // the time passed.
    virtual std::optional<InputEvent> WaitEvent(int timeoutMs) = 0;
    // True when an event can be read without waiting.
    virtual bool EventWaiting() = 0;
    // Throws away the input that waits (type-ahead).
    virtual void DiscardInput() = 0;
    // Milliseconds of a monotonic clock.
    virtual uint64_t NowMs() = 0;
    // Flushes, then pauses without reading input (button animation, auto-repeat pauses).
    virtual void Sleep(int ms) = 0;

    virtual bool HasMouse() const = 0;
    virtual void Bell() = 0;

    // Runs `work` with the user's screen given back (an external program), then takes over again
    // and repaints.
    virtual void RunOutside(const std::function<void()>& work) = 0;
};

}  // namespace tolvane::platform
