/*
 * Compares the script native MCarData.PickUpEnemyCars with a direct call of menu::opponents::pick
 * that is fed hand-written facts about the same cars. PickKit supplies the runtime and its car
 * database, and Expected turns maps of categories, strengths, dirt checks and paint counts into
 * the input the native should have built. Both sides start from the same generator state and must
 * give the same opponents and leave the same state behind. The tests thus cover how arguments and
 * database rows reach the pick, not the quality of the pick itself.
 */
#include "game/menu_game/game_natives.h"

#include "engine/base/ee_float.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_race/opponents.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

namespace kelv::test {
namespace {

using script::Value;

Value S(const std::string& text) { return Value::string(text); }
Value I(std::int32_t v) { return Value::of_int(v); }
// Script floats are made from their raw 32 bits, so the host float is reinterpreted, not
// converted.
Value F(float v) { return Value::of_float(std::bit_cast<std::uint32_t>(v)); }

struct PickKit {
    RuntimeKit kit;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    FakeProgram fake;

    explicit PickKit(CarDb db = {}, bool arcade = true) {
        // With arcade false the ARCADEINFO_NORMAL files are left out, which gives a database
        // without the table behind the dirt checks.
        for (const auto& [path, bytes] : db.files())
            if (arcade || !path.starts_with("specdb/DB/ARCADEINFO_NORMAL")) kit.files.add(path, bytes);
        rt = kit.runtime();
        rt->vm().require("menu");
        natives = menu::natives_of(*rt);
        give_tables(*rt);
    }

    Value pick(std::vector<Value> args) {
        // Goes through the class as the runtime has it registered, so the argument handling of the
        // native is part of what is tested.
        const auto cls = script::heap_as<script::Module>(rt->vm().root->find("MCarData")->value);
        return rt->vm().call(cls->find("PickUpEnemyCars")->value, args);
    }
    // Gives the database an identified program and its showroom.
    sim::Showroom& showroom() {
        fake.put32(0x100000, 1);
        // The program has to be in place before showroom() is asked for, as it is what the
        // showroom is made from.
        natives->database->program = test_program(fake.image());
        return *natives->database->showroom();
    }
};

// The pick as the natives should fill it for the player's "car_a" (category 103, strength 0
// without a showroom) from the fixture's rows: categories, the stock strengths the test sets,
// dirt checks from ARCADEINFO_NORMAL and paint counts.
struct Expected {
    std::map<std::string, std::int32_t> categories = {{"car_a", 103}, {"car_b", 0}, {"car_neg", 0}, {"car_99", 99}};
    std::map<std::string, float> strengths;
    std::map<std::string, std::int32_t> dirt = {{"car_a", 1}, {"car_b", 0}};
    std::map<std::string, std::int32_t> paints = {{"car_99", -1}};

