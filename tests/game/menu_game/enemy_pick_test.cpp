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

namespace kelv::test {
namespace {

using menu::opponents::pick_record;
using script::Value;

Value S(const std::string& text) { return Value::string(text); }
Value I(std::int32_t v) { return Value::of_int(v); }
Value F(float v) { return Value::of_float(std::bit_cast<std::uint32_t>(v)); }

struct PickKit {
    RuntimeKit kit;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    FakeProgram fake;

    explicit PickKit(CarDb db = {}, bool arcade = true) {
        for (const auto& [path, bytes] : db.files())
            if (arcade || !path.starts_with("specdb/DB/ARCADEINFO_NORMAL")) kit.files.add(path, bytes);
        rt = kit.runtime();
        rt->vm().require("menu");
        natives = menu::natives_of(*rt);
        give_tables(*rt);
        pick_record() = {};
    }

    Value pick(std::vector<Value> args) {
        const auto cls = script::heap_as<script::Module>(rt->vm().root->find("MCarData")->value);
        return rt->vm().call(cls->find("PickUpEnemyCars")->value, args);
    }
    // Gives the database an identified program and its showroom.
    sim::Showroom& showroom() {
        fake.put32(0x100000, 1);
        natives->database->program = test_program(fake.image());
        return *natives->database->showroom();
    }
};

TEST(EnemyPick, ArgumentsThatGiveNothing) {
    PickKit p;
    pick_record().chosen = {{"car_b", 1}};
    const Value car = menu::make_car_object(*p.rt, "car_a", 0);
    EXPECT_EQ(p.pick({car}).kind, script::Kind::nil);
    EXPECT_EQ(p.pick({}).kind, script::Kind::nil);
    const Value none = p.pick({S("car_a"), Value::array({S("car_b")})});
    ASSERT_NE(none.items(), nullptr);
    EXPECT_TRUE(none.items()->empty());
    EXPECT_FALSE(pick_record().last_input.has_value());
    const Value other = p.pick({std::make_shared<menu::Object>("MCar")->as_value(), Value::array({})});
    EXPECT_TRUE(other.items()->empty());
}

TEST(EnemyPick, TwoArgumentsTakeTheDefaults) {
    PickKit p;
    const Value car = menu::make_car_object(*p.rt, "car_a", 0);
    p.pick({car, Value::array({S("car_b"), I(7), S("car_99")})});
    ASSERT_TRUE(pick_record().last_input.has_value());
    const auto& in = *pick_record().last_input;
    EXPECT_EQ(in.player_code, "car_a");
    EXPECT_EQ(in.player_category, 103);
    EXPECT_EQ(in.player_evaluation.bits, 0u); // no showroom
    EXPECT_EQ(in.candidates, (std::vector<std::string>{"car_b", "7", "car_99"}));
    EXPECT_EQ(in.first_tuning.bits, 0u);
    EXPECT_EQ(in.second_tuning.bits, 0x3B03126Eu);
    EXPECT_EQ(in.count, 5);
    EXPECT_FALSE(in.dirt_race);

    p.pick({car, S("car_b"), I(2), F(0.5f), F(3.9f), F(0.5f)});
    const auto& given = *pick_record().last_input;
    EXPECT_TRUE(given.candidates.empty());
    EXPECT_EQ(given.first_tuning.bits, std::bit_cast<std::uint32_t>(2.0f));
    EXPECT_EQ(given.second_tuning.bits, std::bit_cast<std::uint32_t>(0.5f));
    EXPECT_EQ(given.count, 3);
    EXPECT_FALSE(given.dirt_race);
    p.pick({car, Value{}, S("x"), S("y"), S("z"), I(-1)});
    const auto& odd = *pick_record().last_input;
    EXPECT_EQ(odd.first_tuning.bits, 0u);
    EXPECT_EQ(odd.second_tuning.bits, 0u);
    EXPECT_EQ(odd.count, 0);
    EXPECT_TRUE(odd.dirt_race);
}

// The natives evaluate record_equipment of the record in force: the sheet the selector names,
// clamped; a car the showroom cannot build (no engine rows here) evaluates as 0.
TEST(EnemyPick, TheRecordsSheetIsEvaluated) {
    for (const auto& [selector, sheet] : {std::pair{7, 2}, {-1, 0}, {1, 1}}) {
        SCOPED_TRACE(selector);
        PickKit p;
        p.showroom();
        const Value car = menu::make_car_object(*p.rt, "car_a", 0);
        menu::CarRecord& record = *menu::car_handle(car)->record();
        record.selector = selector;
        for (std::size_t s = 0; s < 3; ++s) record.sheets[s][300] = static_cast<std::uint8_t>(0xA0 + s);
        sim::Equipment expected;
        std::copy(record.sheets[sheet].begin(), record.sheets[sheet].end(), expected.bytes.begin());
        EXPECT_EQ(menu::record_equipment(record).bytes, expected.bytes);
        p.pick({car, Value::array({})});
        ASSERT_TRUE(pick_record().last_input.has_value());
        EXPECT_EQ(pick_record().last_input->player_evaluation.bits, 0u);
    }
}

TEST(EnemyPick, TheCallables) {
    PickKit p;
    sim::ShowroomFigures stock_b;
    stock_b.evaluation = torv::ee::F(std::bit_cast<std::uint32_t>(1.5f));
    p.natives->database->stock["car_b"] = stock_b;
    p.pick({menu::make_car_object(*p.rt, "car_a", 0), Value::array({})});
    const auto& in = *pick_record().last_input;
    std::int32_t category = -7;
    EXPECT_TRUE(in.category_of("car_99", category));
    EXPECT_EQ(category, 99);
    category = -7;
    EXPECT_FALSE(in.category_of("nobody", category));
    EXPECT_EQ(category, -7);
    EXPECT_EQ(in.stock_evaluation_of("car_b").bits, std::bit_cast<std::uint32_t>(1.5f));
    EXPECT_EQ(in.stock_evaluation_of("car_a").bits, 0u);
    EXPECT_EQ(in.dirt_ability_of("car_a"), 1);
    EXPECT_EQ(in.dirt_ability_of("car_b"), 0);
    EXPECT_EQ(in.dirt_ability_of("car_neg"), -1); // no row at its id
    EXPECT_EQ(in.dirt_ability_of("nobody"), -1);
    EXPECT_EQ(in.paint_count_of("car_a"), 0);
    EXPECT_EQ(in.paint_count_of("car_99"), -1); // bit 1 of byte 18
    EXPECT_EQ(in.paint_count_of("nobody"), 0);

    PickKit bare(CarDb{}, false);
    bare.pick({menu::make_car_object(*bare.rt, "car_a", 0), Value::array({})});
    EXPECT_EQ(pick_record().last_input->dirt_ability_of("car_a"), -1);

    PickKit short_rows(CarDb{21, 55, 18});
    short_rows.pick({menu::make_car_object(*short_rows.rt, "car_a", 0), Value::array({})});
    EXPECT_EQ(pick_record().last_input->dirt_ability_of("car_a"), -1);
}

TEST(EnemyPick, TheSameGeneratorStateGivesTheSamePick) {
    PickKit p;
    const Value car = menu::make_car_object(*p.rt, "car_a", 0);
    const auto run = [&](std::int32_t count) {
        pick_record().chosen = {{"car_b", 3}, {"car_99", -4}};
        const Value result = p.pick({car, Value::array({S("car_b"), S("car_99")}), I(0), I(0), I(count)});
        std::vector<std::string> out;
        for (const Value& pair : *result.items())
            out.push_back((*pair.items())[0].to_string() + "=" + (*pair.items())[1].to_string());
        return out;
    };
    p.natives->random.state = 0xC0FFEE;
    const auto first = run(5);
    const std::uint32_t after = p.natives->random.state;
    EXPECT_EQ(first, (std::vector<std::string>{"car_b=3", "car_99=-4"}));
    menu::ProgramRandom expected{0xC0FFEE};
    expected.next01();
    expected.next01();
    EXPECT_EQ(after, expected.state);
    p.natives->random.state = 0xC0FFEE;
    EXPECT_EQ(run(5), first);
    EXPECT_EQ(p.natives->random.state, after);
    EXPECT_EQ(run(1), (std::vector<std::string>{"car_b=3"}));
}

} // namespace
} // namespace kelv::test
