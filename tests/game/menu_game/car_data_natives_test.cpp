/*
 * Calls the static natives of MCarData, MCourseData and MDatabase by name and compares their
 * answers, written out as short text, with expected ones. The usual path starts in runtime_over,
 * which puts a CarDb into the kit, loads the menu library and then fills the name tables. From
 * there call_static finds and calls the native, shown turns its answer into text and check_table
 * walks a list of cases. The main table runs over files in memory and again over a disc image, and
 * both must agree.
 */
#include "game/menu_game/game_natives.h"

#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu_game/menu_libraries.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <tuple>

namespace kelv::test {
namespace {

using menu::Runtime;
using script::Kind;
using script::Value;

// The name tables come last, once the menu library is loaded. The rows hold only ids, so it takes
// the tables to turn maker 2 into MakerTwo.
std::unique_ptr<Runtime> runtime_over(RuntimeKit& kit, const CarDb& db) {
    for (const auto& [path, bytes] : db.files()) kit.files.add(path, bytes);
    auto rt = kit.runtime();
    rt->vm().require("menu");
    give_tables(*rt);
    return rt;
}

// Finds the class among the machine's globals, then the static in its module. A missing name
// throws with that name in the message, so a misspelt case fails its test instead of reading an
// empty lookup.
Value call_static(Runtime& rt, const std::string& cls, const std::string& name, std::vector<Value> args) {
    const auto module = rt.vm().root->find(cls);
    if (!module) throw std::runtime_error("no class " + cls);
    const auto fn = script::heap_as<script::Module>(module->value)->find(name);
    if (!fn) throw std::runtime_error("no static " + name);
    return rt.vm().call(fn->value, args);
}

// "nil", "i:<n>" or "s:<text>".
std::string shown(const Value& v) {
    // The letter keeps the kinds apart: the integer 12 becomes i:12 and the text 12 becomes s:12,
    // so an answer of the wrong kind fails even when the digits agree. An array shows only its
    // length.
    switch (v.kind) {
    case Kind::nil: return "nil";
    case Kind::integer: return "i:" + std::to_string(v.integer);
    case Kind::text: return "s:" + v.as_string();
    case Kind::array: return "a:" + std::to_string(v.items()->size());
    default: return "other:" + v.to_string();
    }
}

Value S(const char* text) { return Value::string(text); }
Value I(std::int32_t v) { return Value::of_int(v); }
// The machine's float is built from raw bits, so 1.5f has to arrive as 0x3FC00000; passing the
// number itself would convert it to 1.
Value F(float v) { return Value::of_float(std::bit_cast<std::uint32_t>(v)); }

struct Case {
    const char* cls;
    const char* name;
    std::vector<Value> args;
    const char* answer;
};

// The expected numbers follow from the bytes CarDb writes. car_neg has the price 0x80000010, which
// GetPrice reads as signed, -2147483632, while GetSellPrice takes a quarter of the unsigned value,
// 536870916; for car_a that is 30000 / 4 = 7500. The year bytes FE FF are a signed 16-bit -2. The
// category byte 103 of car_a counts as strange and is looked up as 3, while 99 is looked up as it
// is and is not strange.
std::vector<Case> car_table() {
    // GetRaceCode picks one of six slots, the first number times three plus the second, with the
    // second held between 0 and 2: (1, "0x2") is slot 5 and gives r5, and (0, 7) is slot 2 and
    // gives r2. Floats are cut, so (1.5, 1.9) is slot 4. Text counts as a number in the second
    // place only; a first argument of "1" is taken as 0. With the second argument left out the
    // answer is nil.
    return {
        {"MCarData", "IsExist", {S("car_a")}, "i:1"},
        {"MCarData", "IsExist", {S("nobody")}, "i:0"},
        {"MCarData", "IsExist", {I(1)}, "i:0"},
        {"MCarData", "GetCarLabel", {I(12)}, "s:12"},
        {"MCarData", "GetCarLabel", {}, "s:"},
        {"MCarData", "GetCarLabelCount", {}, "i:4"},
        {"MCarData", "GetCarLabelByIndex", {I(-1)}, "s:"},
        {"MCarData", "GetCarLabelByIndex", {I(4)}, "s:"},
        {"MCarData", "GetCarLabelByIndex", {S("0")}, "s:"},
        {"MCarData", "GetCarLabelByIndex", {}, "s:"},
        {"MCarData", "GetCarLabelByIndex", {F(1.9f)}, "s:car_b"},
        {"MCarData", "GetCarName", {S("nobody")}, "s:nobody"},
        {"MCarData", "GetCarName", {I(3)}, "s:"},
        {"MCarData", "GetShortCarName", {S("nobody")}, "s:nobody"},
        {"MCarData", "GetPrice", {S("car_a")}, "i:30000"},
        {"MCarData", "GetPrice", {S("car_neg")}, "i:-2147483632"},
        {"MCarData", "GetPrice", {S("nobody")}, "i:0"},
        {"MCarData", "GetSellPrice", {S("car_a")}, "i:7500"},
        {"MCarData", "GetSellPrice", {S("car_neg")}, "i:536870916"},
        {"MCarData", "GetModelYear", {S("car_a")}, "i:1999"},
        {"MCarData", "GetModelYear", {S("car_neg")}, "i:-2"},
        {"MCarData", "GetMaker", {S("car_a")}, "s:MakerTwo"},
        {"MCarData", "GetMaker", {S("car_b")}, "s:none"},
        {"MCarData", "GetTuner", {S("car_a")}, "s:TunerThree"},
        {"MCarData", "GetCarLogoName", {S("car_a")}, "s:TunerThree"},
        {"MCarData", "GetCountry", {S("car_a")}, "s:JP"},
        {"MCarData", "GetCountry", {S("nobody")}, "s:none"},
        {"MCarData", "GetCategory", {S("car_a")}, "s:Category3"},
        {"MCarData", "GetCategory", {S("car_99")}, "s:Category99"},
        {"MCarData", "GetCategory", {S("car_b")}, "s:no categorised"},
        {"MCarData", "IsStrange", {S("car_a")}, "i:1"},
        {"MCarData", "IsStrange", {S("car_99")}, "i:0"},
        {"MCarData", "GetOpenModelType", {S("car_a")}, "i:7"},
        {"MCarData", "NotForSell", {S("car_a")}, "i:1"},
        {"MCarData", "RaceForbidden", {S("car_a")}, "i:1"},
        {"MCarData", "IsTestCar", {S("car_a")}, "i:1"},
        {"MCarData", "NotForSell", {S("car_99")}, "i:0"},
        {"MCarData", "IsTireNormal", {S("car_a")}, "i:1"},
        {"MCarData", "IsTireNormal", {S("car_b")}, "i:0"},
        {"MCarData", "IsDirtRunnable", {S("car_a")}, "i:1"},
        {"MCarData", "IsDirtRunnable", {S("car_b")}, "i:0"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(1), S("0x2")}, "s:r5"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(0), I(7)}, "s:r2"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(0), I(-5)}, "s:r0"},
        {"MCarData", "GetRaceCode", {S("car_a"), F(1.5f), F(1.9f)}, "s:r4"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(1), S("-0")}, "s:r3"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(0), S("99999999999999999999")}, "s:r2"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(0), S("0x")}, "s:r0"},
        {"MCarData", "GetRaceCode", {S("car_a"), I(0), F(3e38f)}, "s:r2"},
        {"MCarData", "GetRaceCode", {S("car_a"), S("1"), Value{}}, "s:r0"},
        {"MCarData", "GetRaceCode", {S("car_a")}, "nil"},
        {"MCarData", "GetRaceCode", {S("car_b"), I(0)}, "nil"},
        {"MCarData", "GetCarNumericCode", {S("car_b")}, "i:2"},
        {"MCarData", "GetCarNumericCode", {S("nobody")}, "i:-1"},
        {"MCarData", "GetCarNameByNumericCode", {I(3)}, "s:car_neg"},
        {"MCarData", "GetCarNameByNumericCode", {I(-1)}, "s:"},
        {"MCarData", "GetCarNameByNumericCode", {S("3")}, "s:"},
        {"MCarData", "GetDirtCarCode", {S("car_a")}, "s:car_a_dirt"},
        {"MCarData", "GetDirtCarCode", {S("car_b")}, "s:car_b"},
        {"MCarData", "GetDirtCarCode", {I(5)}, "s:5"},
        {"MCarData", "GetDirtCarCode", {}, "nil"},
        {"MCarData", "GetSnowCarCode", {S("car_a")}, "s:car_a_snow"},
        {"MCarData", "ShiftCarCode", {S("car_a"), S("c_snow")}, "s:car_a_snow"},
        {"MCarData", "ShiftCarCode", {S("car_b"), S("c_snow")}, "s:car_b"},
        {"MCarData", "ShiftCarCode", {S("car_a"), S("c_dirt")}, "s:car_a_dirt"},
        {"MCarData", "ShiftCarCode", {S("car_a"), S("c_dry")}, "s:car_a"},
        {"MCarData", "ShiftCarCode", {S("car_a"), I(2)}, "s:car_a"},
        {"MCarData", "ShiftCarCode", {S("car_a")}, "nil"},
        {"MCarData", "GetDescriptionID", {I(8)}, "s:8"},
        {"MCourseData", "GetMaxCarNum", {S("c_dry")}, "i:6"},
        {"MCourseData", "GetMaxCarNum", {S("nowhere")}, "i:0"},
        {"MCourseData", "GetType", {S("c_dry")}, "s:dry"},
        {"MCourseData", "GetType", {S("c_snow")}, "s:snow"},
        {"MCourseData", "GetType", {S("c_dirt")}, "s:dirt"},
        {"MCourseData", "GetType", {S("c_odd")}, "s:unknown"},
        {"MCourseData", "GetType", {S("nowhere")}, "s:unknown"},
        {"MCourseData", "GetAttrString", {S("c_dry")}, "s:Mountain road"},
        {"MCourseData", "GetAttrString", {S("c_snow")}, "s:"},
        {"MCourseData", "GetID", {S("c_dirt")}, "i:3"},
        {"MCourseData", "GetID", {S("nowhere")}, "i:-1"},
        {"MDatabase", "getCarLabelCount", {}, "i:4"},
        {"MDatabase", "getCarLabelByIndex", {I(0)}, "s:car_a"},
        {"MDatabase", "getCourseLabelCount", {}, "i:4"},
        {"MDatabase", "getCourseLabelByIndex", {I(4)}, "s:"},
        {"MDatabase", "getCourseLabelByIndex", {I(0)}, "s:c_dry"},
    };
}

