// The line crossings of one car in one step on the lap strip (lap 100, split line 12.5, a
// sector line at 60, a logger mark at 30): crossings at and onto a line, backward moves
// and their lap_base, the wrong-way message, the split line of zero, crossing times against
// a plain form of the console arithmetic, and a whole four-car race counting its laps.

#include "engine/third_game_exact/line_crossings.h"

#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/flow_queries.h"
#include "tests/support/minimal_exact_race.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;

F f(float x) { return from_host(x); }

struct Flow {
    kelv::test::MinimalRace fixture;
    std::shared_ptr<const RaceCourse> course = RaceCourse::load(kelv::test::lap_strip_course_file(1), fixture.program);
    std::vector<Car> cars = std::vector<Car>(2);
    std::vector<int> order{0, 1};
    RaceFlowInputs inputs;
    RaceFlow flow;
    std::vector<RaceEvent> events;
    RaceFlowHooks hooks;

    explicit Flow(Conductor mode = Conductor::single_player) {
        inputs.conductor = static_cast<std::uint8_t>(mode);
        inputs.course = course->query.get();
        inputs.split_line = f(12.5f);
        cars[0].laps = 1;
        cars[1].index = 1;
    }
    bool cross(float prev, float cur, int car = 0) {
        cars[static_cast<std::size_t>(car)].f3e4 = f(cur);
        return line_crossings(cars, order, car, f(prev), inputs, flow, events, hooks);
    }
    int count(int kind) const {
        int n = 0;
        for (const RaceEvent& e : events) n += e.kind == kind;
        return n;
    }
};

TEST(LineCrossings, ALineIsCrossedWhenReachedFromBelowNotWhenStoodOn) {
    struct Case {
        float prev, cur;
        int sector; // the car's sector after the step
        bool backwards;
    };
    const Case cases[] = {{60, 60, 0, false}, {59, 60, 1, false}, {60, 61, 0, false},
                          {55, 75, 1, false}, {61, 59, 0, true},  {10, 20, 0, false}};
    for (const Case& c : cases) {
        Flow t;
        EXPECT_EQ(t.cross(c.prev, c.cur), c.backwards) << c.prev << " to " << c.cur;
        EXPECT_EQ(t.cars[0].sector, c.sector) << c.prev << " to " << c.cur;
        EXPECT_EQ(t.count(12), c.sector) << c.prev << " to " << c.cur;
    }
}

TEST(LineCrossings, MovesOfHalfALapOrLessAreWithinTheLap) {
    struct Case {
        float prev, cur;
        bool backwards;
        int laps;     // after the step, from 1
        int lap_base; // after the step, from 0
    };
    const Case cases[] = {
        {80, 30, true, 1, 0},   // a drop of exactly half the lap
        {80, 29.5f, false, 2, 0}, // a little more: the finish line forwards
        {30, 80, false, 1, 0},  // a rise of exactly half the lap
        {29.5f, 80, true, 1, 1}, // a little more: the finish line backwards
        {50, 40, true, 1, 0},
        {99, 1, false, 2, 0},
    };
    for (const Case& c : cases) {
        Flow t;
        EXPECT_EQ(t.cross(c.prev, c.cur), c.backwards) << c.prev << " to " << c.cur;
        EXPECT_EQ(t.cars[0].laps, c.laps) << c.prev << " to " << c.cur;
        EXPECT_EQ(t.cars[0].lap_base, c.lap_base) << c.prev << " to " << c.cur;
    }
}

