/*
 * Checks the scripts' option object and its play lists against the runtime state behind them. A
 * test builds a RuntimeKit first, then a runtime from it through installed(), makes an option
 * object from the natives, writes members with put() or runs functions with call(), and compares
 * the result with rt->state(). The object from make_option writes to the live options, while the
 * one from copy_option holds its own set until commit_option hands it over. The display tests skip
 * the option object: they set the options and a made-up program image directly and look at the
 * monitor block that apply_monitor leaves.
 */
#include "game/menu_game/option_object.h"

#include "engine/base/program_image.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_settings.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelv::test {
namespace {

using menu::GameState;
using script::Value;

// The kit must outlive the runtime made from it, so tests declare the kit first and locals are
// destroyed in reverse order. The "menu" module is required here, before a test asks for
// natives_of.
std::unique_ptr<menu::Runtime> installed(RuntimeKit& kit, const std::string& region = "us") {
    menu::RuntimeConfig config = kit.config();
    config.region = region;
    auto rt = kit.runtime(std::move(config));
    rt->vm().require("menu");
    return rt;
}

// A name the object lacks gives nil instead of a failure.
Value get(menu::Runtime& rt, const Value& object, const std::string& name) {
    auto ref = object.heap->member(rt.vm(), object, name);
    return ref ? ref->get(rt.vm()) : Value();
}
// The member reference is used without a check, so the name must be a member the object has.
void put(menu::Runtime& rt, const Value& object, const std::string& name, const Value& v) {
    object.heap->member(rt.vm(), object, name)->set(rt.vm(), v);
}
// The function is fetched as a member and called with the arguments alone. The object is not
// passed, so the member value itself has to know which object it belongs to.
Value call(menu::Runtime& rt, const Value& object, const std::string& name, std::vector<Value> args = {}) {
    return rt.vm().call(get(rt, object, name), args);
}
Value real(float f) { return menu::args::of_float(f); }
Value text(const char* t) { return Value::string(t); }

// Builds a zero-filled index with two little-endian words, the version at 12 and the count at 40.
// The count ends at byte 43, so 44 is the smallest size that holds it whole; a test passes 43 to
// get an index one byte short.
std::vector<std::uint8_t> ads_inf(std::uint32_t version, std::uint32_t count, std::size_t size = 44) {
    std::vector<std::uint8_t> b(size);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        // The second bound drops bytes past the end: at size 43 the count's bytes land at 40, 41
        // and 42 and the fourth is left out.
        for (std::size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(12, version);
    put32(40, count);
    return b;
}

// The volume is shown as raw / 128, so the first check's 0.8984375 is a raw value of 115.
TEST(OptionObject, VolumesScaleBy128AndTruncate) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value option = menu::natives_of(*rt)->make_option();
    EXPECT_EQ(menu::args::number_of(get(*rt, option, "menu_bgm_volume")), 0.8984375f);
    // Truncation goes toward zero: 0.999 * 128 = 127.872 gives 127, and -0.3 * 128 = -38.4 gives
    // -38, where rounding down would give -39. A product too large for 32 bits stops at INT32_MAX,
    // and a string is not parsed but stored as 0.
    const std::pair<Value, std::int32_t> cases[] = {
        {real(0.5f), 64}, {Value::of_int(1), 128}, {real(0.999f), 127}, {real(-0.3f), -38}, {real(1e30f), INT32_MAX},
        {text("0.5"), 0}};
    for (const auto& [value, raw] : cases) {
        put(*rt, option, "menu_bgm_volume", value);
        EXPECT_EQ(rt->state().options["menu_bgm_volume_raw"], menu::OptionValue(raw)) << value.to_string();
    }
    // With its raw option gone the volume reads as 0.0, not as nil.
    rt->state().options.erase("race_se_volume_raw");
    EXPECT_EQ(menu::args::number_of(get(*rt, option, "race_se_volume")), 0.0f);
    EXPECT_EQ(rt->state().options["race_se_volume_raw"], menu::OptionValue(0));
}

TEST(OptionObject, ColourCorrectionsTakeFourNumbers) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value option = menu::natives_of(*rt)->make_option();
    // Fractions are cut toward zero, so 1.9 and -2.7 are stored as 1 and -2.
    put(*rt, option, "race_color_correction",
        Value::array({real(1.9f), real(-2.7f), Value::of_int(3), Value::of_int(0)}));
    EXPECT_EQ(rt->state().option_text("race_color_correction"), "1 -2 3 0");
    // An array of three numbers and a plain number are both ignored, so the text stored before
    // must still be there.
    put(*rt, option, "race_color_correction", Value::array({Value::of_int(4), Value::of_int(4), Value::of_int(4)}));
    put(*rt, option, "race_color_correction", Value::of_int(2));
    EXPECT_EQ(rt->state().option_text("race_color_correction"), "1 -2 3 0");
    // Huge values stop at the 32-bit limits, and entries that are not numbers count as 0 without
    // spoiling the other entries.
    put(*rt, option, "replay_color_correction", Value::array({real(1e30f), real(-1e30f), Value{}, text("x")}));
    EXPECT_EQ(rt->state().option_text("replay_color_correction"), "2147483647 -2147483648 0 0");
    const Value read = get(*rt, option, "replay_color_correction");
    ASSERT_NE(read.items(), nullptr);
    // The limit of 5 either way is applied on reading only: the stored text above still holds
    // 2147483647, which comes back as 5.
    EXPECT_EQ((*read.items())[0].integer, 5);
    EXPECT_EQ((*read.items())[1].integer, -5);
}