void check_table(Runtime& rt, const std::vector<Case>& cases) {
    // The case is taken by reference, so its distance from data() is the row number that a failure
    // prints. EXPECT lets the later rows run after a mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(shown(call_static(rt, c.cls, c.name, c.args)), c.answer)
            << c.cls << "::" << c.name << " case " << (&c - cases.data());
}

TEST(CarDataNatives, AnswerTheTable) {
    RuntimeKit kit;
    auto rt = runtime_over(kit, CarDb{});
    check_table(*rt, car_table());
    // The fixture writes no name for car_b, so the expected one comes from the loaded record.
    // car_b is the second label, hence index 1, which the asserted size covers.
    const auto& cars = menu::natives_of(*rt)->database->cars;
    ASSERT_EQ(cars.size(), 4u);
    EXPECT_EQ(shown(call_static(*rt, "MCarData", "GetCarName", {S("car_b")})), "s:" + cars[1].name);
}

TEST(CarDataNatives, StaticsCarryTheirMessageNames) {
    RuntimeKit kit;
    auto rt = runtime_over(kit, CarDb{});
    for (const auto& [cls, name] : {std::pair{"MCarData", "GetMaker"}, {"MCarData", "PickUpEnemyCars"},
                                    {"MCourseData", "GetType"}, {"MDatabase", "getCourseLabelByIndex"}}) {
        const auto module = script::heap_as<script::Module>(rt->vm().root->find(cls)->value);
        EXPECT_EQ(script::heap_as<script::Function>(module->find(name)->value)->name, std::string(cls) + "::" + name);
    }
}

