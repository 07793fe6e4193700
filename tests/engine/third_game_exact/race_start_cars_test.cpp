/*
 * Places cars on a small made course with start_cars and checks position, speed, rank, control and
 * driver values for the different race modes. A World supplies the course, the program tables, a
 * one-car database and the race that ties them together. A test changes the race or pokes the
 * tables first, then calls start_cars and turns the returned images back into cars to look at
 * their fields. Positions along the lap are read in metres, so a car waiting behind the line has a
 * value just short of the lap length. The last tests look at the image bytes themselves, once
 * through Python and once through a hash.
 */
#include "engine/base/ee_math.h"
#include "engine/third_game_exact/equipment.h"
#include "engine/third_game_exact/race_start.h"
#include "engine/third_game_exact/start_placement.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/start_course.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using torv::ee::F;
using torv::sim::Program;
using torv::sim::exact::Car;
using torv::sim::exact::Conductor;
using torv::sim::exact::ProgramData;
using torv::sim::exact::StartEntry;
using torv::sim::exact::StartRace;
using torv::sim::exact::StartedCars;

// Turns km/h into m/s, 1 / 3.6 as the nearest float: 120 km/h becomes about 33.33 m/s.
constexpr F kKmh{0x3E8E38E4u};

// Gives the text of a thrown std::exception, so that a refusal can be compared word for word. A
// call that throws nothing yields no text and cannot match an expected message. Anything thrown
// that is not a std::exception passes through to the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A start course with the program's physics counts, one full car in a car database and a
// race over them.
struct World {
    std::unique_ptr<kelv::test::StartCourse::Built> built;
    torv::data::CarDatabase db;
    torv::sim::exact::Equipment equipment;
    // Holds a pointer to db in this same World, so a World has to stay where it was constructed,
    // and copies of the race made by the tests must not outlive it.
    StartRace race;

    // The database has to be built before the equipment is looked up in it, and the course before
    // the race is taken from it. The release picks which program's data the course is built with.
    explicit World(kelv::test::StartCourse shape = {}, Program release = Program::ntsc_u) {
        built = shape.build(release);
        kelv::test::put_race_counts(built->program);
        kelv::test::ThirdCarDatabaseBuilder b;
        const kelv::test::ThirdCar car = kelv::test::add_full_third_car(b, 285);
        db = b.build();
        equipment = torv::sim::exact::stock_equipment(db, car.label, car.parts);
        race = built->race();
        race.database = &db;
    }

    // Tables poked through this reference after construction still reach start_cars, because the
    // race refers to this program data.
    ProgramData& program() { return built->program; }

    // Makes n entries with the same equipment, each on the grid slot of its own number, and marks
    // entry 0 as the player. n must be at least 1, since entry 0 is written without a check.
    std::vector<StartEntry> entries(int n) const {
        std::vector<StartEntry> list(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            list[static_cast<std::size_t>(i)].equipment = equipment;
            list[static_cast<std::size_t>(i)].grid_slot = static_cast<std::uint32_t>(i);
        }
        list[0].player = 1;
        return list;
    }

    // Loads every image into a car of its own, in entry order, so cars[i] belongs to entry i
    // whatever its grid slot. The behaviour is set before the image is loaded.
    std::vector<Car> cars(const StartedCars& s) const {
        std::vector<Car> out(s.images.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i].emulation = built->program.behaviour;
            torv::sim::exact::load_image(out[i], s.images[i]);
        }
        return out;
    }
};

// Progress along the lap in metres: on a 1,000 m lap, 970 means 30 m before the line.
float lap_of(const Car& car) { return torv::ee::to_host(car.f3e4); }

