// Building an exact race on a synthetic course with converted cars: the field and its
// bodies, the setup's refusals, the configuration's laps and switches, the Env0 check over
// the tyre effect kinds in use, the recorders' layout, the random unit's seed, the setters,
// equal races from equal setups, and a race record's setup round trip.

#include "engine/third_game_exact/exact_race.h"

#include "engine/sim/exact/angle.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/pit_lane.h"
#include "engine/third_game_physics/course_out.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_exact/stock_settings.h"
#include "tests/support/race_course_file.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
using Table = ProgramData::Table;

bool positive(F x) { return !torv::ee::is_zero(x) && (x.bits & 0x80000000u) == 0; }

ProgramData race_program(Program release = Program::ntsc_u) {
    ProgramData pd = ProgramData::synthetic(release);
    const char letters[8] = {'N', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
    for (std::uint32_t i = 0; i < 8; ++i) pd.poke(Table::lsd_types, i, static_cast<std::uint8_t>(letters[i]));
    pd.poke(Table::static_block, 8, 20);
    pd.poke(Table::static_block, 11, 2);
    for (std::uint32_t i = 0; i < 9; ++i) pd.poke(Table::static_block, 160 + i, static_cast<std::uint8_t>(10 + 20 * i));
    pd.poke(Table::static_block, 3, 60);
    pd.poke(Table::static_block, 4, 15);
    pd.poke(Table::static_block, 7, 80);
    pd.poke(Table::static_block, 143, 90);
    for (std::uint32_t k = 0; k < 16; ++k) pd.poke(Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k));
    return pd;
}

struct Fleet {
    torv::data::CarDatabase db;
    std::vector<Equipment> equipment;
    std::vector<std::vector<std::uint8_t>> images; // console car images with the converted parameters
};

// Two converted cars: their parameter images at bytes 16.. of zeroed console images.
const Fleet& fleet() {
    static const Fleet f = [] {
        kelv::test::ThirdCarDatabaseBuilder b;
        std::vector<kelv::test::ThirdCar> cars;
        for (std::uint32_t i = 0; i < 2; ++i) cars.push_back(kelv::test::add_full_third_car(b, 900 + i));
        Fleet out{b.build(), {}, {}};
        const ProgramData pd = race_program();
        for (const auto& car : cars) {
            const Equipment e = stock_equipment(out.db, car.label, car.parts);
            ConvertInputs in;
            in.image_address = 0x00612340u;
            const ParamImage params = race_params(out.db, pd, e, 0, true, true, in);
            std::vector<std::uint8_t> image(kImageSize, 0);
            std::memcpy(image.data() + 16, params.data(), params.size());
            out.equipment.push_back(e);
            out.images.push_back(image);
        }
        return out;
    }();
    return f;
}

// The placer the tests put in the race start: car i is fleet car i mod 2 at x = 2 + grid
// slot, z from its slot, moving at its slot in m/s; the order runs backwards.
StartedCars place(const StartRace& start, std::span<const StartEntry> entries) {
    StartedCars r;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Car c{};
        load_image(c, fleet().images[i % 2]);
        c.index = static_cast<std::uint8_t>(i);
        c.pos.x = torv::ee::from_int(2 + static_cast<int>(entries[i].grid_slot));
        c.pos.y = torv::ee::from_int(-10 - 2 * static_cast<int>(i));
        c.vel.z = torv::ee::from_int(static_cast<int>(entries[i].grid_slot));
        c.heading = F{0x3F000000u};
        c.road_seg = static_cast<std::int32_t>(i % 3);
        std::vector<std::uint8_t> image(kImageSize, 0);
        store_image(c, image);
        r.images.push_back(image);
        Car::Later later{};
        later.ratio = torv::ee::from_int(static_cast<int>(i) + 1);
        r.laters.push_back(later);
    }
    for (std::size_t k = 0; k < r.order.size(); ++k)
        r.order[k] = static_cast<std::int32_t>(k < entries.size() ? entries.size() - 1 - k : k);
    EXPECT_EQ(start.record_offset, 48040);
    EXPECT_NE(start.walls, nullptr);
    return r;
}

