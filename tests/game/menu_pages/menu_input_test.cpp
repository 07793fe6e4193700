/*
 * Feeds hand-made pad states, elapsed times and text to the menu input functions and checks what
 * comes out. The key tests share one path: masks from pressed go into a send function on a fresh
 * runtime, and sent_keys reads back the queued key events and empties the queue. Direction tests
 * call the send function several times on one runtime, because the held directions it remembers
 * decide whether a later press counts as a repeat. The pad, step, switch and language tests need
 * no runtime.
 */
#include "game/menu_pages/menu_input.h"
#include "game/menu_pages/menu_switches.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Key;
using torv::PadButton;
using torv::pad_bit;

using Sent = std::vector<std::pair<Key, bool>>;

// Keeps the events of kind 0 in sending order, with the repeat flag beside each key. Clearing
// drops the other kinds too, so a second call sees just what was sent since the first.
Sent sent_keys(menu::Runtime& rt) {
    Sent out;
    for (const auto& e : rt.events())
        if (e.kind == 0)
            out.emplace_back(e.key, e.repeat);
    rt.clear_events();
    return out;
}

// The masks are independent: pressed(0, right) describes a later frame of a direction that is
// still down.
torv::MenuInput pressed(std::uint16_t pressed_bits, std::uint16_t held_bits) {
    torv::MenuInput input;
    input.pressed = pressed_bits;
    input.held = held_bits;
    return input;
}

struct ButtonCase {
    PadButton button;
    Key key;
};

class MenuButtonKeys : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(MenuButtonKeys, EachButtonSendsItsKeyOnce) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    send_menu_keys(*rt, pressed(pad_bit(GetParam().button), pad_bit(GetParam().button)));
    EXPECT_EQ(sent_keys(*rt), (Sent{{GetParam().key, false}}));
}

// Triangle and Square both map to cancel. The lambda names each case after its button; GoogleTest
// needs these names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Table, MenuButtonKeys,
                         ::testing::Values(ButtonCase{PadButton::Cross, Key::accept},
                                           ButtonCase{PadButton::Triangle, Key::cancel},
                                           ButtonCase{PadButton::Start, Key::start},
                                           ButtonCase{PadButton::Select, Key::select},
                                           ButtonCase{PadButton::L1, Key::l1},
                                           ButtonCase{PadButton::R1, Key::r1},
                                           ButtonCase{PadButton::L2, Key::l2},
                                           ButtonCase{PadButton::R2, Key::r2},
                                           ButtonCase{PadButton::Square, Key::cancel}),
                         [](const auto& info) { return std::string(torv::pad_button_name(info.param.button)); });

TEST(MenuInputMapping, CircleAndSticksSendNothingAndButtonsFollowTheTableOrder) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    const std::uint16_t all = pad_bit(PadButton::Square) | pad_bit(PadButton::Circle) | pad_bit(PadButton::L3) |
                              pad_bit(PadButton::R3) | pad_bit(PadButton::Cross) | pad_bit(PadButton::Triangle);
    send_menu_keys(*rt, pressed(all, all));
    // Six buttons go down together, yet three events come out: accept from Cross, then one cancel
    // each from Triangle and Square, which are not merged.
    EXPECT_EQ(sent_keys(*rt), (Sent{{Key::accept, false}, {Key::cancel, false}, {Key::cancel, false}}));
}

TEST(MenuInputMapping, OppositeDirectionsSendNothingButStayHeld) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    const std::uint16_t up_down = pad_bit(PadButton::Up) | pad_bit(PadButton::Down);
    send_menu_directions(*rt, pressed(up_down | pad_bit(PadButton::Left), up_down | pad_bit(PadButton::Left)), true);
    EXPECT_EQ(sent_keys(*rt), (Sent{{Key::left, false}}));
    // Up, Down and Left fill the three low bits, so the pair that cancels out in the events is
    // still recorded as down.
    EXPECT_EQ(rt->held_directions(), 0b0111u);
}

