#pragma once

// The touch editor: a full-window screen that moves, resizes, hides and shows the groups of
// the touch controls on a mock-up of the game picture. Every finished change is applied to
// the App's touch overlay and saved to config.ini at once. Needs the App's touch overlay.

#include "engine/input/touch_config.h"
#include "game/app/screen.h"

#include <SDL3/SDL_rect.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelv {

ScreenPtr make_touch_editor_screen();

// What an editor shows, for tests and tools that watch it.
struct TouchEditorView {
    struct Button {
        std::string label;
        SDL_FRect rect{};
        bool primary = false;
    };
    torv::TouchLayout layout = torv::TouchLayout::Drive;
    std::string selected;
    bool snapped = false;
    bool panel_shown = true;
    SDL_FRect panel{};
    // The preview's screen (left, top, width, height) and its groups' bounds, hidden ones too.
    SDL_FRect screen{};
    std::map<std::string, SDL_FRect, std::less<>> groups;
    // The panel's buttons and the hint line of the last frame drawn.
    std::vector<Button> buttons;
    std::string hint;
};

// Empty when the screen is not a touch editor.
std::optional<TouchEditorView> touch_editor_view(const Screen& screen);

} // namespace kelv
