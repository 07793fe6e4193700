// Building the exact race field over a synthetic world whose cars drive: a new race's cars,
// grid, entries, recording and slots; the replay road; every refusal of the build with its
// message and the warnings of what it leaves out; and the spark points of the cars.

#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_exact/race_changes.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_exact/race_modes.h"
#include "engine/third_game_race/exact_adapters.h"
#include "tests/support/exact_field_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace torv::race {
namespace {

using kelv::test::ExactFieldFixture;
using kelv::test::make_fixture_field;
using sim::exact::Conductor;
using sim::exact::RaceChange;
using sim::exact::RaceRecord;

// The fixture is a function-local static, so the synthetic world is built once, on first use, and
// shared by the tests. It is const: a test takes a copy of its configuration and alters that copy,
// and pointer comparisons with fixture().program stay meaningful from one call to the next.
const ExactFieldFixture& fixture() {
    static const ExactFieldFixture f;
    return f;
}

// Cars move towards negative y on the strip, so the sign is turned to make the figure grow as a
// car drives forward. The position is held in the console's float format and has to pass through
// ee::to_host before host arithmetic.
float along(const sim::exact::Car& car) { return -ee::to_host(car.pos.y); }

// At the 60 steps a second that the build logs, 600 steps are ten seconds of driving. All cars get
// the same held throttle, so a car that stalls, turns or leaves its lane points to a fault in how
// the field set that car up.
TEST(ExactFieldBuild, ASingleRaceBuildsAndItsCarsDrive) {
    FieldConfig config = fixture().config();
    config.opponent_count = 3;
    std::string error;
    auto field = make_fixture_field(fixture().database, config, &error);
    // The assertion has to end the test here, because the next line dereferences the field. The
    // error text goes into the failure message, so a refused build explains itself.
    ASSERT_TRUE(field) << error;
    sim::exact::ExactRace& race = *field->race;
    ASSERT_EQ(race.cars.size(), 4u);
    // The cars start from different grid places, so each one's distance is measured from its own
    // start. An absolute position would credit the front cars with the length of the grid.
    std::vector<float> start;
    for (const auto& car : race.cars) start.push_back(along(car));
    // One pad frame is supplied for each car, opponents included, so the vector is sized from the
    // race and not from the number of players.
    std::vector<sim::exact::ThirdPadFrame> pads(race.cars.size(), kelv::test::fixture_throttle());
    for (int k = 0; k < 600; ++k) race.step(pads);
    for (std::size_t i = 0; i < race.cars.size(); ++i) {
        EXPECT_GT(along(race.cars[i]) - start[i], 50.0f) << "car " << i << " drove up the strip";
        EXPECT_GT(ee::to_host(race.cars[i].speed), 5.0f) << "car " << i;
        // The lanes go with the grid places. With three opponents the player is on place 3 and the
        // opponents on 0, 1 and 2, so cars 0 and 2 have odd places at x 7, and cars 1 and 3 have
        // even places at x 3. The parity rule depends on this field size: with two opponents the
        // player would be on place 2.
        EXPECT_NEAR(ee::to_host(race.cars[i].pos.x), i % 2 == 0 ? 7.0f : 3.0f, 1.0f) << "car " << i << " kept its lane";
    }
}


// Expects the build to fail and returns its message. The text starts as "untouched", so a refusal
// that forgets to write a message is told apart from one that writes an empty string. The check is
// EXPECT and not ASSERT because gtest's fatal assertions can't be used in a function that returns
// a value.
std::string error_of(const FieldConfig& config) {
    std::string error = "untouched";
    EXPECT_FALSE(make_fixture_field(fixture().database, config, &error)) << "the field should not build";
    return error;
}

// Course bytes for the strip with a chosen number of start places. Asking for 0 or 1 gives a
// course that loads but has too few places, which keeps the grid refusals separate from the
// refusals of bytes that do not load.
std::shared_ptr<const std::vector<std::uint8_t>> strip_with_slots(int slots) {
    return std::make_shared<const std::vector<std::uint8_t>>(kelv::test::grid_strip_course_file(10, slots));
}

// A race of the configuration stepped `steps` times under a held throttle, its frames in its
// record and the record closed with the race's hash.
std::shared_ptr<RaceRecord> recorded(const FieldConfig& config, int steps) {
    std::string error;
    auto field = make_fixture_field(fixture().database, config, &error);
    EXPECT_TRUE(field) << error;
    // A failed build is reported by the EXPECT above and then returned as null, so callers assert
    // the record before reading it.
    if (!field) return nullptr;
    std::vector<sim::exact::ThirdPadFrame> pads(field->race->cars.size(), kelv::test::fixture_throttle());
    for (int k = 0; k < steps; ++k) {
        // The frame is stored just before the step that uses it, so a run of n steps leaves
        // exactly n frames, and frame k is the input of step k.
        field->record->add_frame(pads);
        field->race->step(pads);
    }
    // The hash is taken after the last step and describes the final state. A playback of all the
    // frames has to arrive at the same value. The record is held by shared pointer, so it outlives
    // the field that is destroyed on return.
    field->record->hash = sim::exact::race_hash(*field->race);
    return field->record;
}

TEST(ExactFieldBuild, ANewRacesEntriesGridAndSlots) {
    FieldConfig config = fixture().config();
    config.opponent_count = 3;
    // These values are chosen to be recognisable in entry 0. entry_flag_b is switched off while
    // entry_flag_a keeps its default, so the expected 1 and 0 below show that the two flags are
    // not swapped or merged.
    config.human.pedal_style = 2;
    config.human.wheel_type = 1;
    config.human.entry_flag_b = 0;
    config.human.condition.odometer = 1500.0f;
    config.human.dirt = 0.25f;
    kelv::test::LogCapture log;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    const auto& entries = field->setup.entries;
    ASSERT_EQ(entries.size(), 4u);
    // The player behind three built opponents, who fill the places before it in order.
    EXPECT_EQ(entries[0].grid_slot, 3u);
    // Entry order and grid order differ: entry 0 is the player, yet it starts last. With three
    // opponents, entries 1, 2 and 3 take places 0, 1 and 2, and the player takes place 3.
    for (std::uint32_t n = 1; n < 4; ++n) EXPECT_EQ(entries[n].grid_slot, n - 1) << n;
    EXPECT_EQ(entries[0].record_tag, 1u);
    EXPECT_EQ(entries[0].player, 1);
    EXPECT_EQ(entries[0].pedal_style, 2);
    EXPECT_EQ(entries[0].wheel_type, 1);
    EXPECT_EQ(entries[0].entry_flag_a, 1);
    EXPECT_EQ(entries[0].entry_flag_b, 0);
    // The condition words do not share one encoding. Word 0 holds the odometer as an integer, so
    // 1500.0f is stored as the number 1500, while word 3 holds the dirt as the bit pattern of a
    // float. Reading either one the other way gives nonsense.
    EXPECT_EQ(entries[0].condition[0].bits, 1500u) << "the odometer as a whole number";
    EXPECT_EQ(entries[0].condition[3].bits, ee::from_host(0.25f).bits);
    // kNoTime is the marker for a missing lap time. A configuration without target times must
    // leave it here, since a zero would read as an unbeatable lap.
    EXPECT_EQ(entries[0].best_lap, sim::exact::kNoTime);
    for (std::size_t n = 1; n < 4; ++n) {
        EXPECT_EQ(entries[n].player, 0) << n;
        EXPECT_EQ(entries[n].record_tag, 0u) << n;
        EXPECT_EQ(entries[n].entry_flag_a, 0) << n;
        EXPECT_EQ(entries[n].equipment.part, entries[0].equipment.part) << "every label has the same parts";
    }
    // The event's record gives the start; the options' laps stand.
    EXPECT_EQ(field->setup.start_type, 1);
    EXPECT_EQ(field->setup.laps, 3);
    EXPECT_EQ(field->setup.mode, Conductor::single_player);
    // A single race counts down for four seconds; a split-screen battle built from the same
    // configuration has a countdown of zero.
    EXPECT_EQ(field->countdown, 4.0);
    EXPECT_EQ(field->humans, 1);
    EXPECT_EQ(field->first_opponent, 1);
    // An index of -1 stands for no ghost. The remote cars come last in the car list, so with none
    // of them first_remote equals the car count of 4 and a loop from it to the end runs zero
    // times.
    EXPECT_EQ(field->ghost_index, -1);
    EXPECT_EQ(field->first_remote, 4);
    // The labels list holds opponents only. The player's name is found in the car slots, so index
    // n here belongs to car n + 1.
    EXPECT_EQ(field->labels_, (std::vector<std::string>{"rival1", "rival2", "rival3"}));
    ASSERT_EQ(field->cars.size(), 4u);
    EXPECT_EQ(field->cars[0].label, "driver");
    EXPECT_EQ(field->frames.size(), 4u);
    // Slots present the race's cars as they stand.
    for (std::size_t i = 0; i < 4; ++i) {
        // The expected state is worked out from the race's own car through the same two
        // conversions, with the race's moods passed in. This checks that the slot was filled from
        // the right car, not that the conversion itself is right.
        sim::VehicleState expected;
        const sim::VehicleSetup setup = exact_setup(field->race->cars[i]);
        exact_state(field->race->cars[i], setup, expected, &field->race->inputs.moods);
        EXPECT_EQ(field->cars[i].state.position.z, expected.position.z) << i;
        // No step has run yet, so the previous state must equal the current one. If it were left
        // at its defaults, a blend between the two would sweep the car in from the origin on the
        // first frame.
        EXPECT_EQ(field->cars[i].prev_state.position.x, expected.position.x) << i;
    }
    // The player's start pose is kept apart from the slot, and at this moment both describe the
    // same place.
    EXPECT_EQ(field->player_grid_.position.x, field->cars[0].state.position.x);
    EXPECT_EQ(field->player_grid_.position.z, field->cars[0].state.position.z);
    // The slot in this line is the raw grid_slot, counted from 0, so "slot 3" is the fourth place.
    // The log line of the grid by figure counts its places from 1.
    EXPECT_TRUE(log.has("Race (exact): single player, 4 cars (3 opponents), event fx_event, course fx_strip, 3 laps, "
                        "start type 1, player on slot 3; NTSC-U rules on the NTSC-U program, 60 steps a second"));
}

// A new race writes its countdown into its own recording as a change of kind 5 at frame 0, and
// applies it to the race as well. Both halves matter: a replay requests no countdown itself and
// relies on finding this change.
TEST(ExactFieldBuild, ANewRecordingStartsWithTheCountdownChange) {
    auto field = make_fixture_field(fixture().database, fixture().config());
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->record);
    // front() on an empty vector is undefined behaviour, so this has to be a fatal assertion.
    ASSERT_FALSE(field->record->changes.empty());
    const RaceChange& first = field->record->changes.front();
    EXPECT_EQ(first.kind, 5);
    EXPECT_EQ(first.frame, 0u);
    EXPECT_EQ(first.car, 0);
    EXPECT_EQ(field->record->changes.size(), 1u);
    EXPECT_EQ(field->race->start.requested, 1u) << "the change was applied to the race";
    EXPECT_EQ(field->record->entries, field->setup.entries);
    EXPECT_EQ(field->record->name, kelv::test::kFixtureCourse);
    // The program and data fingerprints are what a later replay is checked against, so they must
    // be computed from the same program, entries and course that the race was built with.
    EXPECT_EQ(field->record->program_fingerprint, fixture().program->fingerprint());
    EXPECT_EQ(field->record->data_fingerprint,
              exact_data_fingerprint(fixture().database, field->setup.entries, *fixture().course));
    // Zero is a reserved value: a replay whose data fingerprint is 0 skips the check of car and
    // course data. A new record must therefore never be written with it here.
    EXPECT_NE(field->record->data_fingerprint, 0u);
    EXPECT_FALSE(field->replay);
    // The race field's own entry builds the same field.
    std::string error;
    const std::unique_ptr<RaceField> created = RaceField::create(nullptr, fixture().database, fixture().config(), &error);
    ASSERT_TRUE(created) << error;
    // The pointer cast is checked first, because the reference cast below throws std::bad_cast if
    // the created field is of another type.
    ASSERT_NE(dynamic_cast<ExactField*>(created.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ExactField&>(*created).setup.entries, field->setup.entries);
}

TEST(ExactFieldBuild, RefusalsOfANewRace) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Constants and
        // the file's helpers can still be used inside them.
        void (*change)(FieldConfig&);
        std::string error;
    };
    // Every case starts from a configuration that builds and breaks it in one respect, so the
    // message identifies the check that fired. The slot bounds are tested on both sides: an 8-slot
    // grid has places 0 to 7, so both 8 and -1 are refused.
    const Case cases[] = {
        {"no program", [](FieldConfig& c) { c.program = nullptr; }, "the exact core needs the disc's program tables"},
        {"PAL rules", [](FieldConfig& c) { c.rules_set = true, c.rules = sim::Program::pal; }, "PAL rules on the NTSC-U program"},
        {"course bytes that do not load",
         [](FieldConfig& c) { c.course_data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3}); },
         "exact course: course: file too small"},
        {"no course bytes", [](FieldConfig& c) { c.course_data = nullptr; }, "exact course: course: file too small"},
        {"no grid slot", [](FieldConfig& c) { c.course_data = strip_with_slots(0); }, "the course has no start grid for the race"},
        {"one slot for two players",
         [](FieldConfig& c) {
             // One start place would do for a single player, but the split-screen battle needs
             // two. The second player is given a known car so that the short grid is the only
             // thing left to refuse.
             c.course_data = strip_with_slots(1);
             c.conductor = Conductor::battle_split;
             c.second_human.car.label = kelv::test::kFixtureCar;
         },
         "the course has no start grid for the race"},
        {"unknown player car", [](FieldConfig& c) { c.human.car.label = "nobody"; }, "player car nobody: unknown car nobody"},
        {"unknown second car",
         [](FieldConfig& c) {
             // The conductor must be the split-screen battle here, as it is the one that seats a
             // second local player and so has a reason to build that car.
             c.conductor = Conductor::battle_split;
             c.second_human.car.label = "nobody";
         },
         "second player car nobody: unknown car nobody"},
        {"remote on slot 8 of 8", [](FieldConfig& c) { c.remotes.push_back({.label = "far", .grid_slot = 8}); },
         "the course's grid has 8 slots"},
        {"remote on slot -1", [](FieldConfig& c) { c.remotes.push_back({.label = "far", .grid_slot = -1}); },
         "the course's grid has 8 slots"},
    };
    for (const Case& c : cases) {
        // The configuration is fetched anew for each case, so that one case's damage does not
        // carry over and mask the next message.
        FieldConfig config = fixture().config();
        c.change(config);
        EXPECT_EQ(error_of(config), c.error) << c.name;
    }
    // No error text asked for: still no field, and no throw.
    FieldConfig config = fixture().config();
    // A null error pointer is allowed: the build must still return no field instead of writing
    // through the pointer. Both the direct function and the base class entry are tried.
    config.human.car.label = "nobody";
    EXPECT_FALSE(make_exact_field(nullptr, fixture().database, config, nullptr));
    EXPECT_FALSE(RaceField::create(nullptr, fixture().database, config, nullptr));
}