class ExactRaceTest : public ::testing::Test {
protected:
    void SetUp() override { set_start_cars(place); }
    void TearDown() override { set_start_cars(nullptr); }

    std::shared_ptr<const RaceCourse> course(const kelv::test::RaceCourseFile& file = {}) {
        return RaceCourse::load(file.bytes(), program);
    }

    RaceSetup setup(int cars = 4) {
        RaceSetup s;
        s.program = &program;
        s.database = &fleet().db;
        s.course = the_course;
        s.config = &config;
        for (int i = 0; i < cars; ++i) {
            StartEntry e;
            e.equipment = fleet().equipment[static_cast<std::size_t>(i) % 2];
            e.grid_slot = static_cast<std::uint32_t>(i);
            s.entries.push_back(e);
        }
        return s;
    }

    static std::string error_of(const RaceSetup& s) {
        try {
            ExactRace race(s);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    ProgramData program = race_program();
    RaceConfig config = [] {
        RaceConfig c{};
        c[0] = 1;
        c[1] = 9;
        c[2] = 3;
        c[56] = 7;
        c[57] = 8;
        return c;
    }();
    std::shared_ptr<const RaceCourse> the_course = course();
};

TEST_F(ExactRaceTest, ThirtyTwoConvertedCarsBuildWithTheirBodies) {
    RaceSetup s = setup(32);
    s.laps = -1; // keeps the configuration's
    const ExactRace race(s);
    ASSERT_EQ(race.cars.size(), 32u);
    ASSERT_EQ(race.bodies.size(), 32u);
    for (std::size_t i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const Car& c = race.cars[i];
        EXPECT_GT(c.p.e.torque.n, 0);
        EXPECT_TRUE(positive(c.p.mass));
        EXPECT_TRUE(positive(c.p.tire[0].grip));
        EXPECT_EQ(c.emulation, program.behaviour);
        EXPECT_EQ(c.later.ratio.bits, torv::ee::from_int(static_cast<int>(i) + 1).bits);
        const auto& b = race.bodies[i];
        EXPECT_EQ(b.index, static_cast<int>(i));
        EXPECT_TRUE(positive(b.inv_mass));
        EXPECT_EQ(b.course, race.course->collision.get());
        // copy_in put the car's place into its body.
        EXPECT_EQ(b.pos_x.bits, torv::ee::from_int(2 + static_cast<int>(i)).bits);
        EXPECT_EQ(b.pos_y.bits, c.pos.y.bits);
        EXPECT_EQ(b.in_vel_z.bits, torv::ee::from_int(static_cast<int>(i)).bits);
        EXPECT_EQ(b.heading.bits, 0x3F000000u);
        EXPECT_EQ(b.road_seg, static_cast<std::int32_t>(i % 3));
    }
    EXPECT_EQ(race.order[0], 31);
    EXPECT_EQ(race.order[31], 0);
    EXPECT_EQ(race.flow.entries.size(), 32u);
    EXPECT_EQ(race.touched.size(), 32u);
    EXPECT_EQ(race.posed.size(), 32u);
    EXPECT_EQ(race.spark_points.size(), 32u);
    EXPECT_FALSE(race.any_spark_points);
    EXPECT_EQ(race.random.r, 0x3FCCCCCDu); // 1.0's exponent over 0.1's mantissa
    EXPECT_EQ(race.inputs.ground, race.course->ground.get());
    EXPECT_EQ(race.inputs.course_out.course_word, race.course->ai.course_length.bits);
    EXPECT_EQ(race.flow_inputs.course, race.course->query.get());
    EXPECT_EQ(race.flow_inputs.split_line.bits, 0x41480000u); // 12.5
    EXPECT_EQ(race.flow_inputs.time_limit, 7 + 8 * 256);
    EXPECT_EQ(race.flow_inputs.event_laps, 9);
    EXPECT_EQ(race.flow_inputs.race_laps, 9);
    EXPECT_EQ(race.flow_inputs.flying_start, 1);
    EXPECT_EQ(race.flow_inputs.finish_kind, 3);
    EXPECT_EQ(race.pit_inputs.lap_length.bits, 0x42C80000u);
    EXPECT_EQ(race.flow.licence_grade, -2);
    EXPECT_EQ(race.flow.licence_time, kNoTime);
    EXPECT_EQ(race.program->fingerprint(), program.fingerprint());
    EXPECT_NE(race.program.get(), &program);
    for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(race.effect_kinds[k], k);
}

TEST_F(ExactRaceTest, RefusesASetupWithoutItsPartsOrWithTooManyCars) {
    const std::string parts = "ExactRace: the setup needs the program's tables, the cars and the course";
    RaceSetup s = setup();
    s.program = nullptr;
    EXPECT_EQ(error_of(s), parts);
    s = setup();
    s.database = nullptr;
    EXPECT_EQ(error_of(s), parts);
    s = setup();
    s.course = nullptr;
    EXPECT_EQ(error_of(s), parts);
    const std::string count = "ExactRace: a race has 1 to 32 cars";
    EXPECT_EQ(error_of(setup(0)), count);
    EXPECT_EQ(error_of(setup(33)), count);
    EXPECT_EQ(error_of(setup(1)), "");
    s = setup();
    s.config = nullptr;
    s.event = {};
    EXPECT_EQ(error_of(s), "event record: too short for the race configuration");
}

TEST_F(ExactRaceTest, LapsAndTheRecordSwitchesEditTheConfiguration) {
    struct Case {
        std::int32_t laps;
        std::uint8_t endless, no_records;
        std::uint8_t byte1, byte56, byte57;
    };
    const Case cases[] = {
        {-1, 0, 0, 9, 7, 8}, {0, 0, 0, 0, 7, 8}, {5, 0, 0, 5, 7, 8},  {261, 0, 0, 5, 7, 8},
        {5, 1, 0, 0, 0, 0},  {5, 3, 0, 0, 0, 0}, {5, 2, 0, 5, 7, 8},  {5, 0, 1, 0, 0, 0},
        {5, 0, 2, 5, 7, 8},  {-1, 0, 3, 9, 7, 8},
    };
    for (const Case& c : cases) {
        RaceSetup s = setup(2);
        s.laps = c.laps;
        s.endless = c.endless;
        s.no_records = c.no_records;
        const ExactRace race(s);
        EXPECT_EQ(race.config[1], c.byte1) << c.laps << " " << int(c.endless) << " " << int(c.no_records);
        EXPECT_EQ(race.config[56], c.byte56);
        EXPECT_EQ(race.config[57], c.byte57);
        EXPECT_EQ(race.flow_inputs.race_laps, c.byte1);
    }
    // Without a configuration the event record's bytes 408.. serve.
    std::vector<std::uint8_t> event(460, 0);
    event[409] = 6;
    RaceSetup s = setup(2);
    s.config = nullptr;
    s.event = event;
    s.laps = -1;
    EXPECT_EQ(ExactRace(s).config[1], 6);
}

TEST_F(ExactRaceTest, TheEnvZeroBlockMustHoldEveryKindInUse) {
    const std::string short_block = "course: the Env0 block is too short for the tyre effects";
    kelv::test::RaceCourseFile bare;
    bare.env0 = false;
    RaceSetup s = setup(2);
    s.course = course(bare);
    s.effects = 0;
    EXPECT_EQ(error_of(s), "");
    s.effects = 2; // bit 0 clear: no check
    EXPECT_EQ(error_of(s), "");
    s.effects = 1;
    EXPECT_EQ(error_of(s), short_block);

    struct Case {
        std::uint32_t kind;
        std::size_t size;
        bool builds;
    };
    const Case cases[] = {
        {15, 2540, true},          // the table's kinds run to 15: 2,320 bytes
        {18, 2524, true},          // exactly 68 x 18 + 1300
        {18, 2523, false},
        {0, 2323, false},          // never 2,323 bytes or fewer
        {0, 2324, true},
        {0xFFFFFFFFu, 2540, false}, // would wrap to 1,232 in 32 bits
        {0x3C3C3C3Du, 2540, false},
    };
    for (const Case& c : cases) {
        ProgramData p = race_program();
        for (std::uint32_t i = 0; i < 4; ++i) p.poke(Table::effect_kinds, 60 + i, static_cast<std::uint8_t>(c.kind >> (8 * i)));
        kelv::test::RaceCourseFile f;
        f.env0_size = c.size;
        RaceSetup t = setup(2);
        t.program = &p;
        t.course = RaceCourse::load(f.bytes(), p);
        t.effects = 3;
        EXPECT_EQ(error_of(t), c.builds ? "" : short_block) << c.kind << " " << c.size;
    }
}

TEST_F(ExactRaceTest, RecordersSwitchLayoutOnlyWhileEmpty) {
    const bool later = later_store(program.behaviour);
    RaceSetup s = setup(2);
    s.recorders = std::make_shared<SoloRecorders>(true, !later);
    s.ghost_car = 1;
    s.ghost_hold = 1;
    const ExactRace race(s);
    ASSERT_TRUE(race.solo.has_value());
    EXPECT_EQ(race.solo->later_layout, later ? 1 : 0);
    EXPECT_EQ(s.recorders->later_layout, later ? 0 : 1); // the setup's own are not changed
    EXPECT_EQ(race.ghost_car, 1);
    EXPECT_EQ(race.ghost_hold, 1);

    auto full = std::make_shared<SoloRecorders>(true, !later);
    full->snapshot_of(full->best).time = 61234;
    s.recorders = full;
    EXPECT_EQ(error_of(s), "the free run's recordings are another program's (the store layout differs)");

    s.recorders = nullptr;
    s.ghost_car = 1;
    const ExactRace without(s);
    EXPECT_FALSE(without.solo.has_value());
    EXPECT_EQ(without.ghost_car, -1);
}

TEST_F(ExactRaceTest, SparksTakeTheRacesRulesAndLeavesOnlyWithEffectsOne) {
    ProgramData p = race_program(Program::ombrel_second_v200);
    RaceSetup s = setup(2);
    s.program = &p;
    s.course = RaceCourse::load(kelv::test::RaceCourseFile{}.bytes(), p);
    s.spark_points = {{}, {SparkPoint{}}, {SparkPoint{}}};
    const ExactRace on(s);
    EXPECT_EQ(on.sparks.leaves_on, 1);
    const SparkRules rules = spark_rules(p.behaviour);
    EXPECT_EQ(std::memcmp(&on.sparks.rules, &rules, sizeof rules), 0);
    EXPECT_EQ(on.sparks.active_head, -1);
    EXPECT_EQ(on.spark_points.size(), 2u);
    EXPECT_TRUE(on.any_spark_points);
    s.effects = 3;
    EXPECT_EQ(ExactRace(s).sparks.leaves_on, 0);
    s.effects = 0;
    EXPECT_EQ(ExactRace(s).sparks.leaves_on, 0);
}

TEST_F(ExactRaceTest, SettersReachEveryCopy) {
    ExactRace race(setup(2));
    race.start_countdown();
    EXPECT_EQ(race.start.requested, 1u);
    race.set_start_count(77);
    EXPECT_EQ(race.start.count, 77);
    race.set_start_type(2);
    EXPECT_EQ(race.start.type, 2);
    EXPECT_EQ(race.flow_inputs.start_type, 2);
    race.set_flow_byte(5);
    EXPECT_EQ(race.flow_gate, 5);
    EXPECT_EQ(race.flow_inputs.flow_gate, 5);
    EXPECT_EQ(race.pit_inputs.drive_mode, 5);
    race.set_logger_input(31, 0xFFFFFFFEu, true);
    EXPECT_EQ(race.flow_inputs.logger_inputs[31], -2);
    EXPECT_TRUE(race.flow_inputs.logger_flags[31]);
    const auto before = race.flow_inputs.logger_inputs;
    race.set_logger_input(32, 9, true);
    race.set_logger_input(-1, 9, true);
    EXPECT_EQ(race.flow_inputs.logger_inputs, before);
    // copy_in after a move.
    race.cars[1].pos.x = from_host(33.0f);
    race.cars[1].yaw_rate = from_host(-0.25f);
    race.copy_in();
    EXPECT_EQ(race.bodies[1].pos_x.bits, from_host(33.0f).bits);
    EXPECT_EQ(race.bodies[1].in_yaw_rate.bits, from_host(-0.25f).bits);
}

// The flow byte is also the race's drive mode: the race start and the pit lane get it, so a
// flow byte of 2 or 3 hands a player's entry to the computer (StartCars tests that).
TEST_F(ExactRaceTest, TheFlowByteIsTheDriveModeOfTheStartAndThePitLane) {
    static int seen = -1;
    set_start_cars([](const StartRace& start, std::span<const StartEntry> entries) {
        seen = start.drive_mode;
        return place(start, entries);
    });
    for (const std::uint8_t gate : {0, 2, 3}) {
        SCOPED_TRACE(int{gate});
        RaceSetup s = setup(2);
        s.flow_gate = gate;
        const ExactRace race(s);
        EXPECT_EQ(seen, gate);
        EXPECT_EQ(race.pit_inputs.drive_mode, gate);
    }
}

TEST_F(ExactRaceTest, EqualSetupsGiveEqualRaces) {
    RaceSetup s = setup(6);
    s.mode = Conductor::free_practice;
    s.best_lap = 70000;
    const ExactRace a(s), b(s);
    ASSERT_EQ(a.cars.size(), b.cars.size());
    for (std::size_t i = 0; i < a.cars.size(); ++i) {
        std::vector<std::uint8_t> x(kImageSize, 0), y(kImageSize, 0);
        store_image(a.cars[i], x);
        store_image(b.cars[i], y);
        EXPECT_EQ(x, y) << i;
        EXPECT_EQ(std::memcmp(&a.bodies[i].points, &b.bodies[i].points, sizeof a.bodies[i].points), 0) << i;
    }
    EXPECT_EQ(std::memcmp(&a.inputs, &b.inputs, sizeof a.inputs), 0);
    EXPECT_EQ(a.config, b.config);
    EXPECT_EQ(a.order, b.order);
    EXPECT_EQ(a.random.r, b.random.r);
    EXPECT_EQ(a.flow.best_lap, 70000u);
    EXPECT_EQ(a.flow.stop_zone, b.flow.stop_zone);
    EXPECT_EQ(a.pit_inputs.pit_forced, 1);
    EXPECT_EQ(a.rubber_band, b.rubber_band);
    EXPECT_EQ(a.flow_inputs.hud_messages, b.flow_inputs.hud_messages);
}

TEST_F(ExactRaceTest, ARecordGivesBackItsSetup) {
    RaceSetup s = setup(3);
    s.course_category = 2;
    s.mode = Conductor::time_trial;
    s.flow_gate = 1;
    s.laps = 4;
    s.start_type = 2;
    s.start_seconds = 5;
    s.battle_laps = 6;
    s.battle_wear = 1;
    s.start_option = 0xABCDu;
    s.battle_catch_up = 2;
    s.endless = 1;
    s.unjudged = 1;
    s.no_records = 2;
    s.logger_times = 3;
    s.logger_snapshots = 4;
    s.best_splits = {1, 2, 3, 4};
    s.best_lap = 99;
    s.entry_records.resize(2);
    s.entry_records[1].best_lap = 1234;
    s.licence_limits = {10, 20, 30};
    s.speed_unit = 1;
    s.ghost_draw = 7;
    s.effects = 0;
    s.spark_points = {{SparkPoint{}}};
    s.start_words = {11, 12, 13, 14};
    s.made_grid = 2;
    s.recorders = std::make_shared<SoloRecorders>(false, false);
    s.ghost_car = 0;
    s.ghost_hold = 1;

    const RaceRecord r = RaceRecord::of(s, "a lap");
    EXPECT_EQ(r.name, "a lap");
    EXPECT_EQ(r.program_fingerprint, program.fingerprint());
    EXPECT_EQ(r.behaviour, program.behaviour);
    EXPECT_EQ(r.config, config);
    EXPECT_EQ(r.pads.size(), 3u);
    EXPECT_EQ(r.recorders, s.recorders);

    const RaceSetup back = r.setup(program, fleet().db, the_course);
    EXPECT_EQ(back.program, &program);
    EXPECT_EQ(back.database, &fleet().db);
    EXPECT_EQ(back.course, the_course);
    EXPECT_TRUE(back.event.empty());
    EXPECT_EQ(back.config, &r.config);
    EXPECT_EQ(back.course_category, 2);
    EXPECT_EQ(back.mode, Conductor::time_trial);
    EXPECT_EQ(back.flow_gate, 1);
    EXPECT_EQ(back.laps, 4);
    EXPECT_EQ(back.start_type, 2);
    EXPECT_EQ(back.start_seconds, 5);
    EXPECT_EQ(back.battle_laps, 6);
    EXPECT_EQ(back.battle_wear, 1);
    EXPECT_EQ(back.start_option, 0xABCDu);
    EXPECT_EQ(back.battle_catch_up, 2);
    EXPECT_EQ(back.endless, 1);
    EXPECT_EQ(back.unjudged, 1);
    EXPECT_EQ(back.no_records, 2);
    EXPECT_EQ(back.logger_times, 3u);
    EXPECT_EQ(back.logger_snapshots, 4u);
    EXPECT_EQ(back.best_splits, s.best_splits);
    EXPECT_EQ(back.best_lap, 99u);
    EXPECT_EQ(back.entry_records, s.entry_records);
    EXPECT_EQ(back.licence_limits, s.licence_limits);
    EXPECT_EQ(back.speed_unit, 1);
    EXPECT_EQ(back.ghost_draw, 7u);
    EXPECT_EQ(back.entries, s.entries);
    EXPECT_EQ(back.effects, 0);
    ASSERT_EQ(back.spark_points.size(), 1u);
    EXPECT_EQ(back.start_words, s.start_words);
    EXPECT_EQ(back.made_grid, 2);
    EXPECT_EQ(back.recorders, s.recorders);
    EXPECT_EQ(back.ghost_car, 0);
    EXPECT_EQ(back.ghost_hold, 1);

    // A setup made without a record starts from the defaults.
    const RaceSetup fresh;
    EXPECT_EQ(fresh.best_lap, kNoTime);
    EXPECT_EQ(fresh.best_splits[3], kNoTime);
    EXPECT_EQ(fresh.effects, 1);
    EXPECT_EQ(fresh.ghost_car, -1);
    EXPECT_EQ(fresh.laps, 0);

    // The record's setup builds the same race as the setup it came from.
    const ExactRace a(s), b(back);
    EXPECT_EQ(a.config, b.config);
    EXPECT_EQ(std::memcmp(&a.inputs.wear, &b.inputs.wear, sizeof a.inputs.wear), 0);
}

TEST_F(ExactRaceTest, ARecordOfAnEventReadsItsConfiguration) {
    std::vector<std::uint8_t> event(460, 0);
    event[409] = 3;
    RaceSetup s = setup(1);
    s.config = nullptr;
    s.event = event;
    EXPECT_EQ(RaceRecord::of(s, "").config[1], 3);
    s.event = std::span<const std::uint8_t>(event).first(451);
    EXPECT_THROW(RaceRecord::of(s, ""), std::runtime_error);
    s.program = nullptr;
    s.config = &config;
    EXPECT_EQ(RaceRecord::of(s, "").program_fingerprint, 0u);
}

// Two converted cars stepped 300 frames with zero pads: the tick moves them (their images
// change), the flow's clock runs, and an equal race ends in the same state.
TEST_F(ExactRaceTest, ConvertedCarsStepTheSameInEqualRaces) {
    const auto run = [&] {
        ExactRace race(setup(2));
        std::vector<std::vector<std::uint8_t>> before;
        for (const Car& c : race.cars) {
            before.emplace_back(kImageSize, 0);
            store_image(c, before.back());
        }
        for (int k = 0; k < 300; ++k) race.step({});
        EXPECT_EQ(race.flow.clock, 300u * 50u);
        std::vector<std::uint8_t> state;
        for (std::size_t i = 0; i < race.cars.size(); ++i) {
            std::vector<std::uint8_t> image(kImageSize, 0);
            store_image(race.cars[i], image);
            EXPECT_NE(image, before[i]) << i;
            state.insert(state.end(), image.begin(), image.end());
        }
        state.push_back(static_cast<std::uint8_t>(race.random.r));
        return state;
    };
    EXPECT_EQ(run(), run());
}

// The pit strip course, its AI lines set up in the order 1 to 7 so that they take their
// course distances.
std::shared_ptr<const RaceCourse> pit_course(ProgramData& program, int points, bool lane = false) {
    for (std::uint32_t j = 0; j < 8; ++j) program.poke(Table::line_order, j, static_cast<std::uint8_t>(j < 7 ? j + 1 : 0));
    for (std::uint32_t k = 0; k < 8; ++k)
        for (std::uint32_t e = 0; e < 6; ++e) program.poke(Table::line_fallback, 6 * k + e, static_cast<std::uint8_t>(e == 0 ? k : 0xff));
    return RaceCourse::load(kelv::test::pit_strip_course_file(2, 4, points, lane), program);
}

int held_box = 3;

// The placer of the pit tests: as `place`, with car 0 held in the hold's turning phase
// (hold 150 of 300) facing 0.5 with pit box `held_box`, and car 1 given a box past the list.
StartedCars place_for_pits(const StartRace& start, std::span<const StartEntry> entries) {
    StartedCars r = place(start, entries);
    for (std::size_t i = 0; i < r.images.size(); ++i) {
        Car c{};
        load_image(c, r.images[i]);
        c.pit_box = static_cast<std::int8_t>(i == 0 ? held_box : 40);
        if (i == 0) c.hold = 150;
        store_image(c, r.images[i]);
    }
    return r;
}

// The course's pit lists open the pit lane: the pit flag is set only when both the pit lane
// (AI line 3) and the pit points (AI line 4) hold points; a held car turns toward the heading
// of its pit box at the hold's turn rate, and a box past the list reads heading 0.
TEST_F(ExactRaceTest, ThePitListsOpenThePitLaneAndAHeldCarTurnsToItsBox) {
    set_start_cars(place_for_pits);
    struct Case {
        int points;
        bool lane;
        std::uint8_t pits;
    };
    for (const Case c : {Case{7, true, 1}, Case{1, true, 1}, Case{0, true, 0}, Case{0, false, 0}}) {
        the_course = pit_course(program, c.points, c.lane);
        ASSERT_EQ(the_course->ai.lines[4].size(), static_cast<std::size_t>(c.points));
        const ExactRace race(setup(2));
        EXPECT_EQ(race.pit_inputs.pits, c.pits) << c.points << " points, lane " << c.lane;
    }
    the_course = course();
    EXPECT_EQ(ExactRace(setup(2)).pit_inputs.pits, 0) << "one AI line only";

    the_course = pit_course(program, 7);
    const auto& points = the_course->ai.lines[4];
    // Box 0 (heading pi) lies a left turn from 0.5, box 3 (pi + 3 pi / 8) a right turn.
    for (const int b : {0, 3}) {
        SCOPED_TRACE(b);
        held_box = b;
        const F box = points[static_cast<std::size_t>(b)].heading;
        ExactRace race(setup(2));
        const Program release = race.cars[0].emulation.follows(Rule::angle_wrap);
        const F before = race.cars[0].heading;
        ASSERT_EQ(before.bits, 0x3F000000u);
        ASSERT_EQ(race.cars[0].hold, 150);
        // The first step opens the race; the second runs the car under its hold.
        for (int k = 0; k < 2; ++k) {
            race.step({});
            ASSERT_EQ(race.car_inputs.size(), 2u);
            EXPECT_EQ(race.car_inputs[0].pit_heading.bits, box.bits);
            EXPECT_EQ(race.car_inputs[1].pit_heading.bits, 0u);
        }
        const float gap = torv::ee::to_host(angle_diff(box, before, release));
        const float turn = torv::ee::to_host(race.cars[0].heading) - 0.5f;
        EXPECT_NE(turn, 0.0f);
        EXPECT_EQ(turn > 0, gap > 0) << "turns toward the box, gap " << gap << ", turn " << turn;
        EXPECT_LT(std::fabs(turn), std::fabs(gap));
    }
    held_box = 3;
}

// With the course's pit lists the race's pit inputs run the pit lane: a car called in turns
// in at pit point 0 and, on the pit lane, reports the lane's start at pit point 1. Without
// them the same car drives on.
TEST_F(ExactRaceTest, ACarCalledInEntersThePitLaneOfTheRacesCourse) {
    for (const bool lists : {true, false}) {
        SCOPED_TRACE(lists ? "pit lists" : "no pit lists");
        the_course = pit_course(program, lists ? 7 : 0);
        ExactRace race(setup(2));
        const auto& ai = race.course->ai;
        CoursePlan plan{&ai, race.inputs.wear, nullptr, race.course->query.get()};
        const F lap = race.pit_inputs.lap_length;
        // The course distance just past a pit point, whose distances run past the lap.
        auto near = [&](int k, float by) {
            F d = plan.stop_distance(k);
            if (torv::ee::compare(d, lap) >= 0) d = torv::ee::sub(d, lap);
            return torv::ee::add(d, from_host(by));
        };
        auto car = std::make_unique<Car>(race.cars[1]);
        car->control = 2;
        car->driver_kind = 0;
        car->x535 = 8; // bound for the pits
        car->finished = 0;
        car->laps = 0;
        std::vector<PitEvent> events;
        pit_lane(*car, near(0, 0.5f), near(0, -0.5f), false, false, race.pit_inputs, plan, events);
        if (!lists) {
            EXPECT_EQ(car->driver_kind, 0);
            continue;
        }
        ASSERT_EQ(car->driver_kind, 2) << "turned in";
        car->x535 = static_cast<std::uint8_t>(car->x535 | 16u); // now on the pit lane
        pit_lane(*car, near(1, 0.5f), near(1, -0.5f), false, false, race.pit_inputs, plan, events);
        EXPECT_EQ(events, (std::vector<PitEvent>{{1, car->index}}));
    }
}

// In a time trial the course-out rule takes the pit stretch of the race's course: a car with
// all four wheels on flagged ground inside it takes the pit reaction, outside it none.
TEST_F(ExactRaceTest, ATimeTrialCarOffTheCourseInThePitStretchTakesThePitReaction) {
    the_course = pit_course(program, 7);
    RaceSetup s = setup(1);
    s.mode = Conductor::time_trial;
    ExactRace race(s);
    const CourseOut& rule = race.inputs.course_out;
    const auto& points = race.course->ai.lines[4];
    ASSERT_EQ(rule.has_pit_stretch, 1);
    EXPECT_EQ(rule.pit_from.bits, points[1].distance.bits);
    EXPECT_EQ(rule.pit_to.bits, points[5].distance.bits);
    EXPECT_EQ(rule.pit_reaction, 1);
    const F lap = race.pit_inputs.lap_length;
    auto raw = [&](int k) { // the car's course distance at the middle of span k
        F d = torv::ee::mul(torv::ee::add(points[static_cast<std::size_t>(k)].distance, points[static_cast<std::size_t>(k) + 1].distance),
                            F{0x3F000000u});
        return torv::ee::compare(d, lap) >= 0 ? torv::ee::sub(d, lap) : d;
    };
    GroundCounts flagged{};
    flagged.flagged = 4;
    for (const auto& [span, reacts] : {std::pair{0, false}, std::pair{1, true}, std::pair{2, true}, std::pair{5, false}}) {
        auto car = std::make_unique<Car>(race.cars[0]);
        car->control = 0;
        car->course_out = 0;
        car->off_count = 0;
        car->f3e4 = raw(span);
        course_out(*car, rule, flagged);
        EXPECT_EQ(car->course_out, reacts ? 2 : 0) << span;
        EXPECT_EQ(car->off_count, reacts ? 1 : 0) << span;
    }
}

} // namespace
