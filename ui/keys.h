// The key codes, as the widgets use them (tolvane::ui::kEnter, ui::kF1, ...).
#pragma once

#include "platform/keys/key_codes.h"

namespace tolvane::ui {
using namespace tolvane::platform::keys;  // NOLINT: the key names are the toolkit's vocabulary

// Command numbers that widgets post instead of keys.
inline constexpr KeyCode kCmdUp = 258;
inline constexpr KeyCode kCmdDown = 259;
inline constexpr KeyCode kCmdChoose = 262;
inline constexpr KeyCode kCmdCancel = 263;
inline constexpr KeyCode kCmdPageUp = 266;
inline constexpr KeyCode kCmdPageDown = 267;
inline constexpr KeyCode kCmdFirst = 269;
inline constexpr KeyCode kCmdLast = 270;
inline constexpr KeyCode kCmdHelp = 274;
inline constexpr KeyCode kCmdMark = 277;
}  // namespace tolvane::ui