TEST(StartCars, RefusesBeforeBuildingAnyCar) {
    World w;
    // Each case spoils one thing in a valid two-car race. Slot 8 is refused on the course's own
    // slots, but grid mode 2 raises the limit, so there it takes slot 32 to be refused. Free
    // practice also needs every slot from 0 to cars - 1 used once: {0, 0} repeats a slot and {0,
    // 2} leaves a gap.
    const struct {
        const char* what;
        std::function<void(StartRace&, std::vector<StartEntry>&)> change;
        std::string error;
    } cases[] = {
        {"no entries", [](StartRace&, std::vector<StartEntry>& e) { e.clear(); }, "race start: a race has 1 to 32 cars"},
        {"33 entries", [](StartRace&, std::vector<StartEntry>& e) { e.resize(33); }, "race start: a race has 1 to 32 cars"},
        {"no database", [](StartRace& r, std::vector<StartEntry>&) { r.database = nullptr; },
         "race start: the race has no car database or no program data"},
        {"no program", [](StartRace& r, std::vector<StartEntry>&) { r.program = nullptr; },
         "race start: the race has no car database or no program data"},
        {"no course", [](StartRace& r, std::vector<StartEntry>&) { r.course = nullptr; }, "race start: the race has no course"},
        {"no AI course", [](StartRace& r, std::vector<StartEntry>&) { r.ai_course = nullptr; },
         "race start: the race has no course"},
        {"slot 8 on own slots", [](StartRace&, std::vector<StartEntry>& e) { e[1].grid_slot = 8; },
         "race start: a grid slot outside the grid"},
        {"slot 32 made", [](StartRace& r, std::vector<StartEntry>& e) { r.grid_mode = 2; e[1].grid_slot = 32; },
         "race start: a grid slot outside the grid"},
        {"free practice {0, 0}", [](StartRace& r, std::vector<StartEntry>& e) { r.conductor = Conductor::free_practice; e[1].grid_slot = 0; },
         "race start: free practice's grid slots must be 0 .. cars - 1"},
        {"free practice slot 2 of two", [](StartRace& r, std::vector<StartEntry>& e) { r.conductor = Conductor::free_practice; e[1].grid_slot = 2; },
         "race start: free practice's grid slots must be 0 .. cars - 1"},
    };
    for (const auto& c : cases) {
        // Copying the race and making new entries keeps one case's damage out of the next. Two
        // entries are needed because several cases write to entry 1.
        StartRace race = w.race;
        auto entries = w.entries(2);
        c.change(race, entries);
        EXPECT_EQ(error_of([&] { torv::sim::exact::start_cars(race, entries); }), c.error) << c.what;
    }
}

TEST(StartCars, AGridOfFourStandsOnTheRoadBehindTheLineWithEnginesAndMass) {
    kelv::test::StartCourse shape;
    shape.slots = 4;
    World w(shape);
    const StartedCars s = torv::sim::exact::start_cars(w.race, w.entries(4));
    ASSERT_EQ(s.images.size(), 4u);
    ASSERT_EQ(s.laters.size(), 4u);
    // The order lists car numbers by place, and the places after the last car hold -1.
    EXPECT_EQ(s.order[0], 0);
    EXPECT_EQ(s.order[3], 3);
    EXPECT_EQ(s.order[4], -1);
    const auto cars = w.cars(s);
    for (std::size_t i = 0; i < cars.size(); ++i) {
        const Car& c = cars[i];
        EXPECT_GT(torv::ee::to_host(c.p.mass), 100.0f) << i;
        EXPECT_GT(c.p.e.rev_limit, 1000) << i;
        EXPECT_GE(c.road_seg, 0) << i;
        EXPECT_GT(torv::ee::to_host(c.pos.x), 0.0f) << i;
        EXPECT_LT(torv::ee::to_host(c.pos.x), shape.width) << i;
        // A car waiting behind the line counts as nearly a whole lap round, so its progress is
        // close to the lap length and not close to zero.
        EXPECT_GT(lap_of(c), shape.length - 100) << i << ": on its grid slot before the line";
        EXPECT_EQ(c.rank, static_cast<int>(i) + 1);
        EXPECT_EQ(c.control, i == 0 ? 0 : 2) << i;
        EXPECT_EQ(c.index, i);
        EXPECT_EQ(c.best_lap, 359999999u);
        EXPECT_TRUE(torv::ee::is_zero(c.speed_abs)) << i << ": a standing start";
        EXPECT_EQ(c.x16d1, 1);
    }
    // More progress means further forward, so the front car has the larger value.
    EXPECT_GT(lap_of(cars[0]), lap_of(cars[3])) << "slot 0 is the front";
}