TEST(ExactFieldBuild, RulesOfTheProgramsOwnReleaseBuildOnItsBuiltInTables) {
    FieldConfig config = fixture().config();
    config.rules_set = true;
    config.rules = sim::Program::ntsc_u;
    // This is a precondition of the test. If the fixture's program had no changed tables, the
    // later expectation that the field's program is unchanged would hold even if the field had
    // simply kept the program it was given.
    ASSERT_TRUE(fixture().program->changed()) << "the fixture's program has tables of its own";
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    // Naming the rules replaces the program data, even though the release asked for is the one the
    // program already has. The field ends up with another object that has the built-in tables and
    // that release's own behaviour.
    EXPECT_NE(field->program, fixture().program);
    EXPECT_FALSE(field->program->changed());
    EXPECT_EQ(field->program->behaviour, sim::own_behaviour(sim::Program::ntsc_u));
    // Without the rules asked for, the given program data is the field's.
    auto plain = make_fixture_field(fixture().database, fixture().config());
    ASSERT_TRUE(plain);
    // The comparison is between pointers, so the field has to share the given program data and not
    // work on a copy.
    EXPECT_EQ(plain->program, fixture().program);
}

// The grid has 8 places and the player needs one, which leaves 7 for the ten opponents. They are
// taken from the front of the list, so rival1 to rival7 race and rival8 to rival10 are dropped.
// The build still succeeds.
TEST(ExactFieldBuild, OpponentsBeyondTheGridAreCutWithAWarning) {
    FieldConfig config = fixture().config();
    for (int n = 1; n <= 10; ++n) config.opponents.push_back(kelv::test::fixture_rival(n));
    config.opponent_count = 10;
    kelv::test::LogCapture log;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    EXPECT_TRUE(log.has("Race (exact): 10 opponents on a 8-slot grid: 7 race"));
    EXPECT_EQ(field->race->cars.size(), 8u);
    ASSERT_EQ(field->labels_.size(), 7u);
    EXPECT_EQ(field->labels_.back(), "rival7");
    EXPECT_EQ(field->setup.entries[0].grid_slot, 7u) << "the player behind the seven";
}