TEST(MenuInputMapping, ADirectionRepeatsOnlyAfterItsFirstFrame) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    const std::uint16_t right = pad_bit(PadButton::Right);
    send_menu_directions(*rt, pressed(right, right), true);
    // Held without pressed sends nothing. A repeat takes a new pressed bit while the direction is
    // already recorded as held, so these three calls yield two events.
    send_menu_directions(*rt, pressed(0, right), true);
    send_menu_directions(*rt, pressed(right, right), true); // the key repeat of a held direction
    EXPECT_EQ(sent_keys(*rt), (Sent{{Key::right, false}, {Key::right, true}}));
    // Empty masks clear the held record; without this frame the next press would come out as a
    // repeat.
    send_menu_directions(*rt, pressed(0, 0), true);
    send_menu_directions(*rt, pressed(right, right), true);
    EXPECT_EQ(sent_keys(*rt), (Sent{{Key::right, false}}));
}

TEST(MenuInputMapping, ABusyPadSendsNothingAndRecordsTheRelease) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    const std::uint16_t down = pad_bit(PadButton::Down);
    // The false argument stops the events but not the tracking. Down is recorded, then cleared by
    // the release, so the last press in this test counts as a first one.
    send_menu_directions(*rt, pressed(down, down), false);
    EXPECT_EQ(rt->held_directions(), 0b0010u);
    send_menu_directions(*rt, pressed(0, 0), false);
    EXPECT_TRUE(sent_keys(*rt).empty());
    EXPECT_EQ(rt->held_directions(), 0u);
    send_menu_directions(*rt, pressed(down, down), true);
    EXPECT_EQ(sent_keys(*rt), (Sent{{Key::down, false}}));
}

TEST(MenuInputMapping, ButtonsThroughAMaskPassOnlyWhatItAllows) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    const std::uint16_t allow = pad_bit(PadButton::Triangle) | pad_bit(PadButton::Square);
    // Cross and Select are pressed but not allowed, Triangle is allowed but not pressed; Square is
    // in both masks and gives the one cancel.
    send_menu_buttons(*rt, pad_bit(PadButton::Cross) | pad_bit(PadButton::Select) | pad_bit(PadButton::Square), allow);
    EXPECT_EQ(sent_keys(*rt), (Sent{{Key::cancel, false}}));
}

TEST(MenuRuntimePad, MovesButtonsAndDropsSelectAndStickClicks) {
    torv::PadState only_select;
    only_select.press(PadButton::Select);
    only_select.press(PadButton::L3);
    only_select.press(PadButton::R3);
    EXPECT_EQ(menu_runtime_pad(only_select).buttons, 0u);

    torv::PadState pad;
    for (const PadButton b : {PadButton::Up, PadButton::Down, PadButton::Left, PadButton::Right, PadButton::Triangle,
                              PadButton::Circle, PadButton::Square, PadButton::Cross, PadButton::L1, PadButton::L2,
                              PadButton::R1, PadButton::R2, PadButton::Start})
        pad.press(b);
    // Thirteen buttons are pressed and 0x5BFF has thirteen bits set (0 to 9, 11, 12 and 14), so no
    // two share a bit. Circle has one here although it sends no menu key.
    EXPECT_EQ(menu_runtime_pad(pad).buttons, 0x5BFFu);
    torv::PadState one;
    one.press(PadButton::R1);
    EXPECT_EQ(menu_runtime_pad(one).buttons, 1u << 11);
}