// Drive mode 2 gives a full race's player entry to the computer driver (control 2), 3 to the
// computer with the pad's values (control 1); the other entries stay computer cars.
TEST(StartCars, DriveModesTwoAndThreeHandThePlayersEntryToTheComputer) {
    World w;
    for (const auto [mode, player] : {std::pair{0, 0}, std::pair{2, 2}, std::pair{3, 1}}) {
        SCOPED_TRACE(mode);
        // This changes the World's own race, but each pass sets the mode again before starting, so
        // nothing carries over from the pass before.
        w.race.drive_mode = static_cast<std::uint8_t>(mode);
        const auto cars = w.cars(torv::sim::exact::start_cars(w.race, w.entries(2)));
        ASSERT_EQ(cars.size(), 2u);
        EXPECT_EQ(cars[0].control, player);
        EXPECT_EQ(cars[1].control, 2);
    }
}

TEST(StartCars, FreePracticeOrdersBySlotsAndStartsCarZeroInItsPitBox) {
    World w;
    auto entries = w.entries(3);
    // Cars 0 and 1 swap slots, which shows that the order is looked up by slot: order[0] is car 1
    // because car 1 has slot 0. A car's rank is its slot plus one, so car 0 ranks second.
    entries[0].grid_slot = 1;
    entries[1].grid_slot = 0;
    StartRace race = w.race;
    race.conductor = Conductor::free_practice;
    const StartedCars s = torv::sim::exact::start_cars(race, entries);
    EXPECT_EQ(s.order[0], 1);
    EXPECT_EQ(s.order[1], 0);
    EXPECT_EQ(s.order[2], 2);
    EXPECT_EQ(s.order[3], -1);
    const auto cars = w.cars(s);
    EXPECT_EQ(cars[0].rank, 2);
    EXPECT_EQ(cars[1].rank, 1);
    // The stop line has 10 points along x = width - 1 from z 100, 10 m apart: box 6 at z 160.
    const Car& pit = cars[0];
    EXPECT_EQ(pit.hold, 120);
    EXPECT_EQ(pit.laps, 0);
    EXPECT_EQ(pit.sector, 0);
    EXPECT_EQ(pit.lap_base, 0) << "160 m is not past half of the 1,000 m lap";
    EXPECT_EQ(pit.pit_box, 6);
    // The car's y runs opposite to the course's z, so it is negated before it is compared with the
    // box at z 160.
    EXPECT_NEAR(-torv::ee::to_host(pit.pos.y), 160.0f, 1.0f);
    for (int i : {1, 2}) {
        const Car& c = cars[static_cast<std::size_t>(i)];
        // Car 1 holds slot 0 and starts 500 m before the line, at 500 m round the lap. Car 2
        // starts 200 m further back, at 300 m.
        EXPECT_NEAR(lap_of(c), 1000.0f - (i == 1 ? 500.0f : 700.0f), 1.0f) << i;
        EXPECT_EQ(c.ai.line, 6) << i;
        EXPECT_EQ(c.speed_abs.bits, torv::ee::mul(torv::ee::from_int(120), kKmh).bits) << i;
        // The written-out bits of 33.33 m/s also pin the multiplication itself, which the line
        // above uses on its expected side.
        EXPECT_EQ(c.speed_abs.bits, 0x42055555u) << i;
        EXPECT_EQ(c.laps, 0) << i << ": placed before the line";
    }
}