    // The callables in the result capture this Expected by pointer. It must outlive the PickInput,
    // and a later change to its maps shows in inputs already made.
    menu::opponents::PickInput input(std::vector<std::string> candidates) const {
        menu::opponents::PickInput in;
        in.player_code = "car_a";
        in.player_category = 103;
        in.candidates = std::move(candidates);
        // A missing category is reported by the return value, not by a number, because 0 is a real
        // category here ("car_b").
        in.category_of = [this](const std::string& label, std::int32_t& out) {
            const auto it = categories.find(label);
            if (it == categories.end()) return false;
            out = it->second;
            return true;
        };
        in.stock_evaluation_of = [this](const std::string& label) {
            const auto it = strengths.find(label);
            // A car without a strength evaluates as 0, the same as one whose strength is 0.
            return it == strengths.end() ? torv::ee::F(0) : torv::ee::from_host(it->second);
        };
        in.dirt_ability_of = [this](const std::string& label) {
            const auto it = dirt.find(label);
            // Three outcomes are kept apart: 1 for fit, 0 for unfit and -1 for no row.
            return it == dirt.end() ? -1 : it->second;
        };
        in.paint_count_of = [this](const std::string& label) {
            const auto it = paints.find(label);
            return it == paints.end() ? 0 : it->second;
        };
        return in;
    }
    // Puts the same strengths into the runtime's stock figures, so the native reads the numbers
    // that the expected input answers with. Without this call the two sides would work from
    // different data.
    void give_strengths(menu::Database& database) const {
        for (const auto& [label, value] : strengths) {
            sim::ShowroomFigures figures;
            figures.evaluation = torv::ee::from_host(value);
            database.stock[label] = figures;
        }
    }
};

std::string shown(const Value& result) {
    std::string out;
    // A result that is no array becomes a text of its own, so it cannot be mistaken for an empty
    // pick, which prints as nothing.
    if (!result.items()) return "not an array";
    for (const Value& pair : *result.items())
        out += (*pair.items())[0].to_string() + "=" + (*pair.items())[1].to_string() + " ";
    return out;
}
// Must print the same "code=value " form as the overload above, since the two texts are compared
// directly.
std::string shown(const std::vector<menu::opponents::Opponent>& result) {
    std::string out;
    for (const auto& o : result) out += o.code + "=" + std::to_string(o.value) + " ";
    return out;
}

// The native's answers and generator states equal the pick's over the expected input for many
// generator states; returns how many cars were chosen.
int expect_same_picks(PickKit& p, const std::vector<Value>& args, const menu::opponents::PickInput& expected) {
    int chosen = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        p.natives->random.state = seed * 40503u;
        const Value result = p.pick(args);
        // The reference generator starts from the state just given to the native. Comparing the
        // end states as well catches a different number of draws even when the chosen cars agree.
        menu::ProgramRandom random{seed * 40503u};
        const auto want = menu::opponents::pick(expected, random);
        EXPECT_EQ(shown(result), shown(want)) << "seed " << seed;
        EXPECT_EQ(p.natives->random.state, random.state) << "seed " << seed;
        chosen += static_cast<int>(want.size());
    }
    // Callers check that this is above 0 where cars are expected; otherwise two empty results
    // would agree for every seed and prove little.
    return chosen;
}

TEST(EnemyPick, ArgumentsThatGiveNothing) {
    PickKit p;
    p.natives->random.state = 321;
    const Value car = menu::make_car_object(*p.rt, "car_a", 0);
    // Fewer than two arguments give nil, while the calls below have two and give an empty array
    // because the first is not a usable car: once a plain label, once an MCar object not made by
    // make_car_object.
    EXPECT_EQ(p.pick({car}).kind, script::Kind::nil);
    EXPECT_EQ(p.pick({}).kind, script::Kind::nil);
    const Value none = p.pick({S("car_a"), Value::array({S("car_b")})});
    ASSERT_NE(none.items(), nullptr);
    EXPECT_TRUE(none.items()->empty());
    const Value other = p.pick({std::make_shared<menu::Object>("MCar")->as_value(), Value::array({})});
    EXPECT_TRUE(other.items()->empty());
    EXPECT_EQ(p.natives->random.state, 321u) << "no pick was made";
}

TEST(EnemyPick, TheArgumentsAndTheirDefaults) {
    PickKit p;
    Expected e;
    // "7" has a strength but no category, as does "car_x", and "car_99" has a category but no
    // strength, so the list covers gaps on both sides.
    e.strengths = {{"car_b", 0.001f}, {"car_neg", 0.0015f}, {"car_a", 0.0005f}, {"7", 0.3f}, {"car_x", -0.001f}};
    e.give_strengths(*p.natives->database);
    const Value car = menu::make_car_object(*p.rt, "car_a", 0);
    const std::vector<std::string> labels = {"car_b", "7", "car_neg", "car_99", "car_x", "car_a", "car_neg"};
    std::vector<Value> list;
    // The label "7" goes in as an integer: a number in the candidate list has to be taken as its
    // text.
    for (const auto& l : labels) list.push_back(l == "7" ? I(7) : S(l));
    const Value candidates = Value::array(list);

    // Two arguments: offset 0, margin 0.002, five opponents, no dirt.
    EXPECT_GT(expect_same_picks(p, {car, candidates}, e.input(labels)), 0);

    menu::opponents::PickInput given = e.input(labels);
    given.first_tuning = torv::ee::from_host(2.0f);
    given.second_tuning = torv::ee::from_host(0.5f);
    given.count = 3;
    // Numbers cross kinds: the integer 2 serves as 2.0, the count 3.9 is cut to 3, and 0.5 as the
    // dirt flag becomes 0, so this is no dirt race.
    expect_same_picks(p, {car, candidates, I(2), F(0.5f), F(3.9f), F(0.5f)}, given);

    menu::opponents::PickInput wide = e.input(labels);
    wide.first_tuning = torv::ee::from_host(0.001f);
    wide.second_tuning = torv::ee::from_host(0.3f);
    wide.count = 2;
    wide.dirt_race = true;
    EXPECT_GT(expect_same_picks(p, {car, candidates, F(0.001f), F(0.3f), I(2), I(1)}, wide), 0);

    // Other kinds count as 0, a candidate list of another kind as none.
    menu::opponents::PickInput odd = e.input({});
    odd.first_tuning = torv::ee::F(0);
    odd.second_tuning = torv::ee::F(0);
    odd.count = 0;
    odd.dirt_race = true;
    // Each piece of text counts as 0, so the count is 0 too, but the flag -1 is not 0 and makes it
    // a dirt race.
    expect_same_picks(p, {car, Value{}, S("x"), S("y"), S("z"), I(-1)}, odd);
    expect_same_picks(p, {car, S("car_b"), I(0), I(0), I(4)}, [&] {
        menu::opponents::PickInput in = e.input({});
        // Only the margin and the count need setting: the offset is 0 by default, and the dirt
        // flag was not passed.
        in.second_tuning = torv::ee::F(0);
        in.count = 4;
        return in;
    }());
}

// The natives evaluate record_equipment of the record in force: the sheet the selector names,
// clamped; a car the showroom cannot build (no engine rows here) evaluates as 0.
TEST(EnemyPick, TheRecordsSheetIsEvaluated) {
    // A record has three sheets, so selector 7 is brought down to sheet 2 and -1 up to sheet 0,
    // while 1 is used as it is.
    for (const auto& [selector, sheet] : {std::pair{7, 2}, {-1, 0}, {1, 1}}) {
        SCOPED_TRACE(selector);
        PickKit p;
        p.showroom();
        Expected e;
        e.strengths = {{"car_b", 0.001f}, {"car_neg", -0.001f}};
        e.give_strengths(*p.natives->database);
        const Value car = menu::make_car_object(*p.rt, "car_a", 0);
        menu::CarRecord& record = *menu::car_handle(car)->record();
        record.selector = selector;
        // One byte is made different in each sheet, 0xA0 to 0xA2, so taking the wrong sheet shows:
        // selector 7 must yield 0xA2 at that place.
        for (std::size_t s = 0; s < 3; ++s) record.sheets[s][300] = static_cast<std::uint8_t>(0xA0 + s);
        sim::Equipment expected;
        std::copy(record.sheets[sheet].begin(), record.sheets[sheet].end(), expected.bytes.begin());
        EXPECT_EQ(menu::record_equipment(record).bytes, expected.bytes);
        expect_same_picks(p, {car, Value::array({S("car_b"), S("car_neg"), S("car_a")})},
                          e.input({"car_b", "car_neg", "car_a"}));
    }
}

// Dirt races over the fixture's dirt checks: "car_a" is fit, "car_b" unfit, the others have no
// row (-1); without the table or with short rows every check is -1.
TEST(EnemyPick, TheCallablesFromTheDatabase) {
    // The repeated "car_b" checks how duplicates are handled, and "nobody" has a strength but no
    // category.
    const std::vector<std::string> labels = {"car_b", "car_neg", "car_b", "car_a", "nobody", "car_99", "car_b"};
    std::vector<Value> list;
    for (const auto& l : labels) list.push_back(S(l));
    const std::vector<Value> args_tail = {F(0.0f), F(1.0f), I(5), I(1)};
    const auto args = [&](PickKit& p) {
        // The car is made anew for each kit, because make_car_object ties it to that kit's
        // runtime.
        std::vector<Value> a = {menu::make_car_object(*p.rt, "car_a", 0), Value::array(list)};
        a.insert(a.end(), args_tail.begin(), args_tail.end());
        return a;
    };
    Expected e;
    e.strengths = {{"car_b", 0.5f}, {"car_neg", 0.25f}, {"car_a", 0.125f}, {"nobody", 0.75f}};
    menu::opponents::PickInput in = e.input(labels);
    // Offset and count are left alone, since the 0.0 and 5 passed in args_tail equal the defaults.
    in.second_tuning = torv::ee::from_host(1.0f);
    in.dirt_race = true;

    PickKit p;
    e.give_strengths(*p.natives->database);
    EXPECT_GT(expect_same_picks(p, args(p), in), 0);

    // A copy, because the callables of the input above still read the maps of e; clearing those
    // would change that input as well.
    Expected no_dirt = e;
    no_dirt.dirt.clear();
    menu::opponents::PickInput bare_in = no_dirt.input(labels);
    bare_in.second_tuning = torv::ee::from_host(1.0f);
    bare_in.dirt_race = true;
    PickKit bare(CarDb{}, false);
    e.give_strengths(*bare.natives->database);
    expect_same_picks(bare, args(bare), bare_in);
    // Rows that are too short must act like a missing table, so the same expected input, with -1
    // for every dirt check, serves both kits.
    PickKit short_rows(CarDb{21, 55, 18});
    e.give_strengths(*short_rows.natives->database);
    expect_same_picks(short_rows, args(short_rows), bare_in);
}

TEST(EnemyPick, TheGeneratorCarriesOverFromCallToCall) {
    PickKit p;
    Expected e;
    e.strengths = {{"car_b", 0.001f}, {"car_neg", 0.0015f}, {"car_a", 0.0005f}};
    e.give_strengths(*p.natives->database);
    const Value car = menu::make_car_object(*p.rt, "car_a", 0);
    const Value list = Value::array({S("car_b"), S("car_neg"), S("car_a"), S("car_neg")});
    p.natives->random.state = 0xC0FFEE;
    // The state is set once and not again before the second call, which must continue from where
    // this one stopped.
    const std::string first = shown(p.pick({car, list}));
    const std::uint32_t after = p.natives->random.state;
    EXPECT_NE(after, 0xC0FFEEu);
    const std::string second = shown(p.pick({car, list}));
    // One generator is used for both reference picks, so the second matches only if the native
    // keeps its state between calls and does not reseed.
    menu::ProgramRandom random{0xC0FFEE};
    const auto in = e.input({"car_b", "car_neg", "car_a", "car_neg"});
    EXPECT_EQ(shown(menu::opponents::pick(in, random)), first);
    EXPECT_EQ(random.state, after);
    EXPECT_EQ(shown(menu::opponents::pick(in, random)), second);
    EXPECT_EQ(random.state, p.natives->random.state);
}

} // namespace
} // namespace kelv::test