TEST(OptionObject, OptionPropertiesTakeTheNewTypeAndAreFixedAtBuild) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value option = menu::natives_of(*rt)->make_option();
    EXPECT_EQ(get(*rt, option, "race_laps").integer, 2);
    // The option held the integer 2 and now holds a string: a write replaces the type as well as
    // the value.
    put(*rt, option, "race_laps", text("many"));
    EXPECT_EQ(rt->state().options["race_laps"], menu::OptionValue(std::string("many")));
    // An array has no option form and ends up as the integer 0.
    put(*rt, option, "race_laps", Value::array({}));
    EXPECT_EQ(rt->state().options["race_laps"], menu::OptionValue(0));
    // Added after make_option has built the members, so the object has no property for it, and
    // asking for one must leave the stored 9 alone.
    rt->state().options["late_option"] = 9;
    EXPECT_EQ(menu::object_of(option)->get("late_option").kind, script::Kind::nil);
    EXPECT_EQ(menu::object_of(option)->members.count("late_option"), 0u);
    EXPECT_EQ(rt->state().options["late_option"], menu::OptionValue(9));
}

TEST(OptionObject, LanguageForUnitOnlyOnTheGamesOwnObject) {
    RuntimeKit kit;
    auto rt = installed(kit);
    rt->state().unit_language = "JP";
    // Erased so that the GB checked below can only come from the write.
    rt->state().options.erase("language_for_unit");
    auto natives = menu::natives_of(*rt);
    const Value option = natives->make_option();
    put(*rt, option, "language_for_unit", text("GB"));
    EXPECT_EQ(rt->state().option_text("language_for_unit"), "GB");
    // An unknown language is refused and the last accepted one stays.
    put(*rt, option, "language_for_unit", text("XX"));
    EXPECT_EQ(rt->state().option_text("language_for_unit"), "GB");
    // The working copy must not have the member at all, and making the copy must not take it from
    // the first object.
    const Value copy = menu::copy_option(*natives);
    EXPECT_EQ(menu::object_of(copy)->members.count("language_for_unit"), 0u);
    EXPECT_EQ(menu::object_of(option)->members.count("language_for_unit"), 1u);
}

struct ZoneCase {
    const char* region;
    const char* zone;
};

class GameZone : public testing::TestWithParam<ZoneCase> {};

// The whole region string decides, and whatever is not listed falls back to JP: "usa" does not
// count as "us", and "eu" gives JP although "uk" gives EU.
TEST_P(GameZone, RegionGivesTheZone) {
    RuntimeKit kit;
    auto rt = installed(kit, GetParam().region);
    call(*rt, menu::natives_of(*rt)->make_option(), "setGameZoneDefault");
    EXPECT_EQ(rt->state().option_text("game_zone"), GetParam().zone);
}