TEST(ExactFieldBuild, OpponentCountAndUnbuildableOpponents) {
    struct Case {
        std::vector<std::string> opponents;
        // The count limits the list from either source. A negative count such as -4 means no
        // opponents and is not an error.
        std::int32_t count;
        std::vector<std::string> raced;
    };
    // An empty list takes the event's opponents, cut to the count. In the last case three are
    // asked for and "nobody" cannot be built: it is left out, the other two keep their order, and
    // no opponent of the event fills the gap.
    const Case cases[] = {
        {{}, 5, {"rival1", "rival2", "rival3", "rival4", "rival5"}}, // the event's
        {{}, 2, {"rival1", "rival2"}},
        {{}, -4, {}},
        {{"rival9", "nobody", "rival8"}, 3, {"rival9", "rival8"}},
    };
    for (const Case& c : cases) {
        FieldConfig config = fixture().config();
        config.opponents = c.opponents;
        config.opponent_count = c.count;
        kelv::test::LogCapture log;
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->labels_, c.raced) << c.count;
        // The extra one is the player's car, which races even when no opponents do.
        EXPECT_EQ(field->race->cars.size(), c.raced.size() + 1);
        // This is checked in both directions: the warning must appear when the list names "nobody"
        // and must be absent otherwise.
        EXPECT_EQ(log.has("Race (exact): opponent nobody: unknown car nobody"),
                  std::find(c.opponents.begin(), c.opponents.end(), "nobody") != c.opponents.end());
    }
}

// Covers a chosen start place for the player. On the 8-slot grid place 20 becomes 7, the last one,
// and -1 gives place 0 in a battle without opponents. The second player goes directly behind the
// first, so 2 gives 3.
TEST(ExactFieldBuild, ThePlayersPlaceAndTheSecondPlayersPlace) {
    struct Case {
        Conductor conductor;
        std::int32_t player_slot;
        std::int32_t opponents;
        // The second place is compared only in the split-screen cases; the 0 in the single-player
        // rows is a filler.
        std::uint32_t player, second;
    };
    const Case cases[] = {
        {Conductor::single_player, 0, 3, 0, 0},
        {Conductor::single_player, 20, 2, 7, 0},
        {Conductor::battle_split, 2, 0, 2, 3},
        {Conductor::battle_split, 7, 0, 7, 6}, // the last place puts the second before it
        {Conductor::battle_split, -1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        FieldConfig config = fixture().config();
        config.conductor = c.conductor;
        config.second_human.car.label = kelv::test::kFixtureCar;
        config.player_slot = c.player_slot;
        config.opponents.clear();
        for (int n = 1; n <= c.opponents; ++n) config.opponents.push_back(kelv::test::fixture_rival(n));
        config.opponent_count = c.opponents;
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field) << c.player_slot;
        const auto& entries = field->setup.entries;
        EXPECT_EQ(entries[0].grid_slot, c.player) << c.player_slot;
        if (c.conductor == Conductor::battle_split) {
            EXPECT_EQ(field->humans, 2);
            EXPECT_EQ(entries[1].grid_slot, c.second) << c.player_slot;
            EXPECT_EQ(entries[1].player, 1);
            EXPECT_EQ(field->second_grid_.position.z, field->cars[1].state.position.z);
        }
        // Opponents take the free places in ascending order.
        std::vector<std::uint32_t> places;
        // Counting starts at the number of humans, which skips the players' entries. With the
        // player on place 0 and three opponents, the free places in order are 1, 2 and 3. In the
        // battle cases the list is empty and both checks below hold trivially.
        for (std::size_t n = static_cast<std::size_t>(field->humans); n < entries.size(); ++n) places.push_back(entries[n].grid_slot);
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
        EXPECT_EQ(std::count(places.begin(), places.end(), c.player), 0);
    }
}

