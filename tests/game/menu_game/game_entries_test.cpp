/*
 * Drives the menu's MGame object the way a script would and checks what its calls leave in the
 * runtime's shared state or return as lists. The fixture requires the "menu" module, builds the
 * game object, and keeps a pointer to the race request, so a test can write through a script call
 * and read the result on the native side. The music tests build their own runtime and swap index
 * files in the kit between calls, since the list is read again on each call.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/option_object.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::GameState;
using script::Kind;
using script::Value;

// Goes through the member lookup that scripts use, so bound fields run their getters. A missing
// member gives a default Value; the object itself must have a heap part, as it is dereferenced
// directly.
Value get(menu::Runtime& rt, const Value& object, const std::string& name) {
    auto ref = object.heap->member(rt.vm(), object, name);
    return ref ? ref->get(rt.vm()) : Value();
}
Value real(float f) { return menu::args::of_float(f); }
Value text(const std::string& t) { return Value::string(t); }
Value num(std::int32_t i) { return Value::of_int(i); }

// Turns mixed lists into texts so one comparison covers labels, numbers and nil: a label and the
// integer 7 become {"enemy_a", "7"}. A value that is not a list also gives an empty vector, so
// callers that care check the size.
std::vector<std::string> items(const Value& list) {
    std::vector<std::string> out;
    if (const auto* v = list.items())
        for (const Value& item : *v) out.push_back(item.kind == Kind::nil ? "nil" : item.to_string());
    return out;
}

// A database with base cars and race-specific opponents: "enemy_a" stands for "base_a",
// "enemy_short" has a row too short, "enemy_lost" names no base car.
void add_enemy_cars(RuntimeKit& kit) {
    kit.files.add("specdb/DB/GENERIC_CAR.idi", label_list({{"base_a", 1}, {"base_b", 2}}));
    kit.files.add("specdb/DB/GENERIC_CAR.dbt", plain_table(8, {{1, DbBytes(8, 0)}, {2, DbBytes(8, 0)}}));
    kit.files.add("specdb/DB/ENEMY_CARS.idi", label_list({{"enemy_a", 50}, {"enemy_lost", 51}}));
    DbBytes a(8, 0), lost(8, 0);
    // The first word of an opponent's row is the number of its base car: 1 leads to "base_a",
    // while 9 matches no entry of GENERIC_CAR.
    poke32(a, 0, 1);
    poke32(lost, 0, 9);
    kit.files.add("specdb/DB/ENEMY_CARS.dbt", plain_table(8, {{50, a}, {51, lost}}));
}

class Entries : public testing::Test {
protected:
    void SetUp() override {
        add_enemy_cars(kit);
        rt = kit.runtime();
        // This has to come before the lookup, because requiring "menu" is what defines MGame.
        rt->vm().require("menu");
        game = rt->vm().call(rt->vm().lookup("MGame"));
        // Points into state owned by rt, so it is valid only while that runtime lives.
        r = &rt->state().race_request;
    }
    Value call(const std::string& name, std::vector<Value> args = {}) {
        return rt->vm().call(get(*rt, game, name), args);
    }

    // Declared before rt, so it is destroyed after the runtime that reads its files.
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    Value game;
    menu::RaceRequest* r = nullptr;
};

TEST_F(Entries, IndexesOutsideTheGridChangeNothing) {
    // Covers one past the last index, a negative, a text that looks like a number, nil, and a
    // float too large for an integer. None may grow the lists.
    for (const Value& index : {num(65), num(-1), text("3"), Value(), real(1e30f)}) call("setEntryCarCode", {index, text("base_a")});
    call("setEntryCarCode");
    EXPECT_TRUE(r->entry_cars.empty());
    // 64 is the highest index accepted. The three lists grow together to index + 1, here 65, so
    // they can be read with the same index.
    call("setEntryCarCode", {num(64), text("base_a")});
    ASSERT_EQ(r->entry_cars.size(), 65u);
    ASSERT_EQ(r->entry_colors.size(), 65u);
    EXPECT_EQ(r->entry_enemies.size(), 65u);
    // A fractional index is cut, not rounded: 1.9 writes entry 1.
    call("setEntryCarCode", {real(1.9f), text("base_b"), num(4)});
    EXPECT_EQ(r->entry_cars[1], "base_b");
    EXPECT_EQ(r->entry_colors[1], 4);
}

TEST_F(Entries, OpponentLabelsStandForTheirBaseCars) {
    // The base car goes into entry_cars and the opponent label is kept beside it. The getter
    // reports the label, so a script reads back what it wrote.
    call("setEntryCarCode", {num(3), text("enemy_a"), num(7)});
    EXPECT_EQ(r->entry_cars[3], "base_a");
    EXPECT_EQ(r->entry_enemies[3], "enemy_a");
    EXPECT_EQ(items(call("getEntryCarCode", {num(3)})), (std::vector<std::string>{"enemy_a", "7"}));
    call("setEntryCarCode", {num(2), text("unknown_car")});
    EXPECT_EQ(r->entry_cars[2], "unknown_car");
    EXPECT_EQ(r->entry_enemies[2], "");
    // Row 51 exists but its base car does not, so the label is stored unchanged. A colour given as
    // text counts as 0.
    call("setEntryCarCode", {num(4), text("enemy_lost"), text("red")});
    EXPECT_EQ(r->entry_cars[4], "enemy_lost");
    EXPECT_EQ(r->entry_colors[4], 0);
    // The highest entry written is 4, so 5 lies past the end and reads as nil with colour 0, the
    // same answer as for a missing or negative index.
    EXPECT_EQ(items(call("getEntryCarCode", {num(5)})), (std::vector<std::string>{"nil", "0"}));
    EXPECT_EQ(items(call("getEntryCarCode")), (std::vector<std::string>{"nil", "0"}));
    EXPECT_EQ(items(call("getEntryCarCode", {num(-2)})), (std::vector<std::string>{"nil", "0"}));
}

TEST_F(Entries, EntryZeroIsThePlayersCar) {
    // Writing entry 0 also sets the player's own car members, so both views must agree afterwards.
    call("setEntryCarCode", {num(0), text("enemy_a"), num(2)});
    EXPECT_EQ(get(*rt, game, "car_code").as_string(), "base_a");
    EXPECT_EQ(get(*rt, game, "car_color").integer, 2);
    EXPECT_EQ(r->car_enemy, "enemy_a");
    EXPECT_EQ(items(call("getEntryCarCode", {num(0)})), (std::vector<std::string>{"enemy_a", "2"}));
    // Setting car_code directly must drop the opponent label in both places; otherwise the getter
    // would go on answering "enemy_a". The colour 2 stays.
    game.heap->member(rt->vm(), game, "car_code")->set(rt->vm(), text("base_b"));
    EXPECT_EQ(r->car_enemy, "");
    EXPECT_EQ(r->entry_enemies[0], "");
    EXPECT_EQ(items(call("getEntryCarCode", {num(0)})), (std::vector<std::string>{"base_b", "2"}));
    // With nil as the car the whole call is ignored, so colour 9 is not stored either.
    call("setEntryCarCode", {num(0), Value(), num(9)});
    EXPECT_EQ(r->car_code, "base_b");
    EXPECT_EQ(r->car_color, 2);
}

TEST_F(Entries, BattleSettingsFollowTheOptions) {
    GameState& s = rt->state();
    s.options["split_race_laps"] = 150;
    s.options["penalty_type"] = std::string("SPEED_LIMITATION");
    s.options["split_tire_damage"] = 5;
    s.options["split_boost_level"] = 0;
    // The order is laps, handicap, boost, tire damage, LAN_heavy, penalty. Laps of 150 are capped
    // at 99, tire damage 5 becomes 1, and SPEED_LIMITATION becomes 1; the unset handicap and
    // LAN_heavy read as 0.
    EXPECT_EQ(items(call("getBattleSettingRace")), (std::vector<std::string>{"99", "0", "0", "1", "0", "1"}));
    s.options["split_race_laps"] = 1;
    s.options["split_handicap"] = -3;
    s.options["LAN_heavy"] = 1;
    s.options["split_boost_level"] = 2;
    s.options["penalty_type"] = std::string("PASSING_PITLANE");
    EXPECT_EQ(items(call("getBattleSettingRace")), (std::vector<std::string>{"1", "-3", "2", "1", "1", "2"}));
    r->manual = 0;
    r->assist_asm = 1;
    r->assist_tcs = 0;
    r->vibration = 1;
    r->tire_idx = 3;
    // An unknown view name such as "x" falls back to 0, the number of SUBJECTIVE.
    for (const auto& [view, number] : {std::pair{"SUBJECTIVE", "0"}, {"BONNET", "1"}, {"OVERLOOK", "2"}, {"x", "0"}}) {
        s.options["view_type"] = std::string(view);
        const auto entry = items(call("getBattleSettingEntry"));
        ASSERT_EQ(entry.size(), 8u);
        EXPECT_EQ(entry[6], number) << view;
        EXPECT_EQ(entry[0], "1");
        EXPECT_EQ(entry[5], "3");
    }
}

TEST_F(Entries, OptionMembersReachTheOptionObject) {
    // The member and make_option share one object, whereas getOption below returns a separate one.
    EXPECT_EQ(get(*rt, game, "option").heap, menu::natives_of(*rt)->make_option().heap);
    const Value copy = call("getOption");
    ASSERT_NE(menu::object_of(copy), nullptr);
    EXPECT_NE(copy.heap, get(*rt, game, "option").heap);
    // Edits to the copy stay in it until setOption receives it. A setOption call without an
    // argument applies nothing.
    copy.heap->member(rt->vm(), copy, "race_laps")->set(rt->vm(), num(7));
    EXPECT_NE(rt->state().option_int("race_laps", 0), 7);
    call("setOption");
    EXPECT_NE(rt->state().option_int("race_laps", 0), 7);
    call("setOption", {copy});
    EXPECT_EQ(rt->state().option_int("race_laps", 0), 7);
}

// The racing group (number 2) of a version-2 stream index.
Bytes racing_index(const std::vector<StreamIndexRecord>& racing) {
    // Groups are found by position, so the first two differ from the racing group: one is empty
    // and the other has a stream without texts. Reading the wrong one would show in the rows.
    return stream_index("MADS", 2, {{}, {{"goal", "g.ads", "", "", "", 0}}, racing});
}

TEST(MusicList, TheRegionalIndexComesFirstThenTheUsOne) {
    RuntimeKit kit;
    kit.files.add("bgm/us/ads.inf", racing_index({{"a", "a.ads", "Song A", "Band A", "note", 0},
                                                   {"b", "b.ads", "Song B", "Band B", "", 0}}));
    auto rt = kit.runtime();
    rt->vm().require("menu");
    const Value game = rt->vm().call(rt->vm().lookup("MGame"));
    const auto rows = [&] {
        std::vector<std::string> out;
        const Value list = rt->vm().call(get(*rt, game, "getAllMusicList"));
        for (const Value& row : *list.items()) {
            std::string line;
            for (const std::string& t : items(row)) line += t + "|";
            out.push_back(line);
        }
        return out;
    };
    // Each row holds three texts and a position counted from 0, so the second song ends in 1.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Song A|Band A|note|0|", "Song B|Band B||1|"}));
    // A regional index without a racing group, or cut short, is skipped.
    kit.files.add("bgm/us/ads.inf", Bytes(19, 0));
    EXPECT_EQ(rows(), std::vector<std::string>{});
}

TEST(MusicList, IndexesCutAtEveryLengthAreSkipped) {
    const Bytes full = racing_index({{"a", "a.ads", "Song A", "Band A", "x", 0}});
    const Bytes fallback = racing_index({{"f", "f.ads", "Fallback", "Band", "", 0}});
    RuntimeKit kit;
    kit.files.add("bgm/us/ads.inf", fallback);
    menu::RuntimeConfig config = kit.config();
    config.region = "uk";
    auto rt = kit.runtime(config);
    rt->vm().require("menu");
    const Value game = rt->vm().call(rt->vm().lookup("MGame"));
    const Value getter = get(*rt, game, "getAllMusicList");
    // For a file of N bytes, cuts 0 to N - 2 must give "Fallback", and N - 1 and N give "Song A".
    // The size check comes first because the row is then indexed directly.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        kit.files.add("bgm/uk/ads.inf", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
        const Value list = rt->vm().call(getter);
        ASSERT_EQ(list.items()->size(), 1u) << cut;
        // Only the last text's zero byte may go: a text runs to the end of the file.
        EXPECT_EQ(items((*list.items())[0])[0], cut + 1 >= full.size() ? "Song A" : "Fallback") << cut;
    }
    // An index whose racing group is empty ends the search with no rows.
    kit.files.add("bgm/uk/ads.inf", racing_index({}));
    EXPECT_EQ(rt->vm().call(getter).items()->size(), 0u);
}

} // namespace
} // namespace kelv::test