TEST(LineCrossings, ReversingOverTheFinishAndBackGivesNoLap) {
    Flow t;
    t.cars[0].prev.f3e4 = f(2);
    EXPECT_TRUE(t.cross(2, 98));
    EXPECT_EQ(t.cars[0].lap_base, 1);
    EXPECT_EQ(t.cars[0].prev.f3e4, f(102));
    EXPECT_FALSE(t.cross(98, 3));
    EXPECT_EQ(t.cars[0].lap_base, 0);
    EXPECT_EQ(t.cars[0].laps, 1);
    EXPECT_EQ(t.cars[0].prev.f3e4, f(2));
    EXPECT_TRUE(t.events.empty());
    // The next forward crossing counts.
    EXPECT_FALSE(t.cross(97, 2));
    EXPECT_EQ(t.cars[0].laps, 2);
    EXPECT_EQ(t.count(11), 1);
}

TEST(LineCrossings, LapBaseStopsAtTwoHundredFifty) {
    const std::pair<int, int> cases[] = {{0, 1}, {248, 249}, {249, 250}, {250, 250}, {254, 250}, {255, 0}};
    for (const auto& [from, to] : cases) {
        Flow t;
        t.cars[0].lap_base = static_cast<std::uint8_t>(from);
        EXPECT_TRUE(t.cross(10, 90));
        EXPECT_EQ(t.cars[0].lap_base, to) << from;
    }
}

TEST(LineCrossings, TheFirstCrossingStartsTheLapAndLaterOnesCountIt) {
    Flow t(Conductor::time_trial);
    t.cars[0].laps = 0;
    t.flow.clock = 3000;
    EXPECT_FALSE(t.cross(99, 1));
    EXPECT_EQ(t.cars[0].laps, 1);
    EXPECT_EQ(t.count(4), 1);  // timing starts
    EXPECT_EQ(t.count(11), 0); // no lap yet
    // A car on its first lap passes no sector or split line before it has crossed once.
    Flow u;
    u.cars[0].laps = 0;
    EXPECT_FALSE(u.cross(40, 70));
    EXPECT_EQ(u.cars[0].sector, 0);
    EXPECT_TRUE(u.events.empty());
}

TEST(LineCrossings, TheSplitLineOfZeroIsNeverCrossed) {
    for (const float split : {0.0f, -0.0f, 12.5f}) {
        Flow t(Conductor::licence);
        t.inputs.finish_kind = 2;
        t.inputs.split_line = f(split);
        t.cars[0].f3e4 = f(-1);
        EXPECT_FALSE(t.cross(-1, 13));
        EXPECT_EQ(t.cars[0].finished, split == 12.5f ? 1 : 0) << split;
    }
}

// One car standing or reversing on the strip through the whole per-car flow.
TEST(RaceFlowCar, TheWrongWayMessageAfterTheStart) {
    struct Case {
        float from_z, to_z; // the car's progress before and its place after
        float speed;
        bool quiet;
        int control;
        int slot; // 9: unchanged
        bool backwards;
    };
    const Case cases[] = {
        {50, 50, 0, false, 0, 0, false},   {51, 50, -2, false, 0, 1, true}, {51, 50, -2, true, 0, 9, true},
        {51, 50, -2, false, 1, 9, true},   {51, 50, -1, false, 0, 9, true}, {51, 50, -0.5f, false, 0, 0, true},
    };
    for (const Case& c : cases) {
        Flow t;
        Car& car = t.cars[0];
        car.pos.x = f(5);
        car.pos.y = f(-c.to_z);
        car.f3e4 = f(c.from_z);
        car.speed = f(c.speed);
        car.control = static_cast<std::int8_t>(c.control);
        car.x51c = 9;
        race_flow_car(t.cars, t.order, 0, c.quiet, t.inputs, t.flow, t.events, t.hooks);
        EXPECT_EQ(car.f3e4, f(c.to_z));
        EXPECT_EQ(car.x51c, c.slot) << c.speed << " quiet " << c.quiet << " control " << c.control;
        EXPECT_EQ(car.x535 & 1u, c.backwards ? 1u : 0u) << c.speed;
    }
}