TEST(CarDataNatives, AnAssembledScriptAsksThem) {
    RuntimeKit kit;
    for (const auto& [path, bytes] : CarDb{}.files()) kit.files.add(path, bytes);
    // The script evaluates record(MCarData.GetSellPrice("car_a")): record is pushed first and
    // waits under the inner call, whose answer becomes its one argument. POP then drops what
    // record answers.
    kit.add_script("probe", R"(
VARIABLE_PUSH main record 0
EVAL
VARIABLE_PUSH main MCarData 1
EVAL
ATTRIBUTE_PUSH GetSellPrice
EVAL
STRING_CONST "car_a"
CALL 1
CALL 1
POP
)");
    auto rt = kit.runtime();
    std::vector<std::string> log;
    // The recorder has to exist before probe runs, and menu is loaded first because the script
    // takes MCarData from main without requiring anything itself.
    define_recorder(*rt, "record", log);
    rt->vm().require("menu");
    rt->vm().require("probe");
    EXPECT_EQ(log, std::vector<std::string>{"7500"});
}

TEST(CarDataNatives, TheFirstCallLoadsTheDatabase) {
    RuntimeKit kit;
    auto rt = runtime_over(kit, CarDb{});
    auto& database = *menu::natives_of(*rt)->database;
    // Puts the database back to its state before loading. The car list and its index are emptied
    // along with the flag, so the i:1 below can come only from a load that the call itself sets
    // off.
    database.loaded = false;
    database.db.reset();
    database.cars.clear();
    database.car_index.clear();
    EXPECT_EQ(shown(call_static(*rt, "MCarData", "IsExist", {S("car_a")})), "i:1");
    EXPECT_NE(database.db, nullptr);
}