TEST(StartCars, FreePracticePitBoxPastHalfTheLapCountsTheLapBase) {
    kelv::test::StartCourse shape;
    // Half of a 300 m lap is 150 m, so the same box at 160 m now lies in the second half and the
    // lap base becomes 1. On the 1,000 m lap it stayed 0.
    shape.length = 300;
    shape.slots = 1;
    World w(shape);
    StartRace race = w.race;
    race.conductor = Conductor::free_practice;
    const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(1)));
    EXPECT_NEAR(-torv::ee::to_host(cars[0].pos.y), 160.0f, 1.0f);
    EXPECT_EQ(cars[0].lap_base, 1);
    EXPECT_EQ(cars[0].laps, 0);
}

TEST(StartCars, FreePracticeOnAShortMadeGridSpacesTheCarsOverTheLap) {
    World w;
    StartRace race = w.race;
    race.conductor = Conductor::free_practice;
    race.grid_mode = 2;
    const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(5)));
    // (1000 - 400) / 4 = 150 m apart: car 1 at -450 m.
    EXPECT_NEAR(lap_of(cars[1]), 550.0f, 1.0f);
    // Car 2 is one more step of 150 m back, 600 m before the line.
    EXPECT_NEAR(lap_of(cars[2]), 400.0f, 1.0f);
}

TEST(StartCars, ATimeTrialRunsUpFromTheClassZeroDriverSet) {
    World w;
    // Bytes 25 and 26 lie in the first 32-byte set of the table. With 3 and 20 there, the car
    // starts 30 m before the line at 100 km/h.
    w.program().poke(ProgramData::Table::driver_sets, 25, 3);
    w.program().poke(ProgramData::Table::driver_sets, 26, 20);
    StartRace race = w.race;
    race.conductor = Conductor::time_trial;
    const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(1)));
    const Car& c = cars[0];
    EXPECT_NEAR(lap_of(c), 970.0f, 1.0f);
    EXPECT_EQ(c.ai.line, 6);
    EXPECT_EQ(c.speed_abs.bits, 0x41DE38E4u) << "100 km/h";
    EXPECT_EQ(c.ai_hold, 180);
    EXPECT_EQ(c.shift_lockout, 12);
    EXPECT_EQ(c.control, 0);
}

TEST(StartCars, BattlesAndPaceCarLicencesStartOnTheLineByTheirRules) {
    // In a battle the sign of the handicap picks the car that stands back and its size says how
    // far, with 20 m as the least; the other car stands 10 m before the line. So 30 puts car 1 at
    // 970, -5 puts car 0 at 980 and 12 puts car 1 at 980. In the pace car licence, the cars stand
    // 10 m apart going forward from the configured distance.
    const struct {
        const char* what;
        Conductor conductor;
        std::int32_t handicap;
        std::int16_t d;
        std::uint8_t v;
        float at[3];
    } cases[] = {
        {"battle, handicap 30", Conductor::battle_split, 30, 0, 0, {990, 970, 0}},
        {"battle, handicap -5", Conductor::battle_split, -5, 0, 0, {980, 990, 0}},
        {"battle, handicap -30", Conductor::battle_split, -30, 0, 0, {970, 990, 0}},
        {"battle, handicap 12", Conductor::battle_split, 12, 0, 0, {990, 980, 0}},
        {"battle, handicap of the lowest int", Conductor::battle_split, std::numeric_limits<std::int32_t>::min(), 0, 0, {-1, 990, 0}},
        {"pace car licence, -100 m at 36 km/h", Conductor::licence_pace_car, 0, -100, 36, {900, 910, 920}},
    };
    for (const auto& c : cases) {
        World w;
        StartRace race = w.race;
        race.conductor = c.conductor;
        race.handicap = c.handicap;
        race.config[0] = c.v;
        // The distance is stored as a signed 16-bit value, low byte first: -100 is 0xFF9C, so byte
        // 58 gets 0x9C and byte 59 gets 0xFF.
        race.config[58] = static_cast<std::uint8_t>(c.d & 0xFF);
        race.config[59] = static_cast<std::uint8_t>((c.d >> 8) & 0xFF);
        // Battles have two cars, so the third position in their rows is never read.
        const int n = c.conductor == Conductor::licence_pace_car ? 3 : 2;
        const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(n)));
        for (int i = 0; i < n; ++i) {
            // A negative position marks a car whose place is not checked. That is car 0 under the
            // lowest int, a value whose size does not fit in an int; car 1 must still stand at
            // 990.
            if (c.at[i] < 0) continue;
            EXPECT_NEAR(lap_of(cars[static_cast<std::size_t>(i)]), c.at[i], 1.0f) << c.what << ", car " << i;
        }
    }
}

