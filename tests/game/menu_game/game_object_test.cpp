/*
 * Drives the game object the way a script does and compares the answers with the GameState behind
 * it. The helpers look a member up by name and then read, set or call it through the VM, so
 * argument conversion is tested along with the method. Most tests share a fixture that builds a
 * new runtime for each test; those that need extra files or parameters build their own kit. Tests
 * often write the state directly and read it through the object, or the other way round, because
 * both are views of the same data.
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/session/bvex.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/option_object.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using menu::GameState;
using script::Kind;
using script::Value;

// Loads the menu library, which has to happen before MGame is looked up. Files that the runtime
// should see are added to the kit before this call, as the Forelap and mod car tests do.
std::unique_ptr<menu::Runtime> installed(RuntimeKit& kit) {
    auto rt = kit.runtime();
    rt->vm().require("menu");
    return rt;
}

// The game object as the scripts build it, through the class MGame.
Value game_of(menu::Runtime& rt) { return rt.vm().call(rt.vm().lookup("MGame")); }

// An absent member reads as nil, so a test that expects nil does not prove that the member exists.
Value get(menu::Runtime& rt, const Value& object, const std::string& name) {
    auto ref = object.heap->member(rt.vm(), object, name);
    return ref ? ref->get(rt.vm()) : Value();
}
// Unlike get, this needs the member to exist: the reference is used without a check.
void put(menu::Runtime& rt, const Value& object, const std::string& name, const Value& v) {
    object.heap->member(rt.vm(), object, name)->set(rt.vm(), v);
}
Value call(menu::Runtime& rt, const Value& object, const std::string& name, std::vector<Value> args = {}) {
    return rt.vm().call(get(rt, object, name), args);
}
// Takes the number itself, rounded to single precision, which the money tests below rely on.
Value real(float f) { return menu::args::of_float(f); }
Value text(const std::string& t) { return Value::string(t); }
Value num(std::int32_t i) { return Value::of_int(i); }

class GameObject : public testing::Test {
protected:
    void SetUp() override {
        rt = installed(kit);
        game = game_of(*rt);
        s = &rt->state();
    }
    // Inside the class these names hide the free functions, hence the test:: in front of each
    // call.
    Value get(const std::string& name) { return test::get(*rt, game, name); }
    void put(const std::string& name, const Value& v) { test::put(*rt, game, name, v); }
    Value call(const std::string& name, std::vector<Value> args = {}) { return test::call(*rt, game, name, args); }

    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    Value game;
    // Points into the state owned by rt, so it is valid as long as the runtime lives.
    GameState* s = nullptr;
};

// Identity is compared by heap pointer: running MGame again, or asking the natives for the game,
// gives the same object. A field written through one value is therefore read back through the
// other.
TEST_F(GameObject, IsBuiltOnceWithItsPlaceholders) {
    EXPECT_EQ(game_of(*rt).heap, game.heap);
    EXPECT_EQ(menu::natives_of(*rt)->make_game().heap, game.heap);
    put("major_menu_page", text("Top"));
    EXPECT_EQ(test::get(*rt, game_of(*rt), "major_menu_page").as_string(), "Top");
    EXPECT_EQ(get("labo_folder").integer, -1);
    EXPECT_EQ(get("labo_list_index").kind, Kind::integer);
    EXPECT_EQ(get("labo_list_index").integer, -1);
    EXPECT_EQ(get("selected_car").kind, Kind::nil);
    EXPECT_EQ(menu::object_of(get("garage"))->class_name, "MGarage");
    EXPECT_EQ(menu::object_of(get("demonstration"))->class_name, "MDemonstration");
    EXPECT_EQ(menu::object_of(game)->class_name, "MGame");
}

TEST_F(GameObject, IntegerAndTextFieldsConvert) {
    // Floats are cut toward zero (3.9 gives 3, -2.5 gives -2), nil gives 0 and a number too large
    // stops at INT32_MAX. A text is not read as a number: "12" stores 1.
    const std::pair<Value, std::int32_t> laps[] = {{real(3.9f), 3}, {real(-2.5f), -2}, {Value(), 0}, {text("12"), 1},
                                                   {real(1e30f), INT32_MAX}};
    for (const auto& [value, stored] : laps) {
        put("laps", value);
        EXPECT_EQ(s->race_request.laps, stored) << value.to_string();
        EXPECT_EQ(get("laps").kind, Kind::integer);
    }
    // A text field takes a number as its decimal digits and nil as the empty text.
    put("course_code", num(42));
    EXPECT_EQ(s->race_request.course_code, "42");
    put("course_code", Value());
    EXPECT_EQ(s->race_request.course_code, "");
}

TEST_F(GameObject, LastNamesAreReadOnlyAndNextSequenceMarksItself) {
    s->last_sequence = "menu";
    s->last_menu_project = "arcade";
    s->last_menu_arg = "Top";
    // The writes are accepted without an error but change nothing.
    for (const char* name : {"last_sequence", "last_menu_project", "last_menu_arg"}) put(name, text("changed"));
    EXPECT_EQ(s->last_sequence, "menu");
    EXPECT_EQ(s->last_menu_project, "arcade");
    EXPECT_EQ(get("last_menu_arg").as_string(), "Top");
    // Cleared first, so the 1 below can come from nothing but the write to next_sequence.
    s->next_sequence_set = 0;
    put("next_sequence", text("race"));
    EXPECT_EQ(s->next_sequence, "race");
    EXPECT_EQ(s->next_sequence_set, 1);
    put("next_sequence", Value());
    EXPECT_EQ(get("next_sequence").as_string(), "");
}

TEST(GameObjectForelap, AssistTypeStartsAtOne) {
    RuntimeKit kit;
    kit.files.add("config/config-forelap.adc", std::string("x"));
    auto rt = installed(kit);
    // Set before the game object is built, so the 1 read below is not a value left over in the
    // state.
    rt->state().race_request.assist_type = 0;
    const Value game = game_of(*rt);
    EXPECT_EQ(get(*rt, game, "assist_type").integer, 1);
}

// --- menu stack

TEST_F(GameObject, PushKeepsTheEntriesWithinTheBlock) {
    // An entry costs its length plus one zero byte, and the total must stay under 256. 255 letters
    // need 256 bytes and are refused; 254 need 255 and fit.
    call("menuPush", {text(std::string(255, 'a'))});
    EXPECT_TRUE(s->menu_stack.empty());
    call("menuPush", {text(std::string(254, 'a'))});
    EXPECT_EQ(s->menu_stack.size(), 1u);
    call("menuClearStack");
    call("menuPush", {text("abc")});
    call("menuPush", {text("abcdef")});
    // "abc" and "abcdef" take 4 + 7 = 11 bytes. 244 letters would bring the total to 11 + 245 =
    // 256, which is refused, while 243 bring it to 255. A refused push leaves the stack as it was.
    call("menuPush", {text(std::string(244, 'x'))});
    EXPECT_EQ(s->menu_stack.size(), 2u);
    call("menuPush", {text(std::string(243, 'x'))});
    EXPECT_EQ(s->menu_stack.size(), 3u);
    call("menuPush", {text(std::string(64 * 1024, 'y'))});
    EXPECT_EQ(s->menu_stack.size(), 3u);
}

TEST_F(GameObject, RefPopAndEmptyEntries) {
    EXPECT_EQ(call("menuPop").kind, Kind::nil);
    call("menuPush", {text("a")});
    call("menuPush", {num(7)});
    call("menuPush", {text("c")});
    // menuRef counts back from the top, starting at 0, which is also the default. With a, 7, c on
    // the stack, 1.7 is cut to 1 and finds the pushed number 7 as a text, 2 finds a, and indexes
    // outside the stack give nil.
    EXPECT_EQ(call("menuRef").as_string(), "c");
    EXPECT_EQ(call("menuRef", {real(1.7f)}).as_string(), "7");
    EXPECT_EQ(call("menuRef", {num(2)}).as_string(), "a");
    EXPECT_EQ(call("menuRef", {num(3)}).kind, Kind::nil);
    EXPECT_EQ(call("menuRef", {num(-1)}).kind, Kind::nil);
    EXPECT_EQ(call("menuPop").as_string(), "c");
    call("menuClearStack");
    // A push without an argument adds an empty entry. It still costs its zero byte, so the saved
    // length is 1 and loading gives one empty entry instead of an empty stack.
    call("menuPush");
    call("saveMenuStack");
    EXPECT_EQ(s->saved_menu_stack_length, 1);
    s->menu_stack.clear();
    EXPECT_EQ(call("loadMenuStack").integer, 1);
    EXPECT_EQ(s->menu_stack, std::vector<std::string>{""});
}

TEST_F(GameObject, SaveAndLoadRoundTrip) {
    call("menuPush", {text("x")});
    EXPECT_EQ(call("loadMenuStack").integer, 0); // a new game saved nothing
    EXPECT_EQ(s->menu_stack, std::vector<std::string>{"x"});
    call("menuPush", {text("arcade")});
    call("saveMenuStack");
    ASSERT_EQ(s->saved_menu_stack.size(), 256u);
    // "x" and "arcade" with their zeros take 2 + 7 = 9 bytes; the block itself keeps its 256
    // bytes. The expected string is built with an explicit length because it contains zeros.
    EXPECT_EQ(s->saved_menu_stack_length, 9);
    EXPECT_EQ(std::string(s->saved_menu_stack.begin(), s->saved_menu_stack.begin() + 9), std::string("x\0arcade\0", 9));
    call("menuClearStack");
    EXPECT_EQ(call("loadMenuStack").integer, 1);
    EXPECT_EQ(s->menu_stack, (std::vector<std::string>{"x", "arcade"}));
    // Saving an empty stack is not the same as having saved nothing: the load answers 1 and
    // empties the stack, where the first load of this test answered 0 and left it alone.
    call("menuClearStack");
    call("saveMenuStack");
    call("menuPush", {text("x")});
    EXPECT_EQ(call("loadMenuStack").integer, 1);
    EXPECT_TRUE(s->menu_stack.empty());
}

// length is the saved length put into the state, entries the stack size expected after loading,
// and first the size expected for the first entry.
struct BlockCase {
    const char* name;
    std::int32_t length;
    std::size_t entries;
    std::size_t first;
};

class SavedBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(SavedBlock, BlocksWithoutZeroLoadAndSaveWithinTheirBytes) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value game = game_of(*rt);
    GameState& s = rt->state();
    // With no zero in the block, an entry can end at the saved length or at the end of the block,
    // whichever comes first. Length 10 gives one entry of 10 letters, and 1000 is held to 256. A
    // negative length answers 0, while length 0 loads an empty stack and answers 1.
    s.saved_menu_stack.assign(256, 'z');
    s.saved_menu_stack_length = GetParam().length;
    const std::int32_t loaded = call(*rt, game, "loadMenuStack").integer;
    EXPECT_EQ(loaded, GetParam().length < 0 ? 0 : 1);
    ASSERT_EQ(s.menu_stack.size(), GetParam().entries);
    if (!s.menu_stack.empty()) {
        EXPECT_EQ(s.menu_stack[0].size(), GetParam().first);
    }
    call(*rt, game, "saveMenuStack");
    EXPECT_EQ(s.saved_menu_stack.size(), 256u);
    EXPECT_LE(s.saved_menu_stack_length, 256);
    // An entry of 256 letters is longer than menuPush accepts, so it can come from a load but not
    // from a push. Saving it fills the block completely and leaves no room for its zero.
    if (GetParam().first == 256) {
        EXPECT_EQ(s.saved_menu_stack_length, 256);
        EXPECT_EQ(s.saved_menu_stack, std::vector<std::uint8_t>(256, 'z'));
        // The whole block again: pushing anything more is refused.
        call(*rt, game, "menuPush", {text("")});
        EXPECT_EQ(s.menu_stack.size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, SavedBlock,
                         testing::Values(BlockCase{"Exact", 256, 1, 256}, BlockCase{"Thousand", 1000, 1, 256},
                                         BlockCase{"Huge", INT32_MAX, 1, 256}, BlockCase{"Short", 10, 1, 10},
                                         BlockCase{"Negative", -5, 0, 0}, BlockCase{"Zero", 0, 0, 0}),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

// The two names change places. When no next project is set, the name of the running one is used
// instead: last becomes "running" and next takes the former last, B.
TEST_F(GameObject, ReturnToLastProjectSwapsNames) {
    s->last_menu_project = "A";
    s->next_menu_project = "B";
    call("setReturnToLastMenuProject");
    EXPECT_EQ(s->last_menu_project, "B");
    EXPECT_EQ(s->next_menu_project, "A");
    s->next_menu_project.clear();
    rt->set_project_name("running");
    call("setReturnToLastMenuProject");
    EXPECT_EQ(s->last_menu_project, "running");
    EXPECT_EQ(s->next_menu_project, "B");
}

TEST_F(GameObject, ShutterSoundGoesToTheRuntime) {
    std::vector<std::string> heard;
    rt->set_on_sound([&](const menu::SoundCall& c) { heard.push_back(c.text()); });
    // Drops sounds recorded while the runtime was being set up, so the first call found below
    // belongs to this test.
    rt->clear_sound_calls();
    call("loadShutterSound", {num(1), text("a")});
    EXPECT_EQ(call("dumpAvailable", {num(1)}).kind, Kind::nil);
    std::vector<std::string> calls;
    // Calls from the runtime's own list come first, then those the listener heard, so the test
    // accepts a sound reported either way.
    for (const auto& c : rt->sound_calls()) calls.push_back(c.text());
    for (const auto& c : heard) calls.push_back(c);
    ASSERT_FALSE(calls.empty());
    const menu::SoundCall expected{"sound", "loadShutter", {num(1), text("a")}};
    EXPECT_EQ(calls.front(), expected.text());
}

// --- flags

TEST_F(GameObject, AvailabilitySwitches) {
    const auto available = [&](const Value& code) { return call("isCarAvailable", {code}).integer; };
    call("setCarAvailable", {text("car"), num(1)});
    EXPECT_EQ(available(text("car")), 1);
    call("setCarAvailable", {text("car"), num(0)});
    EXPECT_EQ(available(text("car")), 0);
    // Without a second argument the car is switched on, so the 0 read after the next call shows
    // that 0.4 is cut to 0 and switches it off.
    call("setCarAvailable", {text("car")});
    call("setCarAvailable", {text("car"), real(0.4f)});
    EXPECT_EQ(available(text("car")), 0);
    call("setCarAvailable", {text("car"), Value()});
    EXPECT_EQ(available(text("car")), 1);
    // Switched off first, so that the 1 below must come from the text "0", which counts as on; so
    // did nil above.
    call("setCarAvailable", {text("car"), num(0)});
    call("setCarAvailable", {text("car"), text("0")});
    EXPECT_EQ(available(text("car")), 1);
    EXPECT_EQ(available(num(42)), 0);
    // A code that is not a text is stored under the empty name, not under its digits. A call
    // without arguments lands there too, which is why the set still holds two names, "car" and "".
    call("setCarAvailable", {num(42)});
    EXPECT_EQ(s->available_cars.count(""), 1u);
    EXPECT_EQ(s->available_cars.count("42"), 0u);
    EXPECT_EQ(available(num(42)), 1);
    call("setCarAvailable");
    EXPECT_EQ(s->available_cars.size(), 2u);

    EXPECT_EQ(call("isCourseAvailable", {text("")}).integer, 0);
    call("setCourseAvailable", {text("c1")});
    EXPECT_EQ(call("isCourseAvailable", {text("c1")}).integer, 1);
    // The switch answers for codes that were never added, even the empty one, and can be turned
    // off again.
    call("setAllAvailable");
    EXPECT_EQ(s->all_available, 1);
    EXPECT_EQ(call("isCourseAvailable", {text("")}).integer, 1);
    EXPECT_EQ(available(text("other")), 1);
    call("setAllAvailable", {num(0)});
    EXPECT_EQ(s->all_available, 0);
}

// Makes a builder that ignores its arguments and returns one definition. The label is captured by
// value because the builder is used after this function has returned.
db::ModBuilders one_mod_car(const std::string& label) {
    db::ModBuilders b;
    b.build = [label](db::SpecDb&, std::string_view, const std::map<int, std::string>&) {
        db::ModCars set;
        set.defs[label].label = label;
        return set;
    };
    return b;
}

TEST(GameObjectModCars, AvailableOnlyWithTheDatabase) {
    for (const bool database : {true, false}) {
        RuntimeKit kit(database);
        kit.files.add("mods/.cars", std::string("m1\tmods/m1/cars/mine.ini\n"));
        auto rt = installed(kit);
        auto& db = *menu::natives_of(*rt)->database;
        db.mod_builders = one_mod_car("mine");
        // Cleared after the builder is swapped, so that get loads again and runs the new one.
        db.loaded = false;
        db.get(rt->config());
        const Value game = game_of(*rt);
        EXPECT_EQ(call(*rt, game, "isCarAvailable", {text("mine")}).integer, database ? 1 : 0);
        EXPECT_EQ(call(*rt, game, "isCarAvailable", {text("theirs")}).integer, 0);
    }
}

TEST_F(GameObject, SaveQuickMenuAndSuspensionFlags) {
    call("setNeedSave");
    // Reading the flag also clears it, so the second read answers 0. A caller that asks must act
    // on the answer at once.
    EXPECT_EQ(call("isNeedSave").integer, 1);
    EXPECT_EQ(call("isNeedSave").integer, 0);
    call("setDuringQuickMenu");
    EXPECT_EQ(call("isDuringQuickMenu").integer, 1);
    call("setDuringQuickMenu", {num(0)});
    EXPECT_EQ(call("isDuringQuickMenu").integer, 0);
    // Here a text gives 0, unlike laps above, where a text stores 1. Numbers are cut and held to
    // the range in the same way.
    const std::pair<Value, std::int32_t> sessions[] = {{real(2.9f), 2}, {text("7"), 0}, {real(1e30f), INT32_MAX},
                                                       {num(-4), -4}};
    for (const auto& [value, stored] : sessions) {
        put("suspended_session", value);
        EXPECT_EQ(s->suspended_session, stored) << value.to_string();
    }
    // These two fields hold 0 or 1: the 5 is stored as 1, and so is the text "3".
    put("withdrawn", num(5));
    EXPECT_EQ(s->withdrawn, 1);
    put("withdrawnVX4p", text("3"));
    EXPECT_EQ(s->withdrawn_forelap, 1);
    put("withdrawnVX4p", num(0));
    EXPECT_EQ(get("withdrawnVX4p").integer, 0);
    s->suspended = 3;
    EXPECT_EQ(call("isSuspended").integer, 1);
    call("abandonRace");
    EXPECT_EQ(call("isSuspended").integer, 0);
}

// --- credits

TEST_F(GameObject, MoneyReadsAndChanges) {
    // Zero and negative amounts are shown as "--", though the state keeps the real number: 200 -
    // 500 leaves -300.
    call("setMoneyZero");
    EXPECT_EQ(get("money").as_string(), "--");
    call("incMoney", {num(1234567)});
    EXPECT_EQ(get("money").as_string(), "1,234,567");
    s->money = 200;
    call("incMoney", {num(-500)});
    EXPECT_EQ(s->money, -300);
    EXPECT_EQ(get("money").as_string(), "--");
    EXPECT_EQ(call("isEnoughMoney", {num(0)}).integer, 0);
    EXPECT_EQ(call("isEnoughMoney", {num(-300)}).integer, 1);
    // The comparison is made in single precision. 16,777,217 has no float of its own and rounds to
    // 16,777,216, so the money is enough; 16,777,218 can be represented and is not.
    s->money = 16'777'216;
    EXPECT_EQ(call("isEnoughMoney", {num(16'777'217)}).integer, 1);
    EXPECT_EQ(call("isEnoughMoney", {num(16'777'218)}).integer, 0);
    s->money = 0;
    // 2.9 adds 2, while a text and a missing amount add nothing, so the sum stays 2.
    call("incMoney", {real(2.9f)});
    call("incMoney", {text("100")});
    call("incMoney");
    EXPECT_EQ(s->money, 2);
    // Money is 64 bits wide, so three billion is kept; 1e30 stops at INT64_MAX and a text gives 0.
    put("money", real(3000000000.0f));
    EXPECT_EQ(s->money, 3'000'000'000);
    put("money", real(1e30f));
    EXPECT_EQ(s->money, INT64_MAX);
    put("money", text("5"));
    EXPECT_EQ(s->money, 0);
}

TEST_F(GameObject, TotalsWrapInsteadOfOverflowing) {
    s->money = INT64_MAX;
    // Each float is exactly 2^62. INT64_MAX plus twice that wraps round to -1. Plain signed
    // addition would be undefined behaviour in C++ at this point.
    call("incMoney", {real(4.611686e18f)});
    call("incMoney", {real(4.611686e18f)});
    EXPECT_LT(s->money, 0); // wrapped
    s->total_prize_money = 0;
    // The second addition already passes INT64_MAX; the loop checks that adding on past it does no
    // harm.
    for (int i = 0; i < 5; ++i) call("incTotalPrizeMoney", {real(4.611686e18f)});
    s->score = INT64_MAX;
    call("incScore", {num(1)});
    EXPECT_EQ(s->score, INT64_MIN);
}

TEST_F(GameObject, ScorePrizesAndRanks) {
    // At zero the score is shown as "0" but the prize money as "--".
    EXPECT_EQ(call("getScore").as_string(), "0");
    EXPECT_EQ(call("getTotalPrizeMoney").as_string(), "--");
    call("incScore", {real(1500.7f)});
    EXPECT_EQ(call("getScore").as_string(), "1,500");
    // The amount passes through a float, so 16,777,217 arrives as 16,777,216.
    call("incTotalPrizeMoney", {num(16'777'217)});
    EXPECT_EQ(s->total_prize_money, 16'777'216);
    call("incTotalPrizeCars");
    call("incTotalPrizeCars", {num(0)});
    call("incTotalPrizeCars", {text("x")});
    EXPECT_EQ(call("getTotalPrizeCars").integer, 2);
    // 1 and 1.5 both count for rank 1, and a missing rank counts for rank 0. 7 and -1 are dropped,
    // both here and when read, so the race count is 3 and not 5.
    call("incTotalRankCount", {num(1)});
    call("incTotalRankCount", {real(1.5f)});
    call("incTotalRankCount");
    call("incTotalRankCount", {num(7)});
    call("incTotalRankCount", {num(-1)});
    EXPECT_EQ(call("getTotalRankCount", {num(1)}).integer, 2);
    EXPECT_EQ(call("getTotalRankCount", {num(0)}).integer, 1);
    EXPECT_EQ(call("getTotalRankCount", {num(7)}).integer, 0);
    EXPECT_EQ(call("getTotalRankCount", {num(-1)}).integer, 0);
    EXPECT_EQ(call("getTotalRaceCount").integer, 3);
}

struct DistanceCase {
    const char* unit;
    std::int64_t metres;
    const char* shown;
};

class Distance : public testing::TestWithParam<DistanceCase> {};

TEST_P(Distance, ReadsInTheVelocityUnit) {
    RuntimeKit kit;
    auto rt = installed(kit);
    const Value game = game_of(*rt);
    rt->state().options["unit_velocity"] = std::string(GetParam().unit);
    rt->state().avex_distance = GetParam().metres;
    // Both distances get the same metres because they share one way of being shown.
    rt->state().bvex_distance = GetParam().metres;
    EXPECT_EQ(call(*rt, game, "getAvexDistance").as_string(), GetParam().shown);
    EXPECT_EQ(call(*rt, game, "getBvexDistance").as_string(), GetParam().shown);
}

// Whole units are shown and the rest is dropped: a mile is 1609.344 m, so 1609 gives 0 miles and
// 1610 gives 1. A negative distance shows as 0, and "mph" in small letters is not taken for miles.
INSTANTIATE_TEST_SUITE_P(Units, Distance,
                         testing::Values(DistanceCase{"KMPH", 999, "0km"}, DistanceCase{"KMPH", 1000, "1km"},
                                         DistanceCase{"KMPH", 12'345'678, "12,345km"},
                                         DistanceCase{"MPH", 1609, "0miles"}, DistanceCase{"MPH", 1610, "1miles"},
                                         DistanceCase{"MPH", 12'345'678, "7,671miles"},
                                         DistanceCase{"KMPH", -5000, "0km"},
                                         DistanceCase{"mph", 1610, "1km"}),
                         [](const testing::TestParamInfo<DistanceCase>& info) {
                             // Test names may hold letters, digits and underscores, so the minus
                             // sign is spelled out.
                             return std::string(info.param.unit) + "_" +
                                    (info.param.metres < 0 ? "minus" : std::to_string(info.param.metres));
                         });

TEST_F(GameObject, BvexExperienceUsesTheTableWeights) {
    // Spreads different values over the counters, so that reading the wrong one changes the sums.
    for (std::size_t i = 0; i < s->bvex_driver.size(); ++i) s->bvex_driver[i] = static_cast<std::uint16_t>(i * 37 % 500);
    const char* names[] = {"getBvexTotalExperience", "getBvexCarExperience", "getBvexCourseExperience",
                           "getBvexBattleExperience"};
    // Without the program's table the weights are all zero.
    const menu::bvex::Weights zero{};
    EXPECT_EQ(call(names[0]).integer, static_cast<std::int32_t>(menu::bvex::total_experience(s->bvex_driver, zero)));
    EXPECT_EQ(call(names[1]).integer, static_cast<std::int32_t>(menu::bvex::car_experience(s->bvex_driver, zero)));
    // The weights are bytes 1 to 8. The 1 before them and the 99 after them would show up in the
    // sums if the reading were off by one.
    std::array<std::uint8_t, 16> table{1, 10, 20, 30, 40, 50, 60, 70, 80, 99};
    menu::natives_of(*rt)->bvex_table = table;
    const menu::bvex::Weights w{10, 20, 30, 40, 50, 60, 70, 80};
    EXPECT_EQ(call(names[0]).integer, static_cast<std::int32_t>(menu::bvex::total_experience(s->bvex_driver, w)));
    EXPECT_EQ(call(names[1]).integer, static_cast<std::int32_t>(menu::bvex::car_experience(s->bvex_driver, w)));
    EXPECT_EQ(call(names[2]).integer, static_cast<std::int32_t>(menu::bvex::course_experience(s->bvex_driver, w)));
    EXPECT_EQ(call(names[3]).integer, static_cast<std::int32_t>(menu::bvex::battle_experience(s->bvex_driver, w)));
    // Guards against the comparisons above passing as 0 equals 0.
    EXPECT_GT(call(names[0]).integer, 0);
}

} // namespace
} // namespace kelv::test
