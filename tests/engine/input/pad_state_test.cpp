/*
 * Checks how a pad state holds each stick axis twice, as a fine float and as a byte, and how a
 * press sets a mask bit together with a pressure. Writing through set_axis fills both forms, while
 * a byte written alone takes over the reading. The tables put ordinary values beside NaN and
 * out-of-range input, and exact equality pins the limits and the rounding. Names are looked up in
 * both directions.
 */
#include "engine/input/pad_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using torv::PadAxis;
using torv::PadButton;
using torv::PadState;

TEST(PadState, AxisByteMapsValuesRoundingHalfAwayFromZero) {
    struct Case {
        float value;
        int byte;
    };
    // The bytes fit (value + 1) * 127.5 after limiting to -1..1: 0.5 gives 191.25 and so 191, -0.5
    // gives 63.75 and so 64, and 0 gives 127.5, which rounds to 128. NaN has no place in that
    // range and reads as the centre.
    const Case cases[] = {
        {0.0f, 128}, {-1.0f, 0}, {1.0f, 255}, {0.5f, 191}, {-0.5f, 64}, {2.0f, 255}, {-2.0f, 0},
        {-1.0001f, 0}, {std::numeric_limits<float>::infinity(), 255}, {-std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PadState::axis_byte(c.value), c.byte) << "value " << c.value;
    }
}

TEST(PadState, SetAxisStoresLimitedFineValueAndByte) {
    struct Case {
        float value;
        float fine;
        int byte;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 191}, {-0.5f, -0.5f, 64}, {2.0f, 1.0f, 255}, {-2.0f, -1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 128},
    };
    for (const Case& c : cases) {
        PadState pad;
        pad.set_axis(PadAxis::RY, c.value);
        EXPECT_EQ(pad.fine[3], c.fine) << c.value;
        EXPECT_EQ(pad.axes[3], c.byte) << c.value;
        EXPECT_EQ(pad.axis_fine(PadAxis::RY), c.fine) << c.value;
    }
}

TEST(PadState, DefaultStateReadsCentredAxes) {
    const PadState pad;
    for (int a = 0; a < 4; ++a) EXPECT_EQ(pad.axis_fine(static_cast<PadAxis>(a)), 0.0f);
    EXPECT_EQ(PadState::axis_byte(0.0f), 128);
}

TEST(PadState, ByteWrittenAloneIsReadThroughTheByte) {
    struct Case {
        int byte;
        float fine;
    };
    // Reading scales each side of 128 separately: 64 gives (64 - 128) / 128 = -0.5 and 192 gives
    // (192 - 128) / 127, so that 0 and 255 land exactly on -1 and 1.
    const Case cases[] = {{64, -0.5f}, {192, 64.0f / 127.0f}, {0, -1.0f}, {255, 1.0f}, {128, 0.0f}, {127, -1.0f / 128.0f}};
    for (const Case& c : cases) {
        PadState pad;
        pad.axes[1] = static_cast<std::uint8_t>(c.byte);
        EXPECT_EQ(pad.axis_fine(PadAxis::LY), c.fine) << c.byte;
    }

    PadState pad;
    pad.set_axis(PadAxis::LX, 0.3f);
    EXPECT_EQ(pad.axis_fine(PadAxis::LX), 0.3f);
    // The exact 0.3 is read back only until a byte that disagrees with it is written; without
    // that, code that writes bytes alone would keep reading a stale fine value.
    pad.axes[0] = 0;
    EXPECT_EQ(pad.axis_fine(PadAxis::LX), -1.0f);
}

TEST(PadState, PressKeepsPressureInvariants) {
    struct Case {
        PadButton button;
        float level;
        int pressure;
    };
    // A held button must not report pressure 0: 0.001 * 255 rounds to 0 and is raised to 1, as are
    // level 0 and NaN. Start and Select give 255 even at low levels.
    const Case cases[] = {
        {PadButton::Cross, 0.5f, 128}, {PadButton::Cross, 0.001f, 1}, {PadButton::Cross, 1.0f, 255},
        {PadButton::Cross, 0.0f, 1}, {PadButton::R2, 3.0f, 255},
        {PadButton::R2, std::numeric_limits<float>::quiet_NaN(), 1},
        {PadButton::Start, 0.2f, 255}, {PadButton::Select, 0.0f, 255},
    };
    for (const Case& c : cases) {
        PadState pad;
        pad.press(c.button, c.level);
        const auto i = static_cast<std::size_t>(c.button);
        // Comparing the whole mask also shows that press sets no other bit.
        EXPECT_EQ(pad.buttons, 1u << i);
        EXPECT_EQ(pad.pressure[i], c.pressure) << i << " at " << c.level;
        EXPECT_TRUE(pad.is_down(c.button));
    }
}

TEST(PadState, NamesReadInAnyCaseWithoutTrimming) {
    for (int b = 0; b < 16; ++b) {
        const auto button = static_cast<PadButton>(b);
        EXPECT_EQ(torv::pad_button_from_name(torv::pad_button_name(button)), button);
    }
    EXPECT_EQ(torv::pad_button_name(PadButton::Select), "Select");
    EXPECT_EQ(torv::pad_button_name(PadButton::Square), "Square");
    EXPECT_EQ(torv::pad_button_from_name("Triangle"), PadButton::Triangle);
    EXPECT_EQ(static_cast<int>(*torv::pad_button_from_name("Triangle")), 12);
    EXPECT_EQ(torv::pad_button_from_name("tRiAnGlE"), PadButton::Triangle);
    EXPECT_FALSE(torv::pad_button_from_name("Triangle ").has_value());
    EXPECT_FALSE(torv::pad_button_from_name("triangle ").has_value());
    EXPECT_FALSE(torv::pad_button_from_name("").has_value());
    // The explicit length keeps the NUL inside the view, so three characters must not match the
    // two of "L1".
    EXPECT_FALSE(torv::pad_button_from_name(std::string_view("L1\0", 3)).has_value());

    EXPECT_EQ(torv::pad_axis_from_name("ry"), PadAxis::RY);
    EXPECT_EQ(static_cast<int>(*torv::pad_axis_from_name("ry")), 3);
    EXPECT_EQ(torv::pad_axis_from_name("lx"), PadAxis::LX);
    EXPECT_FALSE(torv::pad_axis_from_name("RZ").has_value());
    for (int a = 0; a < 4; ++a) EXPECT_EQ(torv::pad_axis_name(static_cast<PadAxis>(a)).size(), 2u);
}

} // namespace