// Runs one configuration through each conductor, so the differences in the table come from the
// conductor alone. Laps stay at the 3 asked for, except for the licences and the machine test,
// which get -1.
TEST(ExactFieldBuild, WhatEachConductorSetsUp) {
    struct Case {
        Conductor conductor;
        std::int32_t laps;
        std::int32_t start_type;
        // The event's five opponents and the player make 6 cars. The split-screen battle ignores
        // the opponents and has its 2 players, and the conductors for a lone driver have 1.
        std::size_t cars;
        bool recorders;
    };
    // The fixture's event holds five opponents, a full record with start type 1 and no flying start.
    const Case cases[] = {
        {Conductor::single_player, 3, 1, 6, false}, {Conductor::time_trial, 3, 3, 1, true},
        {Conductor::licence, -1, 1, 1, true},       {Conductor::free_run, 3, 3, 1, true},
        {Conductor::battle_split, 3, -1, 2, false}, {Conductor::battle_link, 3, 1, 6, false},
        {Conductor::machine_test, -1, 1, 1, true},  {Conductor::free_practice, 3, -1, 6, false},
        {Conductor::licence_pace_car, -1, 1, 1, false},
    };
    for (const Case& c : cases) {
        FieldConfig config = fixture().config();
        config.conductor = c.conductor;
        config.second_human.car.label = kelv::test::kFixtureCar;
        // Opponents are asked for in every case, so a car count of 1 or 2 shows that the conductor
        // turned them away.
        config.opponent_count = 5;
        // All the numbers differ so that a shifted index would show. The first reference time
        // becomes the first split and the fifth the best lap, and the third test value, 8, becomes
        // the third licence limit.
        config.reference_times = {1, 2, 3, 4, 5};
        config.test_values = {6, 7, 8};
        // Both switches are on for every conductor, yet speed_unit and unjudged are expected to be
        // 1 only for the group named solo below.
        config.race_switch = 1;
        config.machine_switch_1 = 1;
        SCOPED_TRACE(sim::exact::conductor_name(c.conductor));
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field);
        const auto& s = field->setup;
        EXPECT_EQ(s.laps, c.laps);
        EXPECT_EQ(s.start_type, c.start_type);
        EXPECT_EQ(field->race->cars.size(), c.cars);
        // The recorders in the setup and the race's solo part go together: a conductor has both or
        // neither.
        EXPECT_EQ(s.recorders != nullptr, c.recorders);
        EXPECT_EQ(field->race->solo.has_value(), c.recorders);
        // This group is wider than the one with recorders. Free practice and the pace-car licence
        // belong to it and receive times and switches, although their rows have no recorders, and
        // free practice even races six cars.
        const bool solo = c.conductor != Conductor::single_player && c.conductor != Conductor::battle_split &&
                          c.conductor != Conductor::battle_link;
        EXPECT_EQ(s.best_lap, solo ? 5u : sim::exact::kNoTime);
        EXPECT_EQ(s.best_splits[0], solo ? 1u : sim::exact::kNoTime);
        EXPECT_EQ(s.licence_limits[2], solo ? 8u : 0u);
        EXPECT_EQ(s.speed_unit, solo ? 1 : 0);
        EXPECT_EQ(s.unjudged, solo ? 1 : 0);
        EXPECT_EQ(s.ghost_car, -1);
    }
}

