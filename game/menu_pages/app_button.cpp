/*
 * Chooses and places the application's own button on a menu page, and turns a page's script values
 * into a controls screen; no state is kept, so each answer follows from the arguments alone.
 */
#include "game/menu_pages/app_button.h"

#include "game/menu/script_args.h"
#include "game/script/value.h"

#include <algorithm>

namespace kelv {

namespace menu {

int app_button(std::string_view project, std::string_view page) {
    if ((project == "forelap" && page == "SchoolRoot") || (project == "arcade" && page == "TopRoot") ||
        (project == "vxmode" && page == "TopRoot"))
        return 1;
    if (project == "option" && (page == "SteeringRoot" || page == "ControllerRoot" || page == "KeyconfigRoot"))
        return 2;
    return 0;
}

} // namespace menu

SDL_FRect app_button_rect(float x0, float left, float bottom, bool vxmode_top) {
    // A page that starts left of 60 measures its side space from `left`, which may be negative: x0
    // 0 and left -80 give a side of 80 and a button at -74, 68 wide.
    const bool side_from_zero = x0 >= 60;
    const float side = side_from_zero ? x0 : x0 - left;
    if (side >= 60) return {(side_from_zero ? 0 : left) + 6, 314, std::min(side - 12, 90.0f), 22};
    if (bottom - 360 >= 34) return {x0 + 6, 366, 90, 22};
    return {x0 + 6, vxmode_top ? 333.0f : 310.0f, 74, 22};
}

SDL_FRect controller_button_rect(float x0, float pane_x, float pane_y, float pane_w, float pane_h) {
    // The 110 and 22 are half the button in page units, which centres its 165 by 33 after the 0.75
    // scale.
    return {x0 + 0.75f * (pane_x + pane_w / 2 - 110), 0.75f * (pane_y + std::max(pane_h, 120.0f) / 2 - 22), 165, 33};
}

ControlsChoice keyconfig_controls(const script::Value& port, const script::Value& peripheral) {
    ControlsChoice out;
    const std::optional<float> number = menu::args::number_of(port);
    out.second_player = number && *number == 1.0f;
    out.page = peripheral.kind == script::Kind::text && peripheral.as_string() != "DUALSHOCK 2" ? 1 : 0;
    return out;
}

} // namespace kelv
