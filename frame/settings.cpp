/*
 * Holds the single settings object and maps its screen line count to a mode number.
 */
#include "frame/settings.h"

namespace tolvane::frame {

uint8_t Settings::DisplayLineMode() const {
    switch (defScreenLine) {
        case 43:
        case 50:
            return 1;
        case 30:
            return 2;
        case 34:
            return 3;
        // Covers 25 and unlisted counts.
        default:
            return 0;
    }
}

Settings& Config() {
    static Settings settings;
    return settings;
}

}  // namespace tolvane::frame
