/*
 * Copies one frame's input from input_source_ into the App's menu, pointer and hover state.
 */
#include "game/app/app.h"

namespace kelv {

void App::take_frame_input() {
    FrameInput input = input_source_();
    menu_input_ = input.menu;
    pointer_actions_ = std::move(input.pointer);
    pointer_.hover_known = input.mouse_present;
    pointer_.hover_x = input.mouse_x;
    pointer_.hover_y = input.mouse_y;
    cursor_hidden_ = input.cursor_hidden;
    // Going back by pointer is added to the pad's own presses as Triangle, so menus handle one
    // kind of back.
    for (const torv::PointerInput::Action& a : pointer_actions_)
        if (goes_back(a)) menu_input_.pressed |= torv::pad_bit(torv::PadButton::Triangle);
}

} // namespace kelv