TEST(StartCars, ACarBeforeItsLastSectorCountsTheFirstLap) {
    // A machine test of three sections over table 15's lines; the grid stands near 930 m.
    const struct {
        float line0, line1;
        int laps, sector;
    } cases[] = {{960, 980, 1, 0}, {100, 960, 1, 1}, {100, 200, 0, 0}};
    for (const auto& c : cases) {
        World w;
        const auto put = [&w](std::uint32_t at, float v) {
            // The table holds each line as a float, low byte first, four bytes apart: line0 at
            // offset 0 and line1 at offset 4.
            const std::uint32_t bits = torv::ee::from_host(v).bits;
            for (std::uint32_t k = 0; k < 4; ++k)
                w.program().poke(ProgramData::Table::machine_sectors, at + k, static_cast<std::uint8_t>(bits >> (8 * k)));
        };
        put(0, c.line0);
        put(4, c.line1);
        StartRace race = w.race;
        race.conductor = Conductor::machine_test;
        const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(1)));
        // The cases only mean what they say if the car really stands between the lines at 200 and
        // 960, so the test stops here if the grid is elsewhere.
        ASSERT_GT(lap_of(cars[0]), 900.0f);
        EXPECT_EQ(cars[0].laps, c.laps) << c.line0 << " " << c.line1;
        EXPECT_EQ(cars[0].sector, c.sector) << c.line0 << " " << c.line1;
    }
}

TEST(StartCars, TheGearKindTableDecidesTheGearboxByte) {
    World w;
    const auto gear = w.db.record(torv::data::TableId::gear, w.equipment.part[static_cast<std::size_t>(torv::data::TableId::gear)]);
    // Byte 16 of the record is read below, so the record must exist and have at least 17 bytes.
    ASSERT_TRUE(gear && gear->size() >= 17);
    const auto first = w.cars(torv::sim::exact::start_cars(w.race, w.entries(1)));
    EXPECT_EQ(first[0].x16d0, 1);
    // The gear record's byte 16 picks an entry in the kind table, and the entries are four bytes
    // wide, hence the factor 4. Changing just this entry to 19 turns the car's gearbox byte from 1
    // to 0.
    w.program().poke(ProgramData::Table::gear_kinds, 4u * (*gear)[16], 19);
    const auto kind19 = w.cars(torv::sim::exact::start_cars(w.race, w.entries(1)));
    EXPECT_EQ(kind19[0].x16d0, 0);
}

TEST(StartCars, ASingleRaceRollingStartDrivesCarZeroOn) {
    kelv::test::StartCourse shape;
    shape.slots = 3;
    World w(shape);
    StartRace race = w.race;
    race.start_type = 3;
    const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(3)));
    const F v = torv::ee::mul(torv::ee::from_int(80), kKmh);
    // Every car rolls at the same 80 km/h, so the field keeps its spacing; only car 0 also gets a
    // hold.
    for (std::size_t i = 0; i < cars.size(); ++i) EXPECT_EQ(cars[i].speed_abs.bits, v.bits) << i;
    EXPECT_EQ(cars[0].ai_hold, 300);
    EXPECT_EQ(cars[1].ai_hold, 0);
}