TEST(RaceFlowCar, BeforeTheStartOnlyTheProgressMoves) {
    Flow t;
    t.inputs.start_count = 1;
    Car& car = t.cars[0];
    car.pos.x = f(5);
    car.pos.y = f(-70);
    car.f3e4 = f(50);
    car.x51c = 9;
    race_flow_car(t.cars, t.order, 0, false, t.inputs, t.flow, t.events, t.hooks);
    EXPECT_EQ(car.f3e4, f(70));
    EXPECT_EQ(car.sector, 0);
    EXPECT_EQ(car.x51c, 9);
    race_flow_car(t.cars, t.order, 5, false, t.inputs, t.flow, t.events, t.hooks); // no such car
}

TEST(RaceFlowCar, TheAutopilotShowsItsThrottleAndThePitLaneHookSeesBothProgresses) {
    Flow t;
    Car& car = t.cars[0];
    car.pos.x = f(5);
    car.pos.y = f(-40);
    car.f3e4 = f(39);
    car.driver_kind = 1;
    car.full_throttle = 1;
    std::vector<std::pair<F, F>> seen;
    t.hooks.pit_lane = [&](Car&, int k, F cur, F prev) {
        EXPECT_EQ(k, 0);
        seen.emplace_back(cur, prev);
    };
    race_flow_car(t.cars, t.order, 0, false, t.inputs, t.flow, t.events, t.hooks);
    EXPECT_EQ(car.x51c, 5);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::pair<F, F>{f(40), f(39)}));
}

// The crossing times written one console operation a line, operands in the order given.
std::uint32_t plain_lap_time(F L, F prev, F cur, std::uint32_t clock, F units) {
    const F q = torv::ee::sub(L, prev);
    const F s = torv::ee::add(q, cur);
    const F u = torv::ee::div(q, s);
    const F m = torv::ee::mul(u, units);
    const std::int32_t t = torv::ee::to_int(m);
    return (clock + static_cast<std::uint32_t>(t)) / 3u;
}
std::uint32_t plain_line_time(F x, F prev, F cur, std::uint32_t clock, F units) {
    const F a = torv::ee::sub(x, prev);
    const F b = torv::ee::sub(cur, prev);
    const F fraction = torv::ee::div(a, b);
    const F m = torv::ee::mul(fraction, units);
    const std::int32_t t = torv::ee::to_int(m);
    return (clock + static_cast<std::uint32_t>(t)) / 3u;
}

TEST(LineCrossings, CrossingTimesFollowTheConsoleArithmetic) {
    std::mt19937 random(47143);
    std::uniform_real_distribution<float> late(75.0f, 100.0f), early(0.0f, 24.5f), step(0.001f, 2.0f);
    for (const int rate : {60, 50}) {
        const F units = rate == 50 ? from_int(60) : from_int(50);
        for (int k = 0; k < 400; ++k) {
            const std::uint32_t clock = random() % 1000000000u;
            {
                Flow t;
                t.inputs.behaviour.steps_per_second = rate;
                t.flow.clock = clock;
                const F prev = f(late(random)), cur = f(early(random));
                t.cars[0].f3e4 = cur;
                t.cars[0].x530 = 0;
                EXPECT_FALSE(line_crossings(t.cars, t.order, 0, prev, t.inputs, t.flow, t.events, t.hooks));
                EXPECT_EQ(t.cars[0].x530, plain_lap_time(f(100), prev, cur, clock, units)) << prev.bits << " " << cur.bits;
            }
            {
                Flow t;
                t.inputs.behaviour.steps_per_second = rate;
                t.flow.clock = clock;
                const F prev = f(60.0f - step(random));
                const F cur = prev + f(step(random)) + f(step(random));
                if (!(cur >= f(60))) continue;
                t.cars[0].f3e4 = cur;
                t.cars[0].x530 = 1000;
                line_crossings(t.cars, t.order, 0, prev, t.inputs, t.flow, t.events, t.hooks);
                ASSERT_EQ(t.cars[0].sector, 1);
                std::uint32_t shown = 0;
                bool after = false;
                for (const RaceEvent& e : t.events) {
                    if (e.kind == 12) after = true;
                    if (after && e.kind == 14) {
                        shown = static_cast<std::uint32_t>(e.value);
                        break;
                    }
                }
                EXPECT_EQ(shown, std::min(plain_line_time(f(60), prev, cur, clock, units) - 1000u, 0xFFFFFFFu));
            }
        }
    }
}

