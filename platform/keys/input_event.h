// What the terminal's input turns into: a key code, a mouse report, or a change of the terminal.
#pragma once

#include <cstdint>

#include "platform/keys/key_codes.h"

namespace tolvane::platform {

enum class MouseAction : uint8_t { kPress, kRelease, kDrag, kMove, kWheelUp, kWheelDown };

struct MouseEvent {
    MouseAction action = MouseAction::kPress;
    uint8_t button = 0;  // 0 left, 1 middle, 2 right
    int x = 0;           // 1-based cell column of the terminal
    int y = 0;           // 1-based cell row of the terminal
    bool operator==(const MouseEvent&) const = default;
};

enum class EventKind : uint8_t {
    kKey,      // key
    kMouse,    // mouse
    kResize,   // the terminal changed size (the platform has already repainted)
    kResumed,  // the program came back from a suspend (the platform has already repainted)
};

struct InputEvent {
    EventKind kind = EventKind::kKey;
    keys::KeyCode key = 0;
    MouseEvent mouse{};

    static InputEvent Key(keys::KeyCode k) { return {EventKind::kKey, k, {}}; }
    static InputEvent Mouse(MouseEvent m) { return {EventKind::kMouse, 0, m}; }
    static InputEvent Of(EventKind kind) { return {kind, 0, {}}; }
    bool operator==(const InputEvent&) const = default;
};

}  // namespace tolvane::platform
