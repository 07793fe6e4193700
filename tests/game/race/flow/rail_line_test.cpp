/*
 * Pins the behaviour of RailLine, RailSimulation and follow_line on small roads built in memory. A
 * road is made as bytes, parsed, given a lap length by the test and handed to a RailLine, which
 * the simulation moves cars along and the driver steers by. The early tests compare against
 * numbers worked out by hand. The later ones compare against the plain namespace, a slow second
 * writing of the same arithmetic that has to agree to the last bit, so a change to a formula or to
 * its order of operations has to be made on both sides.
 */
#include "game/race/flow/rail_line.h"

#include "game/course/runway_vxrw.h"
#include "tests/support/course_files.h"
#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;

// The road goes through the real parser, and the lap length is overwritten afterwards, so a test
// can give a lap the gates do not suggest, 0 and NaN included.
course::Runway parsed(const Rnw4& road, float lap) {
    course::Runway r = course::Runway::parse(road.bytes());
    r.lap_length = lap;
    return r;
}

// The straight race road (x 0 to 64, gates every 40 m along z) closed into a 360 m lap.
course::Runway straight(const std::vector<std::array<float, 4>>& places = {}) { return parsed(start_road(places), 360); }

// Other tests lean on these numbers: the two half tracks of 0.75 make the 1.5 m between paired
// wheels, and the rpm limit of 8000 is the ceiling in the engine test.
RailCar sports_car() {
    RailCar c;
    c.wheelbase = 2.5f;
    c.front_half_track = 0.75f;
    c.rear_half_track = 0.75f;
    c.front_tyre_radius = 0.32f;
    c.rear_tyre_radius = 0.33f;
    c.rpm_limit = 8000;
    return c;
}

bool finite_state(const CarState& s) {
    for (float v : {s.position[0], s.position[1], s.position[2], s.forward[0], s.forward[1], s.forward[2], s.side[0],
                    s.up[1], s.velocity[0], s.velocity[2], s.speed, s.engine_rpm, s.distance})
        if (!std::isfinite(v)) return false;
    for (const auto& w : s.wheels)
        if (!std::isfinite(w.position[1]) || !std::isfinite(w.spin_angle) || !std::isfinite(w.steer)) return false;
    return true;
}

