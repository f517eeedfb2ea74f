// TOLVANE.INI as any bytes: settings or error messages, never a crash or a hang. Every INCLUDE
// names the same text again, so the loop and depth limits are exercised as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/settings_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tolvane::frame::Settings settings;
    tolvane::frame::SettingsHooks hooks;
    hooks.open = [&](const std::string& name, std::string& identity, std::string& shown) {
        identity = shown = name;
        return tolvane::frame::LinesOfText(text);
    };
    hooks.error = [](std::string_view) {};
    hooks.checkFile = [](std::string_view) {};
    hooks.env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "X") return std::string("%X%%X%");
        return std::nullopt;
    };
    tolvane::frame::SettingsReader reader(settings, hooks);
    reader.ReadFile("TOLVANE.INI");
    return 0;
}