TEST(ExactFieldBuild, StartValuesWithoutAnEventRecord) {
    struct Case {
        Conductor conductor;
        std::int32_t start_type;
    };
    // Compared with the table above, the time trial, the free run and the split-screen battle
    // start the same way with or without an event, so they do not depend on it. The single race,
    // the licence and the machine test go from the event's 1 to 2.
    const Case cases[] = {{Conductor::single_player, 2}, {Conductor::time_trial, 3}, {Conductor::licence, 2},
                          {Conductor::free_run, 3},      {Conductor::machine_test, 2}, {Conductor::battle_split, -1}};
    for (const Case& c : cases) {
        FieldConfig config = fixture().config();
        // An empty event name is a valid configuration and must not refuse the build.
        config.event.clear();
        config.conductor = c.conductor;
        config.second_human.car.label = kelv::test::kFixtureCar;
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field) << static_cast<int>(c.conductor);
        EXPECT_EQ(field->setup.start_type, c.start_type) << static_cast<int>(c.conductor);
        // The event record keeps its full size of 512 bytes, so code that reads it at fixed
        // offsets works without a special case for a race with no event.
        EXPECT_EQ(field->setup.event.size(), 512u) << "the zero record stands in";
        EXPECT_TRUE(std::all_of(field->setup.event.begin(), field->setup.event.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(ExactFieldBuild, ASplitScreenBattlesHandicapRubberBandAndWear) {
    struct Case {
        float handicap;
        std::int32_t rubber_band;
        std::uint8_t wear;
        std::int32_t start_option;
        std::int32_t catch_up;
        std::int32_t battle_wear;
    };
    // The last three handicaps have no int32 value: NaN, infinity, and 3e9, which is above
    // 2147483647. Converting such a float directly is undefined behaviour in C++, so they have to
    // be caught beforehand, and the result is 0.
    const Case cases[] = {
        {2.5f, 1, 1, 3, 1, 2},           {-2.5f, 5, 0, -3, 2, 0},      {2.4f, -3, 7, 2, 0, 2},
        {NAN, 0, 0, 0, 0, 0},            {INFINITY, 0, 0, 0, 0, 0},    {3e9f, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FieldConfig config = fixture().config();
        config.conductor = Conductor::battle_split;
        config.second_human.car.label = kelv::test::kFixtureCar;
        config.handicap = c.handicap;
        config.rubber_band = c.rubber_band;
        config.wear = c.wear;
        // The five opponents are asked for on purpose and must be ignored, as the car count of 2
        // below confirms.
        config.opponent_count = 5;
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field) << c.handicap;
        // The cast to a signed type lets a negative handicap be compared as -3 whatever integer
        // type the field itself has.
        EXPECT_EQ(static_cast<std::int32_t>(field->setup.start_option), c.start_option) << c.handicap;
        EXPECT_EQ(field->setup.battle_catch_up, c.catch_up) << c.rubber_band;
        EXPECT_EQ(field->setup.battle_wear, c.battle_wear);
        EXPECT_EQ(field->setup.battle_laps, 3);
        EXPECT_EQ(field->setup.start_type, -1);
        EXPECT_EQ(field->race->cars.size(), 2u) << "no event opponents in a split-screen battle";
        EXPECT_EQ(field->countdown, 0.0);
    }
}

// Remote cars follow the player and the opponents in the entry list: entry 0 is the player, 1 and
// 2 the opponents, 3 to 5 the remotes. Their places are fixed by the configuration, so the
// opponents have to be fitted around them.
TEST(ExactFieldBuild, RemoteCarsArePosedAndStartMoving) {
    FieldConfig config = fixture().config();
    config.opponent_count = 2;
    config.wear = 1;
    // A remote's own label is only its name when a car is given with it, so "friend" races rival9.
    // The next remote has no car label, and its own label then names the car.
    config.remotes.push_back({.label = "friend", .grid_slot = 5, .car = {.label = "rival9"}});
    config.remotes.push_back({.label = "rival10", .grid_slot = 6});
    // This remote names a car that the database does not have. Unlike an unknown opponent it is
    // not dropped, because a missing entry would shift the remotes behind it; it takes the
    // player's car and leaves a warning.
    FieldConfig::Remote stranger;
    stranger.label = "stranger";
    stranger.grid_slot = 7;
    stranger.driver_overrides[3] = 44;
    // Byte 16 is a switch and not an override: it turns the sixteen bytes before it on. The entry
    // stores the two parts separately, as driver_overrides and driver_overrides_on.
    stranger.driver_overrides[16] = 1;
    config.remotes.push_back(stranger);
    kelv::test::LogCapture log;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    EXPECT_TRUE(log.has("Race (exact): remote car stranger: unknown car stranger; shown as driver"));
    ASSERT_EQ(field->race->cars.size(), 6u);
    EXPECT_EQ(field->first_remote, 3);
    EXPECT_EQ(field->remotes.size(), 3u);
    // The player and the opponents are driven by the race, and only the cars from first_remote
    // onwards are posed.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(field->race->is_posed(i), i >= 3) << i;
    const auto& entries = field->setup.entries;
    EXPECT_EQ(entries[3].grid_slot, 5u);
    EXPECT_EQ(entries[4].grid_slot, 6u);
    EXPECT_EQ(entries[5].grid_slot, 7u);
    // A remote entry is marked as a player's, like entry 0. The player flag alone therefore can't
    // tell a local car from a remote one; first_remote does that.
    for (int i = 3; i < 6; ++i) EXPECT_EQ(entries[static_cast<std::size_t>(i)].player, 1) << i;
    EXPECT_EQ(entries[5].driver_overrides[3], 44);
    EXPECT_EQ(entries[5].driver_overrides_on, 1);
    EXPECT_EQ(entries[3].driver_overrides_on, 0);
    EXPECT_EQ(field->cars[3].label, "rival9");
    EXPECT_EQ(field->cars[4].label, "rival10");
    EXPECT_EQ(field->cars[5].label, "driver") << "the player's car raced in its place";
    EXPECT_EQ(field->setup.start_type, 1);
    EXPECT_EQ(field->setup.start_seconds, 0);
    // The battle values are filled in here too, although no split-screen battle was asked for. The
    // wear of 1 becomes 2, as it does there.
    EXPECT_EQ(field->setup.battle_laps, 3);
    EXPECT_EQ(field->setup.battle_wear, 2);
    // The opponents keep places 0 and 1, clear of the player (2) and the remotes.
    EXPECT_EQ(entries[0].grid_slot, 2u);
    EXPECT_EQ(entries[1].grid_slot, 0u);
    EXPECT_EQ(entries[2].grid_slot, 1u);
}

TEST(ExactFieldBuild, DriverOverridesOfOpponents) {
    FieldConfig config = fixture().config();
    config.opponent_count = 3;
    std::array<std::uint8_t, 17> given{};
    given[0] = 9;
    given[15] = 8;
    given[16] = 1;
    // The copy keeps the 9 and the 8 and clears only the switch, so a build that ignored the
    // switch would let them through into the entries and fail below.
    std::array<std::uint8_t, 17> unflagged = given;
    unflagged[16] = 0;
    config.driver_overrides = {given, unflagged, unflagged};
    // These lists run parallel to the opponents, so index k belongs to entry k + 1. The first
    // opponent uses its own bytes, the second falls back on its event, and the third names an
    // unknown event and gets nothing.
    config.opponent_events = {"", kelv::test::kFixtureEvent, "no_such_event"};
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    const auto& entries = field->setup.entries;
    EXPECT_EQ(entries[1].driver_overrides_on, 1);
    EXPECT_EQ(entries[1].driver_overrides[0], 9);
    EXPECT_EQ(entries[1].driver_overrides[15], 8);
    // The event's configuration bytes 12 to 27, which lie at record bytes 420 to 435.
    const data::Event* event = fixture().database.event(kelv::test::kFixtureEvent);
    ASSERT_TRUE(event);
    EXPECT_EQ(entries[2].driver_overrides_on, 1);
    EXPECT_EQ(entries[2].driver_overrides, sim::exact::driver_overrides(sim::exact::race_config(event->record)));
    EXPECT_EQ(entries[3].driver_overrides_on, 0);
    // With the switch off and no event found, the entry is all zeros: the given 9 and 8 must not
    // be left behind even as inactive values.
    EXPECT_EQ(entries[3].driver_overrides, (std::array<std::uint8_t, 16>{}));
}

TEST(ExactFieldBuild, TheEventsConfigurationWithoutItsRubberBand) {
    FieldConfig config = fixture().config();
    config.event_config = 1;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    // The configuration is an optional pointer that is dereferenced below, so this check has to be
    // fatal.
    ASSERT_NE(field->setup.config, nullptr);
    sim::exact::RaceConfig expected = sim::exact::race_config(fixture().database.event(kelv::test::kFixtureEvent)->record);
    sim::exact::clear_rubber_band(expected);
    EXPECT_EQ(*field->setup.config, expected);
    // The record carries the adjusted configuration, with the rubber band already cleared, so a
    // playback races under the same values as the recorded race.
    EXPECT_EQ(field->record->config, expected);
    auto plain = make_fixture_field(fixture().database, fixture().config());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->setup.config, nullptr);
}

// The practice grid is taken only when it has one place for each car, no place repeats and every
// place is on the grid. Otherwise the whole list is set aside and the usual places 2, 0 and 1 are
// used, with the player behind the two opponents. An empty list means none was given and causes no
// warning.
TEST(ExactFieldBuild, FreePracticesGridAndBestLaps) {
    struct Case {
        std::vector<std::int32_t> practice;
        // The target times follow a rule of their own and need one for each car. A single time for
        // three cars is ignored altogether, and the rejection of the grid does not affect them.
        std::vector<std::int32_t> targets;
        std::vector<std::uint32_t> places;
        bool warned;
    };
    const std::uint32_t none = sim::exact::kNoTime;
    const Case cases[] = {
        {{1, 2, 0}, {61000, 62000, 63000}, {1, 2, 0}, false},
        {{1, 0, 0}, {}, {2, 0, 1}, true},       // a place repeats
        {{1, 0}, {61000}, {2, 0, 1}, true},     // one place too few
        {{1, 0, 8}, {}, {2, 0, 1}, true},       // past the grid
        {{}, {61000, 62000, 63000}, {2, 0, 1}, false},
    };
    for (const Case& c : cases) {
        FieldConfig config = fixture().config();
        config.conductor = Conductor::free_practice;
        config.opponent_count = 2;
        config.practice_grid = c.practice;
        config.target_times = c.targets;
        kelv::test::LogCapture log;
        std::string error;
        auto field = make_fixture_field(fixture().database, config, &error);
        ASSERT_TRUE(field) << error;
        const auto& entries = field->setup.entries;
        ASSERT_EQ(entries.size(), 3u);
        for (std::size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(entries[n].grid_slot, c.places[n]) << n;
            // The expected value mirrors that rule: with three targets entry n gets target n,
            // otherwise all entries hold the marker for no time.
            EXPECT_EQ(entries[n].best_lap, c.targets.size() == 3 ? static_cast<std::uint32_t>(c.targets[n]) : none) << n;
        }
        EXPECT_EQ(log.contains("Race (exact): the practice's grid (" + std::to_string(c.practice.size()) +
                               " slots) does not fit the field (3 cars); the event's grid"),
                  c.warned);
    }
}

TEST(ExactFieldBuild, AGridByFigureIsLogged) {
    FieldConfig config = fixture().config();
    config.opponent_count = 3;
    // The order comes from each car's weight per power and not from the list. Identical cars make
    // the result a tie, so the test needs a stable order to be repeatable.
    config.grid_by_figure = 1;
    kelv::test::LogCapture log;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    // Equal cars: equal figures start in their order.
    EXPECT_TRUE(log.has("Race (exact): the grid by weight per power (place 1 pole): rival1 1, rival2 2, rival3 3"));
}

TEST(ExactFieldBuild, AFreeRunsSecondCarAndItsRecorders) {
    FieldConfig config = fixture().config();
    config.conductor = Conductor::free_run;
    config.shadow_car = 1;
    config.shadow_switch = 3;
    // The second car goes directly behind the player, as a second player would, so place 4 puts it
    // on place 5.
    config.player_slot = 4;
    config.recorder_flag = 1;
    // The recorders are shared between the test and the field, and the test keeps its pointer so
    // that it can read them after the field is gone.
    auto given = std::make_shared<sim::exact::SoloRecorders>(true, sim::exact::later_store(fixture().program->behaviour));
    config.free_run_recorders = given;
    // Declared outside the inner block because it is compared after the field has been destroyed.
    // The handover of the recorders happens on that destruction.
    std::vector<std::uint8_t> expected_run;
    {
        auto field = make_fixture_field(fixture().database, config);
        ASSERT_TRUE(field);
        const auto& entries = field->setup.entries;
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[1].grid_slot, 5u) << "on the second player's place";
        EXPECT_EQ(entries[1].equipment, entries[0].equipment);
        EXPECT_EQ(field->setup.ghost_draw, 3u);
        EXPECT_EQ(field->setup.ghost_car, 1);
        EXPECT_EQ(field->recorders, given);
        EXPECT_EQ(field->ghost_index, 1);
        // The shadow car takes index 1, so opponents would begin at 2, even though a free run has
        // none.
        EXPECT_EQ(field->first_opponent, 2);
        EXPECT_TRUE(field->labels_.empty());
        ASSERT_TRUE(field->race->solo);
        EXPECT_EQ(field->race->solo->best_goes_to_ghost, 1);
        std::vector<sim::exact::ThirdPadFrame> pads(2, kelv::test::fixture_throttle());
        for (int k = 0; k < 300; ++k) field->race->step(pads);
        // A copy is closed here, so the race's own recorders are still running when the field is
        // destroyed. The copy shows what the handover has to produce.
        sim::exact::SoloRecorders ended = *field->race->solo;
        ended.end();
        expected_run = ended.run_recording();
        // While the race runs, the given recorders must stay as they were. If the stores were
        // already equal, the comparison after the block would prove nothing about the handover.
        EXPECT_NE(given->run_store, field->race->solo->run_store) << "the race records into its own copy";
    }
    // The field hands the race's recorders back as it goes.
    EXPECT_EQ(given->run_recording(), expected_run);
    // Two empty recordings would also compare equal, so the run must be shown to hold something.
    EXPECT_FALSE(expected_run.empty());
}

TEST(ExactFieldBuild, AGhostRecordJoinsAsTheExtraCar) {
    FieldConfig trial = fixture().config();
    trial.conductor = Conductor::time_trial;
    const std::shared_ptr<RaceRecord> ghost = recorded(trial, 120);
    ASSERT_TRUE(ghost);
    // The ghost's record is given a best lap so that the test can tell whether it leaks: the
    // ghost's entry in the new race must still have no time.
    ghost->entries[0].best_lap = 61000;
    FieldConfig config = trial;
    config.ghost_record = ghost;
    // The ghost does not follow the player to place 2. It keeps the place from its own record,
    // unlike the shadow car of a free run.
    config.player_slot = 2;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    const auto& entries = field->setup.entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].equipment, ghost->entries[0].equipment);
    EXPECT_EQ(entries[1].grid_slot, ghost->entries[0].grid_slot);
    EXPECT_EQ(entries[1].player, 1);
    EXPECT_EQ(entries[1].best_lap, sim::exact::kNoTime);
    // A ghost from a record is drawn with the value 1, whereas a shadow car takes its value from
    // shadow_switch.
    EXPECT_EQ(field->setup.ghost_draw, 1u);
    EXPECT_EQ(field->setup.ghost_car, 1);
    EXPECT_EQ(field->ghost_index, 1);
    ASSERT_TRUE(field->race->solo);
    EXPECT_EQ(field->race->solo->ghost_empty, 0) << "the ghost comes from the record's run";
    // A pace-car licence takes no ghost.
    config.conductor = Conductor::licence_pace_car;
    auto pace = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(pace);
    // The ghost record is still in the configuration here. It is left out without refusing the
    // build.
    EXPECT_EQ(pace->setup.entries.size(), 1u);
}