TEST(CarDataNatives, WithoutACarDatabase) {
    // None of the CarDb files go into this kit. Counts are then 0, numeric codes and course ids
    // -1, and names their default words; GetDirtCarCode gives the label back, and PickUpEnemyCars
    // answers an empty array, not nil.
    RuntimeKit kit(false);
    auto rt = kit.runtime();
    rt->vm().require("menu");
    check_table(*rt, {
                         {"MCarData", "GetCarLabelCount", {}, "i:0"},
                         {"MDatabase", "getCarLabelCount", {}, "i:0"},
                         {"MDatabase", "getCourseLabelCount", {}, "i:0"},
                         {"MCarData", "GetCarNumericCode", {S("car_a")}, "i:-1"},
                         {"MCourseData", "GetID", {S("c_dry")}, "i:-1"},
                         {"MCarData", "GetMaker", {S("car_a")}, "s:none"},
                         {"MCarData", "GetCategory", {S("car_a")}, "s:no categorised"},
                         {"MCarData", "GetDirtCarCode", {S("car_a")}, "s:car_a"},
                         {"MCarData", "GetRaceCode", {S("car_a"), I(0)}, "nil"},
                         {"MCourseData", "GetAttrString", {S("c_dry")}, "s:"},
                         {"MCourseData", "GetType", {S("c_dry")}, "s:unknown"},
                         {"MCarData", "PickUpEnemyCars", {S("car_a"), Value::array({})}, "a:0"},
                     });
}

struct ShortRow {
    CarDb db;
    Case probe;
};

class CarDataShortRows : public testing::TestWithParam<ShortRow> {};

TEST_P(CarDataShortRows, GiveTheDefault) {
    RuntimeKit kit;
    auto rt = runtime_over(kit, GetParam().db);
    check_table(*rt, {GetParam().probe});
}

// The defaults are CarDb's full row sizes; if those change, these have to follow.
CarDb sized(std::uint32_t car, std::uint32_t arcade = 65, std::uint32_t course = 18) { return {car, arcade, course}; }

