/*
 * Turns controller input into key events and a pad word for a menu Runtime. Directions go first
 * and rewrite the Runtime's held-direction word, which the next call reads to tell a repeat from a
 * fresh press; buttons follow in table order.
 */
#include "game/menu_pages/menu_input.h"

#include "game/race/photo/photo_camera.h"

namespace kelv {

using torv::PadButton;
using torv::pad_bit;

namespace {

struct Direction {
    PadButton button;
    PadButton opposite;
    menu::Key key;
};

// A row's index is also its bit in the held-direction word: up 1, down 2, left 4, right 8.
constexpr std::array<Direction, 4> kDirections{{
    {PadButton::Up, PadButton::Down, menu::Key::up},
    {PadButton::Down, PadButton::Up, menu::Key::down},
    {PadButton::Left, PadButton::Right, menu::Key::left},
    {PadButton::Right, PadButton::Left, menu::Key::right},
}};

} // namespace

void send_menu_directions(menu::Runtime& runtime, const torv::MenuInput& input, bool pad_free) {
    const std::uint32_t before = runtime.held_directions();
    std::uint32_t after = 0;
    for (std::size_t i = 0; i < kDirections.size(); ++i) {
        const Direction& d = kDirections[i];
        const bool pressed = (input.pressed & pad_bit(d.button)) != 0;
        const bool opposite = (input.pressed & pad_bit(d.opposite)) != 0;
        if (pad_free && pressed && !opposite)
            runtime.key(d.key, (before >> i & 1u) != 0);
        // Taken from the held buttons and outside the pad_free test, so a direction held while
        // keys are blocked is already marked as held when they are let through again.
        if (input.held & pad_bit(d.button))
            after |= 1u << i;
    }
    runtime.set_held_directions(after);
}

void send_menu_buttons(menu::Runtime& runtime, std::uint16_t pressed, std::uint16_t allow) {
    // Each row is tested on its own, so Triangle and Square pressed in the same frame send cancel
    // twice.
    for (const auto& [button, key] : kMenuButtonKeys)
        if (pressed & allow & pad_bit(button))
            runtime.key(key, false);
}

void send_menu_keys(menu::Runtime& runtime, const torv::MenuInput& input) {
    send_menu_directions(runtime, input, true);
    send_menu_buttons(runtime, input.pressed);
}

menu::Runtime::Pad menu_runtime_pad(const torv::PadState& pad) {
    // Bits 10 and 13 are never set; Cross alone gives 0x80 and Start alone 0x4000.
    static constexpr std::array<std::pair<PadButton, int>, 13> kBits{{
        {PadButton::Up, 0}, {PadButton::Down, 1}, {PadButton::Left, 2}, {PadButton::Right, 3},
        {PadButton::Triangle, 4}, {PadButton::Circle, 5}, {PadButton::Square, 6}, {PadButton::Cross, 7},
        {PadButton::L1, 8}, {PadButton::L2, 9}, {PadButton::R1, 11}, {PadButton::R2, 12},
        {PadButton::Start, 14},
    }};
    menu::Runtime::Pad out;
    for (const auto& [button, bit] : kBits)
        if (pad.is_down(button))
            out.buttons |= 1u << bit;
    const auto axis = [&](torv::PadAxis a) { return photo::stick(pad.axes[static_cast<std::size_t>(a)]); };
    out.channels = {axis(torv::PadAxis::RX), axis(torv::PadAxis::RY), axis(torv::PadAxis::LX),
                    axis(torv::PadAxis::LY)};
    return out;
}

} // namespace kelv