TEST(ExactFieldBuild, AMadeGridOfThirtyTwoPlaces) {
    // The program's line fallbacks let line kind 6 resolve to the course's line 6.
    sim::exact::ProgramData lines = *fixture().program;
    for (std::uint32_t k = 0; k < 8; ++k)
        for (std::uint32_t e = 0; e < 6; ++e)
            lines.poke(sim::exact::ProgramData::Table::line_fallback, 6 * k + e, e == 0 ? static_cast<std::uint8_t>(k == 0 ? 1 : k) : 0xff);
    FieldConfig config = fixture().config();
    config.program = std::make_shared<const sim::exact::ProgramData>(lines);
    config.made_grid = 1;
    for (int n = 1; n <= 10; ++n) config.opponents.push_back(kelv::test::fixture_rival(n));
    config.opponent_count = 10;
    kelv::test::LogCapture log;
    std::string error;
    auto field = make_fixture_field(fixture().database, config, &error);
    ASSERT_TRUE(field) << error;
    EXPECT_EQ(field->setup.made_grid, 2);
    // The same ten opponents are cut to seven on the course's own 8 places. The made grid has room
    // for all of them, which gives 11 cars and no warning.
    EXPECT_EQ(field->race->cars.size(), 11u);
    EXPECT_FALSE(log.contains("opponents on a"));
    // A time trial never makes one.
    config.conductor = Conductor::time_trial;
    auto trial = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(trial);
    EXPECT_EQ(trial->setup.made_grid, 0);
}

