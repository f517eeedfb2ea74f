/*
 * Holds the one palette and the one set of options in function-local statics, so both exist with
 * their defaults before Configure is called.
 */
#include "ui/look.h"

namespace tolvane::ui {
namespace {

Palette& ThePalette() {
    static Palette palette;
    return palette;
}

Options& TheOptions() {
    static Options options;
    return options;
}

}  // namespace

void Configure(const Palette& palette, const Options& options) {
    ThePalette() = palette;
    TheOptions() = options;
}

const Palette& CurrentPalette() {
    return ThePalette();
}

const Options& CurrentOptions() {
    return TheOptions();
}

}  // namespace tolvane::ui
