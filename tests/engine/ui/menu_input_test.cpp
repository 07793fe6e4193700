/*
 * Steps a MenuInput through hand-made pad states, one update per frame, and checks what a menu
 * reads back. PadState goes in with the frame time; held, pressed and the vertical() and
 * horizontal() steps come out. Repeat timers and the ignored buttons live in the MenuInput between
 * updates, so each case starts with a fresh one and the order of its updates matters.
 */
#include "engine/ui/menu_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torv::MenuInput;
using torv::PadAxis;
using torv::PadButton;
using torv::PadState;
using torv::pad_bit;

// The repeat cases count frames, so their expected numbers hold only for this step; 26 frames of
// it are about 0.43 seconds.
constexpr double kFrame = 1.0 / 60.0;

PadState with_buttons(std::uint16_t buttons) {
    PadState pad;
    pad.buttons = buttons;
    return pad;
}

TEST(MenuInput, LeftStickCountsBeyondItsThresholds) {
    struct Case {
        PadAxis axis;
        int byte;
        std::uint16_t held;
    };
    // Each threshold is tried on both sides: 49 and 206 count, 50 and 205 do not. The right stick
    // gives no direction even at its extremes, 0 and 255.
    const Case cases[] = {
        {PadAxis::LY, 49, pad_bit(PadButton::Up)},    {PadAxis::LY, 50, 0},
        {PadAxis::LY, 206, pad_bit(PadButton::Down)}, {PadAxis::LY, 205, 0},
        {PadAxis::LX, 49, pad_bit(PadButton::Left)},  {PadAxis::LX, 50, 0},
        {PadAxis::LX, 206, pad_bit(PadButton::Right)}, {PadAxis::LX, 205, 0},
        {PadAxis::RY, 0, 0},                            {PadAxis::RX, 255, 0},
    };
    for (const Case& c : cases) {
        MenuInput menu;
        PadState pad;
        pad.axes[static_cast<std::size_t>(c.axis)] = static_cast<std::uint8_t>(c.byte);
        menu.update(pad, kFrame);
        EXPECT_EQ(menu.held, c.held) << "axis " << int(c.axis) << " byte " << c.byte;
        EXPECT_EQ(menu.pressed, c.held);
    }
}

// The first press comes at once, the next 26 frames later, then one every 5 frames: 26, 31, 36 up
// to 56. The next would be 61, past the 60 frames run here. held stays set throughout; only
// pressed pulses.
TEST(MenuInput, HeldDirectionRepeatsAfterDelayThenEveryFifthFrame) {
    MenuInput menu;
    const PadState down = with_buttons(pad_bit(PadButton::Down));
    std::vector<int> presses;
    for (int frame = 0; frame < 60; ++frame) {
        menu.update(down, kFrame);
        if (menu.pressed & pad_bit(PadButton::Down)) presses.push_back(frame);
        EXPECT_EQ(menu.held, pad_bit(PadButton::Down));
    }
    EXPECT_EQ(presses, (std::vector<int>{0, 26, 31, 36, 41, 46, 51, 56}));
}

// Twenty frames is short of the 26-frame delay. One empty update sets repeat_up back to zero, so
// the second hold counts from its own frame 0 and repeats at 26, not at 6.
TEST(MenuInput, ReleasingRestartsTheDelay) {
    MenuInput menu;
    const PadState up = with_buttons(pad_bit(PadButton::Up));
    for (int frame = 0; frame < 20; ++frame) menu.update(up, kFrame);
    menu.update(PadState{}, kFrame);
    EXPECT_EQ(menu.pressed, 0);
    EXPECT_EQ(menu.repeat_up, 0.0);
    std::vector<int> presses;
    for (int frame = 0; frame < 30; ++frame) {
        menu.update(up, kFrame);
        if (menu.vertical() == -1) presses.push_back(frame);
    }
    EXPECT_EQ(presses, (std::vector<int>{0, 26}));
}

TEST(MenuInput, OtherButtonsPressOnlyOnce) {
    MenuInput menu;
    const PadState cross = with_buttons(pad_bit(PadButton::Cross));
    menu.update(cross, kFrame);
    EXPECT_EQ(menu.pressed, pad_bit(PadButton::Cross));
    for (int frame = 0; frame < 100; ++frame) {
        menu.update(cross, kFrame);
        ASSERT_EQ(menu.pressed, 0);
        ASSERT_EQ(menu.held, pad_bit(PadButton::Cross));
    }
}

// Both directions together give a step of 0, and the other axis still works. Up is -1 and Down is
// 1, Left is -1 and Right is 1.
TEST(MenuInput, OppositeDirectionsCancel) {
    MenuInput menu;
    menu.update(with_buttons(pad_bit(PadButton::Up) | pad_bit(PadButton::Down) | pad_bit(PadButton::Right)), kFrame);
    EXPECT_EQ(menu.vertical(), 0);
    EXPECT_EQ(menu.horizontal(), 1);

    MenuInput other;
    other.update(with_buttons(pad_bit(PadButton::Left) | pad_bit(PadButton::Right) | pad_bit(PadButton::Down)), kFrame);
    EXPECT_EQ(other.horizontal(), 0);
    EXPECT_EQ(other.vertical(), 1);
}

TEST(MenuInput, DpadAndStickTogetherAreOneUp) {
    MenuInput menu;
    PadState pad = with_buttons(pad_bit(PadButton::Up));
    pad.axes[1] = 0;
    menu.update(pad, kFrame);
    EXPECT_EQ(menu.pressed, pad_bit(PadButton::Up));
    EXPECT_EQ(menu.vertical(), -1);
}

TEST(MenuInput, IgnoredButtonsStayOutUntilReleased) {
    MenuInput menu;
    const std::uint16_t cross = pad_bit(PadButton::Cross);
    const std::uint16_t circle = pad_bit(PadButton::Circle);
    // The flag lasts for one update: that update clears it and puts the buttons then down into
    // ignored.
    menu.ignore_held = true;
    menu.update(with_buttons(cross), kFrame);
    EXPECT_FALSE(menu.ignore_held);
    EXPECT_EQ(menu.held, 0);
    EXPECT_EQ(menu.pressed, 0);

    // Held on, with another button pressed later: only the new one counts.
    menu.update(with_buttons(cross | circle), kFrame);
    EXPECT_EQ(menu.held, circle);
    EXPECT_EQ(menu.pressed, circle);

    // Letting go of Cross takes it out of ignored, so the press after it is a fresh one.
    menu.update(with_buttons(circle), kFrame);
    EXPECT_EQ(menu.ignored, 0);
    menu.update(with_buttons(cross | circle), kFrame);
    EXPECT_EQ(menu.pressed, cross);
    EXPECT_EQ(menu.held, cross | circle);
}

} // namespace