// The main guarantee of a recording: the same entries, changes and frames lead to the same final
// state, bit for bit, which the hash confirms.
TEST(ExactFieldBuild, ARecordedRacePlaysBackToItsHash) {
    FieldConfig config = fixture().config();
    config.opponent_count = 2;
    const std::shared_ptr<const RaceRecord> record = recorded(config, 400);
    ASSERT_TRUE(record);
    FieldConfig play = config;
    play.replay = record;
    // These names only label the cars. The cars themselves come from the record, so names unknown
    // to the database are no reason to refuse.
    play.opponents = {"a", "b"};
    kelv::test::LogCapture log;
    auto field = make_fixture_field(fixture().database, play);
    ASSERT_TRUE(field);
    EXPECT_TRUE(log.has("Race (exact): playing a recorded race of 400 frames"));
    EXPECT_FALSE(log.contains("is played on"));
    EXPECT_EQ(field->replay, record);
    // A field that plays a replay does not record, so record is null and must not be dereferenced
    // without a check.
    EXPECT_FALSE(field->record);
    EXPECT_EQ(field->race->start.requested, 0u) << "the countdown comes from the record's change";
    ASSERT_EQ(field->cars.size(), 3u);
    EXPECT_EQ(field->cars[0].label, "driver");
    EXPECT_EQ(field->cars[1].label, "a") << "one name a recorded opponent";
    EXPECT_EQ(field->cars[2].label, "b");
    // The playback returns false once its frames are used up, so the count also shows that it
    // neither stops early nor runs on.
    std::uint32_t frames = 0;
    while (field->playback.step(*field->race)) ++frames;
    EXPECT_EQ(frames, 400u);
    EXPECT_EQ(sim::exact::race_hash(*field->race), record->hash);
    // Without one name a car the database names them by their cars' ids.
    play.opponents = {"a"};
    auto named = make_fixture_field(fixture().database, play);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->cars[1].label, "rival1");
    EXPECT_EQ(named->cars[2].label, "rival2");
}

TEST(ExactFieldBuild, AReplayOnAnotherCourseWarnsAndPlays) {
    FieldConfig config = fixture().config();
    const std::shared_ptr<RaceRecord> record = recorded(config, 10);
    ASSERT_TRUE(record);
    // Only the name is changed. The data fingerprint still matches the cars and course, so the
    // replay passes that check and the differing name is merely a warning.
    record->name = "elsewhere";
    FieldConfig play = config;
    play.replay = record;
    kelv::test::LogCapture log;
    ASSERT_TRUE(make_fixture_field(fixture().database, play));
    EXPECT_EQ(log.count("Race (exact): the replay's course elsewhere is played on fx_strip"), 1u);
}

TEST(ExactFieldBuild, RefusalsOfAReplay) {
    const std::shared_ptr<const RaceRecord> base = recorded(fixture().config(), 5);
    ASSERT_TRUE(base);
    struct Case {
        const char* name;
        void (*change)(RaceRecord&);
        std::string error;
    };
    // Flipping the lowest bit with an exclusive or is certain to change a fingerprint, whatever
    // its value. In the case without entries the data fingerprint is set to 0, because emptying
    // the entries would otherwise be refused as other data before the check for cars is reached.
    const Case cases[] = {
        {"unknown program", [](RaceRecord& r) { r.program_fingerprint ^= 1; }, "the replay was recorded with another version of the game"},
        {"foreign rules", [](RaceRecord& r) { r.behaviour = sim::own_behaviour(sim::Program::pal); }, "the replay was recorded with PAL rules"},
        {"50 steps on NTSC-U", [](RaceRecord& r) { r.behaviour.steps_per_second = 50; }, "the replay was recorded with NTSC-U rules"},
        {"other data", [](RaceRecord& r) { r.data_fingerprint ^= 1; }, "the replay was recorded with other car or course data"},
        {"a battle of one car", [](RaceRecord& r) { r.mode = Conductor::battle_split; }, "the replay has no players' cars"},
        {"an i.LINK battle of one car", [](RaceRecord& r) { r.mode = Conductor::battle_link; }, "the replay has no players' cars"},
        {"no entries", [](RaceRecord& r) { r.entries.clear(), r.data_fingerprint = 0; }, "the replay has no players' cars"},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so the base record stays whole for the cases that
        // follow.
        auto changed = std::make_shared<RaceRecord>(*base);
        c.change(*changed);
        FieldConfig config = fixture().config();
        config.replay = changed;
        EXPECT_EQ(error_of(config), c.error) << c.name;
    }
    // No data fingerprint: not checked.
    auto unmarked = std::make_shared<RaceRecord>(*base);
    // This is the other side of the rule that a new record's fingerprint is never 0: the value
    // marks a record that carries no data check.
    unmarked->data_fingerprint = 0;
    FieldConfig config = fixture().config();
    config.replay = unmarked;
    EXPECT_TRUE(make_fixture_field(fixture().database, config));
}

TEST(ExactFieldBuild, AnAnalysedTimeTrialKeepsOnlyCarZerosChanges) {
    FieldConfig trial = fixture().config();
    trial.conductor = Conductor::time_trial;
    const std::shared_ptr<RaceRecord> record = recorded(trial, 200);
    ASSERT_TRUE(record);
    // The record already holds the countdown change at index 0, so these five become indexes 1 to
    // 5. Cars 0 and others alternate, and the kinds vary, so a filter by kind instead of by car
    // would be noticed.
    record->changes.push_back({.frame = 10, .kind = 1, .car = 0, .value1 = 1});
    record->changes.push_back({.frame = 12, .kind = 1, .car = 1, .value1 = 1});
    record->changes.push_back({.frame = 20, .kind = 2, .car = 3, .value1 = 7});
    record->changes.push_back({.frame = 30, .kind = 4, .car = 0});
    record->changes.push_back({.frame = 40, .kind = 11, .car = 2, .value1 = 5});
    FieldConfig play = trial;
    play.replay = record;
    {
        auto plain = make_fixture_field(fixture().database, play);
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->replay, record) << "not analysed: the record itself";
        EXPECT_FALSE(plain->analysis);
    }
    play.analyse_replay = 1;
    auto field = make_fixture_field(fixture().database, play);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->replay);
    // The filtering is done on a copy, because the given record is shared with the caller and must
    // not be altered.
    EXPECT_NE(field->replay, record);
    // Indexes 0, 1 and 4 are the countdown and the two changes of car 0. The changes of cars 1, 3
    // and 2 at indexes 2, 3 and 5 are dropped, and the order of the rest is kept.
    const std::vector<RaceChange> kept = {record->changes[0], record->changes[1], record->changes[4]};
    EXPECT_EQ(field->replay->changes, kept);
    EXPECT_EQ(record->changes.size(), 6u) << "the given record keeps its changes";
    EXPECT_EQ(field->replay->frames, record->frames);
    EXPECT_TRUE(field->analysis);
    EXPECT_TRUE(field->no_replay_check);
    EXPECT_EQ(field->setup.entries.size(), 1u);
    EXPECT_EQ(field->setup.ghost_car, -1);
    ASSERT_TRUE(field->race->solo);
    EXPECT_EQ(field->race->solo->analysing, 1);
    // A single race is never analysed.
    const std::shared_ptr<RaceRecord> single = recorded(fixture().config(), 20);
    ASSERT_TRUE(single);
    single->changes.push_back({.frame = 12, .kind = 1, .car = 1, .value1 = 1});
    FieldConfig race = fixture().config();
    race.replay = single;
    race.analyse_replay = 1;
    auto raced = make_fixture_field(fixture().database, race);
    ASSERT_TRUE(raced);
    EXPECT_FALSE(raced->analysis);
    // The countdown and the added change of car 1 are both still there, so the request to analyse
    // has no effect in a single race.
    EXPECT_EQ(raced->replay->changes.size(), 2u);
}

