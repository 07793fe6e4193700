#pragma once

// The application's button over a few of the menus' pages: "KELV menu" on the game modes'
// top pages (kind 1) and "Controller Settings" on the controller option pages (kind 2).

#include <SDL3/SDL_rect.h>

#include <string_view>

namespace kelv {

namespace script {
struct Value;
}

namespace menu {
// The button kind of a page: 1, 2, or 0 for none.
int app_button(std::string_view project, std::string_view page);
} // namespace menu

// Where "KELV menu" goes, in UI units: beside the page when the side space (from the left
// edge `left` of the visible area) allows 60, else below the page when the visible area
// reaches 34 below it (`bottom`), else over the page's lower left.
SDL_FRect app_button_rect(float x0, float left, float bottom, bool vxmode_top);

// The "Controller Settings" button over the page's "Pane" rectangle (page units).
SDL_FRect controller_button_rect(float x0, float pane_x, float pane_y, float pane_w, float pane_h);

// The controls screen that "KeyconfigRoot" opens from its port and peripheral globals.
struct ControlsChoice {
    bool second_player = false;
    int page = 0;
};
ControlsChoice keyconfig_controls(const script::Value& port, const script::Value& peripheral);

} // namespace kelv