// The interface's slots in the Itanium layout: a pointer to a virtual member holds 1 + its
// offset in the table, the two destructors taking slots 0 and 1.
template <typename M> std::ptrdiff_t slot_of(M member) {
    // A member pointer cannot be cast to an integer, so its first word is copied out. With 8-byte
    // pointers, slot 2 lies at offset 16 and is held as 17, and (17 - 1) / 8 gives 2 again.
    std::ptrdiff_t word = 0;
    std::memcpy(&word, &member, sizeof word);
    return (word - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// A virtual function added or moved ahead of these three shifts their slots and fails here, even
// though everything still compiles.
TEST(Simulation, SlotsFollowTheDestructorsInStepCarsReleaseOrder) {
    EXPECT_EQ(slot_of(&Simulation::step), 2);
    EXPECT_EQ(slot_of(&Simulation::cars), 3);
    EXPECT_EQ(slot_of(&Simulation::release_start), 4);
}

// A test double that keeps only what it was given.
class Recorder : public Simulation {
public:
    explicit Recorder(std::size_t cars) : states_(cars) {}
    void step(std::span<const CarInput> inputs, float) override {
        // Runs over the cars, not the inputs: a car without an input gets a default one, and
        // inputs beyond the last car are ignored.
        for (std::size_t i = 0; i < states_.size(); ++i) {
            const CarInput in = i < inputs.size() ? inputs[i] : CarInput{};
            states_[i].throttle = in.throttle;
        }
    }
    std::span<const CarState> cars() const override { return states_; }

private:
    std::vector<CarState> states_;
};

TEST(Simulation, RailAndTestDoubleRunThroughTheInterfaceAndTheBaseReleaseDoesNothing) {
    const course::Runway road = straight({{32, 0, 100, 0}, {32, 0, 92, 0}});
    std::vector<std::unique_ptr<Simulation>> sims;
    sims.push_back(std::make_unique<RailSimulation>(road, std::vector<RailCar>{sports_car(), sports_car()}));
    sims.push_back(std::make_unique<Recorder>(2));
    for (auto& sim : sims) {
        CarInput full;
        full.throttle = 1;
        const CarInput one[] = {full}; // the second car's input is missing: neutral
        // Half a second in all. The simulation is handed one input for two cars, so the span is
        // shorter than the car list on every step.
        for (int k = 0; k < 30; ++k) sim->step(one, 1.0f / 60);
        sim->release_start(0);
        // An index that names no car has to be harmless too.
        sim->release_start(-3);
        ASSERT_EQ(sim->cars().size(), 2u);
        EXPECT_EQ(sim->cars()[0].throttle, 1.0f);
        EXPECT_EQ(sim->cars()[1].throttle, 0.0f);
    }
    // The cast holds because the first entry was created as a RailSimulation above; the order of
    // the push_back calls matters.
    const auto& rail = static_cast<RailSimulation&>(*sims[0]);
    EXPECT_GT(rail.cars()[0].speed, 2.0f);
    EXPECT_EQ(rail.cars()[1].speed, 0.0f);
}

// A closed VXRW road that loops in space, converted: the line runs round it in lap order, so
// a gate's centre and a grid place project to their own lap distances and the simple driver
// at the first place, facing along the way, aims ahead of it, not across the loop.
TEST(RailLine, AConvertedVxrwLoopProjectsItsGatesAndPlacesWhereTheLapSays) {
    const course::Runway runway = course::runway_from_vxrw(ring_vxrw(40, 16, 0, 5, 2).bytes());
    const RailLine line(runway);
    ASSERT_TRUE(line.usable());
    EXPECT_FLOAT_EQ(line.lap_length(), 400.0f);
    for (const course::Runway::Checkpoint& gate : runway.checkpoints) {
        float distance = 0, offset = 0;
        line.project(gate.centre, distance, offset);
        // The remainder folds the difference into -200 to 200, so a gate at 0 that projects to
        // 399.9 counts as 0.1 m out, not 399.9.
        const float gap = std::remainder(distance - gate.distance, 400.0f);
        EXPECT_NEAR(gap, 0.0f, 0.5f) << gate.distance;
    }
    ASSERT_EQ(runway.places.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const course::Runway::Place& place = runway.places[i];
        float distance = 0, offset = 0;
        line.project({place.x, place.y, place.z}, distance, offset);
        // Places stand back from the line in 8 m steps: 392 for the first, 384 for the second.
        EXPECT_NEAR(distance, 400.0f - 8.0f * static_cast<float>(i + 1), 0.5f) << i;
        // Only the size of the offset is checked, so a place may stand 2 m to either side.
        EXPECT_NEAR(std::fabs(offset), 2.0f, 0.5f) << i;
    }
    // Kept in its lane, the driver steers only as much as the loop bends 8 m on.
    CarState car;
    const course::Runway::Place& first = runway.places[0];
    car.position = {first.x, first.y, first.z};
    // A heading of 0 faces +z and grows towards +x.
    car.forward = {std::sin(first.heading), 0, std::cos(first.heading)};
    float distance = 0, lane = 0;
    line.project(car.position, distance, lane);
    // The car's own offset is passed as the lane to hold. With 0 the driver would also steer back
    // to the middle, and the steer bound would no longer measure the bend alone.
    const CarInput in = follow_line(line, car, lane, 1.0f);
    EXPECT_LT(std::fabs(in.steer), 0.3f);
    EXPECT_EQ(in.throttle, 1.0f);
}

TEST(RailLine, TwoCheckpointsOrNoLapGiveAnEmptyLineThatMovesNothing) {
    Rnw4 two = start_road({{32, 0, 100, 0}});
    two.checkpoints.resize(2);
    struct Case {
        const char* name;
        course::Runway road;
    };
    const Case cases[] = {{"two checkpoints", parsed(two, 360)},
                          {"lap 0", straight({{32, 0, 100, 0}})},
                          {"lap NaN", parsed(start_road({{32, 0, 100, 0}}), std::nanf(""))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        course::Runway road = c.road;
        // straight() has already set a lap of 360, so the 0 is put in here. A NaN lap is refused
        // in the same way, as NaN > 0 is false.
        if (std::string(c.name) == "lap 0") road.lap_length = 0;
        const RailLine line(road);
        EXPECT_FALSE(line.usable());
        // Even the forward axis is zero on an empty line, so a caller must ask usable() before
        // treating a frame as a set of directions.
        const RailLine::Frame f = line.at(120);
        for (float v : {f.position[0], f.position[2], f.forward[2], f.side[0], f.left, f.right, f.curvature})
            EXPECT_EQ(v, 0.0f);
        RailSimulation sim(road, {sports_car()});
        const CarState before = sim.cars()[0];
        CarInput full;
        full.throttle = 1;
        for (int k = 0; k < 10; ++k) sim.step(std::span(&full, 1), 1.0f / 60);
        EXPECT_EQ(sim.cars()[0].position, before.position);
        EXPECT_EQ(sim.cars()[0].speed, 0.0f);
        // At 20 m/s a driver that went on without a line would have to choose some pedal; the
        // neutral input shows that it stopped early.
        CarState moving;
        moving.speed = 20;
        const CarInput in = follow_line(line, moving, 0, 1);
        EXPECT_EQ(in.steer, 0.0f);
        EXPECT_EQ(in.throttle, 0.0f);
        EXPECT_EQ(in.brake, 0.0f);
        // Neutral is not the same as all zeros: control is 2 and steer_angle is NaN, which needs
        // isnan because NaN equals nothing, itself included.
        EXPECT_EQ(in.control, 2);
        EXPECT_TRUE(std::isnan(in.steer_angle));
    }
}

TEST(RailLine, CheckpointsWithinOneCentimetreOfTheLastKeptAreDropped) {
    struct Case {
        float gap;
        std::size_t points;
    };
    // The road has nine gates, so 9 means the extra one was dropped and 10 that it was kept.
    // Floats near 120 lie about 0.000008 apart, so 120 + 0.0099 still falls short of the
    // centimetre after rounding.
    for (const Case c : {Case{0.005f, 9}, Case{0.0099f, 9}, Case{0.02f, 10}}) {
        Rnw4 road = start_road({});
        // The ten numbers are the first edge, the centre, the second edge and the distance. The
        // gate is appended last although it belongs beside the one at 120, so the outcome also
        // depends on gates being taken in order of distance.
        road.checkpoints.push_back({64, 0, 120 + c.gap, 32, 0, 120 + c.gap, 0, 0, 120 + c.gap, 120 + c.gap});
        EXPECT_EQ(RailLine(parsed(road, 360)).points().size(), c.points) << c.gap;
    }
}

// Each gate's edges 3 m either side of its centre, so the line point sits at centre - 0.25 m in
// x (the walk runs to the second edge plus half a metre) before smoothing.
Rnw4 zigzag(const std::vector<float>& xs) {
    // Keeps the surface of the start road and replaces only its gates. The index k gives both z
    // and distance, 40 m apart, so nine values fill the 360 m lap.
    Rnw4 road = start_road({});
    road.checkpoints.clear();
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const float z = 40.0f * static_cast<float>(k);
        road.checkpoints.push_back({xs[k] + 3, 0, z, xs[k], 0, z, xs[k] - 3, 0, z, z});
    }
    return road;
}

TEST(RailLine, SmoothingMovesEachPointFromTheUnsmoothedNeighbours) {
    const RailLine line(parsed(zigzag({32, 32, 34, 34, 32, 32, 32, 32, 32}), 360));
    ASSERT_EQ(line.points().size(), 9u);
    // Rough x: 31.75 at 40, 33.75 at 80 and 120, 31.75 at 160 (the gate at 0, whose neighbours
    // wrap round the closed lap, turns its side and sits at 32.25); side is -x. Point 2: the
    // neighbours' mid is 32.75, so half of 1 towards it; point 3 the same from its unsmoothed
    // neighbours (a running smoothing would give 33.125 there).
    EXPECT_FLOAT_EQ(line.points()[1].position[0], 32.375f);
    EXPECT_FLOAT_EQ(line.points()[2].position[0], 33.5f - 0.25f);
    EXPECT_FLOAT_EQ(line.points()[3].position[0], 33.5f - 0.25f);
    // Point 4 is 31.75 before smoothing, between 33.75 and 31.75. The mid is 32.75, so half of the
    // 1 m difference brings it to 32.25. Point 1 works the same way: between 32.25 and 33.75 the
    // mid is 33, which takes 31.75 to 32.375.
    EXPECT_FLOAT_EQ(line.points()[4].position[0], 32.5f - 0.25f);
    EXPECT_FLOAT_EQ(line.points()[2].side[0], -1.0f);
    // Half of the walk from centre + 3 to centre - 3.5, which is 6.5 m long. Smoothing moves the
    // point but leaves its width alone.
    EXPECT_FLOAT_EQ(line.points()[2].left, 3.25f);
}

// A 24 m wide road of 1 m squares, gates at z 10 to 50 with centre x 12.25 and edges at 22.25
// and 2.25; triangles with x in [from, to) take surface 1.
course::Runway strip_road(float from, float to, float place_y) {
    Rnw4 road = flat_road(24, 60, 1.0f);
    face_up(road);
    for (auto& t : road.triangles) {
        // The middle of the triangle decides, so both halves of a 1 m square fall on the same side
        // of a whole-number bound. With from and to both -1 no triangle matches and the road keeps
        // one surface.
        const float x = (road.vertices[t.a].x + road.vertices[t.b].x + road.vertices[t.c].x) / 3;
        if (x >= from && x < to) t.surface = 0x21; // kind 1 beneath a high bit
    }
    for (int k = 1; k <= 5; ++k) {
        const float z = 10.0f * static_cast<float>(k);
        road.checkpoints.push_back({22.25f, 0, z, 12.25f, 0, z, 2.25f, 0, z, z});
    }
    // The place stands over the gate at z 30, and place_y lifts it above the road, which sets the
    // drop the start has to bridge.
    road.places = {{12.25f, place_y, 30, 0}};
    return parsed(road, 60);
}

TEST(RailLine, RoadWidthKeepsTheNearestRunOfOneSurface) {
    struct Case {
        const char* name;
        float from, to, place_y;
        float x, half;
    };
    // The numbers fit a walk in half-metre steps from 22.25 down to 1.75. On one surface the
    // middle is 12 and the half width of 10.25 is capped at 7. The strip from 8 to 15 is hit from
    // 14.75 to 8.25, so the middle is 11.5 and the half width 3.25. The strip from 11 to 13 is hit
    // from 12.75 to 11.25, only 1.5 m, so the gate's own centre and 2 m are used. After the 5 m
    // drop the centre 12.25 is smoothed halfway towards its neighbours at 12, giving 12.125.
    const Case cases[] = {
        {"one surface, wide: capped at 7", -1, -1, 0, 12.0f, 7.0f},
        {"a 1.5 m strip: the centre, 2 m", 11, 13, 0, 12.25f, 2.0f},
        {"a surface change bounds the run", 8, 15, 0, 11.5f, 3.25f},
        {"a 3 m drop at the start is taken", -1, -1, 3, 12.0f, 7.0f},
        {"a 5 m drop at the start is not (then smoothed to its neighbours)", -1, -1, 5, 12.125f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RailLine line(strip_road(c.from, c.to, c.place_y));
        ASSERT_EQ(line.points().size(), 5u);
        const RailLine::Point& p = line.points()[2]; // the start gate, at z 30
        EXPECT_FLOAT_EQ(p.position[0], c.x);
        EXPECT_FLOAT_EQ(p.left, c.half);
        EXPECT_FLOAT_EQ(p.right, c.half);
        EXPECT_FLOAT_EQ(p.position[1], 0.0f);
    }
}

TEST(RailLine, RingFramesFollowTheCircleAndProjectBack) {
    const course::Runway road = parsed(ring_road(50, 32, 5), 2 * 3.14159265f * 50);
    const RailLine line(road);
    ASSERT_TRUE(line.usable());
    for (float d : {10.0f, 100.0f, 250.0f}) {
        const RailLine::Frame f = line.at(d);
        const float r = std::hypot(f.position[0], f.position[2]);
        EXPECT_NEAR(r, 50.0f, 0.5f) << d; // smoothing pulls the gates in towards their chords
        // The ring is centred on the origin, so the position is also the radius, and the way along
        // must be square to it. The position is about 50 long, so the 0.5 allows roughly a
        // hundredth of a radian.
        EXPECT_NEAR(f.forward[0] * f.position[0] + f.forward[2] * f.position[2], 0.0f, 0.5f);
        EXPECT_NEAR(std::fabs(f.curvature), 1.0f / 50.0f, 0.002f);
        float back = 0, offset = 0;
        // Stepping 2 m along the frame's side must come back as an offset of +2 at the same
        // distance, which ties the sign of project to the side axis of at.
        line.project({f.position[0] + f.side[0] * 2, 0, f.position[2] + f.side[2] * 2}, back, offset);
        EXPECT_NEAR(back, d, 0.5f);
        EXPECT_NEAR(offset, 2.0f, 0.05f);
    }
}

TEST(RailSimulation, ACarCloseBehindInItsLaneSlowsToTheOneAhead) {
    struct Case {
        float gap, beside;
        bool held;
    };
    // The first three cases put the follower within 5.2 m and nearly in line; in the last it
    // stands 3 m to the side and must be free to pass.
    for (const Case c : {Case{1, 0, true}, Case{3, 0, true}, Case{5, 0.5f, true}, Case{3, 3, false}}) {
        SCOPED_TRACE(c.gap);
        const course::Runway road = straight({{32, 0, 150, 0}, {32 - c.beside, 0, 150 - c.gap, 0}});
        RailSimulation sim(road, {sports_car(), sports_car()});
        CarInput in[2];
        in[0].throttle = 0.3f;
        in[1].throttle = 1;
        bool seen_slowed = false;
        for (int k = 0; k < 120; ++k) {
            sim.step(in, 1.0f / 60);
            const auto& a = sim.rail_cars()[0];
            const auto& b = sim.rail_cars()[1];
            // A plain difference will do: both cars start near 150 and are far from the end of the
            // 360 m lap after two seconds.
            const float ds = a.distance - b.distance;
            if (c.held && ds > 0 && ds < 5.2f) {
                // With the leader at 6 m/s and 3 m between them, the follower may do 6 - 2 * 2.2 =
                // 1.6 m/s, plus 0.2 of slack. Close behind a slow leader the limit stops at 0 and
                // does not turn into reversing.
                EXPECT_LE(b.speed, std::max(a.speed - 2 * (5.2f - ds), 0.0f) + 0.2f) << k;
                EXPECT_GE(b.speed, 0.0f);
                seen_slowed = true;
            }
        }
        // A held car must really have come within range, or the checks inside the loop would have
        // passed without running.
        EXPECT_EQ(seen_slowed, c.held);
        if (!c.held) {
            EXPECT_GT(sim.rail_cars()[1].speed, sim.rail_cars()[0].speed);
        }
    }
}

TEST(RailSimulation, CrossingTheLineCountsLapsBothWays) {
    struct Case {
        float z;
        bool reverse;
        int before, after;
    };
    // A car placed late in the lap starts at -1, so its first crossing brings it to 0. Backing
    // over the line from just after it takes one off again. The car at 100 crosses nothing in the
    // five seconds.
    for (const Case c : {Case{350, false, -1, 0}, Case{3, true, 0, -1}, Case{100, false, 0, 0}}) {
        SCOPED_TRACE(c.z);
        const course::Runway road = straight({{32, 0, c.z, 0}});
        RailSimulation sim(road, {sports_car()});
        EXPECT_EQ(sim.cars()[0].crossings, c.before);
        CarInput in;
        in.throttle = 1;
        in.reverse = c.reverse ? 1 : 0;
        for (int k = 0; k < 300; ++k) sim.step(std::span(&in, 1), 1.0f / 60);
        EXPECT_EQ(sim.cars()[0].crossings, c.after);
    }
}

TEST(RailSimulation, EngineSpeedAndGearsFromRest) {
    const course::Runway road = straight({{32, 0, 100, 0}});
    RailSimulation sim(road, {sports_car()});
    CarInput in;
    in.throttle = 1;
    int slow_steps = 0;
    for (int k = 0; k < 120; ++k) {
        sim.step(std::span(&in, 1), 1.0f / 60);
        const CarState& s = sim.cars()[0];
        if (s.speed < 3) {
            ++slow_steps;
            // At 3 m/s a 0.33 m tyre turns at only about 87 rpm, so this floor shows that the
            // engine speed of a slow car is not simply geared from its wheels.
            EXPECT_GE(s.engine_rpm, 3400.0f) << k;
        }
        EXPECT_LE(s.engine_rpm, 8000.0f);
        EXPECT_GE(s.gear, 1);
        EXPECT_EQ(s.no_gear, 0) << "no reverse lamp going forward";
    }
    // Makes sure that the floor above was tested on more than a few steps.
    EXPECT_GT(slow_steps, 10);
    RailSimulation back(road, {sports_car()});
    CarInput rev;
    rev.reverse = 1;
    back.step(std::span(&rev, 1), 1.0f / 60);
    EXPECT_EQ(back.cars()[0].gear, -1);
    EXPECT_EQ(back.cars()[0].no_gear, 1) << "the reverse lamp";
    CarInput ahead;
    // One neutral step is enough to leave reverse: the gear follows the current input, not the
    // last direction driven.
    back.step(std::span(&ahead, 1), 1.0f / 60);
    EXPECT_GE(back.cars()[0].gear, 1);
    EXPECT_EQ(back.cars()[0].no_gear, 0);
}

// The state's axes are the session's: side = forward x up, the right-hand side, so the
// body matrix of the axes turns without mirroring; the second wheel of each pair stands on
// that side. Standing, driving straight and on a ring.
TEST(RailSimulation, TheStatesSideIsForwardCrossUpTowardsTheSecondWheels) {
    const auto check = [](const CarState& s, const char* where) {
        SCOPED_TRACE(where);
        const auto& f = s.forward;
        const auto& u = s.up;
        // For a car facing +z with up at +y this gives (-1, 0, 0), so the right-hand side of a car
        // driving along +z is -x.
        const std::array<float, 3> right{f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(s.side[k], right[k], 1e-4f) << k;
        for (int pair = 0; pair < 2; ++pair) {
            const auto& a = s.wheels[static_cast<std::size_t>(2 * pair)].position;
            const auto& b = s.wheels[static_cast<std::size_t>(2 * pair + 1)].position;
            // The distance is signed: swapped wheels would give -1.5 and fail, where a plain
            // length would not notice.
            const float across = (b[0] - a[0]) * s.side[0] + (b[1] - a[1]) * s.side[1] + (b[2] - a[2]) * s.side[2];
            EXPECT_NEAR(across, 1.5f, 0.01f) << "pair " << pair;
        }
    };
    // The straight road runs along +z: the right is -x.
    const course::Runway road = straight({{32, 0, 100, 0}});
    RailSimulation sim(road, {sports_car()});
    check(sim.cars()[0], "standing");
    EXPECT_NEAR(sim.cars()[0].side[0], -1.0f, 1e-3f);
    CarInput in;
    in.throttle = 1;
    // Steering keeps the car from simply running straight, so the axes are checked under a turning
    // input as well. The same input is used again on the ring.
    in.steer = 0.5f;
    for (int k = 0; k < 90; ++k) sim.step(std::span(&in, 1), 1.0f / 60);
    ASSERT_GT(sim.cars()[0].speed, 5.0f) << "the car drove";
    check(sim.cars()[0], "driving");
    const course::Runway ring = course::runway_from_vxrw(ring_vxrw(40, 16, 0, 0, 2).bytes());
    RailSimulation round(ring, {sports_car()});
    // A copy, not a reference, because the steps below change the state it would point to.
    const auto facing = round.cars()[0].forward;
    for (int k = 0; k < 240; ++k) round.step(std::span(&in, 1), 1.0f / 60);
    const auto& now = round.cars()[0].forward;
    // Below 0.9 the heading has changed by more than about 26 degrees. Without this the ring check
    // could pass on a car that never turned.
    ASSERT_LT(facing[0] * now[0] + facing[1] * now[1] + facing[2] * now[2], 0.9f) << "the car turned with the ring";
    check(round.cars()[0], "ring");
}

TEST(RailSimulation, CarsPastTheLastPlaceStandFurtherBackOnAlternateSides) {
    // One place for four cars: the others line up behind it at 142, 134 and 126 m, offset 1.5,
    // -1.5 and 1.5 m.
    const course::Runway road = straight({{32, 0, 150, 0}});
    RailSimulation sim(road, std::vector<RailCar>(4, sports_car()));
    const auto& cars = sim.rail_cars();
    ASSERT_EQ(cars.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_NEAR(cars[i].distance, cars[0].distance - 8.0f * static_cast<float>(i), 1e-3f) << i;
        EXPECT_FLOAT_EQ(cars[i].offset, i % 2 == 1 ? 1.5f : -1.5f) << i;
    }
    EXPECT_NEAR(cars[0].distance, 150.0f, 1e-3f);
    EXPECT_NEAR(cars[0].offset, 0.0f, 1e-3f);
}

TEST(RailSimulation, AStepOfNoTimeDoesNothing) {
    // NaN belongs with zero and negative times: a test written as dt <= 0 would let it through.
    for (float dt : {0.0f, -0.5f, std::nanf("")}) {
        const course::Runway road = straight({{32, 0, 150, 0}});
        RailSimulation sim(road, {sports_car()});
        const CarState before = sim.cars()[0];
        CarInput in;
        in.throttle = 1;
        sim.step(std::span(&in, 1), dt);
        EXPECT_EQ(sim.cars()[0].position, before.position) << dt;
        EXPECT_EQ(sim.cars()[0].engine_rpm, before.engine_rpm) << dt;
    }
}

TEST(FollowLine, AimsEightMetresPlusFiftyFiveHundredthsOfTheSpeedAhead) {
    const course::Runway road = straight();
    const RailLine line(road);
    for (float v : {0.0f, 20.0f}) {
        CarState s;
        s.position = {34, 0, 120}; // 2 m off the line at x 32, facing along it
        s.speed = v;
        const CarInput in = follow_line(line, s, 0, 1);
        const float ahead = 8 + 0.55f * v;
        // Standing still the aim is 8 m on, so the steer is 2.2 * atan2(2, 8), about 0.54; at 20
        // m/s it is 19 m on and the steer drops to about 0.23. It is positive because the line
        // lies on the car's right, towards -x.
        EXPECT_NEAR(in.steer, 2.2f * std::atan2(2.0f, ahead), 1e-3f) << v;
    }
    CarState fast;
    fast.position = {32, 0, 120};
    // The straight alone would allow about 286 m/s at pace 1. The driver brakes because it looks
    // 256 m ahead, past the place where the closed lap turns back from its last gate to its first.
    fast.speed = 200;
    EXPECT_GT(follow_line(line, fast, 0, 1).brake, 0.0f);
    CarState still;
    still.position = {32, 0, 120};
    EXPECT_EQ(follow_line(line, still, 0, 1).throttle, 1.0f);
}

// The line's curve, frame, projection and driver written out plainly: every segment search a
// binary search, every index a remainder, every wrap an fmod, every point scanned. The line's
// own code must give the same bits.
namespace plain {

using V3 = RailLine::V3;

V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 scale(const V3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const V3& a) { return std::sqrt(dot(a, a)); }
// A vector too short to have a direction gives the fallback, which keeps the division from
// producing infinities.
V3 normalised(const V3& a, const V3& fallback) {
    const float n = length(a);
    return n > 1e-6f ? scale(a, 1.0f / n) : fallback;
}
float wrap(float x, float m) {
    float r = std::fmod(x, m);
    if (r < 0) r += m;
    // A tiny negative remainder plus m can round to m itself, which would lie outside the range of
    // 0 up to but not including m. The negated test also turns NaN into 0.
    if (!(r < m)) r = 0;
    return r;
}
// NaN becomes 0 even where 0 lies outside lo to hi; min and max alone would give an answer that
// depends on the order of their arguments.
float bound(float x, float lo, float hi) { return std::isnan(x) ? 0.0f : std::min(std::max(x, lo), hi); }

struct Line {
    // Borrowed, not copied: the RailLine that owns the points has to outlive this struct. The
    // points must be sorted by distance for the binary search.
    const std::vector<RailLine::Point>& points;
    float lap;

    void curve_at(float distance, V3& position, V3& tangent, std::size_t& segment) const {
        const std::size_t n = points.size();
        const float d = wrap(std::isfinite(distance) ? distance : 0.0f, lap);
        const auto it = std::upper_bound(points.begin(), points.end(), d,
                                         [](float value, const RailLine::Point& p) { return value < p.distance; });
        // Before the first point and after the last the search gives the closing segment, from the
        // last point to point 0. With points every 40 m from 0 to 320 on a 360 m lap, distance 350
        // gives i1 = 0 and i0 = 8, a span of 40 and t = 0.75.
        const std::size_t i1 = it == points.end() ? 0 : static_cast<std::size_t>(it - points.begin());
        const std::size_t i0 = (i1 + n - 1) % n;
        segment = i0;
        const V3& pm = points[(i0 + n - 1) % n].position;
        const V3& p0 = points[i0].position;
        const V3& p1 = points[i1].position;
        const V3& p2 = points[(i1 + 1) % n].position;
        const float span = wrap(points[i1].distance - points[i0].distance, lap);
        float t = span > 0 ? wrap(d - points[i0].distance, lap) / span : 0.0f;
        // Where two points are further apart than the lap, the wrapped span is too short: from 20
        // to 75 on a 50 m lap it is 5, so distance 40 would give t = 4 and throw the curve far off
        // the road.
        t = bound(t, 0.0f, 1.0f);
        for (int k = 0; k < 3; ++k) {
            // A Catmull-Rom curve through p0 at t = 0 and p1 at t = 1, with pm and p2 shaping the
            // ends. The grouping of the terms decides how they round, so even an equal
            // rearrangement can break the match to the bit.
            const float a = 2 * p0[k], b = p1[k] - pm[k], c = 2 * pm[k] - 5 * p0[k] + 4 * p1[k] - p2[k],
                        e = -pm[k] + 3 * p0[k] - 3 * p1[k] + p2[k];
            position[k] = 0.5f * (a + b * t + c * t * t + e * t * t * t);
            tangent[k] = 0.5f * (b + 2 * c * t + 3 * e * t * t);
        }
        // Where the curve stands still its tangent has no direction, so the chord stands in. The
        // tangent is never unit length here; callers normalise it.
        if (length(tangent) < 0.0001f) tangent = sub(p1, p0);
    }
    V3 tangent_at(float distance) const {
        V3 position{}, tangent{};
        std::size_t segment = 0;
        curve_at(distance, position, tangent, segment);
        return tangent;
    }
    float curvature_at(float distance) const {
        if (!std::isfinite(distance)) distance = 0;
        // Curvature is the change of heading over the ground from 5 m behind to 5 m ahead, divided
        // by those 10 m. On a 50 m circle that is 0.2 / 10 = 0.02. A bend towards the side axis is
        // positive.
        const V3 a = tangent_at(distance - 5.0f), b = tangent_at(distance + 5.0f);
        const V3 t1 = normalised({a[0], 0, a[2]}, {0, 0, 0});
        const V3 t2 = normalised({b[0], 0, b[2]}, {0, 0, 0});
        return std::atan2(t1[0] * t2[2] - t1[2] * t2[0], t1[0] * t2[0] + t1[2] * t2[2]) / 10.0f;
    }
    RailLine::Frame at(float distance) const {
        RailLine::Frame f;
        if (!(points.size() > 2 && lap > 0)) return f;
        if (!std::isfinite(distance)) distance = 0;
        V3 tangent{};
        std::size_t segment = 0;
        curve_at(distance, f.position, tangent, segment);
        f.forward = normalised(tangent, {0, 0, 1});
        // Crossing with straight up keeps the side level on a slope. If the way runs straight up
        // there is no such side, and the one stored in the segment's first point is used.
        f.side = normalised(cross(f.forward, {0, 1, 0}), points[segment].side);
        const std::size_t n = points.size();
        const RailLine::Point& p0 = points[segment];
        const RailLine::Point& p1 = points[(segment + 1) % n];
        const float span = wrap(p1.distance - p0.distance, lap);
        // Worked from the distance as given, not from the wrapped one curve_at uses. Far outside
        // the lap the two can round differently, so swapping them could change the bits of left
        // and right.
        const float t = bound(span > 0 ? wrap(distance - p0.distance, lap) / span : 0.0f, 0.0f, 1.0f);
        f.left = p0.left + (p1.left - p0.left) * t;
        f.right = p0.right + (p1.right - p0.right) * t;
        f.curvature = curvature_at(distance);
        return f;
    }
    float project(const V3& point, float& distance, float& offset) const {
        distance = 0;
        offset = 0;
        if (!(points.size() > 2 && lap > 0) || !std::isfinite(point[0]) || !std::isfinite(point[1]) ||
            !std::isfinite(point[2]))
            return 0;
        const std::size_t n = points.size();
        // A point so far off that its squared distance overflows never beats infinity, so the
        // distance stays 0 and the offset is taken from the frame there.
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            const RailLine::Point& a = points[i];
            const RailLine::Point& b = points[(i + 1) % n];
            const V3 ab = sub(b.position, a.position);
            const float ll = dot(ab, ab);
            // Points in the same spot make a segment of no length; u = 0 avoids dividing by zero.
            const float u = ll > 0 ? bound(dot(sub(point, a.position), ab) / ll, 0.0f, 1.0f) : 0.0f;
            const V3 gap = sub(point, add(a.position, scale(ab, u)));
            const float d2 = dot(gap, gap);
            // Strictly less, so the first of several equally near segments wins. This matters at a
            // shared point, where two segments are equally close.
            if (d2 < best) {
                best = d2;
                distance = wrap(a.distance + u * wrap(b.distance - a.distance, lap), lap);
            }
        }
        // The chords only choose the distance. The offset is measured from the curve at that
        // distance, so it agrees with what at returns.
        const RailLine::Frame f = at(distance);
        offset = dot(sub(point, f.position), f.side);
        if (!std::isfinite(offset)) offset = 0;
        return offset;
    }
    // The least safe speed over the bends ahead of distance c.
    float safe_speed(float c, float pace) const {
        const float b = std::isfinite(pace) ? pace : 0.0f;
        // Pace works between 0.2 and 1: below that the value stays at 8.2 * 0.2 = 1.64, above it
        // at 8.2. A pace that is not finite counts as 0 and so drives at the slowest setting.
        const float g = b < 0.2f ? 1.64f : 8.2f * std::min(b, 1.0f);
        float safe = std::numeric_limits<float>::infinity();
        for (int o = 0; o <= 256; o += 8) {
            // The floor on the bend avoids dividing by zero on a straight and caps the speed there
            // at sqrt(8.2 / 0.0001), about 286 m/s, at pace 1.
            const float bend = std::max(std::fabs(curvature_at(c + static_cast<float>(o))), 0.0001f);
            // A bend further off allows more speed now. At pace 1 a bend of 0.02 allows sqrt(410),
            // about 20 m/s, when reached, and sqrt(410 + 13.2 * 80), about 38 m/s, from 80 m
            // before it.
            safe = std::min(safe, std::sqrt(g / bend + 13.2f * static_cast<float>(o)));
        }
        return safe;
    }
    // The distance follow projects a car at `position` to.
    float projected(const V3& position) const {
        float c = 0, unused = 0;
        project(position, c, unused);
        return c;
    }
    CarInput follow(const CarState& state, float offset, float pace) const {
        CarInput in;
        if (!(points.size() > 2 && lap > 0)) return in;
        float c = 0, unused = 0;
        project(state.position, c, unused);
        const float v = std::isfinite(state.speed) ? std::max(state.speed, 0.0f) : 0.0f;
        const RailLine::Frame aim = at(c + 8.0f + 0.55f * v);
        // The target stays 1 m inside either edge: with 7 m on each side an offset of 1e30 becomes
        // 6. Where a side is narrower than 1 m its limit is 0, not a negative width that would
        // cross the bounds.
        const float a = bound(offset, -std::max(aim.left - 1.0f, 0.0f), std::max(aim.right - 1.0f, 0.0f));
        const V3 target = add(aim.position, scale(aim.side, a));
        const V3 d = normalised({target[0] - state.position[0], 0, target[2] - state.position[2]}, {0, 0, 0});
        const V3 f = normalised({state.forward[0], 0, state.forward[2]}, {0, 0, 0});
        // Both directions are flattened to the ground, so slopes do not affect steering. Positive
        // turns towards the side axis, and full lock is reached at about 0.45 rad.
        in.steer = bound(2.2f * std::atan2(d[2] * f[0] - d[0] * f[2], dot(d, f)), -1.0f, 1.0f);
        const float safe = safe_speed(c, pace);
        // With a safe speed of 20: full throttle below 18.5, 0.35 up to 20, neither pedal from 20
        // to 20.5, then the brake. At 20.7 it is 0.14 and from 25 on it is 1. The gap without
        // pedals keeps the car from switching between throttle and brake.
        if (v < safe - 1.5f) {
            in.throttle = 1;
        } else if (v < safe) {
            in.throttle = 0.35f;
        } else if (v > safe + 0.5f) {
            in.brake = bound((v - safe) / 5.0f, 0.1f, 1.0f);
        }
        return in;
    }
};

} // namespace plain

// Stricter than ==: 0 and -0 differ, while a NaN matches another with the same bits. Fit only for
// types without padding, which is why the structs below are compared field by field.
template <typename T> bool same_bits(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

bool same_frame(const RailLine::Frame& a, const RailLine::Frame& b) {
    return same_bits(a.position, b.position) && same_bits(a.forward, b.forward) && same_bits(a.side, b.side) &&
           same_bits(a.left, b.left) && same_bits(a.right, b.right) && same_bits(a.curvature, b.curvature);
}

bool same_input(const CarInput& a, const CarInput& b) {
    return same_bits(a.steer, b.steer) && same_bits(a.throttle, b.throttle) && same_bits(a.brake, b.brake);
}

// A loop of checkpoints with a wobbly radius, no road under it: gaps from a centimetre to tens
// of metres (so the segment search both steps and jumps), distances from `first` on, which may
// start below 0 or run past the lap.
course::Runway wobbly_loop(std::uint32_t seed, int gates, float first, float lap) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    course::Runway r;
    r.lap_length = lap;
    float distance = first;
    for (int i = 0; i < gates; ++i) {
        const float angle = 6.2831855f * static_cast<float>(i) / static_cast<float>(gates);
        const float radius = 80.0f + 25.0f * unit(random);
        const float y = 3.0f * unit(random);
        course::Runway::Checkpoint c;
        c.centre = {radius * std::cos(angle), y, radius * std::sin(angle)};
        // The edges lie 6 m inside and outside the centre along the same radius.
        c.first_side = {(radius - 6) * std::cos(angle), y, (radius - 6) * std::sin(angle)};
        c.second_side = {(radius + 6) * std::cos(angle), y, (radius + 6) * std::sin(angle)};
        c.distance = distance;
        r.checkpoints.push_back(c);
        const float kind = unit(random);
        // A fifth of the gaps are 0.011 to 0.211 m, just long enough not to be dropped as
        // duplicates, most are 1 to 9 m and the rest up to 40 m. They do not follow the spacing of
        // the gates in space, so the curve's speed along a segment varies widely.
        distance += kind < 0.2f ? 0.011f + 0.2f * unit(random) : (kind < 0.9f ? 1.0f + 8.0f * unit(random) : 40.0f * unit(random) + 0.02f);
    }
    return r;
}

TEST(RailLine, FramesProjectionsAndDriverInputsMatchThePlainFormBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<course::Runway> roads;
    roads.push_back(parsed(ring_road(50, 32, 5), 2 * 3.14159265f * 50));
    roads.push_back(straight());
    roads.push_back(parsed(ring_road(30, 3, 4), 188));
    roads.push_back(wobbly_loop(1, 200, 0, 900));
    roads.push_back(wobbly_loop(2, 300, -40, 700));   // distances below 0 and past the lap
    roads.push_back(wobbly_loop(3, 60, 5, 50));       // a lap shorter than the points run
    roads.push_back(wobbly_loop(4, 500, 100, 1e30f)); // a lap no point reaches
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t r = 0; r < roads.size(); ++r) {
        SCOPED_TRACE(r);
        const RailLine line(roads[r]);
        ASSERT_TRUE(line.usable());
        // The reference reads the finished points of the line under test, so this compares lookup,
        // projection and driving, not how the points were built.
        const plain::Line reference{line.points(), line.lap_length()};
        // Capped so that on the 1e30 lap the random distances still land among the points and not
        // far out in the closing segment.
        const float lap = std::min(line.lap_length(), 2000.0f);
        std::vector<float> distances = {0.0f, -0.0f, lap, -lap, 2 * lap, lap - 1e-3f, 1e-3f, -5.0f, 5.0f, 1e7f, -1e7f,
                                        nan, inf, -inf, std::numeric_limits<float>::denorm_min(), 3e38f};
        for (const auto& p : line.points())
            for (float delta : {0.0f, -5.0f, 5.0f, 1e-4f, -1e-4f}) distances.push_back(p.distance + delta);
        for (int k = 0; k < 500; ++k) distances.push_back((unit(random) * 3.0f - 1.0f) * lap);
        for (float d : distances) ASSERT_TRUE(same_frame(line.at(d), reference.at(d))) << d;

        // NaN and infinity must be refused, and the squares of 1e30 overflow. The origin is the
        // middle of the round loops, where many segments are nearly equally close.
        std::vector<RailLine::V3> places = {{nan, 0, 0}, {0, inf, 0}, {0, 0, 0}, {1e30f, 0, -1e30f}};
        for (const auto& p : line.points()) {
            places.push_back(p.position);
            places.push_back({p.position[0] + 3, p.position[1] - 1, p.position[2] - 2});
        }
        for (int k = 0; k < 500; ++k)
            places.push_back({(unit(random) - 0.5f) * 300, (unit(random) - 0.5f) * 20, (unit(random) - 0.5f) * 300});
        for (const auto& p : places) {
            float d1 = 0, o1 = 0, d2 = 0, o2 = 0;
            const float r1 = line.project(p, d1, o1);
            const float r2 = reference.project(p, d2, o2);
            ASSERT_TRUE(same_bits(r1, r2) && same_bits(d1, d2) && same_bits(o1, o2)) << p[0] << " " << p[1] << " " << p[2];
        }
        for (std::size_t k = 0; k < places.size(); ++k) {
            CarState s;
            s.position = places[k];
            const float heading = unit(random) * 6.2831855f;
            s.forward = {std::sin(heading), 0, std::cos(heading)};
            // The strides 7, 11 and 13 share no factor, so the bad speed, offset and pace turn up
            // alone as well as together. Valid speeds run from -9 to 81 and so include reversing.
            s.speed = k % 7 == 0 ? nan : (unit(random) - 0.1f) * 90.0f;
            const float offset = k % 11 == 0 ? 1e30f : (unit(random) - 0.5f) * 10.0f;
            const float pace = k % 13 == 0 ? nan : unit(random) * 1.2f;
            ASSERT_TRUE(same_input(follow_line(line, s, offset, pace), reference.follow(s, offset, pace))) << k;
        }
    }
}

// Cars driving near their safe speed on twisty loops, where the bends ahead ask nearly the same
// speed: the throttle bands and the brake's share show which bend set the speed, to the bit.
TEST(RailLine, DriverSpeedsNearTheSafeSpeedMatchThePlainFormBitForBit) {
    std::mt19937 random(138);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<course::Runway> roads;
    roads.push_back(parsed(ring_road(50, 32, 5), 2 * 3.14159265f * 50));
    roads.push_back(parsed(ring_road(12, 9, 3), 2 * 3.14159265f * 12));
    roads.push_back(straight());
    for (std::uint32_t seed = 10; seed < 16; ++seed) roads.push_back(wobbly_loop(seed, 120, 0, 700));
    roads.push_back(wobbly_loop(21, 40, 0, 120)); // sharp turns
    int braking = 0;
    for (std::size_t r = 0; r < roads.size(); ++r) {
        SCOPED_TRACE(r);
        const RailLine line(roads[r]);
        ASSERT_TRUE(line.usable());
        const plain::Line reference{line.points(), line.lap_length()};
        const float lap = std::min(line.lap_length(), 2000.0f);
        for (int k = 0; k < 400; ++k) {
            CarState s;
            const RailLine::Frame f = line.at(unit(random) * lap);
            s.position = {f.position[0] + (unit(random) - 0.5f) * 2.0f, f.position[1], f.position[2]};
            s.forward = f.forward;
            // Every fifth pace lies below 0.2, where the lower limit applies; the rest run up to
            // 1.2 and so also pass the upper one.
            const float pace = k % 5 == 0 ? 0.1f : 0.2f + unit(random);
            const float safe = reference.safe_speed(reference.projected(s.position), pace);
            // One speed in the full throttle band, two in the part throttle band and three that
            // brake at about 0.14, 0.5 and 0.98. The brake is a share of v - safe, so even a small
            // difference in the safe speed shows in its bits.
            for (float above : {-1.6f, -1.0f, -0.3f, 0.7f, 2.5f, 4.9f}) {
                s.speed = safe + above;
                const CarInput expected = reference.follow(s, 0.0f, pace);
                // At the limits 0.1 and 1 the brake no longer shows the exact safe speed, so only
                // values between them count as evidence.
                if (expected.brake > 0.1f && expected.brake < 1.0f) ++braking;
                ASSERT_TRUE(same_input(follow_line(line, s, 0.0f, pace), expected)) << k << " " << above;
            }
        }
    }
    EXPECT_GT(braking, 1000);
}

TEST(RailSimulation, BadRoadsAndInputsStayFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Rnw4 no_triangles = start_road({{32, 0, 100, 0}});
    // With no surface to find, the line has only the gates themselves to go by.
    no_triangles.triangles.clear();
    no_triangles.clusters.clear();
    Rnw4 one_distance = start_road({{32, 0, 100, 0}});
    // With every gate at one distance all but the first are dropped as duplicates, which leaves
    // too few points for a usable line.
    for (auto& c : one_distance.checkpoints) c[9] = 40;
    Rnw4 nan_centre = start_road({{32, 0, 100, 0}});
    // Index 3 is the x of a gate's centre and index 0 the x of its first edge, so one gate lacks
    // its middle and the next an edge.
    nan_centre.checkpoints[3][3] = nan;
    nan_centre.checkpoints[4][0] = nan;
    Rnw4 far_edges = start_road({{32, 0, 100, 0}});
    // Still a finite float, but its square is not, so any length worked out from it overflows.
    for (auto& c : far_edges.checkpoints) c[0] = c[6] = -1.3e38f; // both edges far to one side
    Rnw4 stacked = start_road({{32, 0, 100, 0}, {32, 0, 100, 0}, {32, 0, 100, 0}});
    std::vector<course::Runway> roads = {parsed(no_triangles, 360), parsed(one_distance, 360),
                                         parsed(nan_centre, 360), parsed(far_edges, 360), parsed(stacked, 360), parsed(stacked, 1e30f),
                                         parsed(ring_road(30, 3, 4), 188)};
    for (std::size_t r = 0; r < roads.size(); ++r) {
        SCOPED_TRACE(r);
        // Five cars are more than any road here has places for, so cars without a place are
        // covered too.
        RailSimulation sim(roads[r], std::vector<RailCar>(5, sports_car()));
        const RailLine& line = sim.line();
        CarInput in[5];
        in[0].steer = nan;
        in[0].throttle = nan;
        in[1].steer = 1e30f;
        in[1].throttle = 1e30f;
        in[1].brake = -1e30f;
        in[2].reverse = 1;
        in[2].throttle = 1;
        in[3].aux = 1;
        in[3].throttle = 1;
        // The ordinary step comes back at the end to show that a huge or NaN step leaves a state
        // the cars can still drive on from.
        for (float dt : {1.0f / 60, 1e30f, nan, 1.0f / 60}) {
            for (int k = 0; k < 30; ++k) {
                // Car 4 is driven by follow_line on an absurd offset and a NaN pace, so the
                // driver's output is fed back through the simulation on every step.
                for (std::size_t i = 4; i < 5; ++i) in[i] = follow_line(line, sim.cars()[i], 1e30f, nan);
                sim.step(in, dt);
            }
            for (const CarState& s : sim.cars()) EXPECT_TRUE(finite_state(s));
        }
    }
}

} // namespace
} // namespace kelv::test