// The region doubles as the test's name, so a new case needs a region not used yet, made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Regions, GameZone,
                         testing::Values(ZoneCase{"uk", "EU"}, ZoneCase{"us", "US"}, ZoneCase{"kr", "KR"},
                                         ZoneCase{"eu", "JP"}, ZoneCase{"jp", "JP"}, ZoneCase{"tw", "JP"},
                                         ZoneCase{"cn", "JP"}, ZoneCase{"usa", "JP"}),
                         [](const auto& info) { return std::string(info.param.region); });

TEST(OptionObject, SetDefaultKeepsPortOptionsAndResetsKeys) {
    RuntimeKit kit;
    auto rt = installed(kit, "uk");
    input::PortConfig port;
    input::set_option(port, "VIBRATION", false);
    input::set_feedback(port[input::Device::cheetah], input::Device::cheetah, "ON", 0);
    // Copied before the button is remapped, because the feedback has to survive setDefault and the
    // remapped button must not.
    const input::PortConfig expected_feedback = port;
    input::set_button(port[input::Device::pad], input::Device::pad, input::kPadButtons[0], input::ButtonAction::pause);
    rt->state().options["controllers_2p"] = input::port_text(port);
    // With no stored zone, setDefault has to derive it from the region, here uk to EU. The next
    // test covers the case where a zone is stored.
    rt->state().options.erase("game_zone");
    rt->state().options["race_laps"] = 9;
    call(*rt, menu::natives_of(*rt)->make_option(), "setDefault");
    EXPECT_EQ(rt->state().option_text("game_zone"), "EU");
    EXPECT_EQ(rt->state().option_int("race_laps", 0), 2);
    const input::PortConfig after = menu::port_of(rt->state(), 1);
    EXPECT_FALSE(input::get_option(after, "VIBRATION"));
    for (std::size_t d = 0; d < input::kDeviceCount; ++d) {
        const auto device = static_cast<input::Device>(d);
        EXPECT_FALSE(input::keys_changed(after[device], device)) << d;
        EXPECT_EQ(after[device].preset, 1);
        EXPECT_EQ(after[device].feedback, expected_feedback[device].feedback) << d;
    }
    // Only the second controller's text was stored, so the first one must still read as an
    // untouched configuration.
    EXPECT_EQ(menu::port_of(rt->state(), 0), input::PortConfig());
}

TEST(OptionObject, SetDefaultCarriesTheZoneBackToItsRegion) {
    RuntimeKit kit;
    auto rt = installed(kit, "us");
    // The stored zone wins over the runtime's region: us alone would give the zone US, but EU
    // stays and the power unit follows it.
    rt->state().options["game_zone"] = std::string("EU");
    call(*rt, menu::natives_of(*rt)->make_option(), "setDefault");
    EXPECT_EQ(rt->state().option_text("game_zone"), "EU");
    EXPECT_EQ(rt->state().option_text("unit_power"), "BHP");
    EXPECT_EQ(menu::region_of_zone("KR"), "kr");
    EXPECT_EQ(menu::region_of_zone("XX"), "jp");
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OptionObject, WorkingCopyPreviewsThenCommits) {
    RuntimeKit kit;
    auto rt = installed(kit);
    auto natives = menu::natives_of(*rt);
    std::vector<menu::GameSettings> told;
    rt->set_on_options([&](const menu::GameSettings& s) { told.push_back(s); });
    const auto live_before = rt->state().options;
    const auto file = kit.options.path() / "kelv-options.txt";
    // Removed first, so that the exists check after apply proves that previewing writes no file.
    std::filesystem::remove(file);
    const Value copy = menu::copy_option(*natives);
    put(*rt, copy, "race_laps", Value::of_int(7));
    // Applying the copy tells the listener the new settings, but neither the live options nor the
    // saved file may change before the commit.
    EXPECT_EQ(call(*rt, copy, "apply").integer, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].race_laps, 7);
    EXPECT_EQ(rt->state().options, live_before);
    EXPECT_FALSE(std::filesystem::exists(file));

    // The commit does three things at once: the live options become the copy's, the file is
    // written, and the listener is told a second time.
    menu::commit_option(*natives, copy);
    const auto* working = dynamic_cast<menu::OptionObject*>(menu::object_of(copy));
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(rt->state().options, working->working->options);
    EXPECT_EQ(rt->state().option_int("race_laps", 0), 7);
    EXPECT_EQ(file_text(file), rt->state().options_text());
    EXPECT_EQ(told.size(), 2u);
    menu::commit_option(*natives, natives->make_option()); // not a working copy
    menu::commit_option(*natives, Value::of_int(3));
    EXPECT_EQ(told.size(), 2u);
}

