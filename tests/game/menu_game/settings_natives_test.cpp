/*
 * Checks how a map of saved options turns into a GameSettings record, and how the sound object
 * answers calls made the way a script makes them. The settings tests are plain calls of
 * settings_from, options in and record out, with no runtime behind them. The sound tests start
 * from installed(), reach members through the script VM, and then read back what the runtime
 * recorded of each call.
 */
#include "game/session/game_settings.h"

#include "game/menu/object.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <bit>

namespace kelv::test {
namespace {

using menu::GameSettings;
using menu::OptionMap;
using script::Value;

// The member of an object value, called with the arguments when it is a function.
Value member(menu::Runtime& rt, const Value& object, const std::string& name) {
    // The lookup gives a reference that may be empty; throwing makes a test fail with the member's
    // name instead of reading through nothing. The object must be a heap value.
    auto ref = object.heap->member(rt.vm(), object, name);
    if (!ref) throw std::runtime_error("no member " + name);
    return ref->get(rt.vm());
}
Value call(menu::Runtime& rt, const Value& object, const std::string& name, std::vector<Value> args = {}) {
    return rt.vm().call(member(rt, object, name), args);
}

// Finds the class by name in the VM's root, so it needs a runtime that has already been through
// installed().
Value call_class(menu::Runtime& rt, const std::string& name, std::vector<Value> args = {}) {
    const auto cls = rt.vm().root->find(name);
    if (!cls) throw std::runtime_error("no class " + name);
    return rt.vm().call(cls->value, args);
}

std::unique_ptr<menu::Runtime> installed(RuntimeKit& kit) {
    auto rt = kit.runtime();
    rt->vm().require("menu");
    return rt;
}

// The raw volume 128 alone would give 1.0; the switch at 0 wins over it.
TEST(GameSettingsFrom, SwitchedOffMusicIsSilentWhateverItsVolume) {
    OptionMap o{{"menu_bgm", 0}, {"menu_bgm_volume_raw", 128}};
    EXPECT_EQ(menu::settings_from(o).menu_bgm, 0.0f);
}

// The scale is raw / 128 after clamping: 200 gives 1.0, negatives give 0.0 and 115 gives 115 / 128
// = 0.8984375. That fraction is exact in binary, so comparing floats with EXPECT_EQ holds.
TEST(GameSettingsFrom, RawVolumesClampAndScale) {
    for (const auto& [raw, expected] : {std::pair{200, 1.0f}, {-3, 0.0f}, {115, 0.8984375f}, {-38, 0.0f}}) {
        OptionMap o{{"race_se_volume_raw", raw}, {"slide_bgm_volume_raw", raw}};
        const GameSettings s = menu::settings_from(o);
        EXPECT_EQ(s.race_se, expected) << raw;
        EXPECT_EQ(s.slide_bgm, expected) << raw;
    }
}

TEST(GameSettingsFrom, FewerThanTwoLapsIsOneLap) {
    for (const std::int32_t laps : {0, 1, -7}) EXPECT_EQ(menu::settings_from({{"race_laps", laps}}).race_laps, 1);
    EXPECT_EQ(menu::settings_from({{"race_laps", 5}}).race_laps, 5);
    // A fractional option is cut, not rounded: 2.9 gives 2 laps.
    EXPECT_EQ(menu::settings_from({{"race_laps", 2.9f}}).race_laps, 2);
}

// Each of the four numbers is clamped to -5..5. Text with too few numbers or a non-number is
// dropped as a whole, and the default stays: 3 0 0 0 for races, 0 0 0 0 for replays.
TEST(GameSettingsFrom, ColourCorrectionsClampOrKeepTheDefault) {
    EXPECT_EQ(menu::settings_from({{"race_color_correction", std::string("9 -9 1 2")}}).race_pictures,
              (menu::PictureNumbers{5, -5, 1, 2}));
    EXPECT_EQ(menu::settings_from({{"race_color_correction", std::string("1 2 3")}}).race_pictures,
              (menu::PictureNumbers{3, 0, 0, 0}));
    EXPECT_EQ(menu::settings_from({{"replay_color_correction", std::string("1 x 3 4")}}).replay_pictures,
              (menu::PictureNumbers{0, 0, 0, 0}));
    EXPECT_EQ(menu::settings_from({{"race_color_correction", 4}}).race_pictures, (menu::PictureNumbers{3, 0, 0, 0}));
    // A number too large for an integer still clamps to 5, and a leading plus sign, tabs and
    // repeated spaces are accepted.
    EXPECT_EQ(menu::picture_from_text("  99999999999999999999 -1\t+2 -0", {}), (menu::PictureNumbers{5, -1, 2, 0}));
    // Reading stops once the fourth number ends, so "4e5" counts as 4 and the rest is ignored.
    EXPECT_EQ(menu::picture_from_text("1 2 3 4e5 6", {}), (menu::PictureNumbers{1, 2, 3, 4}));
    EXPECT_EQ(menu::picture_text({1, -2, 3, 0}), "1 -2 3 0");
}

TEST(GameSettingsFrom, ShuffleNeedsTheUpperCaseText) {
    EXPECT_FALSE(menu::settings_from({{"replay_play_mode", std::string("shuffle")}}).replay_shuffle);
    EXPECT_TRUE(menu::settings_from({{"replay_play_mode", std::string("SHUFFLE")}}).replay_shuffle);
}

TEST(GameSettingsFrom, DefaultOptionsGiveTheDefaultRecordButThePowerLabel) {
    menu::GameState game;
    game.option_defaults("jp");
    const GameSettings s = menu::settings_from(game.options);
    GameSettings expected;
    // Pins the record's own label first, so the final comparison proves that this label is the
    // sole difference.
    EXPECT_EQ(expected.power_unit.label, "ps");
    expected.power_unit.label = "PS";
    EXPECT_EQ(s, expected);
}

TEST(GameSettingsFrom, UnitsAndPortsFollowTheOptions) {
    input::PortConfig port;
    input::set_option(port, "VIBRATION", false);
    OptionMap o{{"unit_velocity", std::string("MPH")}, {"unit_power", std::string("KW")},
                {"unit_torque", std::string("NM")}, {"controllers_2p", input::port_text(port)}};
    const GameSettings s = menu::settings_from(o);
    EXPECT_EQ(s.velocity_unit.label, "mph");
    EXPECT_EQ(s.power_unit.label, "kW");
    EXPECT_EQ(s.torque_unit.label, "N.m");
    // The key for the second player fills index 1 and leaves index 0 at its default. The port
    // travels as text, so this also covers the way from port_text back to a PortConfig.
    EXPECT_EQ(s.controllers[0], input::PortConfig());
    EXPECT_EQ(s.controllers[1], port);
}

TEST(SoundObject, MadeOnceWithTheSameMusicObjects) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value a = call_class(*rt, "MSound");
    const Value b = menu::natives_of(*rt)->make_sound();
    // Equal heap pointers mean the same object, not just equal contents.
    EXPECT_EQ(a.heap, b.heap);
    EXPECT_EQ(member(*rt, a, "midi").heap, member(*rt, b, "midi").heap);
    EXPECT_EQ(member(*rt, a, "stream").heap, member(*rt, b, "stream").heap);
    EXPECT_NE(member(*rt, a, "midi").heap, member(*rt, a, "stream").heap);
    const Value midi = member(*rt, a, "midi");
    EXPECT_EQ(menu::args::number_of(member(*rt, midi, "volume")), 1.0f);
}

TEST(SoundObject, ForwardsTheArgumentsAsGiven) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value sound = menu::natives_of(*rt)->make_sound();
    // Empties the record, so that entries 0 and 1 below belong to the two calls made here.
    rt->clear_sound_calls();
    EXPECT_EQ(call(*rt, sound, "stopMusic").kind, script::Kind::nil);
    const Value stream = member(*rt, sound, "stream");
    call(*rt, stream, "playex", {Value::of_int(1), Value::string("a"), Value::of_int(-2)});
    // ASSERT stops the test here when a call is missing; the indexing below would otherwise run
    // past the end.
    ASSERT_EQ(rt->sound_calls().size(), 2u);
    EXPECT_EQ(rt->sound_calls()[0].object, "sound");
    EXPECT_EQ(rt->sound_calls()[0].method, "stopMusic");
    EXPECT_TRUE(rt->sound_calls()[0].args.empty());
    EXPECT_EQ(rt->sound_calls()[1].object, "sound.stream");
    EXPECT_EQ(rt->sound_calls()[1].method, "playex");
    ASSERT_EQ(rt->sound_calls()[1].args.size(), 3u);
    EXPECT_EQ(rt->sound_calls()[1].args[1].as_string(), "a");
    EXPECT_EQ(rt->sound_calls()[1].args[2].integer, -2);
}

TEST(SoundObject, OnlyTheStreamAnswersTheStreamQuery) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value sound = menu::natives_of(*rt)->make_sound();
    const Value midi = member(*rt, sound, "midi");
    const Value stream = member(*rt, sound, "stream");
    EXPECT_EQ(call(*rt, sound, "isPlayingStream").integer, 0);
    EXPECT_EQ(call(*rt, stream, "isPlaying").integer, 0);
    bool playing = true;
    // The callback is asked at each query and captures playing by reference, so flipping the
    // variable changes the next answer without registering again.
    rt->set_music_playing([&] { return playing; });
    EXPECT_EQ(call(*rt, sound, "isPlayingStream").integer, 1);
    EXPECT_EQ(call(*rt, stream, "isPlaying").integer, 1);
    EXPECT_EQ(call(*rt, midi, "isPlaying").integer, 0);
    playing = false;
    EXPECT_EQ(call(*rt, stream, "isPlaying").integer, 0);
}

} // namespace
} // namespace kelv::test
