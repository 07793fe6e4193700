#pragma once

// The application's controller input as menu key events and the menus' pad snapshot; used by
// every screen that runs menus. Main thread only.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/menu/runtime.h"

#include <array>
#include <utility>

namespace kelv {

// The button keys in the order they are sent: (pad button, menu key). Square cancels too.
inline constexpr std::array<std::pair<torv::PadButton, menu::Key>, 9> kMenuButtonKeys{{
    {torv::PadButton::Cross, menu::Key::accept},
    {torv::PadButton::Triangle, menu::Key::cancel},
    {torv::PadButton::Start, menu::Key::start},
    {torv::PadButton::Select, menu::Key::select},
    {torv::PadButton::L1, menu::Key::l1},
    {torv::PadButton::R1, menu::Key::r1},
    {torv::PadButton::L2, menu::Key::l2},
    {torv::PadButton::R2, menu::Key::r2},
    {torv::PadButton::Square, menu::Key::cancel},
}};

// The four direction keys, each flagged as a repeat when it was held the frame before; a
// direction pressed with its opposite sends nothing. With `pad_free` false no key is sent.
// The Runtime's held-direction word is rewritten from the held buttons either way.
void send_menu_directions(menu::Runtime& runtime, const torv::MenuInput& input, bool pad_free);
// The directions, then every pressed button of kMenuButtonKeys.
void send_menu_keys(menu::Runtime& runtime, const torv::MenuInput& input);
// The button keys of the pressed word that `allow` (a PadButton bit mask) lets through.
void send_menu_buttons(menu::Runtime& runtime, std::uint16_t pressed, std::uint16_t allow = 0xffff);
// The Runtime's pad: buttons moved to the menus' bits (Select, L3 and R3 dropped) and the
// axes right X, right Y, left X, left Y as stick values.
menu::Runtime::Pad menu_runtime_pad(const torv::PadState& pad);

} // namespace kelv