TEST(OptionObject, ApplyOnTheGamesOwnObjectSavesAndTells) {
    RuntimeKit kit;
    auto rt = installed(kit);
    int told = 0;
    rt->set_on_options([&](const menu::GameSettings&) { ++told; });
    const Value option = menu::natives_of(*rt)->make_option();
    put(*rt, option, "race_laps", Value::of_int(4));
    EXPECT_EQ(call(*rt, option, "save").integer, 1);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(file_text(kit.options.path() / "kelv-options.txt"), rt->state().options_text());
}

TEST(PlayListObject, TrackCountFromTheRegionalIndexOrTheUsOne) {
    RuntimeKit kit;
    // The regional index has version 2 and is passed over, otherwise the count would be 5. The us
    // index is used instead, and its 200 tracks are cut to 128.
    kit.files.add("bgm/uk/ads.inf", ads_inf(2, 5));
    kit.files.add("bgm/us/ads.inf", ads_inf(3, 200));
    auto rt = installed(kit, "uk");
    const Value option = menu::natives_of(*rt)->make_option();
    const Value list = get(*rt, option, "bgm_playlist");
    const Value data = get(*rt, list, "play_data");
    ASSERT_NE(data.items(), nullptr);
    EXPECT_EQ(data.items()->size(), 128u);
    EXPECT_EQ(rt->state().play_lists[0].count, 128u);
}

TEST(PlayListObject, NoIndexLeavesTheCountToReadAgain) {
    RuntimeKit kit;
    // There is no jp index and the us one is a byte short, so neither gives a count.
    kit.files.add("bgm/us/ads.inf", ads_inf(3, 6, 43));
    auto rt = installed(kit, "jp");
    const Value list = get(*rt, menu::natives_of(*rt)->make_option(), "bgm_playlist");
    EXPECT_TRUE(get(*rt, list, "play_data").items()->empty());
    EXPECT_EQ(rt->state().play_lists[0].count, 0u);
    // With no tracks there is nothing left to play, so the list counts as all played.
    call(*rt, list, "initShuffle");
    EXPECT_EQ(rt->state().play_lists[0].all_played, 1);
    // A count of 0 is not kept as an answer: once the index appears, the next read finds its 3
    // tracks.
    kit.files.add("bgm/jp/ads.inf", ads_inf(3, 3));
    EXPECT_EQ(get(*rt, list, "play_data").items()->size(), 3u);
}

