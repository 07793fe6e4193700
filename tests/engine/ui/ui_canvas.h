#pragma once

// The software-renderer fixture with the UI kit's colours.

#include "engine/ui/ui.h"
#include "engine/ui/ui_font.h"
#include "tests/support/ui_canvas.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelv::test {

// The fonts load once a process, at the first font query, which runs here under a capture:
// the lines that load logged, the same for every test of the program and every repeat.
inline const std::vector<std::string>& font_load_log() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        SDL_LogOutputFunction old = nullptr;
        void* old_data = nullptr;
        SDL_GetLogOutputFunction(&old, &old_data);
        SDL_SetLogOutputFunction(
            [](void* user, int, SDL_LogPriority, const char* message) {
                static_cast<std::vector<std::string>*>(user)->emplace_back(message);
            },
            &out);
        torv::ui_font::available();
        torv::ui_font::prompts_available();
        SDL_SetLogOutputFunction(old, old_data);
        return out;
    }();
    return lines;
}

inline bool font_load_logged(const std::string& text) {
    const auto& lines = font_load_log();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

inline Pixel pixel(torv::Color c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF),
            static_cast<int>(c >> 24)};
}

} // namespace kelv::test
