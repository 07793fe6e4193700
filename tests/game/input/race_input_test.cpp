// The console driving controls of a race frame from pad states: the pad port through the
// port's pad setup, the wheel port through a wheel's setup, the modern layout, the wheel
// settings and hostile values. Expected values are worked by hand from the console's scales.

#include "game/input/race_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace kelv::input;
using torv::PadAxis;
using torv::PadButton;
using torv::PadState;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs the whole pad path: pad_port joins the menu and race pads into one console port, and
// read_port turns that into controls under the given setup and mode.
RaceInput console_road(const PadState& menu, const PadState& race, Mode mode = Mode::full,
                       const PortConfig& setup = PortConfig{}) {
    return read_port(pad_port(menu, race), setup, mode);
}

PadState stick(PadAxis axis, float value) {
    PadState p;
    p.set_axis(axis, value);
    return p;
}

TEST(RaceInputTest, FrameLayoutIsTheRecordedForm) {
    RaceInput input;
    input.frame.analog = 0x11;
    input.frame.steer_source = 6;
    input.frame.shift = -1;
    input.frame.steer = -4096;
    input.frame.special = 1;
    input.frame.accel = 0x0102;
    input.frame.side_brake = 4096;
    std::array<std::uint8_t, 32> bytes{};
    // The copy shows the fields as they lie in memory, so moving or widening one fails here.
    // Two-byte values are low byte first: -4096 is 0xF000 and appears as 00 F0 at offset 4. The
    // buffer starts zeroed, so a stray value after offset 15 fails as well.
    std::memcpy(bytes.data(), &input.frame, sizeof input.frame);
    const std::array<std::uint8_t, 32> want = {0x11, 6, 0xFF, 0, 0x00, 0xF0, 0, 1, 0x02, 0x01, 0, 0, 0, 0, 0x00, 0x10};
    EXPECT_EQ(bytes, want);
}

// 0.0001 x 32767 is about 3. To the right (3 + 4) / 8 gives 0; to the left (-3 - 4) / 8 floors to
// -1, negated to 1, so the same tiny push counts only leftwards. Right is negative in steer, while
// left_x keeps the stick's sign.
TEST(RaceInputTest, StickSteeringNeedsMoreThanTheSmallestStep) {
    EXPECT_EQ(console_road({}, stick(PadAxis::LX, 0.0001f)).frame.steer, 0);
    const RaceInput left = console_road({}, stick(PadAxis::LX, -0.0001f));
    EXPECT_EQ(left.frame.steer, 1);
    EXPECT_EQ(left.frame.steer_source, kSourceStick);
    EXPECT_EQ(left.frame.analog, 1);
    const RaceInput right = console_road({}, stick(PadAxis::LX, 1.0f));
    EXPECT_EQ(right.frame.steer, -4096);
    EXPECT_FLOAT_EQ(right.left_x, 1.0f);
}

// A full push one way covers 127 of 255 steps: 127 x 32767 / 255 = 16319, and (16319 + 4) / 8 =
// 2040, about half of a pedal's 4096. Bit 1 of analog marks accel as an amount.
TEST(RaceInputTest, HalfAxisReachesHalfTravel) {
    const RaceInput up = console_road(stick(PadAxis::RY, -1.0f), {});
    EXPECT_EQ(up.frame.accel, 2040);
    EXPECT_EQ(up.frame.brake, 0);
    EXPECT_EQ(up.frame.analog, 1u << 1);
    EXPECT_FLOAT_EQ(up.right_y, 1.0f);
    EXPECT_EQ(travel_value(127), 16319);
}