TEST(ExactFieldBuild, AnAnalysedReplayRacesItsGhost) {
    FieldConfig trial = fixture().config();
    trial.conductor = Conductor::time_trial;
    const std::shared_ptr<RaceRecord> record = recorded(trial, 60);
    const std::shared_ptr<RaceRecord> ghost = recorded(trial, 60);
    ASSERT_TRUE(record && ghost);
    // The ghost is given marks that its new entry must treat differently: the grid place is kept,
    // while driver_address is reset to 0.
    ghost->entries[0].grid_slot = 6;
    ghost->entries[0].driver_address = 1234;
    ghost->spark_points = {{sim::exact::SparkPoint{}}};
    FieldConfig play = trial;
    play.replay = record;
    play.replay_ghost = ghost;
    play.analyse_replay = 1;
    auto field = make_fixture_field(fixture().database, play);
    ASSERT_TRUE(field);
    const auto& entries = field->setup.entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].grid_slot, 6u) << "a replay of one entry keeps the ghost's slot";
    EXPECT_EQ(entries[1].driver_address, 0);
    EXPECT_EQ(entries[1].player, 1);
    EXPECT_EQ(field->setup.ghost_draw, 1u);
    EXPECT_EQ(field->setup.ghost_car, 1);
    // There is one list for each entry, even though the replay itself brings no spark points.
    // Without the padding for car 0, the ghost's list would move to index 0 and belong to the
    // wrong car.
    ASSERT_EQ(field->setup.spark_points.size(), 2u);
    EXPECT_EQ(field->setup.spark_points[1].size(), 1u);
    EXPECT_EQ(field->ghost_index, 1);
}

TEST(ExactFieldBuild, ReplaySnapshotsAreGivenToTheRace) {
    const std::shared_ptr<const RaceRecord> record = recorded(fixture().config(), 5);
    ASSERT_TRUE(record);
    // The snapshots go only to a race that plays a replay. The same object is given to a new race
    // further down, where the logger has to stay empty.
    auto snapshots = std::make_shared<std::vector<std::map<int, sim::exact::Snapshot>>>(1);
    (*snapshots)[0][30] = sim::exact::Snapshot{};
    FieldConfig play = fixture().config();
    play.replay = record;
    play.snapshots = snapshots;
    auto field = make_fixture_field(fixture().database, play);
    ASSERT_TRUE(field);
    ASSERT_EQ(field->race->flow.logger.size(), 1u);
    EXPECT_EQ(field->race->flow.logger[0].count(30), 1u);
    // A new race ignores them.
    FieldConfig fresh = fixture().config();
    fresh.snapshots = snapshots;
    auto raced = make_fixture_field(fixture().database, fresh);
    ASSERT_TRUE(raced);
    EXPECT_TRUE(std::all_of(raced->race->flow.logger.begin(), raced->race->flow.logger.end(),
                            [](const auto& m) { return m.empty(); }));
}

TEST(ExactFieldBuild, SparkPointsByTheCarsModels) {
    std::vector<std::string> asked;
    // The callable notes each model it is asked for and answers with 1 to 3 points depending on
    // the length of the name. It never answers with none, so an empty list in the result means
    // that it was not asked.
    const SparkPointsOf points = [&asked](const std::string& model) {
        asked.push_back(model);
        return std::vector<sim::exact::SparkPoint>(model.size() % 3 + 1);
    };
    const auto& database = fixture().database;
    // Without a callable the result has no lists at all, which differs from one empty list for
    // each car.
    EXPECT_TRUE(exact_spark_points(database, {"driver", "rival1"}, {}).empty());
    const auto lists = exact_spark_points(database, {"driver", "nobody", "rival1"}, points);
    ASSERT_EQ(lists.size(), 3u);
    // An unknown car keeps its empty list, so the lists stay in step with the labels: rival1 is
    // still at index 2.
    EXPECT_TRUE(lists[1].empty()) << "no database car";
    const std::string model = database.model_of(*database.car("driver"));
    EXPECT_EQ(lists[0].size(), model.size() % 3 + 1);
    // The callable is asked by the car's model and not by its label, in the order of the cars, and
    // not at all for the unknown one.
    EXPECT_EQ(asked, (std::vector<std::string>{model, database.model_of(*database.car("rival1"))}));
    // A field without the callable gives its race no spark points.
    auto field = make_fixture_field(database, fixture().config());
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->setup.spark_points.empty());
    EXPECT_FALSE(field->race->any_spark_points);
    FieldConfig config = fixture().config();
    config.opponent_count = 2;
    config.spark_points = [](const std::string&) { return std::vector<sim::exact::SparkPoint>(2); };
    auto sparked = make_fixture_field(database, config);
    ASSERT_TRUE(sparked);
    ASSERT_EQ(sparked->setup.spark_points.size(), 3u);
    EXPECT_TRUE(sparked->race->any_spark_points);
}

TEST(ExactFieldBuild, AnElectricModCarIsNamedInTheLog) {
    FieldConfig config = fixture().config();
    config.human.car.label = kelv::test::kFixtureElectric;
    config.opponents = {"rival1"};
    config.opponent_count = 1;
    kelv::test::LogCapture log;
    auto field = make_fixture_field(fixture().database, config);
    ASSERT_TRUE(field);
    // The electric drive is switched on in the race's car itself, so the log line below reports
    // something that has really taken effect.
    EXPECT_EQ(field->race->cars[0].electric.on, 1);
    EXPECT_EQ(log.count("Race (exact): volt is an electric mod car: the electric drive"), 1u);
    EXPECT_FALSE(log.contains("rival1 is an electric"));
}

} // namespace
} // namespace torv::race
