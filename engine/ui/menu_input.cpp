/*
 * Merges the pad's buttons and left stick into one set of bits, removes the ignored ones, and
 * compares the rest with the previous update's held bits to find new presses. Directions that stay
 * down are put back into pressed whenever their timers run out, so a reader sees a repeat just as
 * it sees a press. The vertical and horizontal readers work from that result, which stands until
 * the next update.
 */
#include "engine/ui/menu_input.h"

namespace torv {

namespace {

constexpr double kRepeatDelay = 0.35;
constexpr double kRepeatStep = 0.07;
// The left stick counts as a direction once its byte is this far from either end.
constexpr std::uint8_t kStickLow = 50;
constexpr std::uint8_t kStickHigh = 205;

int axis_sign(std::uint16_t bits, PadButton minus, PadButton plus) {
    const bool m = (bits & pad_bit(minus)) != 0;
    const bool p = (bits & pad_bit(plus)) != 0;
    return (p ? 1 : 0) - (m ? 1 : 0);
}

} // namespace

void MenuInput::update(const PadState& pad, double dt) {
    std::uint16_t b = pad.buttons;
    const std::uint8_t lx = pad.axes[static_cast<std::size_t>(PadAxis::LX)];
    const std::uint8_t ly = pad.axes[static_cast<std::size_t>(PadAxis::LY)];
    if (ly < kStickLow) b |= pad_bit(PadButton::Up);
    if (ly > kStickHigh) b |= pad_bit(PadButton::Down);
    if (lx < kStickLow) b |= pad_bit(PadButton::Left);
    if (lx > kStickHigh) b |= pad_bit(PadButton::Right);

    if (ignore_held) {
        ignore_held = false;
        ignored = b;
    } else {
        // A bit seen up once leaves the mask for good, so that button's next press counts.
        ignored &= b;
    }
    b = static_cast<std::uint16_t>(b & ~ignored);

    pressed = static_cast<std::uint16_t>(b & ~held);

    struct Direction {
        PadButton button;
        double* timer;
    };
    const Direction directions[] = {
        {PadButton::Up, &repeat_up},
        {PadButton::Down, &repeat_down},
        {PadButton::Left, &repeat_left},
        {PadButton::Right, &repeat_right},
    };
    for (const Direction& d : directions) {
        const std::uint16_t bit = pad_bit(d.button);
        double& t = *d.timer;
        if ((b & bit) == 0) {
            t = 0.0;
        } else if ((pressed & bit) != 0) {
            // The timer climbs from -0.35 to 0.07, so the first repeat comes about 0.42 s after
            // the press.
            t = -kRepeatDelay;
        } else {
            t += dt;
            if (t >= kRepeatStep) {
                // Excess time is dropped: a long frame gives one repeat, not several.
                t = 0.0;
                pressed |= bit;
            }
        }
    }
    held = b;
}

int MenuInput::vertical() const {
    return axis_sign(pressed, PadButton::Up, PadButton::Down);
}

int MenuInput::horizontal() const {
    return axis_sign(pressed, PadButton::Left, PadButton::Right);
}

} // namespace torv