// L2 is a shift in the default setup, so its pressure must not leak into a pedal or the analog
// bits. Once it is set to brake, the same button gives an amount and no shift.
TEST(RaceInputTest, FullL2ShiftsDownAndAddsNoAnalogAmount) {
    PadState menu;
    menu.press(PadButton::L2, 1.0f);
    const RaceInput r = console_road(menu, {});
    EXPECT_EQ(r.frame.shift, -1);
    EXPECT_EQ(r.frame.analog, 0);
    EXPECT_EQ(r.frame.brake, 0);
    EXPECT_EQ(r.frame.accel, 0);

    // An L2 that brakes: the button press, then its analog travel.
    PortConfig setup;
    set_button(setup[Device::pad], Device::pad, "L2", ButtonAction::brake);
    menu.pressure[static_cast<std::size_t>(PadButton::L2)] = 128;
    const RaceInput braking = console_road(menu, {}, Mode::full, setup);
    EXPECT_EQ(braking.frame.brake, 2056); // round(128 / 255 * 32767) = 16448, (16448 + 4) / 8
    EXPECT_EQ(braking.frame.analog, 1u << 2);
    EXPECT_EQ(braking.frame.shift, 0);
}

// Up is ignored while Left and Right are held together; the second pad shows that Up alone does
// ask for the ghost.
TEST(RaceInputTest, LeftAndRightTogetherCancelAndHideUp) {
    PadState menu;
    menu.press(PadButton::Left);
    menu.press(PadButton::Right);
    menu.press(PadButton::Up);
    const RaceInput r = console_road(menu, {});
    EXPECT_EQ(r.frame.steer, 0);
    EXPECT_EQ(r.frame.analog & 1, 0);
    EXPECT_EQ(r.extras, 0u);

    PadState only_up;
    only_up.press(PadButton::Up);
    EXPECT_EQ(console_road(only_up, {}).extras, kExtraGhost);
}

TEST(RaceInputTest, NoDpadModeKeepsTheStick) {
    PadState menu;
    menu.press(PadButton::Left);
    const PadState race = stick(PadAxis::LX, -1.0f);
    // In full mode the d-pad's fixed 2 replaces the stick's amount, and without the d-pad the
    // stick's 4096 returns. sticks_only leaves the frame empty even with Cross held, but still
    // reports the stick's position.
    EXPECT_EQ(console_road(menu, race).frame.steer, 2);
    const RaceInput r = console_road(menu, race, Mode::no_dpad);
    EXPECT_EQ(r.frame.steer, 4096);
    EXPECT_EQ(r.frame.analog, 1);

    PadState sticks_only = menu;
    sticks_only.press(PadButton::Cross);
    const RaceInput s = console_road(sticks_only, race, Mode::sticks_only);
    EXPECT_EQ(s.frame, kelv::sim::rules::PadFrame{});
    EXPECT_FLOAT_EQ(s.left_x, -1.0f);
}

TEST(RaceInputTest, ButtonsOfThePadSetup) {
    PadState menu;
    for (PadButton b : {PadButton::Triangle, PadButton::Circle, PadButton::Cross, PadButton::Square, PadButton::L1,
                        PadButton::R1, PadButton::R3, PadButton::Start, PadButton::Select}) {
        menu.press(b);
    }
    // A 1 in these fields means pressed, not an amount of 1, and the clear analog bits tell the
    // two apart. The nine buttons leave nine marks: five in the frame, two views, one command and
    // one extra.
    const RaceInput r = console_road(menu, {});
    EXPECT_EQ(r.frame.reverse, 1);
    EXPECT_EQ(r.frame.side_brake, 1);
    EXPECT_EQ(r.frame.accel, 1);
    EXPECT_EQ(r.frame.brake, 1);
    EXPECT_EQ(r.frame.special, 1);
    EXPECT_EQ(r.frame.analog, 0);
    EXPECT_EQ(r.views, kViewBack | kViewPlay);
    EXPECT_EQ(r.commands, kCommandPause);
    EXPECT_EQ(r.extras, kExtraBestLine);
}

// A wheel's position x is scaled by its rotation and then limited to -8192..8191. For cheetah,
// 0.25 x 450 / 900 = 0.125 gives 1024 of 8192, while a jaguar at half of 400 has already reached
// the end.
struct WheelCase {
    const char* name;
    Device kind;
    float rotation;
    float x;
    std::int16_t wheel_value;
    std::int16_t steer;
};

class WheelPortTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelPortTest, SteersThroughTheWheelSetup) {
    const WheelCase& c = GetParam();
    const WheelSettings settings{c.kind, c.rotation};
    const GamePort port = wheel_port({}, stick(PadAxis::LX, c.x), settings);
    EXPECT_EQ(port.wheel_value, c.wheel_value);
    const RaceInput r = read_port(port, PortConfig{}, Mode::full);
    // The wheel's value is negated before it is rounded: 1024 becomes -4096 on the 16-bit scale,
    // and (-4096 - 4) / 8 floors to -513, not -512.
    EXPECT_EQ(r.frame.steer, c.steer);
    EXPECT_EQ(r.frame.steer_source, c.kind == Device::cheetah ? 6 : 4);
    // Unlike a stick at rest, a wheel marks steering as an amount even at the centre.
    EXPECT_EQ(r.frame.analog & 1, 1);
}

// The row's name ends the test's name, so it must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Wheels, WheelPortTest,
                         ::testing::Values(WheelCase{"cheetah_full_right", Device::cheetah, 900, 1.0f, 8191, -4096},
                                           WheelCase{"cheetah_full_left", Device::cheetah, 900, -1.0f, -8192, 4096},
                                           WheelCase{"jaguar_400_half", Device::jaguar, 400, 0.5f, 8191, -4096},
                                           WheelCase{"cheetah_450_quarter", Device::cheetah, 450, 0.25f, 1024, -513},
                                           WheelCase{"jaguar_centre", Device::jaguar, 200, 0.0f, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pedals come from the pressure of Cross and Square; 0.5 rounds to 128 of 255, which becomes
// 2056. The two wheels differ here in one bit, 60 against 41, and both end as shift 1.
TEST(RaceInputTest, WheelButtonsAndPedals) {
    PadState race;
    race.press(PadButton::Cross, 1.0f);
    race.press(PadButton::Square, 0.5f);
    race.press(PadButton::R2);
    race.press(PadButton::Left);
    race.press(PadButton::Start);
    PadState menu;
    menu.press(PadButton::Select);
    const GamePort cheetah = wheel_port(menu, race, WheelSettings{Device::cheetah, 900});
    EXPECT_EQ(cheetah.accel_pedal, 255);
    EXPECT_EQ(cheetah.brake_pedal, 128);
    EXPECT_EQ(cheetah.button_bits, (1ull << 60) | (1ull << 39) | (1ull << 35) | (1ull << 32));
    const RaceInput r = read_port(cheetah, PortConfig{}, Mode::full);
    EXPECT_EQ(r.frame.accel, 4096);
    EXPECT_EQ(r.frame.brake, 2056);
    EXPECT_EQ(r.frame.analog, (1u << 0) | (1u << 1) | (1u << 2));
    EXPECT_EQ(r.frame.shift, 1);
    EXPECT_EQ(r.views, kViewLeft | kViewPlay);
    EXPECT_EQ(r.commands, kCommandPause);
    // Mode 2 drops the first four keys (LEFT...DOWN) of the wheel.
    EXPECT_EQ(read_port(cheetah, PortConfig{}, Mode::no_dpad).views, kViewPlay);

    const GamePort jaguar = wheel_port(menu, race, WheelSettings{Device::jaguar, 200});
    EXPECT_EQ(jaguar.button_bits, (1ull << 41) | (1ull << 39) | (1ull << 35) | (1ull << 32));
    EXPECT_EQ(read_port(jaguar, PortConfig{}, Mode::full).frame.shift, 1);
}

TEST(RaceInputTest, ModernLayout) {
    PadState race = stick(PadAxis::LX, -0.5f);
    race.set_axis(PadAxis::LY, -1.0f);
    race.press(PadButton::Cross, 1.0f);
    race.press(PadButton::Triangle, 0.5f);
    race.press(PadButton::R2);
    race.press(PadButton::Up);
    PadState menu;
    menu.press(PadButton::L3);
    const RaceInput r = modern_input(menu, race);
    EXPECT_EQ(r.frame.steer, 2049); // round(-0.5 * 32767) = -16384; -16388 / 8 floors to -2049, negated
    EXPECT_EQ(r.frame.accel, 4096);
    EXPECT_EQ(r.frame.reverse, 2056); // pressure 128: 128 * 32767 / 255 = 16447, (16447 + 4) / 8
    EXPECT_EQ(r.frame.analog, (1u << 0) | (1u << 1) | (1u << 3));
    EXPECT_EQ(r.frame.shift, 1);
    EXPECT_EQ(r.frame.special, 1);
    EXPECT_EQ(r.extras, kExtraGhost);
    EXPECT_FLOAT_EQ(r.left_y, 1.0f);

    // A full Triangle counts as a plain press, 1 with bit 3 clear, while the half press above gave
    // an amount. Cross differs: its full pressure gave 4096.
    PadState full_triangle;
    full_triangle.press(PadButton::Triangle, 1.0f);
    const RaceInput t = modern_input({}, full_triangle);
    EXPECT_EQ(t.frame.reverse, 1);
    EXPECT_EQ(t.frame.analog & (1u << 3), 0);

    PadState digital;
    digital.press(PadButton::Right);
    const RaceInput d = modern_input({}, digital);
    EXPECT_EQ(d.frame.steer, -2);
    EXPECT_EQ(d.frame.analog & 1, 0);
}

// The steps share one r, so their order matters. Unknown action numbers must change nothing, a
// shift needs 16384, half of the range, and the button press on side_brake replaces the earlier
// 4096 with 1 and clears its analog bit.
TEST(RaceInputTest, PressAndMoveTables) {
    RaceInput r;
    press(r, static_cast<ButtonAction>(18));
    press(r, static_cast<ButtonAction>(-7));
    move(r, 2, static_cast<AxisAction>(7), 30000);
    move(r, 2, AxisAction::none, 30000);
    EXPECT_EQ(r, RaceInput{});

    move(r, 4, AxisAction::shift_up, 16383);
    EXPECT_EQ(r.frame.shift, 0);
    move(r, 4, AxisAction::shift_up, 16384);
    EXPECT_EQ(r.frame.shift, 1);
    move(r, 4, AxisAction::side_brake, 3);
    EXPECT_EQ(r.frame.side_brake, 0);
    move(r, 4, AxisAction::side_brake, 32767);
    EXPECT_EQ(r.frame.side_brake, 4096);
    EXPECT_EQ(r.frame.analog, 1u << 4);
    press(r, ButtonAction::side_brake);
    EXPECT_EQ(r.frame.side_brake, 1);
    EXPECT_EQ(r.frame.analog, 0);
    // A wheel's small value is not ignored as a stick's is, nor negated.
    move(r, 6, AxisAction::steer, 3);
    EXPECT_EQ(r.frame.steer, 0);
    EXPECT_EQ(r.frame.analog, 1);
    move(r, 6, AxisAction::steer, -5);
    EXPECT_EQ(r.frame.steer, -2);

    // The bytes are uneven about the centre of 128: 128 steps of 256 lead down to -32768, but 127
    // steps lead up to 32767. So 254 gives 126 x 32767 / 127 = 32508, fraction dropped.
    EXPECT_EQ(signed_value(0), -32768);
    EXPECT_EQ(signed_value(127), -256);
    EXPECT_EQ(signed_value(128), 0);
    EXPECT_EQ(signed_value(254), 32508);
    EXPECT_EQ(signed_value(255), 32767);
    EXPECT_EQ(travel_value(255), 32767);
    EXPECT_EQ(button_bit(Device::pad, 15), 16);
    EXPECT_EQ(button_bit(Device::cougar, 6), 0);
    EXPECT_EQ(button_bit(Device::cheetah, 17), 61);
}

// The byte says full right while the fine value is infinite, and the result is the centre, neither
// the byte's value nor a limited infinity. An infinite rotation gives 0 too.
TEST(RaceInputTest, NonFiniteValuesCountAsCentredOrReleased) {
    PadState race;
    race.axes[0] = 255;
    race.fine[0] = kInf;
    const GamePort port = pad_port({}, race);
    EXPECT_EQ(port.sticks[2], 128);
    EXPECT_EQ(console_road({}, race).frame.steer, 0);
    EXPECT_EQ(modern_input({}, race).frame.steer, 0);
    EXPECT_EQ(wheel_port({}, race, WheelSettings{}).wheel_value, 0);
    EXPECT_EQ(wheel_axis(3, NAN, 900.0f), 0);
    EXPECT_EQ(wheel_axis(3, 1.0f, kInf), 0);

    PortConfig setup;
    set_button(setup[Device::pad], Device::pad, "L2", ButtonAction::brake);
    set_axis(setup[Device::pad], Device::pad, "RX", AxisAction::steer);
    GamePort g = pad_port({}, {});
    g.button_bits |= 1ull << 24; // L2
    for (float v : {kInf, -kInf, NAN}) {
        g.l2_analog = v;
        g.fine[0] = v;
        const RaceInput r = read_port(g, setup, Mode::full);
        // The L2 button is still down, so losing its analog value leaves a plain press of 1 and
        // not a released brake.
        EXPECT_EQ(r.frame.brake, 1) << v;
        EXPECT_EQ(r.frame.steer, 0) << v;
    }
}

struct RotationCase {
    const char* name;
    const char* text;
    float rotation;
};

class WheelSettingsTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(WheelSettingsTest, LoadsTheRotation) {
    const auto doc = torv::IniDocument::parse(std::string("[wheel]\nrotation = ") + GetParam().text + "\n");
    EXPECT_EQ(WheelSettings::load(doc).rotation, GetParam().rotation);
}

// Positive finite numbers are limited to 90..1440. Zero, negatives, nan, inf and text that is not
// wholly a number give 900 instead, so 0 does not become 90. The name r540_5 avoids a dot, which
// GoogleTest names cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Rotations, WheelSettingsTest,
    ::testing::Values(RotationCase{"r45", "45", 90}, RotationCase{"r0", "0", 900}, RotationCase{"r2000", "2000", 1440},
                      RotationCase{"r540_5", "540.5", 540.5f}, RotationCase{"negative", "-300", 900},
                      RotationCase{"nan", "nan", 900}, RotationCase{"inf", "inf", 900},
                      RotationCase{"letters", "wide", 900}, RotationCase{"trailing", "300x", 900},
                      RotationCase{"empty", "", 900}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WheelSettingsKindTest, KindWordsAndSaving) {
    using torv::IniDocument;
    EXPECT_EQ(WheelSettings::load(IniDocument{}).kind, Device::cheetah);
    EXPECT_EQ(WheelSettings::load(IniDocument{}).rotation, 900.0f);
    EXPECT_EQ(WheelSettings::load(IniDocument::parse("[wheel]\nkind = driving_force\n")).kind, Device::jaguar);
    EXPECT_EQ(WheelSettings::load(IniDocument::parse("[wheel]\nkind = vx_force\n")).kind, Device::jaguar);
    // The words are matched by case, and one that does not match falls back to cheetah.
    EXPECT_EQ(WheelSettings::load(IniDocument::parse("[wheel]\nkind = Driving_Force\n")).kind, Device::cheetah);
    IniDocument doc;
    // Saving rounds to a whole number, so 540.6 would load again as 541. The second save replaces
    // both keys in the same section instead of adding new ones.
    WheelSettings{Device::jaguar, 540.6f}.save(doc);
    EXPECT_EQ(doc.serialize(), "[wheel]\nkind = driving_force\nrotation = 541\n\n");
    WheelSettings{Device::cheetah, 900.0f}.save(doc);
    EXPECT_EQ(doc.serialize(), "[wheel]\nkind = driving_force_pro\nrotation = 900\n\n");
}

} // namespace
