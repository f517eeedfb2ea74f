/*
 * Plays a scripted session against an in-memory cell grid. The Push calls queue steps, each a
 * pause or an event, and WaitEvent takes them from the front, moving a virtual clock instead of
 * sleeping. A scripted pause or resize takes effect when WaitEvent reaches it, while SetRows
 * changes the grid at once. The Row functions and Dump read the grid back, counting rows from 1
 * where the grid counts from 0.
 */
#include "platform/headless/headless_terminal.h"

#include <cstdio>

#include "platform/keys/key_decoder.h"
#include "platform/output/glyphs.h"
#include "platform/output/line_mode.h"

namespace tolvane::platform {

HeadlessTerminal::HeadlessTerminal(int rows, bool mouse)
    : grid_(rows), mouse_(mouse), terminalRows_(rows), mode_(kAllRowsMode) {}

void HeadlessTerminal::PushKey(keys::KeyCode key) {
    script_.push_back({0, true, InputEvent::Key(key)});
}

void HeadlessTerminal::PushKeys(std::initializer_list<keys::KeyCode> keys) {
    for (auto k : keys) PushKey(k);
}

void HeadlessTerminal::Type(std::string_view cp866) {
    for (unsigned char c : cp866) PushKey(KeyForChar(c));
}

void HeadlessTerminal::PushMouse(MouseEvent event) {
    script_.push_back({0, true, InputEvent::Mouse(event)});
}

void HeadlessTerminal::Click(int x, int y) {
    PushMouse({MouseAction::kPress, 0, x, y});
    PushMouse({MouseAction::kRelease, 0, x, y});
}

void HeadlessTerminal::PushBytes(std::string_view bytes) {
    // A fresh decoder per call means that a sequence split over two calls is not joined. Timeout
    // must follow Feed, or an Esc at the end would stay pending and be lost.
    KeyDecoder decoder;
    auto events = decoder.Feed(bytes);
    for (auto& e : decoder.Timeout()) events.push_back(e);
    for (auto& e : events) {
        if (e.kind == EventKind::kMouse && !grid_.InGrid(e.mouse.x - 1, e.mouse.y - 1)) continue;
        script_.push_back({0, true, e});
    }
}

void HeadlessTerminal::PushPause(int ms) {
    script_.push_back({ms, false, {}});
}

int HeadlessTerminal::SetRows(int mode) {
    mode_ = mode;
    int rows = LineModeRows(mode, terminalRows_);
    if (rows != grid_.Rows()) grid_.Resize(rows);
    return rows;
}

void HeadlessTerminal::ResizeTerminal(int rows) {
    script_.push_back({0, true, InputEvent::Of(EventKind::kResize), rows});
}

std::optional<InputEvent> HeadlessTerminal::WaitEvent(int timeoutMs) {
    Flush();
    // Pauses in the script are virtual time; a wait ends when the pause is longer than it.
    while (!script_.empty() && !script_.front().isEvent) {
        Step& pause = script_.front();
        // With a pause of 500, waits of 200 return nothing twice, leaving 300 and then 100; the
        // third adds that last 100 to the clock and delivers the event. A negative timeout sits
        // through a pause of whatever length.
        if (timeoutMs >= 0 && pause.pauseMs > timeoutMs) {
            pause.pauseMs -= timeoutMs;
            now_ += static_cast<uint64_t>(timeoutMs);
            return std::nullopt;
        }
        now_ += static_cast<uint64_t>(pause.pauseMs);
        script_.pop_front();
    }
    if (script_.empty()) {
        if (!idling_) {
            idling_ = true;
            idleSince_ = now_;
        }
        // An unlimited wait on an empty script could not end, so it throws at once; timed waits
        // throw when the idle time reaches the limit.
        if (timeoutMs < 0 || now_ - idleSince_ >= kIdleLimitMs) throw ScriptExhausted{};
        now_ += static_cast<uint64_t>(timeoutMs);
        return std::nullopt;
    }
    idling_ = false;
    InputEvent e = script_.front().event;
    // Zero marks a step that is no resize. The grid is resized before the event is returned, so
    // the program handles it with the new height in place.
    if (int rows = script_.front().resizeRows) {
        terminalRows_ = rows;
        int l = LineModeRows(mode_, terminalRows_);
        if (l != grid_.Rows()) grid_.Resize(l);
    }
    script_.pop_front();
    return e;
}

bool HeadlessTerminal::EventWaiting() {
    return !script_.empty() && script_.front().isEvent;
}

void HeadlessTerminal::DiscardInput() {
    // A script is not type-ahead: it is what the user does next, so nothing is thrown away.
    ++discards_;
}

std::string HeadlessTerminal::RowText(int y) const {
    std::string s;
    for (int x = 0; x < grid_.Columns(); ++x) s += GlyphUtf8(grid_.At(x, y - 1).ch);
    return s;
}

std::string HeadlessTerminal::RowBytes(int y) const {
    std::string s;
    for (int x = 0; x < grid_.Columns(); ++x) s += static_cast<char>(grid_.At(x, y - 1).ch);
    return s;
}

std::string HeadlessTerminal::RowAttrs(int y) const {
    std::string s;
    char hex[4];
    for (int x = 0; x < grid_.Columns(); ++x) {
        snprintf(hex, sizeof hex, "%02X", grid_.At(x, y - 1).attr);
        s += hex;
    }
    return s;
}

std::string HeadlessTerminal::Dump() const {
    std::string s;
    for (int y = 1; y <= grid_.Rows(); ++y) s += RowText(y) + "\n";
    s += "--- attributes\n";
    for (int y = 1; y <= grid_.Rows(); ++y) s += RowAttrs(y) + "\n";
    return s;
}

}  // namespace tolvane::platform