TEST(PlayListObject, PlayDataWritesOnlyWholeTracks) {
    RuntimeKit kit;
    kit.files.add("bgm/us/ads.inf", ads_inf(3, 2));
    auto rt = installed(kit);
    const Value list = get(*rt, menu::natives_of(*rt)->make_option(), "slide_playlist");
    const auto track = [](Value a, Value b, Value c, Value d) { return Value::array({a, b, c, d}); };
    // The index gives two tracks. The first element is whole, the second has one field and is
    // skipped, and the third lies past the count, so only entry 0 changes.
    put(*rt, list, "play_data",
        Value::array({track(Value::of_int(300), real(0.5f), Value::of_int(0), real(-1.5f)),
                      Value::array({Value::of_int(1)}), track(Value::of_int(1), Value::of_int(1), Value::of_int(1), Value::of_int(1))}));
    const GameState::PlayList& pl = rt->state().play_lists[1];
    // The order is kept in a byte: 300 - 256 = 44. Played is a truth value, so 0.5 becomes 1,
    // while -1.5 in the last field is cut to -1.
    EXPECT_EQ(pl.entries[0].order, 44);
    EXPECT_EQ(pl.entries[0].played, 1);
    EXPECT_EQ(pl.entries[0].on, 0);
    EXPECT_EQ(pl.entries[0].extra, -1);
    EXPECT_EQ(pl.entries[1], GameState::PlayList::Entry());
    EXPECT_EQ(pl.entries[2], GameState::PlayList::Entry());
    EXPECT_EQ(pl.all_played, 0); // entry 1 is still on
    // A value that is not an array leaves the tracks as they were.
    put(*rt, list, "play_data", text("no"));
    const Value read = get(*rt, list, "play_data");
    ASSERT_EQ(read.items()->size(), 2u);
    EXPECT_EQ((*(*read.items())[0].items())[3].integer, -1);
    // Entry 0 is off and keeps its played mark; entry 1 is on and must be unplayed after the call.
    call(*rt, list, "initShuffle");
    EXPECT_EQ(pl.entries[0].played, 1);
    EXPECT_EQ(pl.entries[1].played, 0);
    put(*rt, list, "shuffle", text("1"));
    EXPECT_EQ(get(*rt, list, "shuffle").integer, 1);
}

class DisplayTable : public testing::Test {
protected:
    // A program image whose byte at an address is the address's low byte.
    static sim::Program program(bool identified) {
        auto image = std::make_shared<torv::CoreImage>();
        image->load = 0x6A0000;
        image->memory.resize(0x8000);
        // The load address ends in 00, so the low byte shows where a copied row began: a block
        // starting with 0x88 came from an address ending in 88.
        for (std::size_t i = 0; i < image->memory.size(); ++i) image->memory[i] = static_cast<std::uint8_t>(i + 0x6A0000);
        image->size = static_cast<std::uint32_t>(image->memory.size());
        return test_program(image, ProgramFlags{identified, false, sim::Release::us});
    }
    std::uint8_t first(menu::Runtime& rt, const menu::OptionMap& options) {
        rt.state().options = options;
        // Three marker bytes stand in the block beforehand, so a size of 44 shows that it was
        // replaced.
        rt.state().monitor_block.assign(3, 0xEE);
        menu::apply_monitor(*menu::natives_of(rt));
        EXPECT_EQ(rt.state().monitor_block.size(), 44u);
        // The size check above does not stop the function, so an empty block must not be indexed.
        return rt.state().monitor_block.empty() ? 0 : rt.state().monitor_block[0];
    }
};

TEST_F(DisplayTable, MonitorSizeChoosesTheRow) {
    RuntimeKit kit;
    auto rt = installed(kit);
    menu::natives_of(*rt)->database->program = program(true);
    EXPECT_EQ(first(*rt, {}), 0x88);
    EXPECT_EQ(first(*rt, {{"wide_mode", 1}}), 0xB8);
    EXPECT_EQ(first(*rt, {{"wide_mode", 1}, {"monitor_size", std::string("subaru")}}), 0xE8);
    // The monitor name is matched with its case; a name that does not match gives the plain wide
    // row.
    EXPECT_EQ(first(*rt, {{"wide_mode", 1}, {"monitor_size", std::string("Subaru")}}), 0xB8);
    // The last byte follows on from the first, so the 44 bytes are one unbroken piece of the
    // image.
    EXPECT_EQ(rt->state().monitor_block[43], static_cast<std::uint8_t>(0xB8 + 43));
}

TEST_F(DisplayTable, UnidentifiedProgramLeavesTheBlock) {
    RuntimeKit kit;
    auto rt = installed(kit);
    // The image is the same as in the test before and only the identified flag differs, so the
    // flag alone must keep the table from being read.
    menu::natives_of(*rt)->database->program = program(false);
    rt->state().monitor_block.assign(3, 0xEE);
    menu::apply_monitor(*menu::natives_of(*rt));
    EXPECT_EQ(rt->state().monitor_block, std::vector<std::uint8_t>(3, 0xEE));
}

} // namespace
} // namespace kelv::test