TEST(StartCars, AFlyingStartLinesTheCarsUpFromTableTwentySix) {
    World w(kelv::test::StartCourse{}, Program::ombrel_first);
    auto& table = w.program().tables[static_cast<std::size_t>(ProgramData::Table::flying_start_grid)].bytes;
    // The whole table is replaced by zeros first, so the bytes set below are the only ones that
    // shape this grid.
    table.assign(24, 0);
    const std::uint8_t lines[6] = {6, 3, 6, 3, 6, 3};
    for (int i = 0; i < 6; ++i) table[static_cast<std::size_t>(i)] = lines[i];
    table[8] = 10;
    table[9] = 12;
    table[17] = 2;
    StartRace race = w.race;
    race.config[0] = 100;
    const std::int16_t d = -200;
    race.config[58] = static_cast<std::uint8_t>(d & 0xFF);
    race.config[59] = static_cast<std::uint8_t>((d >> 8) & 0xFF);
    const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(3)));
    // The first car stands at the configured -200 m, which is 800. Bytes 8 and 9 are the gaps to
    // the next cars, 10 m and then 12 m, giving 810 and 822. Byte 17 adds 2 km/h for car 2 to the
    // configured 100, while byte 16 is zero and leaves car 1 at 100.
    const float at[3] = {800, 810, 822};
    const int speeds[3] = {100, 100, 102};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(lap_of(cars[i]), at[i], 1.0f) << i;
        EXPECT_EQ(cars[i].speed_abs.bits, torv::ee::mul(torv::ee::from_int(speeds[i]), F{0x3E8E38E4u}).bits) << i;
    }
    // The first six bytes name the driving lines in turn, 6 for car 0 and 3 for car 1, and the
    // line decides how far across the road the car stands.
    EXPECT_NEAR(torv::ee::to_host(cars[1].pos.x), 10.0f, 0.5f) << "car 1 on line 3";
    EXPECT_NEAR(torv::ee::to_host(cars[0].pos.x), 6.0f, 0.5f) << "car 0 on line 6";
}

TEST(StartCars, MadeGridCarsBeyondTheBoxesShareThem) {
    World w;
    StartRace race = w.race;
    race.grid_mode = 2;
    const auto cars = w.cars(torv::sim::exact::start_cars(race, w.entries(8)));
    // The first four cars take boxes 6 down to 3. Later cars go round 5, 4, 3 again, so box 6
    // stays with car 0 alone.
    const int boxes[8] = {6, 5, 4, 3, 5, 4, 3, 5};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(cars[i].pit_box, boxes[i]) << i;
}

// The driver set's conversion, one console operation a line in the table's order.
struct PlainDriver {
    F brake_factor, speed_offset, look_speed, tcs_lat_a, steer_rate, pit_speed, tcs_scale;
};
// Works out the expected driver values from the raw set. The late release uses factors that are
// one lower in the last bit, so its results can differ in the last bit too. The sums must go
// through the console's arithmetic in this order: 50 times the float nearest 0.01 is cut off to
// 0x3EFFFFFF, where rounding to nearest would give exactly 0.5. Bytes 0 and 6 are divisors here,
// and the caller sets both to non-zero values.
PlainDriver plain_driver(const std::uint8_t (&b)[32], bool late) {
    using namespace torv::ee;
    const F k = late ? F{0x3E8E38E3u} : F{0x3E8E38E4u};
    const F tenth = late ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu};
    const F degree = late ? F{0x3C8EFA34u} : F{0x3C8EFA35u};
    PlainDriver p;
    p.brake_factor = div(F{0x42C80000u}, from_int(b[0]));
    // The byte is centred on 100 so that it can express slower as well as faster: 110 means 10
    // km/h more, about 2.78 m/s, and 90 would mean 10 km/h less.
    p.speed_offset = mul(from_int(b[2] - 100), k);
    // A byte of 50 is doubled to 100 km/h, about 27.78 m/s, and its reciprocal is 0.036.
    const F twice = mul(from_int(2 * b[6]), k);
    p.look_speed = div(F{0x3F800000u}, twice);
    p.tcs_lat_a = mul(from_int(b[11]), tenth);
    // The byte counts tens of degrees: 9 gives 90 degrees, about 1.5708 radians.
    p.steer_rate = mul(from_int(10 * b[16]), degree);
    // Zero stands for the usual 80 km/h, about 22.22 m/s, and not for standing still.
    p.pit_speed = mul(from_int(b[18] == 0 ? 80 : b[18]), k);
    p.tcs_scale = mul(from_int(b[24]), F{0x3C23D70Au});
    return p;
}

