// A garage car's condition, tuning parts and settings in the save editor, over the real
// script car object of the synthetic full car and the career's part names.

#include "game/menu_editor/save_editor.h"

#include "engine/base/ee_float.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/part_types.h"
#include "game/sim/engine_figures.h"
#include "game/sim/record/equipment.h"
#include "tests/game/menu_editor/car_page_kit.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

namespace kelv::test {
namespace {

using menu::CarRecord;
using menu::SaveEditor;
using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using Sheet = CarSheet;

// ---- Condition ----

TEST(SaveEditorCondition, DistanceUnitsAndOdometer) {
    // One row per stored speed unit. The last field holds the metres the record must store for a
    // reading of ten units, so a mile counts as 1600 metres and a kilometre as 1000. In both units
    // the maximum reading comes to the same stored limit: 62,500 times 1600 and 100,000 times 1000
    // are each 100,000,000 metres.
    struct Case {
        const char* velocity; // nullptr: no option
        const char* unit;
        std::uint32_t max;
        std::uint32_t meters_for_10;
    };
    // Only the exact text "MPH" selects miles. The lower-case spelling and a missing option both
    // fall back to kilometres, so a changed comparison would show in the last two rows.
    const Case cases[] = {{"MPH", "miles", 62'500, 16'000}, {"KPH", "km", 100'000, 10'000},
                          {"mph", "km", 100'000, 10'000}, {nullptr, "km", 100'000, 10'000}};
    for (const Case& c : cases) {
        CarPage p;
        if (c.velocity) p.editor->state().options.insert_or_assign("unit_velocity", c.velocity);
        else p.editor->state().options.erase("unit_velocity");
        SCOPED_TRACE(c.velocity ? c.velocity : "none");
        EXPECT_EQ(p.editor->distance_unit(), c.unit);
        EXPECT_EQ(p.editor->max_odometer(), c.max);
        EXPECT_DOUBLE_EQ(menu::meters_per_unit(p.editor->state()), c.meters_for_10 / 10.0);
        p.editor->set_odometer(p.slot, 10);
        ASSERT_EQ(p.entry().has_record, 1);
        EXPECT_EQ(menu::record_odometer(p.entry().record), c.meters_for_10);
        EXPECT_EQ(p.entry().odometer, c.meters_for_10); // the slot refreshed from the record
        EXPECT_EQ(p.editor->odometer(p.slot), 10u);
        // Four thousand million units fit the 32-bit argument, but their product with 1600 or 1000
        // would not fit 32 bits. The reading is therefore held to the maximum, the record ends at
        // 100,000,000 metres, and reading it back gives the unit's own limit.
        p.editor->set_odometer(p.slot, 4'000'000'000u);
        EXPECT_EQ(menu::record_odometer(p.entry().record), 100'000'000u);
        EXPECT_EQ(p.editor->odometer(p.slot), c.max);
    }
}

// Without a record the odometer lives in the slot alone, and writing it must not create a record.
// The limit and the conversion stay the same: 200,000 km is held to 100,000,000 metres, and 1234
// km is stored as 1,234,000.
TEST(SaveEditorCondition, OdometerOfASlotWithoutARecord) {
    CarPage p;
    p.editor->state().options.insert_or_assign("unit_velocity", "KPH");
    p.entry().has_record = 0;
    p.editor->set_odometer(p.slot, 200'000);
    EXPECT_EQ(p.entry().has_record, 0);
    EXPECT_EQ(p.entry().odometer, 100'000'000u);
    EXPECT_EQ(p.editor->odometer(p.slot), 100'000u);
    p.editor->set_odometer(p.slot, 1234);
    EXPECT_EQ(p.entry().odometer, 1'234'000u);
    EXPECT_EQ(p.editor->odometer(p.slot), 1234u);
}

// With no paints to choose from, index 3 is stored as 0, both in the slot and on each sheet of the
// record. The sheets and the slot start at 5 so that a place left unwritten would show.
TEST(SaveEditorCondition, PaintOfACarWithoutPaintsIsZeroOnEverySheet) {
    CarPage p;
    ASSERT_TRUE(p.editor->paints("full").empty());
    for (Sheet& s : p.record().sheets) s[sim::place::paint] = 5;
    p.entry().paint = 5;
    p.editor->set_car_paint(p.slot, 3);
    EXPECT_EQ(p.entry().paint, 0u);
    for (const Sheet& s : p.record().sheets) EXPECT_EQ(s[sim::place::paint], 0);
    // Writing the sheet directly leaves the slot's copy at 0, so the answer 2 shows that a car
    // with a record is read from its sheet. It also shows that reading does not reduce the index
    // to the paint count; only setting does. Once the record is gone, the slot's own value is the
    // answer.
    p.record().sheets[0][sim::place::paint] = 2;
    EXPECT_EQ(p.editor->car_paint(p.slot), 2);
    p.entry().has_record = 0;
    p.entry().paint = 1;
    EXPECT_EQ(p.editor->car_paint(p.slot), 1);
}

TEST(SaveEditorCondition, PaintCountsOfFourAndOfNone) {
    // The lists fixture's cars: car_d has five paints with the last one shown, car_e none.
    CareerDisc disc;
    disc.write();
    FileTree tree;
    // The last number of each row sets how many paints the editor lists: four for car_d and none
    // for car_e, which the two assertions below confirm before an index is tried.
    add_car_tables(tree, disc.folder, {{"car_d", 4, "Dee", "car_d_v", 14, 4}, {"car_e", 5, "Eee", "car_e_v", 15, 0}});
    for (const auto& [path, bytes] : tree.files()) disc.files.add(path, bytes);
    disc.files.add(disc.folder + "CAR_VARIATION_american.idi", label_list({{"car_d", 4}, {"car_e", 5}}));
    SaveEditor editor(disc.files.reader(), disc.config());
    menu::GameState game = new_game();
    game.garage.resize(menu::GameState::kGarageSize);
    // These slots are filled by hand with just a used flag and a label, which is enough for the
    // editor to find the car's paints. The checks read editor.state() and not game, since the
    // editor is asked for the state it works on.
    game.garage[0].used = 1, game.garage[0].label = "car_d";
    game.garage[1].used = 1, game.garage[1].label = "car_e";
    editor.start(game);
    ASSERT_EQ(editor.paints("car_d").size(), 4u);
    ASSERT_TRUE(editor.paints("car_e").empty());
    // Indexes wrap around the count of four in both directions: 9 becomes 1, 4 becomes 0, -1
    // becomes 3 and -5 becomes 3. The plain C++ remainder would give -1 for the negative ones,
    // which the unsigned paint field would turn into a huge index.
    const std::pair<std::int32_t, std::uint32_t> four[] = {{-1, 3}, {9, 1}, {4, 0}, {-5, 3}};
    for (const auto& [paint, expected] : four) {
        editor.set_car_paint(0, paint);
        EXPECT_EQ(editor.state().garage[0].paint, expected) << paint;
        EXPECT_EQ(editor.car_paint(0), static_cast<std::int32_t>(expected));
    }
    for (const std::int32_t paint : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -7}) {
        // Floor modulo, as python3's % gives it.
        editor.set_car_paint(0, paint);
        // The remainder is lifted by four and reduced again to make it non-negative: -7 gives -3,
        // then 1. The smallest 32-bit number is a multiple of four and gives 0, the largest gives
        // 3.
        EXPECT_EQ(editor.state().garage[0].paint, static_cast<std::uint32_t>(((std::int64_t{paint} % 4) + 4) % 4)) << paint;
    }
    // A car without paints has a count of zero, and a remainder by zero is undefined in C++, so
    // this case needs its own path that stores 0 whatever index is given.
    for (const std::int32_t paint : {-1, 9, 0}) {
        editor.set_car_paint(1, paint);
        EXPECT_EQ(editor.state().garage[1].paint, 0u) << paint;
    }
}

// The argument counts days from the first day of a new game, while the slot stores the absolute
// day. With today at day 30, 12 is stored as the first day plus 12, 31 is held to 30 and -3 to 0.
// The two extreme values check that the range is applied without the addition overflowing.
TEST(SaveEditorCondition, DayGotNeverBeforeTheFirstNorAfterToday) {
    CarPage p;
    p.editor->state().day = menu::kNewGameDay + 30;
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {-3, menu::kNewGameDay},       {0, menu::kNewGameDay},
        {12, menu::kNewGameDay + 12},  {30, menu::kNewGameDay + 30},
        {31, menu::kNewGameDay + 30},  {std::numeric_limits<std::int32_t>::max(), menu::kNewGameDay + 30},
        {std::numeric_limits<std::int32_t>::min(), menu::kNewGameDay}};
    for (const auto& [day, expected] : cases) {
        p.editor->set_got_on_day(p.slot, day);
        EXPECT_EQ(p.entry().obtained_day, expected) << day;
    }
}

TEST(SaveEditorCondition, EngineStatesAgainstTheLimits) {
    CarPage p;
    // The limits come from the game database's program, so the two assertions pin the numbers that
    // the table below is built on. If the data changes, they fail first and explain the later
    // mismatches.
    const sim::ConditionLimits limits = sim::condition_limits(p.editor->natives().database->program);
    const float a = torv::ee::to_host(limits.run_in_mileage), b = torv::ee::to_host(limits.wear_full);
    ASSERT_EQ(a, -300'000.0f);
    ASSERT_EQ(b, 500'000.0f);
    CarRecord& r = p.record();
    // Byte 20 of the condition block marks a car that takes no wear, and the engine setter leaves
    // such a car alone. It is cleared here so that the writes below take effect.
    r.condition_block[20] = 0;
    using E = SaveEditor::Engine;
    // The borders lie halfway from zero to each limit and belong to the run-in state: half of
    // -300,000 is -150,000 and half of 500,000 is 250,000. One unit beyond either border changes
    // the answer.
    const std::pair<float, E> reads[] = {{-150'001.0f, E::not_run_in}, {-150'000.0f, E::run_in}, {0.0f, E::run_in},
                                         {250'000.0f, E::run_in},      {250'001.0f, E::worn_out}};
    for (const auto& [c, expected] : reads) {
        r.set_condition(1, c);
        EXPECT_EQ(p.editor->engine(p.slot), expected) << c;
    }
    // Each state is written as the far end of its range, or as zero for a run-in engine, so a
    // written state reads back as itself. A number outside the enumeration is stored like
    // worn_out.
    const std::pair<E, float> writes[] = {{E::not_run_in, a}, {E::run_in, 0.0f}, {E::worn_out, b},
                                          {static_cast<E>(7), b}};
    for (const auto& [state, stored] : writes) {
        p.editor->set_engine(p.slot, state);
        EXPECT_EQ(p.record().condition(1), stored);
        // The value 7 is left out of this check because it is stored as the worn-out limit and so
        // reads back as worn_out, not as 7.
        if (static_cast<std::int32_t>(state) <= 2) {
            EXPECT_EQ(p.editor->engine(p.slot), state);
        }
    }
    // With the no-wear byte set, the same call must leave the stored 1.0 as it is.
    p.record().condition_block[20] = 1;
    p.record().set_condition(1, 1.0f);
    p.editor->set_engine(p.slot, E::worn_out);
    EXPECT_EQ(p.record().condition(1), 1.0f);
}

TEST(SaveEditorCondition, OilDirtAndBodyPercents) {
    CarPage p;
    CarRecord& r = p.record();
    r.condition_block[20] = 0;
    // Percentages are held to 0 to 100 before they are scaled, so 150 stores the full 200,000.
    // Then 33 stores 66,000 and reads back as 33, without drifting by one in the rounding.
    p.editor->set_oil_used(p.slot, 150);
    EXPECT_EQ(r.condition(2), 200'000.0f);
    EXPECT_EQ(p.editor->oil_used(p.slot), 100);
    p.editor->set_oil_used(p.slot, 33);
    EXPECT_EQ(r.condition(2), 200'000.0f * 33.0f / 100.0f);
    EXPECT_EQ(p.editor->oil_used(p.slot), 33);

    p.editor->set_body_worn(p.slot, 40);
    // The body scale does not start at zero: 40 percent of 3,000,000 would be 1,200,000, yet
    // 1,500,000 is expected. The two stored values checked here fit 500,000 plus 25,000 for each
    // percent. Zero percent takes a different path, through the car object's own reset.
    EXPECT_EQ(r.condition(4), 1'500'000.0f);
    EXPECT_EQ(p.editor->body_worn(p.slot), 40);
    p.editor->set_body_worn(p.slot, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(r.condition(4), 3'000'000.0f);

    // Dirt is written even though the car now takes no wear, unlike oil and body. A full scale is
    // 0.8, so 55 percent is stored as 0.44; -40 is held to 0 and 1000 to 0.8, which reads back as
    // 100.
    r.condition_block[20] = 1;
    p.editor->set_dirt(p.slot, 55);
    EXPECT_EQ(r.condition(3), 0.44f);
    EXPECT_EQ(p.editor->dirt(p.slot), 55);
    p.editor->set_dirt(p.slot, -40);
    EXPECT_EQ(r.condition(3), 0.0f);
    p.editor->set_dirt(p.slot, 1000);
    EXPECT_EQ(r.condition(3), 0.8f);
    EXPECT_EQ(p.editor->dirt(p.slot), 100);
    // A car that takes no wear keeps its oil and body.
    p.editor->set_oil_used(p.slot, 10);
    p.editor->set_body_worn(p.slot, 10);
    EXPECT_EQ(r.condition(2), 200'000.0f * 33.0f / 100.0f);
    EXPECT_EQ(r.condition(4), 3'000'000.0f);
}

// The editor's oil figure is on the game's scale: the script car object's oil life for the
// same record, 100 from the oil limit on, where the race HUD lights its oil sign.
TEST(SaveEditorCondition, OilPercentIsTheCarObjectsOilLife) {
    CarPage p;
    const sim::ConditionLimits limits = sim::condition_limits(p.editor->natives().database->program);
    // The percentage runs from zero to old_oil_full. The other limit, 100,000, is not where the
    // scale begins, because that amount already reads as 50.
    ASSERT_EQ(torv::ee::to_host(limits.old_oil_full), 200'000.0f);
    ASSERT_EQ(torv::ee::to_host(limits.old_oil_start), 100'000.0f);
    CarRecord& r = p.record();
    r.condition_block[20] = 0;
    // The percentage is the oil amount over 200,000, rounded and held to 100. So 50,000 gives 25,
    // 199,000 gives 99.5 and rounds up to 100, and 500,000 stays at 100.
    const std::pair<float, std::int32_t> cases[] = {{0.0f, 0},         {50'000.0f, 25},   {100'000.0f, 50},
                                                    {150'000.0f, 75},  {199'000.0f, 100}, {200'000.0f, 100},
                                                    {500'000.0f, 100}};
    for (const auto& [oil, percent] : cases) {
        r.set_condition(2, oil);
        // The getter runs on the same record that the editor reads, so both figures come from one
        // stored float. Its result carries the raw bits of the game's float format, which have to
        // be converted before they can be rounded and compared.
        const Value rate = p.editor->method(p.car(), "getOilLifeRate", {});
        ASSERT_EQ(rate.kind, Kind::floating);
        EXPECT_EQ(p.editor->oil_used(p.slot), percent) << oil;
        EXPECT_EQ(std::lround(torv::ee::to_host(torv::ee::F{rate.float_bits}) * 100.0f), percent) << oil;
    }
    p.editor->set_oil_used(p.slot, 100);
    EXPECT_EQ(r.condition(2), torv::ee::to_host(limits.old_oil_full));
}

TEST(SaveEditorCondition, NoOilOrBodyCallsTheCarObjectsOwnResets) {
    CarPage p;
    CarRecord& r = p.record();
    r.condition_block[20] = 0;
    r.set_condition(2, 150'000.0f);
    r.set_condition(4, 2'000'000.0f);
    // The car object's own answers after its resets, on a copy.
    CarPage model;
    // The second page gets a copy of the record, so the resets run on it leave the first page
    // untouched. Its values then serve as the expected result, with no constant for a fresh car
    // written into the test.
    model.record() = r;
    (void)model.editor->method(model.car(), "replaceOil", {});
    (void)model.editor->method(model.car(), "refreshBody", {});
    // If a reset left its value unchanged, the comparisons below would pass even when the editor
    // did nothing. These two assertions rule that out.
    ASSERT_NE(model.record().condition(2), 150'000.0f);
    ASSERT_NE(model.record().condition(4), 2'000'000.0f);
    p.editor->set_oil_used(p.slot, 0);
    EXPECT_EQ(r.condition(2), model.record().condition(2));
    // The lowest possible number is first held to zero, and zero is the value that calls the
    // reset, so a negative percentage must end in the same state as 0.
    p.editor->set_body_worn(p.slot, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(r.condition(4), model.record().condition(4));
}

TEST(SaveEditorCondition, HostileConditionFloatsReadInsideTheScale) {
    CarPage p;
    const float inf = std::numeric_limits<float>::infinity();
    // Converting a NaN, an infinity or a float beyond the integer range to an integer is undefined
    // in C++. The getters must bring the value into their scale before they convert it, and all
    // three have to answer within 0 to 100.
    const float cases[] = {std::nanf(""), inf, -inf, 1e30f, -1e30f, 0.0f};
    for (const float c : cases) {
        for (const std::uint32_t i : {1u, 2u, 3u, 4u}) p.record().set_condition(i, c);
        for (const std::int32_t v : {p.editor->oil_used(p.slot), p.editor->dirt(p.slot), p.editor->body_worn(p.slot)}) {
            EXPECT_GE(v, 0) << c;
            EXPECT_LE(v, 100) << c;
        }
        (void)p.editor->engine(p.slot);
    }
    // Positive infinity counts as a full scale. A NaN compares false with every limit, so it could
    // slip through a plain range check; the expected answer for it is 0.
    p.record().set_condition(2, inf);
    EXPECT_EQ(p.editor->oil_used(p.slot), 100);
    p.record().set_condition(2, std::nanf(""));
    EXPECT_EQ(p.editor->oil_used(p.slot), 0);
}

TEST(SaveEditorCondition, SheetsAndNoWear) {
    CarPage p;
    // One table serves both directions, since a selector found in a record and one given to the
    // setter are held to the same range of 0 to 2. The value 7 becomes 2, and negative numbers
    // become 0.
    const std::pair<std::int32_t, std::int32_t> reads[] = {{7, 2}, {-1, 0}, {1, 1}, {std::numeric_limits<std::int32_t>::min(), 0}};
    for (const auto& [selector, expected] : reads) {
        p.record().selector = selector;
        EXPECT_EQ(p.editor->sheet(p.slot), expected) << selector;
    }
    for (const auto& [sheet, expected] : reads) {
        p.editor->set_sheet(p.slot, sheet);
        EXPECT_EQ(p.record().selector, expected) << sheet;
    }
    // Any non-zero byte counts as no wear, so 3 is used here where the other tests use 1.
    p.record().condition_block[20] = 3;
    EXPECT_TRUE(p.editor->no_wear(p.slot));
    p.record().condition_block[20] = 0;
    EXPECT_FALSE(p.editor->no_wear(p.slot));
    // Without a record the car's catalogue row decides: its byte 17 above 99.
    for (const auto& [category, expected] : {std::pair{std::uint8_t{100}, true}, {std::uint8_t{99}, false}}) {
        // The second constructor argument sets the category in the car's catalogue row. The record
        // has to be dropped afterwards, since the page starts with one and its byte 20 would
        // otherwise decide.
        CarPage q(0, category);
        q.entry().has_record = 0;
        EXPECT_EQ(q.editor->no_wear(q.slot), expected) << int(category);
    }
}

TEST(SaveEditorCondition, SlotsOutsideTheGarageOrEmpty) {
    CarPage p;
    // The whole state is copied before the calls, so the comparison at the end catches a write to
    // any garage slot, including a write that lands in the real car's slot by mistake.
    const menu::GameState before = p.editor->state();
    // The neighbouring slot lies inside the garage but holds no car, so a check of the index range
    // alone would let it through.
    const std::int32_t empty = p.slot + 1;
    for (const std::int32_t bad : {-1, 1000, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), empty}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(p.editor->car_paint(bad), 0);
        EXPECT_EQ(p.editor->odometer(bad), 0u);
        EXPECT_FALSE(p.editor->no_wear(bad));
        EXPECT_EQ(p.editor->sheet(bad), 0);
        (void)p.editor->engine(bad);
        for (const std::int32_t v : {p.editor->oil_used(bad), p.editor->dirt(bad), p.editor->body_worn(bad)}) {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 100);
        }
        p.editor->set_car_paint(bad, 1);
        p.editor->set_odometer(bad, 5);
        p.editor->set_got_on_day(bad, 5);
        p.editor->set_engine(bad, SaveEditor::Engine::worn_out);
        // Zero and 50 take different paths: zero runs a reset on the car object, while 50 writes a
        // scaled float. Both must be refused for a bad slot, and the body percentage is tried in
        // the same two ways.
        p.editor->set_oil_used(bad, 0);
        p.editor->set_oil_used(bad, 50);
        p.editor->set_dirt(bad, 50);
        p.editor->set_body_worn(bad, 0);
        p.editor->set_body_worn(bad, 50);
        p.editor->set_sheet(bad, 1);
        EXPECT_TRUE(p.editor->parts(bad).empty());
        EXPECT_TRUE(p.editor->settings(bad).empty());
        p.editor->fit_part(bad, 25, 3);
        p.editor->own_part(bad, 25, 3, true);
        p.editor->own_all_parts(bad);
        p.editor->set_wheel(bad, 0, "w_road");
        p.editor->set_wing(bad, "");
        EXPECT_EQ(p.editor->wheel(bad, 0), "");
        EXPECT_EQ(p.editor->wing(bad), "");
        EXPECT_FALSE(p.editor->wheels_allowed(bad));
        EXPECT_FALSE(p.editor->wing_allowed(bad));
        // The setting carries a real key and a usable range, so the bad slot is the only reason
        // left for refusing the write.
        SaveEditor::Setting s;
        s.key = "LSD";
        s.max = 10;
        p.editor->set_setting(bad, s, 3);
    }
    EXPECT_EQ(p.editor->state().garage, before.garage);
}

// ---- Parts ----

TEST(SaveEditorParts, KindsWithFewerThanTwoOptionsAreLeftOut) {
    CarPage p;
    // Brakes: no option in the parts file and not removable; clutch: one option only.
    EXPECT_EQ(p.kind(1), nullptr);
    // The lookup gives null for a kind that the editor does not list. A kind with fewer than two
    // options offers no choice, so it is dropped as a whole.
    EXPECT_EQ(p.kind(21), nullptr);
    // NA tunes: removable, so the empty entry joins options 1 and 2.
    EXPECT_EQ(p.options(13), (std::vector<std::int32_t>{0, 1, 2}));
    for (const auto& kind : p.editor->parts(p.slot)) EXPECT_GE(kind.options.size(), 2u) << kind.kind;
    // The comparison ranks a kind by its position in kTypeRows and not by its number. The listed
    // kinds therefore count as sorted when they keep the table's order, with gaps allowed where a
    // kind was left out.
    std::vector<std::int32_t> order;
    for (const auto& kind : p.editor->parts(p.slot)) order.push_back(kind.kind);
    std::vector<std::int32_t> table;
    for (const auto& row : SaveEditor::kTypeRows) table.push_back(row.kind);
    EXPECT_TRUE(std::includes(table.begin(), table.end(), order.begin(), order.end(),
                              [&](std::int32_t x, std::int32_t y) {
                                  return std::find(table.begin(), table.end(), x) < std::find(table.begin(), table.end(), y);
                              }));
}

TEST(SaveEditorParts, StiffnessListsNotDoneAndDone) {
    CarPage p;
    const auto* kind = p.kind(31);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->label, "STIFFNESS");
    EXPECT_TRUE(kind->staged);
    EXPECT_EQ(p.labels(31), (std::vector<std::string>{"Not done", "Done"}));
    EXPECT_TRUE(p.kind(31)->options[0].owned);
}

TEST(SaveEditorParts, StagesBelowTheStockStageAreHidden) {
    // A car whose stock stage is 2 already has stages 0 and 1 behind it, so only 2 and 3 are
    // offered. With stock stage 0 all four remain.
    for (const auto& [stock, expected] : {std::pair{std::uint8_t{0}, std::vector<std::int32_t>{0, 1, 2, 3}},
                                          {std::uint8_t{2}, std::vector<std::int32_t>{2, 3}}}) {
        CarPage p(stock);
        EXPECT_EQ(p.options(8), expected) << int(stock);
        // The blank in the label key shows it unchanged; no name from the career gives stages.
        ASSERT_NE(p.kind(8), nullptr);
        EXPECT_EQ(p.kind(8)->label, "Weight reduction");
        // The last label is "Stage 3" for both cars, although one list has four entries and the
        // other two. The number in the label is the option's own, not its place in the list.
        EXPECT_EQ(p.labels(8).back(), "Stage 3");
    }
}

TEST(SaveEditorParts, MufflersEmptyEntryOnlyForACarWithoutAStockMuffler) {
    CarPage bare;
    // The script's answer for kind 20 decides whether option 0 is listed. Checking it first proves
    // that the two pages really differ in the stock muffler before their lists are compared.
    ASSERT_EQ(bare.editor->method(bare.car(), "isDefaultNoParts", std::vector<Value>{I(20)}).integer, 1);
    EXPECT_EQ(bare.options(20), (std::vector<std::int32_t>{0, 1, 2}));
    CarPage muffled(0, 0, true);
    ASSERT_EQ(muffled.editor->method(muffled.car(), "isDefaultNoParts", std::vector<Value>{I(20)}).integer, 0);
    EXPECT_EQ(muffled.options(20), (std::vector<std::int32_t>{1, 2}));
}

TEST(SaveEditorParts, TyreLabelsCarryTheirFamily) {
    CarPage p;
    // The names stand in for the career's answers, keyed by kind and option. A name of "--" gives
    // a tyre its family name alone, an empty text or a number falls back to the stage, "name_a" is
    // replaced by its label "Soft", and "B" has no label and is shown as it is.
    p.names[{25, 11}] = S("--");
    p.names[{25, 12}] = S("--");
    p.names[{25, 0}] = S("name_a");
    p.names[{25, 4}] = S("B");
    p.names[{25, 7}] = S("");
    p.names[{25, 8}] = I(3);
    p.names[{25, 9}] = S("Equip");
    // The same name "Equip" reads differently by kind: for this tuning part it becomes "Fitted",
    // while tyre option 9 above keeps the word behind its family.
    p.names[{13, 1}] = S("Equip");
    p.names[{20, 1}] = S("");
    const auto labels = p.labels(25);
    // Options 0 to 12 are all listed, and the indexes below rely on each option standing at its
    // own number.
    ASSERT_EQ(labels.size(), 13u);
    EXPECT_EQ(p.kind(25)->label, "Front tires"); // a key with a blank is shown unchanged
    EXPECT_EQ(p.kind(13)->label, "NA tune");
    EXPECT_EQ(labels[0], "Road: Soft");
    EXPECT_EQ(labels[1], "Road: Stage 1");
    EXPECT_EQ(labels[4], "Sports: B");
    EXPECT_EQ(labels[7], "Racing: Stage 7");
    EXPECT_EQ(labels[8], "Racing: Stage 8");
    EXPECT_EQ(labels[9], "Racing: Equip");
    EXPECT_EQ(labels[11], "Dirt");
    EXPECT_EQ(labels[12], "Snow");
    EXPECT_EQ(p.labels(13), (std::vector<std::string>{"None", "Fitted", "Stage 2"}));
    // The muffler takes "normal" when removed, so its empty entry and unnamed options read "Normal".
    EXPECT_EQ(p.labels(20), (std::vector<std::string>{"Normal", "Normal", "Normal"}));
}

TEST(SaveEditorParts, TheCareersScriptNamesTheParts) {
    // Here the names come from a career script and not from the page's table. Option 11 shows the
    // name it was given without a family in front, unlike option 1, and its "Dirt" label from the
    // previous test gives way to the name.
    CarPage p(0, 0, false, kNamingCareer);
    const auto labels = p.labels(25);
    ASSERT_EQ(labels.size(), 13u);
    EXPECT_EQ(labels[1], "Road: Soft");
    EXPECT_EQ(labels[11], "Soft");
    EXPECT_EQ(p.labels(13), (std::vector<std::string>{"None", "Soft", "Soft"}));
}

TEST(SaveEditorParts, FittedAndOwnedMarks) {
    CarPage p;
    // A part of -1 means that nothing is fitted. It goes on every sheet so that the answer does
    // not depend on which sheet is active.
    for (Sheet& s : p.record().sheets) put_part(s, sim::place::natune, -1);
    const auto* natune = p.kind(13);
    ASSERT_NE(natune, nullptr);
    // This is a position in the option list. The list here is 0, 1, 2, so the empty entry is at 0
    // and the part with code 502 is found at position 2.
    EXPECT_EQ(natune->fitted_index, 0);
    EXPECT_TRUE(natune->options[0].fitted);
    EXPECT_TRUE(natune->options[0].owned);
    EXPECT_EQ(natune->options[0].label, "None");
    EXPECT_FALSE(natune->options[2].owned);
    for (Sheet& s : p.record().sheets) put_part(s, sim::place::natune, part_code(13, 502));
    // The kind is looked up again because its marks describe the record as it was when the list
    // was made.
    natune = p.kind(13);
    EXPECT_EQ(natune->fitted_index, 2);
    EXPECT_FALSE(natune->options[0].fitted);
    EXPECT_TRUE(natune->options[2].fitted);
    // The listing works on a copy.
    EXPECT_FALSE(p.owned(menu::parts_owned_from(13, false) + 2));
}

TEST(SaveEditorParts, RacingFrontTyresOverRoadRearTyresFitTheRearToo) {
    CarPage p;
    for (Sheet& s : p.record().sheets) put_part(s, sim::place::front_tire, part_code(25, 100)), put_part(s, sim::place::rear_tire, part_code(26, 200));
    // Option 1 is a road tyre and the rear already has road tyres, so the rear keeps its part 200.
    // The rear's ownership bit for option 1 is set all the same, since front and rear tyres are
    // owned as a pair.
    p.editor->fit_part(p.slot, 25, 1);
    const Sheet& active = p.record().sheets[p.record().active()];
    EXPECT_EQ(part_of(active, sim::place::front_tire), part_code(25, 101));
    EXPECT_EQ(part_of(active, sim::place::rear_tire), part_code(26, 200));
    EXPECT_TRUE(p.owned(menu::parts_owned_from(25, false) + 1));
    EXPECT_TRUE(p.owned(menu::parts_owned_from(26, false) + 1));
    // Option 6 is a racing tyre, which may not be paired with road tyres at the rear. The rear
    // therefore changes from 200 to 206 along with the front.
    p.editor->fit_part(p.slot, 25, 6);
    EXPECT_EQ(part_of(p.record().sheets[p.record().active()], sim::place::front_tire), part_code(25, 106));
    EXPECT_EQ(part_of(p.record().sheets[p.record().active()], sim::place::rear_tire), part_code(26, 206));
    // Tyres are matched by the editor's own rule, so the career's consistency function must not
    // have been called.
    EXPECT_TRUE(p.consistent->empty());
}

TEST(SaveEditorParts, OtherKindsGoThroughTheCareersConsistencyRule) {
    CarPage p;
    p.editor->fit_part(p.slot, 13, 2);
    // The page records each call of the career's function with its arguments: the car, the kind
    // and the option.
    ASSERT_EQ(p.consistent->size(), 1u);
    const auto& call = p.consistent->front();
    ASSERT_EQ(call.size(), 3u);
    EXPECT_EQ(menu::car_handle(call[0])->index, p.slot);
    EXPECT_EQ(call[1].integer, 13);
    EXPECT_EQ(call[2].integer, 2);
    EXPECT_TRUE(p.owned(menu::parts_owned_from(13, false) + 2));
    // Option 0 of a removable kind takes the part off the active sheet.
    p.editor->fit_part(p.slot, 13, 0);
    EXPECT_EQ(part_of(p.record().sheets[p.record().active()], sim::place::natune), -1);
    // Taking a part off adds no call, so the count stays at the one made when the part was fitted.
    EXPECT_EQ(p.consistent->size(), 1u);
}

TEST(SaveEditorParts, StageZeroOfWeightReductionClearsItsStagesAndReferences) {
    CarPage p;
    const std::int32_t first = menu::parts_owned_from(8, false);
    p.editor->fit_part(p.slot, 8, 3);
    // Stages build on one another, so fitting stage 3 owns 1, 2 and 3 together. An option's
    // ownership bit is the kind's first bit plus the option number.
    for (std::int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(p.owned(first + i)) << i;
    EXPECT_EQ(part_of(p.record().sheets[p.record().active()], sim::place::lightweight), part_code(8, 603));
    // The bit of stage 0 is noted beforehand, because going back to stage 0 must clear the bits
    // above it and leave this one as it was, whether set or not.
    const bool stock_bit = p.owned(first);
    p.editor->fit_part(p.slot, 8, 0);
    for (std::int32_t i = 1; i <= 3; ++i) EXPECT_FALSE(p.owned(first + i)) << i;
    EXPECT_EQ(p.owned(first), stock_bit);
    // The part has to leave each sheet and not just the active one. Otherwise another sheet would
    // still refer to a stage that the car no longer owns.
    for (const Sheet& s : p.record().sheets) EXPECT_EQ(part_of(s, sim::place::lightweight), -1);
    // Stage 2 owns stages 1 and 2 only.
    p.editor->fit_part(p.slot, 8, 2);
    EXPECT_TRUE(p.owned(first + 1));
    EXPECT_TRUE(p.owned(first + 2));
    EXPECT_FALSE(p.owned(first + 3));
    // Stiffness 0 clears the flag on every sheet.
    for (Sheet& s : p.record().sheets) s[360] = 1;
    p.editor->fit_part(p.slot, 31, 0);
    for (const Sheet& s : p.record().sheets) EXPECT_EQ(s[360], 0);
}

TEST(SaveEditorParts, AFittedOptionStaysOwnedOnAnySheet) {
    CarPage p;
    const std::int32_t bit = menu::parts_owned_from(13, false) + 2;
    p.editor->own_part(p.slot, 13, 2, true);
    ASSERT_TRUE(p.owned(bit));
    // The part is taken off all sheets and then put on sheet 2 alone, while sheet 0 is active.
    // Only a search through the inactive sheets can find it, and finding it must keep the
    // ownership bit set.
    for (Sheet& s : p.record().sheets) put_part(s, sim::place::natune, -1);
    put_part(p.record().sheets[2], sim::place::natune, part_code(13, 502));
    p.record().selector = 0;
    p.editor->own_part(p.slot, 13, 2, false);
    EXPECT_TRUE(p.owned(bit));
    EXPECT_EQ(p.record().selector, 0);
    put_part(p.record().sheets[2], sim::place::natune, -1);
    put_part(p.record().sheets[1], sim::place::natune, part_code(13, 502));
    // The selector is out of range on purpose. The search must leave a valid one behind, so 7
    // comes back as 2, while the valid 0 in the first round comes back unchanged.
    p.record().selector = 7;
    p.editor->own_part(p.slot, 13, 2, false);
    EXPECT_TRUE(p.owned(bit));
    EXPECT_EQ(p.record().selector, 2); // put back, held to the sheets
    // With the part gone from every sheet, the same call finally clears the bit, which shows that
    // the fitted sheets were what blocked it before.
    p.record().selector = 0;
    put_part(p.record().sheets[1], sim::place::natune, -1);
    p.editor->own_part(p.slot, 13, 2, false);
    EXPECT_FALSE(p.owned(bit));
    EXPECT_EQ(p.record().selector, 0);
    // Tyres change together.
    const std::int32_t front = menu::parts_owned_from(25, false), rear = menu::parts_owned_from(26, false);
    // Owning a rear tyre sets the front bit with the same number as well. The call names the rear
    // kind so that the pairing is tested from that side too.
    p.editor->own_part(p.slot, 26, 9, true);
    EXPECT_TRUE(p.owned(front + 9));
    EXPECT_TRUE(p.owned(rear + 9));
}

TEST(SaveEditorParts, BadKindsAndOptionsChangeNothing) {
    CarPage p;
    const CarRecord before = p.record();
    for (const std::int32_t kind : {0, 32, -1, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()})
        for (const bool owned : {true, false}) p.editor->own_part(p.slot, kind, 1, owned);
    // An option's bit is found by adding its number to the kind's first bit, so an unchecked 4 or
    // -1 would change a bit outside stages 0 to 3. The whole record is compared afterwards to
    // catch that.
    for (const std::int32_t option : {-1, 4, 1000, std::numeric_limits<std::int32_t>::min()})
        p.editor->own_part(p.slot, 8, option, true); // stages 0 to 3 only
    EXPECT_EQ(p.record(), before);
    for (const std::int32_t kind : {0, 32, -1})
        for (const std::int32_t option : {-1, 0, 5, std::numeric_limits<std::int32_t>::max()}) p.editor->fit_part(p.slot, kind, option);
}

TEST(SaveEditorParts, OwnAllOwnsEveryListedOptionOfKindsWithoutStages) {
    CarPage p;
    // All ownership bits start cleared, so a bit found set below was set by own_all_parts.
    p.record().parts.fill(0);
    p.editor->own_all_parts(p.slot);
    for (const auto& kind : p.editor->parts(p.slot))
        if (!kind.staged) {
            for (const auto& option : kind.options) EXPECT_TRUE(option.owned) << kind.kind << " " << option.option;
        }
    for (std::int32_t v = 0; v <= 12; ++v) EXPECT_TRUE(p.owned(menu::parts_owned_from(25, false) + v)) << v;
    // Kinds with stages are passed over, because their ownership bits follow the fitted stage.
    // Stage 2 of the weight reduction therefore stays unowned.
    EXPECT_FALSE(p.owned(menu::parts_owned_from(8, false) + 2));
}

// ---- Settings ----

TEST(SaveEditorSettings, TextsMatchPython) {
    // A setting's text is the value plus the offset, divided by ten for each decimal place.
    struct Case {
        std::int32_t value, offset, decimals;
    };
    // For example, 3456 with three places gives 3.456, and 15 with offset -20 and one place gives
    // -0.5. The largest value plus 1 and the smallest minus 1 need a sum wider than 32 bits. Nine
    // places is the last count whose power of ten fits 32 bits.
    const Case cases[] = {{105, 0, 1},  {3456, 0, 3}, {128, -128, 0}, {1, 0, 0},   {-5, 0, 1},    {-1234, 0, 3},
                          {7, 0, 2},    {99999, 1, 3}, {0, 0, 1},     {-1, 0, 1},  {15, -20, 1},  {2147483647, 1, 0},
                          {-2147483647 - 1, -1, 0}, {123456789, 0, 3}, {5, 0, 9}};
    std::string program = "for v, o, d in [";
    for (const Case& c : cases) program += "(" + std::to_string(c.value) + "," + std::to_string(c.offset) + "," + std::to_string(c.decimals) + "),";
    // Python's integers do not overflow, so its sum is a sound reference for the extreme values.
    // Whole numbers go through %d, and the rest are divided and printed with the same number of
    // places.
    program += "]:\n    print(('%d' % (v + o)) if d == 0 else ('%.*f' % (d, (v + o) / 10**d)))\n";
    if (!require_program("python3")) GTEST_SKIP();
    TempDir dir;
    std::ofstream(dir / "p.py") << program;
    ASSERT_EQ(run_command("python3 '" + (dir / "p.py").string() + "' > '" + (dir / "out.txt").string() + "'"), 0);
    std::istringstream lines(read_file(dir / "out.txt"));
    for (const Case& c : cases) {
        std::string expected;
        // The script prints one line for each case in the order of the table, so the lines and the
        // cases are read in step. A short output stops the test here.
        ASSERT_TRUE(std::getline(lines, expected));
        SaveEditor::Setting s;
        s.value = c.value;
        s.offset = c.offset;
        s.decimals = c.decimals;
        EXPECT_EQ(SaveEditor::setting_text(s), expected) << c.value << " " << c.decimals;
    }
    // Places beyond the 32-bit power: the value undivided, cut to the buffer.
    SaveEditor::Setting wide;
    wide.value = 5;
    for (const std::int32_t decimals : {-3, 40, std::numeric_limits<std::int32_t>::max()}) {
        wide.decimals = decimals;
        const std::string text = SaveEditor::setting_text(wide);
        EXPECT_EQ(text.substr(0, 1), "5") << decimals;
        EXPECT_LT(text.size(), 32u);
    }
    SaveEditor::Setting toe;
    // Toe is stored with its zero at 128, so the offset of -128 turns the stored middle into a
    // shown 0.
    toe.value = 128;
    toe.offset = -128;
    EXPECT_EQ(SaveEditor::setting_text(toe), "0");
}

// Holds a list of settings and searches it. The returned pointer points into rows, so the object
// must outlive it; an unlisted row gives null. The label matters only when one is given, and
// otherwise the first row with the key and index is returned.
struct Rows {
    std::vector<SaveEditor::Setting> rows;
    const SaveEditor::Setting* find(const std::string& key, std::int32_t index, const std::string& label = {}) const {
        for (const auto& s : rows)
            if (s.key == key && s.index == index && (label.empty() || s.label == label)) return &s;
        return nullptr;
    }
};

TEST(SaveEditorSettings, RowsFollowTheCarObjectsRanges) {
    CarPage p;
    const Rows got{p.editor->settings(p.slot)};
    ASSERT_FALSE(got.rows.empty());
    for (const auto& s : got.rows) {
        // A row whose range has no room is left out, so min is strictly below max, and the value
        // is already held inside the range.
        EXPECT_LT(s.min, s.max) << s.label;
        EXPECT_GE(s.value, s.min) << s.label;
        EXPECT_LE(s.value, s.max) << s.label;
    }
    // Two rows share the key "Ballast" and differ by index: 0 is the weight and 1 the balance
    // between front and rear, whose range has a negative half.
    const auto* weight = got.find("Ballast", 0);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->label, "Ballast (kg)");
    EXPECT_EQ(weight->min, 0);
    EXPECT_EQ(weight->max, 200);
    const auto* balance = got.find("Ballast", 1);
    ASSERT_NE(balance, nullptr);
    EXPECT_EQ(balance->label, "Balance");
    EXPECT_EQ(balance->min, -50);
    EXPECT_EQ(balance->max, 50);
    EXPECT_EQ(balance->group_label, "WeightBalance");
    const auto* toe = got.find("Suspension", 10);
    if (toe) {
        EXPECT_EQ(toe->label, "Toe, front");
        EXPECT_EQ(toe->offset, -128);
    }
}

// Gives the integers of a script list, or an empty list when the value is not an array. Callers
// must check the size before they use an index.
std::vector<std::int32_t> numbers_of(const Value& list) {
    std::vector<std::int32_t> out;
    if (list.kind == Kind::array)
        for (const Value& v : *list.items()) out.push_back(v.integer);
    return out;
}

TEST(SaveEditorSettings, LsdRowsTakeTheirIndexesAndRanges) {
    CarPage p;
    const Value car = p.car();
    // Distinct values for the six settings, so that a row reading the wrong index shows.
    const std::vector<std::int32_t> r = numbers_of(p.editor->method(car, "getLSDRange", {}));
    // The list holds a minimum and a maximum for each of the six settings, so setting i has its
    // range at 2i and 2i+1. Setting 4, for example, uses r[8] and r[9].
    ASSERT_GE(r.size(), 12u);
    // Option 5 of kind 24 changes the label of the rear initial torque to "AYCC", while its index
    // and range stay the same.
    const std::int32_t fitted = p.editor->method(car, "getEquipedParts", std::vector<Value>{I(24)}).integer;
    struct Row {
        std::string label;
        std::int32_t index, min, max;
    };
    // The rows alternate front and rear, so their indexes run 0, 3, 1, 4, 2, 5. The comparison at
    // the end covers this order as well as the contents.
    const std::vector<Row> table = {{"initial torque, front", 0, r[0], r[1]},
                                    {fitted == 5 ? "AYCC" : "initial torque, rear", 3, r[6], r[7]},
                                    {"LSD accel, front", 1, r[2], r[3]},
                                    {"LSD accel, rear", 4, r[8], r[9]},
                                    {"LSD decel, front", 2, r[4], r[5]},
                                    {"LSD decel, rear", 5, r[10], r[11]}};
    std::vector<std::string> expected, got;
    for (const Row& row : table) {
        if (!(row.min < row.max)) continue;
        const std::int32_t current = p.editor->method(car, "getLSDSetting", std::vector<Value>{I(row.index)}).integer;
        const std::int32_t shown = std::clamp(current, row.min, row.max);
        expected.push_back(row.label + " " + std::to_string(row.index) + " " + std::to_string(row.min) + ".." +
                           std::to_string(row.max) + " = " + std::to_string(shown));
    }
    // All six settings must have a real range on this car; otherwise a row could be missing from
    // both lists and never be tested.
    ASSERT_EQ(expected.size(), 6u);
    for (const auto& s : p.editor->settings(p.slot))
        if (s.key == "LSD") {
            EXPECT_EQ(s.group_label, "LSD");
            got.push_back(s.label + " " + std::to_string(s.index) + " " + std::to_string(s.min) + ".." + std::to_string(s.max) +
                          " = " + std::to_string(s.value));
        }
    EXPECT_EQ(got, expected);
}

// The suspension rows as the table gives them, from the car object's range list and values.
std::vector<std::string> suspension_model(CarPage& p, bool multi) {
    const Value car = p.car();
    const std::vector<std::int32_t> r = numbers_of(p.editor->method(car, "getSuspensionRange", {}));
    // A shorter list would make the indexes below read past its end. The empty result then fails
    // the caller's check for at least six rows.
    if (r.size() < 42) return {};
    struct Row {
        const char* label;
        const char* key;
        std::int32_t index, min, max, decimals, offset;
        int shown; // 0 always, 1 current >= 1, 2 single dampers, 3 dampers together
    };
    // The first sixteen numbers are pairs of minimum and maximum. Dampers and stabilizers take
    // only a maximum from the list and start at 1, since a value of 0 means that the car has no
    // such setting.
    const Row table[] = {{"spring rate, front", "Suspension", 14, r[12], r[13], 1, 0, 0},
                         {"spring rate, rear", "Suspension", 15, r[14], r[15], 1, 0, 0},
                         {"ride height, front", "Suspension", 12, r[0], r[1], 0, 0, 0},
                         {"ride height, rear", "Suspension", 13, r[2], r[3], 0, 0, 0},
                         {"damper, front", "Dampers", 0, 1, r[16], 0, 0, 3},
                         {"damper, rear", "Dampers", 4, 1, r[26], 0, 0, 3},
                         {"damper shrink, front", "Damper", 0, 1, r[16], 0, 0, 2},
                         {"damper shrink, rear", "Damper", 4, 1, r[26], 0, 0, 2},
                         {"damper expand, front", "Damper", 2, 1, r[21], 0, 0, 2},
                         {"damper expand, rear", "Damper", 6, 1, r[31], 0, 0, 2},
                         {"camber, front", "Suspension", 8, r[4], r[5], 1, 0, 0},
                         {"camber, rear", "Suspension", 9, r[6], r[7], 1, 0, 0},
                         {"Toe, front", "Suspension", 10, r[8], r[9], 0, -128, 0},
                         {"Toe, rear", "Suspension", 11, r[10], r[11], 0, -128, 0},
                         {"stabilizer, front", "Suspension", 16, 1, r[36], 0, 0, 1},
                         {"stabilizer, rear", "Suspension", 17, 1, r[39], 0, 0, 1}};
    std::vector<std::string> out;
    for (const Row& row : table) {
        const std::int32_t current = p.editor->method(car, "getSuspensionSetting", std::vector<Value>{I(row.index)}).integer;
        // For codes 2 and 3 the inner comparison matches the row's kind to the dampers fitted.
        // With multi set, a code 3 row gives true == true and is shown, while a code 2 row gives
        // false == true and is hidden. A current value of 0 hides the row in both cases.
        const bool shown = row.shown == 0 || (current >= 1 && (row.shown == 1 || (row.shown == 3) == multi));
        if (!shown || !(row.min < row.max)) continue;
        out.push_back(std::string(row.label) + " " + row.key + " " + std::to_string(row.index) + " " +
                      std::to_string(row.min) + ".." + std::to_string(row.max) + " = " +
                      std::to_string(std::clamp(current, row.min, row.max)) + " /" + std::to_string(row.decimals) +
                      " +" + std::to_string(row.offset));
    }
    return out;
}

TEST(SaveEditorSettings, SuspensionRowsFollowTheFittedDampers) {
    for (const bool multi : {false, true}) {
        CarPage p;
        if (multi)
            for (Sheet& s : p.record().sheets) put_part(s, sim::place::suspension, part_code(3, 950));
        // Every damper and stabilizer in use.
        for (std::int32_t i : {0, 1, 2, 3, 4, 5, 6, 7, 16, 17})
            (void)p.editor->method(p.car(), "setSuspensionSetting", std::vector<Value>{I(i), I(1 + i % 3)});
        // Confirms that the part put on the sheets really reads as option 3, the one the expected
        // rows depend on, and that the plain car has another.
        ASSERT_EQ(p.editor->method(p.car(), "getEquipedParts", std::vector<Value>{I(3)}).integer == 3, multi);
        const std::vector<std::string> expected = suspension_model(p, multi);
        ASSERT_GE(expected.size(), 6u) << multi;
        // The blanks on both sides matter: without them "Damper" would also be found inside
        // "Dampers", and the check could not tell the two kinds of row apart.
        const char* dampers = multi ? " Dampers " : " Damper ";
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const std::string& row) {
            return row.find(dampers) != std::string::npos;
        })) << multi;
        std::vector<std::string> got;
        for (const auto& s : p.editor->settings(p.slot))
            if (s.key == "Suspension" || s.key == "Damper" || s.key == "Dampers") {
                EXPECT_EQ(s.group_label, "Suspension");
                got.push_back(s.label + " " + s.key + " " + std::to_string(s.index) + " " + std::to_string(s.min) + ".." +
                              std::to_string(s.max) + " = " + std::to_string(s.value) + " /" + std::to_string(s.decimals) +
                              " +" + std::to_string(s.offset));
            }
        EXPECT_EQ(got, expected) << multi;
    }
}

TEST(SaveEditorSettings, ZeroDampersAndStabilizersAreLeftOut) {
    CarPage p;
    const Value car = p.car();
    // Zero in these ten settings stands for a damper or stabilizer that cannot be set, so none of
    // their rows may be listed. The suspension's other rows are still allowed.
    for (const std::int32_t index : {0, 1, 2, 3, 4, 5, 6, 7, 16, 17})
        (void)p.editor->method(car, "setSuspensionSetting", std::vector<Value>{I(index), I(0)});
    const Rows got{p.editor->settings(p.slot)};
    for (const auto& s : got.rows) {
        EXPECT_NE(s.key, "Damper") << s.label;
        EXPECT_NE(s.key, "Dampers") << s.label;
        EXPECT_FALSE(s.key == "Suspension" && (s.index == 16 || s.index == 17)) << s.label;
    }
}

TEST(SaveEditorSettings, WritesGoThroughTheCarObject) {
    CarPage p;
    const Value car = p.car();
    const auto get = [&](const char* member, std::int32_t index) {
        return p.editor->method(p.car(), member, std::vector<Value>{I(index)}).integer;
    };
    // A damper row writes two values, a dampers row four.
    for (std::int32_t i = 0; i < 8; ++i) (void)p.editor->method(car, "setSuspensionSetting", std::vector<Value>{I(i), I(2)});
    // The row is built by hand, so the result depends only on its key, index and range. Index 0
    // writes settings 0 and 1, and setting 2 must keep the 2 it was given above.
    SaveEditor::Setting damper;
    damper.key = "Damper";
    damper.index = 0;
    damper.min = 1;
    damper.max = 9;
    p.editor->set_setting(p.slot, damper, 5);
    EXPECT_EQ(get("getSuspensionSetting", 0), 5);
    EXPECT_EQ(get("getSuspensionSetting", 1), 5);
    EXPECT_EQ(get("getSuspensionSetting", 2), 2);
    damper.key = "Dampers";
    // A "Dampers" row at index 4 writes settings 4 to 7. Setting 3 just below it must stay at 2,
    // which shows that the write begins at the right place.
    damper.index = 4;
    p.editor->set_setting(p.slot, damper, 50); // above the range: its end
    for (std::int32_t i = 4; i < 8; ++i) EXPECT_EQ(get("getSuspensionSetting", i), 9) << i;
    EXPECT_EQ(get("getSuspensionSetting", 3), 2);
    // Other keys name their setter; below the range gives its start.
    SaveEditor::Setting lsd;
    lsd.key = "LSD";
    lsd.index = 1;
    lsd.min = 3;
    lsd.max = 20;
    p.editor->set_setting(p.slot, lsd, -7);
    EXPECT_EQ(get("getLSDSetting", 1), 3);
    // The driving aids' shown values map back to the car's.
    SaveEditor::Setting ascc;
    // The car counts this aid one higher than it is shown, except that 0 stays 0: a shown 4 is
    // written as 5.
    ascc.key = "ASCC";
    ascc.index = 0;
    ascc.max = 10;
    p.editor->set_setting(p.slot, ascc, 0);
    EXPECT_EQ(get("getASCCSetting", 0), 0);
    p.editor->set_setting(p.slot, ascc, 4);
    EXPECT_EQ(get("getASCCSetting", 0), 5);
    const Value range = p.editor->method(p.car(), "getTCSCRange", {});
    ASSERT_EQ(range.kind, Kind::array);
    const std::int32_t t0 = (*range.items())[0].integer;
    SaveEditor::Setting tcsc;
    // This scale runs backwards. With a top value of 4, a shown value n from 1 upwards is written
    // as 5 - n, so 4 becomes 1 and 1 becomes 4, while 0 stays 0.
    tcsc.key = "TCSC";
    tcsc.max = t0;
    p.editor->set_setting(p.slot, tcsc, 0);
    EXPECT_EQ(get("getTCSCSetting", 0), 0);
    ASSERT_EQ(t0, 4);
    p.editor->set_setting(p.slot, tcsc, t0);
    EXPECT_EQ(get("getTCSCSetting", 0), 1);
    p.editor->set_setting(p.slot, tcsc, 1);
    EXPECT_EQ(get("getTCSCSetting", 0), 4);
}

TEST(SaveEditorSettings, DrivingAidsShowTheirOwnNumbers) {
    CarPage p;
    // Lists the settings afresh on each call, so a change made through the car object is seen. A
    // missing row is reported as a failure and an empty setting is returned, which lets the test
    // go on without a null pointer.
    const auto shown = [&](const char* key, std::int32_t index) {
        for (const auto& s : p.editor->settings(p.slot))
            if (s.key == key && s.index == index) return s;
        ADD_FAILURE() << key << " is not listed";
        return SaveEditor::Setting{};
    };
    const SaveEditor::Setting vsc = shown("ASCC", 0);
    EXPECT_EQ(vsc.label, "ASM_VSC");
    EXPECT_EQ(vsc.group_label, "DrivingAid");
    EXPECT_EQ(vsc.min, 0);
    EXPECT_EQ(vsc.max, 4);
    // The car's 2 is shown as 1 and its 4 as 3, and 9 is held to the row's maximum of 4. Both 0
    // and 1 are shown as 0, so the car's 1 cannot be told from 0 by the shown number.
    const std::pair<std::int32_t, std::int32_t> ascc[] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {9, 4}};
    for (const auto& [car_value, expected] : ascc) {
        (void)p.editor->method(p.car(), "setASCCSetting", std::vector<Value>{I(0), I(car_value)});
        EXPECT_EQ(shown("ASCC", 0).value, expected) << car_value;
    }
    // Apart from 0, the shown number is 5 minus the car's, so 3 is shown as 2. The mapping is its
    // own inverse, which is why writing the shown value back must restore the car's value.
    const std::pair<std::int32_t, std::int32_t> tcsc[] = {{0, 0}, {1, 4}, {4, 1}, {3, 2}};
    for (const auto& [car_value, expected] : tcsc) {
        (void)p.editor->method(p.car(), "setTCSCSetting", std::vector<Value>{I(0), I(car_value)});
        const SaveEditor::Setting row = shown("TCSC", 0);
        EXPECT_EQ(row.label, "TCSController");
        EXPECT_EQ(row.max, 4);
        EXPECT_EQ(row.value, expected) << car_value;
        // Writing the shown value back gives the car's own.
        p.editor->set_setting(p.slot, row, row.value);
        EXPECT_EQ(p.editor->method(p.car(), "getTCSCSetting", std::vector<Value>{I(0)}).integer, car_value) << car_value;
    }
}

TEST(SaveEditorSettings, AGearOutsideItsRangeWidensTheRange) {
    CarPage p;
    const Value car = p.car();
    (void)p.editor->method(car, "setGearSetting", std::vector<Value>{I(1), I(1000)});
    (void)p.editor->method(car, "setGearSetting", std::vector<Value>{I(2), I(4000)});
    const Value list = p.editor->method(car, "getGearRange", std::vector<Value>{I(0)});
    ASSERT_EQ(list.kind, Kind::array);
    std::vector<std::int32_t> r;
    for (const Value& v : *list.items()) r.push_back(v.integer);
    ASSERT_GE(r.size(), 23u);
    // This entry is the number of gears. It is why a row for gear 5 is expected further down and
    // one for gear 6 is not.
    ASSERT_EQ(r[4], 5);
    // The value is read back through the car object and not taken to be 1000, because the setter
    // has the last word on what is stored.
    const std::int32_t current = p.editor->method(car, "getGearSetting", std::vector<Value>{I(1)}).integer;
    // The test means something only if the stored gear lies outside r[9] to r[10], the first
    // gear's own range.
    ASSERT_TRUE(current < r[9] || current > r[10]) << r[9] << " " << r[10];
    const Rows got{p.editor->settings(p.slot)};
    const auto* first = got.find("Gear", 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->decimals, 3);
    // The range grows just far enough to take in the current value. If the value were held to the
    // range instead, the editor would show a ratio that the car does not have.
    EXPECT_EQ(first->min, std::min(r[9], current));
    EXPECT_EQ(first->max, std::max(r[10], current));
    EXPECT_EQ(first->value, current);
    EXPECT_NE(got.find("Gear", 5), nullptr);
    EXPECT_EQ(got.find("Gear", 6), nullptr);
    const auto* automatic = got.find("GearAuto", 9);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(automatic->min, 1);
    EXPECT_EQ(automatic->max, 4);
    EXPECT_EQ(automatic->offset, 0);
    // The row is copied so that its value can be set to 1. The text must be "1", with no decimal
    // places, unlike the three places of the gear ratios.
    SaveEditor::Setting one = *automatic;
    one.value = 1;
    EXPECT_EQ(SaveEditor::setting_text(one), "1");
    // The automatic setting writes the value and asks the car to set its gears.
    p.editor->set_setting(p.slot, *automatic, 3);
    EXPECT_EQ(p.editor->method(p.car(), "getGearSetting", std::vector<Value>{I(9)}).integer, 3);
}

TEST(SaveEditorSettings, WheelsByFamilyAndWing) {
    CarPage p;
    // The second argument picks one of four wheel families and wraps around: 5 reads family 1, -1
    // writes family 3, and the largest integer also reads family 3.
    p.editor->set_wheel(p.slot, 1, "w_race");
    EXPECT_EQ(p.record().wheels[1], part_code(29, 8));
    EXPECT_EQ(p.editor->wheel(p.slot, 1), "w_race");
    EXPECT_EQ(p.editor->wheel(p.slot, 5), "w_race");
    p.editor->set_wheel(p.slot, -1, "w_snow");
    EXPECT_EQ(p.record().wheels[3], part_code(29, 10));
    EXPECT_EQ(p.editor->wheel(p.slot, 3), "w_snow");
    EXPECT_EQ(p.editor->wheel(p.slot, std::numeric_limits<std::int32_t>::max()), "w_snow");
    // syncWheel: racing front tyres take the racing wheel on every sheet.
    for (Sheet& s : p.record().sheets) put_part(s, sim::place::front_tire, part_code(25, 107));
    // The call sets family 0, yet the sheets receive the wheel with number 8, which was stored for
    // family 1. The fitted front tyres decide which family's wheel goes on the sheets, not the
    // family just written.
    p.editor->set_wheel(p.slot, 0, "w_road");
    for (const Sheet& s : p.record().sheets) EXPECT_EQ(part_of(s, sim::place::wheel), part_code(29, 8));
    // An empty name stores -1, meaning no wheel chosen. Since family 1 is the one in use with
    // these tyres, the sheets lose their wheel as well.
    p.editor->set_wheel(p.slot, 1, "");
    EXPECT_EQ(p.record().wheels[1], -1);
    EXPECT_EQ(p.editor->wheel(p.slot, 1), "");
    for (const Sheet& s : p.record().sheets) EXPECT_EQ(part_of(s, sim::place::wheel), -1);
    // An empty wing name takes the wing off every sheet in the same way, leaving -1 at the wing's
    // place.
    p.editor->set_wing(p.slot, "");
    EXPECT_EQ(p.editor->wing(p.slot), "");
    for (const Sheet& s : p.record().sheets) EXPECT_EQ(part_of(s, 256), -1);
}

} // namespace
} // namespace kelv::test