TEST(MenuRuntimePad, AxesGoRightStickFirstThroughTheDeadZone) {
    torv::PadState pad;
    // Deflection counts from the edge of the dead zone, not from the centre: 136 gives 0, 119
    // gives (119 − 120) / 120, 0 gives a full −1 and 255 gives (255 − 136) / 120, just short of 1.
    pad.axes = {0, 255, 136, 119}; // LX, LY, RX, RY
    const auto channels = menu_runtime_pad(pad).channels;
    EXPECT_FLOAT_EQ(channels[0], 0.0f);
    EXPECT_FLOAT_EQ(channels[1], -1.0f / 120.0f);
    EXPECT_FLOAT_EQ(channels[2], -1.0f);
    EXPECT_FLOAT_EQ(channels[3], 119.0f / 120.0f);
}

TEST(MenuSteps, ATenthOfASecondRunsFourStepsAndDropsTheBacklog) {
    // 0.1 s holds six steps of 1/60 s; four run and the other two are discarded, leaving exactly
    // zero.
    double accumulator = 0.1;
    EXPECT_EQ(take_menu_steps(accumulator), 4);
    EXPECT_EQ(accumulator, 0.0);
}

TEST(MenuSteps, TwentyMillisecondsRunOneStepAndKeepTheRest) {
    double accumulator = 0.02;
    EXPECT_EQ(take_menu_steps(accumulator), 1);
    EXPECT_NEAR(accumulator, 0.02 - 1.0 / 60.0, 1e-9);
    EXPECT_NEAR(accumulator, 0.0033, 1e-4);
    double little = 0.01;
    EXPECT_EQ(take_menu_steps(little), 0);
    EXPECT_EQ(little, 0.01);
    double three = 3.5 / 60.0;
    EXPECT_EQ(take_menu_steps(three), 3);
    EXPECT_NEAR(three, 0.5 / 60.0, 1e-9);
}

TEST(MenuSwitchesText, ReadsEveryKey) {
    const MenuSwitches s = read_menu_switches(
        "project=arcade,page=TopRoot,run=1,full=0,state=2,boot=0,advertise=yes,card=none,credits=5000,photo=p1,car=c9");
    EXPECT_EQ(s.project, "arcade");
    EXPECT_EQ(s.page, "TopRoot");
    EXPECT_TRUE(s.run);
    EXPECT_FALSE(s.full);
    EXPECT_EQ(s.state, 2);
    // Since boot is an optional, an empty one would not equal false; this shows that boot=0 was
    // really read.
    EXPECT_EQ(s.boot, false);
    EXPECT_EQ(s.advertise, true);
    EXPECT_EQ(s.card, "none");
    EXPECT_EQ(s.credits, 5000);
    EXPECT_EQ(s.photo, "p1");
    EXPECT_EQ(s.car, "c9");
    EXPECT_FALSE(s.timing);
}

TEST(MenuSwitchesText, IgnoresBareWordsUnknownKeysAndBadNumbers) {
    EXPECT_FALSE(read_menu_switches("timing").timing);
    EXPECT_TRUE(read_menu_switches("timing=").timing);
    // Numbers are taken whole or not at all: 12x, a lone minus, an empty value and values too
    // large to store leave credits at −1 and state at 0.
    const MenuSwitches junk = read_menu_switches(
        ",,=,credits=12x,state=99999999999,credits=99999999999999999999,colour=red,boot,state=-,credits=");
    EXPECT_EQ(junk.credits, -1);
    EXPECT_EQ(junk.state, 0);
    EXPECT_FALSE(junk.boot.has_value());
    EXPECT_EQ(read_menu_switches("credits=-7,credits=9223372036854775807").credits, 9223372036854775807);
}

TEST(MenuProjectLanguage, PrefersTheDiscLanguageThenTheFirstFolderThenUS) {
    // GB wins although it is second in the list. Without a match list order decides, and with no
    // folders the result is US even for a JP disc.
    EXPECT_EQ(project_language({"JP", "GB"}, "GB"), "GB");
    EXPECT_EQ(project_language({"JP", "FR"}, "GB"), "JP");
    EXPECT_EQ(project_language({}, "JP"), "US");
}

} // namespace
} // namespace kelv::test
