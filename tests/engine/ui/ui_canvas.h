#pragma once

// The software-renderer fixture with the UI kit's colours.

#include "engine/ui/ui.h"
#include "tests/support/ui_canvas.h"

namespace kelv::test {

inline Pixel pixel(torv::Color c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF),
            static_cast<int>(c >> 24)};
}

} // namespace kelv::test