TEST(StartCars, TheDriverSetBecomesTheDriverBlock) {
    for (const Program release : {Program::ntsc_u, Program::ombrel_third_europe}) {
        World w(kelv::test::StartCourse{}, release);
        std::uint8_t set[32] = {};
        set[0] = 80;
        set[2] = 110;
        set[6] = 50;
        set[11] = 15;
        set[16] = 9;
        set[18] = 0;
        // Bits 0 and 2 are set, which switch on the first a wheel and the first d wheel below.
        set[19] = 0x05;
        set[24] = 50;
        for (std::uint32_t i = 0; i < 32; ++i) w.program().poke(ProgramData::Table::driver_sets, i, set[i]);
        const auto cars = w.cars(torv::sim::exact::start_cars(w.race, w.entries(1)));
        const Car& c = cars[0];
        const bool late = release == Program::ombrel_third_europe;
        const PlainDriver p = plain_driver(set, late);
        EXPECT_EQ(c.ai.brake_factor.bits, 0x3FA00000u);
        EXPECT_EQ(c.ai.brake_factor.bits, p.brake_factor.bits);
        EXPECT_EQ(c.ai.speed_offset.bits, late ? 0x4031C71Bu : 0x4031C71Cu);
        EXPECT_EQ(c.ai.speed_offset.bits, p.speed_offset.bits);
        EXPECT_EQ(c.ai.look_speed.bits, p.look_speed.bits);
        // Written-out bits are given for the first release; where the late one has none, it is
        // held to plain_driver alone.
        if (!late) {
            EXPECT_EQ(c.ai.look_speed.bits, 0x3D1374BCu);
        }
        EXPECT_EQ(c.ai.aids.tcs_lat_a.bits, p.tcs_lat_a.bits);
        if (!late) {
            EXPECT_EQ(c.ai.aids.tcs_lat_a.bits, 0x3FC00000u);
        }
        EXPECT_EQ(c.ai.steer_rate.bits, p.steer_rate.bits);
        if (!late) {
            EXPECT_EQ(c.ai.steer_rate.bits, 0x3FC90FDAu);
        }
        EXPECT_EQ(c.ai.pit_speed.bits, p.pit_speed.bits);
        if (!late) {
            EXPECT_EQ(c.ai.pit_speed.bits, 0x41B1C71Cu);
        }
        EXPECT_EQ(c.ai.aids.tcs_scale.bits, 0x3EFFFFFFu);
        EXPECT_EQ(c.ai.aids.a_wheels[0], 1);
        EXPECT_EQ(c.ai.aids.a_wheels[1], 0);
        EXPECT_EQ(c.ai.aids.d_wheels[0], 1);
        // The wheel bit is set, but gain byte 9 is still zero in this set, and the aid needs both
        // to be on.
        EXPECT_EQ(c.ai.aids.on[0], 0) << "no a_gain";
        EXPECT_EQ(c.ai.throttle_scale.bits, 0x3F800000u);
    }
    // A new World starts from untouched tables, so only bit 0 and the gain of 40 in byte 9 decide
    // the result here.
    World w;
    w.program().poke(ProgramData::Table::driver_sets, 19, 0x01);
    w.program().poke(ProgramData::Table::driver_sets, 9, 40);
    const auto cars = w.cars(torv::sim::exact::start_cars(w.race, w.entries(1)));
    EXPECT_EQ(cars[0].ai.aids.on[0], 1) << "bit 0 with an a_gain";
    EXPECT_EQ(cars[0].ai.aids.on[1], 0);
}

// Reads four bytes in the host's byte order. Copying them avoids an unaligned read; the caller
// must keep at + 4 within the vector.
std::uint32_t word_at(const std::vector<std::uint8_t>& r, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}