TEST(LineCrossings, HostileProgressGivesConsoleResults) {
    const std::uint32_t patterns[] = {0, 0x80000000u, 1, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x00800000u, 0x7F800000u, 0xFF800000u};
    for (const std::uint32_t a : patterns)
        for (const std::uint32_t b : patterns) {
            Flow t;
            t.cars[0].f3e4 = F{b};
            line_crossings(t.cars, t.order, 0, F{a}, t.inputs, t.flow, t.events, t.hooks);
            EXPECT_LE(t.cars[0].lap_base, 250);
        }
}

// A three-lap single race of four cars on the four-lap strip, each car posed along the road
// every step at its own scripted speed (the pads drive nothing before the driver input
// lands). The run's event list as (kind, display word) and a digest of every car's image.
struct RaceRun {
    std::vector<std::pair<int, std::uint32_t>> events;
    std::uint64_t digest = 0;
    std::vector<std::vector<int>> laps_seen = std::vector<std::vector<int>>(4); // each new lap count
    std::vector<F> travelled = std::vector<F>(4);
    bool all_finished = false;
    bool progress_grew = true;
};

RaceRun four_car_race(torv::sim::Program release) {
    kelv::test::MinimalRace fixture;
    fixture.program = kelv::test::minimal_race_program(release);
    auto setup = fixture.setup(4, Conductor::single_player);
    setup.course = RaceCourse::load(kelv::test::lap_strip_course_file(4), fixture.program);
    setup.laps = 3;
    ExactRace r(setup);
    const F dt = torv::ee::div(from_int(1), from_int(r.program->behaviour.steps_per_second));
    for (std::size_t i = 0; i < r.cars.size(); ++i) {
        Car& c = r.cars[i];
        c.index = static_cast<std::uint8_t>(i);
        c.pos.x = f(1.5f + 2.0f * static_cast<float>(i));
        c.pos.y = f(-90);
        c.f3e4 = f(90);
        c.dt = dt;
        r.set_posed(static_cast<int>(i), true);
    }
    RaceRun run;
    std::vector<ThirdPadFrame> pads(4);
    for (int k = 0; k < 3000 && !run.all_finished; ++k) {
        for (std::size_t i = 0; i < r.cars.size(); ++i) {
            Car moved = r.cars[i];
            const int speed = 18 + 2 * static_cast<int>(i) + static_cast<int>((k / 45 + i) % 3);
            moved.vel.y = from_int(-speed);
            moved.speed = from_int(speed);
            moved.pos.y = moved.pos.y + (moved.vel.y * moved.dt);
            run.travelled[i] = run.travelled[i] + (from_int(speed) * moved.dt);
            r.pose(static_cast<int>(i), moved);
        }
        std::vector<F> before;
        for (const Car& c : r.cars) before.push_back(c.f3e4);
        r.step(pads);
        for (const RaceEvent& e : r.events) run.events.emplace_back(e.kind, display_word(e));
        run.all_finished = true;
        for (std::size_t i = 0; i < r.cars.size(); ++i) {
            const Car& c = r.cars[i];
            auto& seen = run.laps_seen[i];
            if (seen.empty() || seen.back() != c.laps) seen.push_back(c.laps);
            // Within a lap the progress only grows; at a crossing it starts again near 0.
            if (c.finished == 0 && !(c.f3e4 > before[i]) && !(before[i] > f(90) && c.f3e4 < f(10))) run.progress_grew = false;
            run.all_finished = run.all_finished && c.finished != 0;
        }
    }
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (const Car& c : r.cars) {
        std::vector<std::uint8_t> image(kImageSize, 0);
        store_image(c, image);
        for (const std::uint8_t b : image) mix(b);
    }
    for (const EntryRecords& e : r.flow.entries)
        for (const std::uint32_t t : e.history)
            for (int b = 0; b < 4; ++b) mix(static_cast<std::uint8_t>(t >> (8 * b)));
    run.digest = h;
    return run;
}