// Each size leaves out at least the last byte of what is asked for. The price fills bytes 8 to 11,
// so a row of 11 bytes answers 0, not a number made of three bytes. Race slot 5 ends at byte 43,
// so 43 bytes leave GetRaceCode with nil. A course row of 16 bytes has no type, and ShiftCarCode
// then returns the car unchanged although the course is c_snow.
INSTANTIATE_TEST_SUITE_P(
    EachField, CarDataShortRows,
    testing::Values(ShortRow{sized(11), {"MCarData", "GetPrice", {S("car_a")}, "i:0"}},
                    ShortRow{sized(11), {"MCarData", "GetSellPrice", {S("car_a")}, "i:0"}},
                    ShortRow{sized(13), {"MCarData", "GetModelYear", {S("car_a")}, "i:0"}},
                    ShortRow{sized(14), {"MCarData", "GetCountry", {S("car_a")}, "s:none"}},
                    ShortRow{sized(15), {"MCarData", "GetMaker", {S("car_a")}, "s:none"}},
                    ShortRow{sized(16), {"MCarData", "GetTuner", {S("car_a")}, "s:none"}},
                    ShortRow{sized(17), {"MCarData", "GetCategory", {S("car_a")}, "s:no categorised"}},
                    ShortRow{sized(17), {"MCarData", "IsStrange", {S("car_a")}, "i:0"}},
                    ShortRow{sized(18), {"MCarData", "NotForSell", {S("car_a")}, "i:0"}},
                    ShortRow{sized(20), {"MCarData", "GetOpenModelType", {S("car_a")}, "i:0"}},
                    ShortRow{sized(21, 64), {"MCarData", "IsTireNormal", {S("car_a")}, "i:0"}},
                    ShortRow{sized(21, 55), {"MCarData", "IsDirtRunnable", {S("car_a")}, "i:0"}},
                    ShortRow{sized(21, 51), {"MCarData", "GetDirtCarCode", {S("car_a")}, "s:car_a"}},
                    ShortRow{sized(21, 59), {"MCarData", "GetSnowCarCode", {S("car_a")}, "s:car_a"}},
                    ShortRow{sized(21, 43), {"MCarData", "GetRaceCode", {S("car_a"), I(1), I(2)}, "nil"}},
                    ShortRow{sized(21, 65, 16), {"MCourseData", "GetType", {S("c_dry")}, "s:unknown"}},
                    ShortRow{sized(21, 65, 16), {"MCarData", "ShiftCarCode", {S("car_a"), S("c_snow")}, "s:car_a"}},
                    ShortRow{sized(21, 65, 17), {"MCourseData", "GetMaxCarNum", {S("c_dry")}, "i:0"}},
                    ShortRow{sized(21, 65, 11), {"MCourseData", "GetAttrString", {S("c_dry")}, "s:"}}),
    [](const testing::TestParamInfo<ShortRow>& info) {
        // GoogleTest wants unique names of letters, digits and underscores. The index keeps them
        // unique if a native gets a second row, as in GetPrice_0.
        return std::string(info.param.probe.name) + "_" + std::to_string(info.index);
    });

TEST(CarDataNatives, TheSameAnswersOverAnIsoDisc) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    std::vector<GameFile> files;
    for (const auto& [path, bytes] : CarDb{}.files()) files.push_back({path, std::string(bytes.begin(), bytes.end())});
    const auto iso = make_game_iso(dir / "game.iso", full_disc(files));
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    ASSERT_NE(disc, nullptr);
    // The order of these locals matters: vfs reads through the raw volume pointer of disc, and the
    // runtime's two callbacks hold vfs by reference. Locals are destroyed in reverse order, so rt
    // goes first, then vfs, then disc.
    torv::Vfs vfs(disc->volume.get());
    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    kelv::menu::install_menu_libraries();
    Runtime rt([&vfs](const std::string& path) { return vfs.read(path); }, std::move(config));
    rt.vm().require("menu");
    give_tables(rt);
    check_table(rt, car_table());
}

} // namespace
} // namespace kelv::test
