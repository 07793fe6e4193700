/*
 * Pins the contents of the built-in binding presets and the way a game's extra controls enter
 * them. A preset is a controller block followed by a keyboard block, so the tests check block
 * sizes first, then cut the blocks out and compare them, and then look for single bindings. Extra
 * controls live in a global registry that the preset functions read on every call, so a test
 * registers them before it makes a preset. The last test covers the names shown to the player.
 */
#include "engine/input/presets.h"

#include "tests/engine/input/binding_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kelv::test::binds;
using kelv::test::has_target;
using kelv::test::lines_of;
using torv::Binding;
using torv::PadTarget;
using torv::Profile;

// Copies count lines beginning at from. The range is not checked, so from + count must not exceed
// the number of lines; callers assert the sizes first.
std::vector<std::string> slice(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Starts and ends each test with an empty registry, since a control left behind would add bindings
// to later presets and break the block sizes.
class Presets : public ::testing::Test {
protected:
    void SetUp() override { torv::clear_extra_controls(); }
    void TearDown() override { torv::clear_extra_controls(); }

    static void register_game_controls() {
        torv::clear_extra_controls();
        torv::name_extra_control(0, "Nitrous");
        torv::add_extra_control_default(0, "wheel", true, "joy.button6");
    }
};

// These count bindings, not preset lines: a line with alternatives gives several, as with Cross,
// which has both key.Return and key.W. A change to a preset must be carried over here.
constexpr std::size_t kGamepadBlock = 22;
constexpr std::size_t kKeyboardBlock = 26;
constexpr std::size_t kWheelBlock = 13;
constexpr std::size_t kRaceGamepadBlock = 19;
constexpr std::size_t kRaceKeyboardBlock = 22;

TEST_F(Presets, MenuPresetsAreMadeOfTheirBlocks) {
    const auto keyboard = lines_of(torv::make_preset("keyboard"));
    const auto pad = lines_of(torv::make_preset("pad"));
    const auto joystick = torv::make_preset("joystick");
    const auto quest = lines_of(torv::make_preset("quest"));
    const auto wheel = lines_of(torv::make_preset("wheel"));

    // Every alternative of every line reads: no binding is lost.
    ASSERT_EQ(keyboard.size(), kKeyboardBlock);
    // 22 + 26 gives 48 bindings for the pad and 13 + 26 gives 39 for the wheel. These are
    // assertions because the slices and indexes below would run past the end of a shorter list.
    ASSERT_EQ(pad.size(), kGamepadBlock + kKeyboardBlock);
    ASSERT_EQ(wheel.size(), kWheelBlock + kKeyboardBlock);
    ASSERT_EQ(quest.size(), pad.size());

    EXPECT_EQ(joystick.name, "joystick");
    // The joystick preset differs from the pad preset in name only.
    EXPECT_EQ(lines_of(joystick), pad);
    EXPECT_EQ(slice(pad, kGamepadBlock, kKeyboardBlock), keyboard);
    EXPECT_EQ(slice(wheel, kWheelBlock, kKeyboardBlock), keyboard);
    EXPECT_EQ(pad.front(), "Up=pad.dpup");
    EXPECT_EQ(wheel.front(), "LX=joy.axis0");
    EXPECT_EQ(wheel[1], "Cross=joy.axis1 invert pedal");
    EXPECT_EQ(keyboard[4], "Cross=key.Return");
    EXPECT_EQ(keyboard[5], "Cross=key.W ramp=0.12");
    EXPECT_TRUE(binds(torv::make_preset("pad"), "LX=pad.leftx deadzone=0.08"));
    EXPECT_TRUE(binds(torv::make_preset("pad"), "Triangle=key.AC_Back"));

    EXPECT_TRUE(binds(torv::make_preset("pad"), "Circle=pad.east"));
    // Quest exchanges the sources of Circle and Triangle and keeps the number of bindings.
    EXPECT_TRUE(binds(torv::make_preset("quest"), "Circle=pad.north"));
    EXPECT_TRUE(binds(torv::make_preset("quest"), "Triangle=pad.east"));
    EXPECT_EQ(torv::make_preset("quest").name, "quest");
}

TEST_F(Presets, RacePresets) {
    const Profile vx3 = torv::make_race_preset("vx3", "pad");
    EXPECT_EQ(vx3.name, "vx3");
    // The vx3 preset is empty because such a race reads the menu bindings.
    EXPECT_TRUE(vx3.bindings.empty());

    const auto keyboard = lines_of(torv::make_race_preset("modern", "keyboard"));
    // Any layout name other than "vx3" gives "modern", and the comparison respects case, so "VX3"
    // at the end of the test gives "modern" too.
    const Profile pad = torv::make_race_preset("anything", "pad");
    EXPECT_EQ(pad.name, "modern");
    ASSERT_EQ(keyboard.size(), kRaceKeyboardBlock);
    ASSERT_EQ(pad.bindings.size(), kRaceGamepadBlock + kRaceKeyboardBlock);
    EXPECT_EQ(slice(lines_of(pad), kRaceGamepadBlock, kRaceKeyboardBlock), keyboard);
    EXPECT_TRUE(binds(pad, "R2=pad.paddle1"));
    EXPECT_TRUE(binds(pad, "Start=key.AC_Back"));

    const Profile wheel = torv::make_race_preset("modern", "wheel");
    // The wheel's race preset leaves out Select, hence 13 - 1 + 22 = 34 bindings.
    EXPECT_EQ(wheel.bindings.size(), kWheelBlock - 1 + kRaceKeyboardBlock);
    EXPECT_FALSE(has_target(wheel, "Select"));
    EXPECT_FALSE(has_target(wheel, "Extra1"));
    EXPECT_EQ(torv::make_race_preset("VX3", "pad").name, "modern");
}

TEST_F(Presets, SecondPlayerKeys) {
    const Profile menu = torv::make_player2_preset(false);
    const Profile race = torv::make_player2_preset(true);
    EXPECT_EQ(menu.name, "player2");
    EXPECT_EQ(race.name, "player2");
    EXPECT_EQ(menu.bindings.size(), 14u);
    EXPECT_EQ(race.bindings.size(), 11u);
    // These keys are written as bare punctuation, so the reader must take ';', ''' and '.' as key
    // names and not as separators.
    EXPECT_TRUE(binds(menu, "Circle=key.;"));
    EXPECT_TRUE(binds(menu, "Start=key.'"));
    EXPECT_TRUE(binds(menu, "R1=key.."));
    EXPECT_TRUE(binds(race, "LX+=key.L ramp=0.2"));
}

TEST_F(Presets, GameExtraControlReachesOnlyTheWheelRacePreset) {
    register_game_controls();
    EXPECT_EQ(torv::extra_control_name(0), "Nitrous");
    const Profile wheel = torv::make_race_preset("modern", "wheel");
    EXPECT_EQ(wheel.name, "modern");
    EXPECT_FALSE(has_target(wheel, "Select"));
    // Extra controls are appended behind the keyboard block, so the positions of the built-in
    // bindings do not shift.
    EXPECT_EQ(lines_of(wheel).back(), "Extra1=joy.button6");

    // The default was registered for wheel races, so neither the wheel's menu preset nor the vx3
    // race may pick it up.
    for (const Profile& other : {torv::make_preset("wheel"), torv::make_preset("pad"), torv::make_preset("keyboard"),
                                 torv::make_race_preset("modern", "pad"), torv::make_race_preset("modern", "keyboard"),
                                 torv::make_race_preset("vx3", "wheel"), torv::make_player2_preset(true)}) {
        EXPECT_FALSE(has_target(other, "Extra1")) << other.name;
    }
}

TEST_F(Presets, KeyboardDefaultsBelongToEveryPresetOfTheirMode) {
    // A default for the keyboard goes with the keyboard bindings that the other menu presets
    // include, so the wheel preset gets it too, even its joy.button9 alternative. The false limits
    // it to menus.
    torv::add_extra_control_default(1, "keyboard", false, "key.N | joy.button9");
    torv::add_extra_control_default(3, "pad", false, "pad.misc1");
    EXPECT_TRUE(binds(torv::make_preset("wheel"), "Extra2=key.N"));
    EXPECT_TRUE(binds(torv::make_preset("wheel"), "Extra2=joy.button9"));
    EXPECT_TRUE(binds(torv::make_preset("pad"), "Extra4=pad.misc1"));
    // Quest does not take over defaults registered for the pad, although its bindings are
    // otherwise close to the pad's.
    EXPECT_FALSE(has_target(torv::make_preset("quest"), "Extra4"));
    EXPECT_FALSE(has_target(torv::make_race_preset("modern", "pad"), "Extra2"));
}

TEST_F(Presets, RegistryGeneration) {
    // The counter is not reset between tests, so the expectations are relative to its present
    // value. Clearing an empty registry changes nothing and must not advance it.
    const std::uint32_t start = torv::extra_controls_generation();
    torv::clear_extra_controls();
    EXPECT_EQ(torv::extra_controls_generation(), start);

    // Index 4 lies beyond the last extra control, Extra4 with index 3. Both calls are ignored: the
    // name stays empty, the counter stands still and the preset keeps its size.
    torv::name_extra_control(4, "Boost");
    torv::add_extra_control_default(4, "wheel", true, "joy.button1");
    EXPECT_EQ(torv::extra_controls_generation(), start);
    EXPECT_EQ(torv::extra_control_name(4), "");
    EXPECT_EQ(lines_of(torv::make_race_preset("modern", "wheel")).size(), kWheelBlock - 1 + kRaceKeyboardBlock);

    torv::name_extra_control(2, "Boost");
    EXPECT_EQ(torv::extra_controls_generation(), start);
    // A name does not alter any preset, so only the default advances the counter, to start + 1.
    // Clearing the filled registry changes the presets again and gives start + 2.
    torv::add_extra_control_default(2, "wheel", true, "joy.button1");
    EXPECT_EQ(torv::extra_controls_generation(), start + 1);
    torv::clear_extra_controls();
    EXPECT_EQ(torv::extra_controls_generation(), start + 2);
    EXPECT_EQ(torv::extra_control_name(2), "");
}

TEST_F(Presets, NamesForDisplay) {
    EXPECT_EQ(torv::pad_preset(), "pad");
    EXPECT_EQ(torv::device_kind_preset(torv::DeviceKind::gamepad), "pad");
    EXPECT_EQ(torv::device_kind_preset(torv::DeviceKind::wheel), "wheel");
    EXPECT_EQ(torv::device_kind_preset(torv::DeviceKind::keyboard), "keyboard");
    EXPECT_EQ(torv::device_kind_preset(torv::DeviceKind::joystick), "joystick");
    // A value outside the enumeration falls back to the pad preset instead of giving an empty
    // name.
    EXPECT_EQ(torv::device_kind_preset(static_cast<torv::DeviceKind>(9)), "pad");
    EXPECT_EQ(torv::race_layout_names(), (std::vector<std::string_view>{"modern", "vx3"}));

    struct Case {
        const char* target;
        const char* name;
    };
    // Both halves of LX would steer, so LX- shares the name of the whole axis, while RX has
    // separate names for its halves. RY is named as a whole but RY+ is not. An empty name means
    // that the target has no race action to show.
    const Case cases[] = {
        {"R3", "Perf. overlay"}, {"Cross", "Accelerate"}, {"Square", "Brake"}, {"L2", "Shift down"},
        {"Select", ""}, {"Up", ""}, {"L3", ""}, {"LX", "Steer"}, {"LX-", "Steer"}, {"RX-", "Look left"},
        {"RX+", "Look right"}, {"RX", "Look left / right"}, {"RY", "Look ahead / behind"}, {"RY+", ""},
        {"LY", ""}, {"Extra1", ""},
    };
    for (const Case& c : cases) {
        PadTarget target;
        ASSERT_TRUE(PadTarget::parse(c.target, target));
        EXPECT_EQ(torv::race_action_name(target), c.name) << c.target;
    }
    EXPECT_EQ(torv::race_action_name(PadTarget{}), "");
}

} // namespace