TEST(RaceLaps, AFourCarRaceCountsItsLapsAndFinishes) {
    for (const auto release : {torv::sim::Program::ntsc_u, torv::sim::Program::ombrel_third_europe}) {
        const RaceRun run = four_car_race(release);
        EXPECT_TRUE(run.all_finished);
        EXPECT_TRUE(run.progress_grew);
        for (std::size_t i = 0; i < 4; ++i) {
            // The first crossing starts the timing (1), then the three laps count.
            EXPECT_EQ(run.laps_seen[i], (std::vector<int>{0, 1, 2, 3, 4})) << i;
            EXPECT_GT(run.travelled[i], f(310)) << i;
        }
        // Sector, time and difference events by car in crossing order, lap events, and the
        // finishes of cars 3, 2, 1 and 0 on their third laps.
        const std::vector<std::pair<int, std::uint32_t>> expected = {
            {12, 0x3u}, {14, 0xB063u}, {12, 0x2u}, {14, 0xBC32u}, {15, 0xBD2u}, {15, 0xFFFFF433u}, {12, 0x1u},
            {14, 0xCF61u}, {15, 0x1F01u}, {12, 0x0u}, {14, 0xE8B0u}, {15, 0x3850u}, {11, 0x103u}, {14, 0x11333u},
            {11, 0x102u}, {14, 0x12A22u}, {15, 0x16F2u}, {15, 0xFFFFE913u}, {11, 0x101u}, {14, 0x14761u}, {15, 0x3431u},
            {11, 0x100u}, {14, 0x16C50u}, {15, 0x5920u}, {12, 0x103u}, {14, 0x95F3u}, {12, 0x102u}, {14, 0xA222u},
            {15, 0x2322u}, {15, 0xFFFFDCE3u}, {12, 0x101u}, {14, 0xB0E1u}, {15, 0x4F21u}, {11, 0x203u}, {14, 0xFB43u},
            {12, 0x100u}, {14, 0xC310u}, {15, 0x8640u}, {11, 0x202u}, {14, 0x11032u}, {15, 0x2BE2u}, {15, 0xFFFFD423u},
            {11, 0x201u}, {14, 0x128E1u}, {15, 0x61D1u}, {12, 0x203u}, {14, 0x95A3u}, {11, 0x200u}, {14, 0x14710u},
            {15, 0xA4F0u}, {12, 0x202u}, {14, 0xA222u}, {15, 0x3862u}, {15, 0xFFFFC7A3u}, {11, 0x303u}, {14, 0xFA73u},
            {5, 0x3u}, {12, 0x201u}, {14, 0xB151u}, {15, 0x7D81u}, {11, 0x302u}, {14, 0x11012u}, {5, 0x2u},
            {15, 0x4182u}, {15, 0xFFFFBE83u}, {12, 0x200u}, {14, 0xC740u}, {15, 0xD690u}, {11, 0x301u}, {14, 0x128F1u},
            {5, 0x1u}, {15, 0x9051u}, {11, 0x300u}, {14, 0x14A50u}, {5, 0x0u}, {15, 0xF4D0u}
        };
        EXPECT_EQ(run.events, expected);
        // The flow of this race takes the same path in both releases (the cars are posed; the
        // pad step still runs on them each step).
        EXPECT_EQ(run.digest, 0x30ef2da8ba6a4344ull) << static_cast<int>(release);
    }
}

} // namespace