TEST(StartCars, PythonReadsTheRecordWords) {
    if (kelv::test::run_command("python3 -c 'import struct' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    World w;
    StartRace race = w.race;
    // The second word and the record offset are chosen so that their sum wraps: 0xFFFFFFF0 + 48040
    // passes 32 bits and leaves 48024, the value expected at byte 3792.
    race.record_words = {0x11111111u, 0xFFFFFFF0u, 0x33333333u};
    race.record_offset = 48040;
    auto entries = w.entries(1);
    entries[0].record_tag = 0xA5A5A5A5u;
    entries[0].driver_address = 0x00123450;
    const StartedCars s = torv::sim::exact::start_cars(race, entries);
    kelv::test::TempDir dir;
    // The string is built from a pair of iterators, so zero bytes in the image do not cut it
    // short.
    kelv::test::write_file(dir / "car.bin", std::string(s.images[0].begin(), s.images[0].end()));
    kelv::test::write_file(dir / "check.py",
                           "import struct, sys\n"
                           "b = open(sys.argv[1], 'rb').read()\n"
                           "w = lambda o: struct.unpack_from('<I', b, o)[0]\n"
                           "assert len(b) == 5852\n"
                           "assert [w(0), w(4), w(8), w(12)] == [0x11111111, 0xFFFFFFF0, 0x33333333, 0xA5A5A5A5]\n"
                           "assert w(3784) == 0xFFFFFFF0 and w(3788) == 0x123450\n"
                           "assert w(3792) == 48024\n");
    // A failed assert makes Python exit with a non-zero status, which fails this line.
    EXPECT_EQ(kelv::test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "car.bin").string() + "'"), 0);
    EXPECT_EQ(word_at(s.images[0], 3792), 48024u);
}

// One FNV-1a pass over n bytes: each byte is mixed in before the multiplication, so the order of
// bytes matters. The caller passes the running hash in, which lets several buffers be chained into
// one value.
std::uint64_t fnv(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

TEST(StartCars, AMadeGridOfThirtyTwoIsPinned) {
    kelv::test::StartCourse shape;
    shape.length = 3000;
    shape.slots = 4;
    shape.stop_points = 40;
    World w(shape);
    StartRace race = w.race;
    race.grid_mode = 2;
    const StartedCars s = torv::sim::exact::start_cars(race, w.entries(32));
    const auto cars = w.cars(s);
    ASSERT_EQ(cars.size(), 32u);
    // These checks come before the hash because they can name the car and the value that went
    // wrong, which the hash cannot.
    for (std::size_t i = 0; i < cars.size(); ++i) {
        EXPECT_GE(cars[i].road_seg, 0) << i;
        EXPECT_GT(torv::ee::to_host(cars[i].pos.x), 0.0f) << i;
        EXPECT_LT(torv::ee::to_host(cars[i].pos.x), shape.width) << i;
        EXPECT_GT(torv::ee::to_host(cars[i].p.mass), 100.0f) << i;
        EXPECT_GT(cars[i].p.e.rev_limit, 1000) << i;
    }
    EXPECT_GT(lap_of(cars[0]), lap_of(cars[31]) + 100.0f) << "the made slots run back along the road";
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (std::size_t i = 0; i < 32; ++i) {
        h = fnv(h, s.images[i].data(), s.images[i].size());
        // The later values are packed by hand into 12 bytes, four of ratio and eight of special,
        // so that no padding in the struct reaches the hash.
        std::uint8_t later[sizeof(F) + 8];
        std::memcpy(later, &s.laters[i].ratio.bits, 4);
        std::memcpy(later + 4, s.laters[i].special.data(), 8);
        h = fnv(h, later, 12);
    }
    // Any changed byte in any of the 32 cars, or a different order of hashing, gives another
    // value. The message prints the new one in hex for comparison.
    EXPECT_EQ(h, 0x8f2ab0f351ca1cbcull) << std::hex << h;
}

} // namespace
