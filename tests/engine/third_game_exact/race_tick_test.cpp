// The race tick: the order of its phases over recording stages, the rule of the first car,
// posed cars, the class grip scale, the inputs' checks, the flow step with its pit-lane hook,
// a four-car race on the real stages pinned by its hash, and no allocation in a step.

#include "engine/third_game_exact/race_tick.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/race_course.h"
#include "engine/third_game_exact/race_hash.h"
#include "tests/engine/third_game_exact/start_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/exact_grid.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/new_counter.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;

// What the recording stages saw: a stage name and the car's index (-1 for the whole span).
thread_local std::vector<std::string> seen;

// Appends to the shared list, which is not emptied between tests on the same thread, so a test has
// to clear seen before the run it looks at. An entry ends in a space and the car's index, and the
// searches below rely on that shape.
void note(const char* stage, const Car& car) { seen.push_back(std::string(stage) + " " + std::to_string(car.index)); }
void note_all(const char* stage) { seen.push_back(std::string(stage) + " all"); }

// Builds a full set of stages that log their call instead of simulating. The lambdas need no
// capture because seen has thread storage duration. The cars are left unchanged, so a tick over
// these stages shows order and selection only.
TickStages recording() {
    TickStages s{};
    s.save_previous = [](Car& c) { note("save_previous", c); };
    s.hybrid_step = [](Car& c) { note("hybrid", c); };
    // Takes no car and leaves no entry, so the expected lists below do not show when it runs.
    s.rival_level = [](int, int, const RaceInputs&) { return 0; };
    s.mood_step = [](Car& c, const MoodTables&, int, bool) { note("mood", c); };
    s.prep = [](Car& c, const RaceInputs&) { note("prep", c); };
    s.driver_input = [](Car& c, const PadConstants&, const ThirdPadFrame&, std::uint8_t, const AiInputs&, AiPlan&) {
        note("driver", c);
    };
    s.stop_count_step = [](Car& c) { note("stop_count", c); };
    s.wheel_steer = [](Car& c) { note("wheel_steer", c); };
    s.slip_ratios = [](Car& c, const Statics&) { note("slip_ratios", c); };
    s.aids = [](Car& c, const AidInputs&) { note("aids", c); };
    s.dynamics = [](Car& c, const Statics&, const GearSettings&, const ClassGrips&) { note("dynamics", c); };
    s.brake_heat = [](Car& c, const BrakeHeatConsts&) { note("brake_heat", c); };
    s.clear_feedback = [](Car& c) { note("clear_feedback", c); };
    // The span's size goes into the entry, as in "proximity all 2". That lets a test tell that
    // posed cars are still handed over and not filtered out.
    s.proximity = [](std::span<Car> cars, Proximity&) {
        note_all("proximity");
        seen.back() += " " + std::to_string(cars.size());
    };
    s.wing_step = [](Car& c) { note("wing", c); };
    s.chassis = [](Car& c, const ChassisInputs&) {
        note("chassis", c);
        return ChassisOutputs{};
    };
    s.tire_wear = [](Car& c, const WearParams&) { note("tire_wear", c); };
    s.wear_flags = [](Car& c, const WearParams&, const PitMode&) { note("wear_flags", c); };
    s.flaps = [](Car& c, torv::Vu0Random&) { note("flaps", c); };
    s.tick_flow = [](std::span<Car> cars, FlowStep&, AiPlan&) {
        note_all("flow");
        seen.back() += " " + std::to_string(cars.size());
    };
    return s;
}

// The smallest set of arguments a tick needs. cars and inputs are built with the same length,
// which the tick insists on; a test that wants a mismatch has to shorten one afterwards.
struct Field {
    std::vector<Car> cars;
    std::vector<CarInputs> inputs;
    std::unique_ptr<RaceInputs> race = std::make_unique<RaceInputs>();
    CoursePlan plan;
    Proximity proximity;
    torv::Vu0Random random{};

    explicit Field(int n, Program release = Program(3)) : cars(static_cast<std::size_t>(n)), inputs(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            // The index equals the position in the vector, so the number in a recorded entry can
            // be read as the car's place in the span.
            cars[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
            cars[static_cast<std::size_t>(i)].emulation = torv::sim::own_behaviour(release);
        }
    }
};

// Names run in the outer loop and cars in the inner one: {"a", "b"} with 2 cars gives a 0, a 1, b
// 0, b 1. The list therefore describes stages that finish for the whole field before the next
// stage starts.
std::vector<std::string> phases(const std::vector<std::string>& names, int cars) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        for (int i = 0; i < cars; ++i) out.push_back(n + " " + std::to_string(i));
    return out;
}

TEST(Tick, PhasesRunCarByCarInOrder) {
    Field f(2);
    // The mood stage is chosen by this field, so both cars need it for "mood 0" and "mood 1" to
    // appear in the expected list.
    f.cars[0].p.special = 1;
    f.cars[1].p.special = 1;
    seen.clear();
    FlowStep flow;
    const TickStages stages = recording();
    tick(f.cars, f.inputs, *f.race, f.plan, [](std::span<Car>) { note_all("collide"); }, &f.proximity, f.random,
         [](int k, const ChassisOutputs&, torv::Vu0Random&) { seen.push_back("on_chassis " + std::to_string(k)); },
         &flow, stages);
    std::vector<std::string> want = phases({"save_previous", "hybrid", "mood", "prep", "driver", "stop_count",
                                            "wheel_steer", "slip_ratios", "aids", "dynamics", "brake_heat",
                                            "clear_feedback"},
                                           2);
    want.push_back("collide all");
    want.push_back("proximity all 2");
    for (const std::string& s : phases({"wing"}, 2)) want.push_back(s);
    // Chassis is the one phase that alternates with its callback: the outputs of car k are handed
    // to on_chassis before car k + 1 is stepped. Grouping all chassis entries first would describe
    // a different order.
    for (const char* s : {"chassis 0", "on_chassis 0", "chassis 1", "on_chassis 1"}) want.push_back(s);
    for (const std::string& s : phases({"tire_wear", "wear_flags", "flaps"}, 2)) want.push_back(s);
    want.push_back("flow all 2");
    EXPECT_EQ(seen, want);
}

// The two cars have different releases on purpose: car 0 is ntsc_u and car 1 is Program(5). The
// listed stages must be missing for car 1 as well, since the decision is taken from car 0 and
// applied to the field.
TEST(Tick, TheFirstCarsRuleTurnsTheLaterStepsOffForAll) {
    Field f(2, Program::ntsc_u);
    f.cars[1].emulation = torv::sim::own_behaviour(Program(5));
    for (Car& c : f.cars) c.p.special = 1;
    seen.clear();
    tick(f.cars, f.inputs, *f.race, f.plan, [](std::span<Car>) {}, nullptr, f.random,
         [](int, const ChassisOutputs&, torv::Vu0Random&) {}, nullptr, recording());
    // rfind with position 0 can match only at the start, so a result other than 0 means the entry
    // does not begin with that stage name.
    for (const std::string& s : seen)
        for (const char* off : {"hybrid", "mood", "stop_count", "wing", "proximity", "flow"})
            EXPECT_NE(s.rfind(off, 0), 0u) << s;
    // The loop above would also pass on an empty list, so this makes sure that the tick did run
    // some stages.
    EXPECT_FALSE(seen.empty());

    Field late(2, Program(5));
    // The override is set on car 0 alone. Car 1 is given none by the test, yet its hybrid entry
    // must be gone too, so an override on the first car also decides for the whole span.
    late.cars[0].emulation.overrides[static_cast<std::size_t>(Rule::layout7_step)] = 2;
    seen.clear();
    tick(late.cars, late.inputs, *late.race, late.plan, [](std::span<Car>) {}, nullptr, late.random,
         [](int, const ChassisOutputs&, torv::Vu0Random&) {}, nullptr, recording());
    for (const std::string& s : seen) EXPECT_NE(s.rfind("hybrid", 0), 0u) << "rule 56 under its override";
}

// Unlike the rule of the first car, this choice is made per car. Only the middle one of three has
// special set, so exactly one entry is expected, and neither neighbour may gain or lose the stage
// through it.
TEST(Tick, MoodOnlyForSpecialCarOne) {
    Field f(3);
    f.cars[1].p.special = 1;
    seen.clear();
    tick_until_collision(f.cars, f.inputs, *f.race, f.plan, recording());
    std::vector<std::string> moods;
    for (const std::string& s : seen)
        if (s.rfind("mood", 0) == 0) moods.push_back(s);
    EXPECT_EQ(moods, (std::vector<std::string>{"mood 1"}));
}

// A posed car is skipped by the per-car stages but stays in the spans given to collision,
// proximity and flow. Car 0 has bit 0 set and is skipped; car 1 has the value 2, where bit 0 is
// clear, and is stepped as usual.
TEST(Tick, PosedCarsReachOnlyTheWholeSpanSteps) {
    Field f(2);
    f.inputs[0].posed = 1;
    f.inputs[1].posed = 2; // bit 0 only
    seen.clear();
    FlowStep flow;
    int collided = 0;
    tick(f.cars, f.inputs, *f.race, f.plan, [&collided](std::span<Car> cars) { collided = static_cast<int>(cars.size()); },
         &f.proximity, f.random, [](int, const ChassisOutputs&, torv::Vu0Random&) {}, &flow, recording());
    EXPECT_EQ(collided, 2);
    // Per-car entries for car 0 end in " 0". The whole-span entries end in " 2" here, so they do
    // not trip this search.
    for (const std::string& s : seen) EXPECT_EQ(s.find(" 0"), std::string::npos) << s;
    EXPECT_NE(std::find(seen.begin(), seen.end(), "proximity all 2"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "flow all 2"), seen.end());
    // Shows that a posed value of 2 does not hold a car back.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "chassis 1"), seen.end());
}

// Leaves out the stages argument, so the default ones run instead of the recorders. Both cars get
// random parameter bytes from a fixed seed, which makes a failure repeatable.
TEST(Tick, APosedCarStaysByteIdenticalOnTheRealStages) {
    kelv::test::EeRandom rng(97);
    Field f(2);
    for (Car& c : f.cars) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(&c.p);
        for (std::size_t i = 0; i < sizeof(Params); ++i) bytes[i] = static_cast<std::uint8_t>(rng.u(256));
        c.speed = from_host(12.0f);
        c.dt = F{0x3C888889u};
        c.emulation = torv::sim::own_behaviour(Program(3));
    }
    // Gives the unposed car an attitude that differs from car 0's, so that saving it leaves a
    // visible trace in prev for the last check.
    f.cars[1].pitch = from_host(0.1f);
    f.inputs[0].posed = 1;
    const auto before = std::make_unique<Car>();
    // A byte copy also carries the padding, which a copy constructor need not do. The memcmp over
    // the whole Car below depends on that.
    std::memcpy(static_cast<void*>(before.get()), &f.cars[0], sizeof(Car));
    // Without the proximity step, which writes every car's neighbour cells.
    tick(f.cars, f.inputs, *f.race, f.plan, [](std::span<Car>) {}, nullptr, f.random,
         [](int, const ChassisOutputs&, torv::Vu0Random&) {}, nullptr);
    EXPECT_EQ(std::memcmp(before.get(), &f.cars[0], sizeof(Car)), 0);
    // Proves that the tick was not idle: car 1's pitch of 0.1 has reached its prev, while the
    // snapshot's prev still holds what it had before the tick.
    EXPECT_NE(std::memcmp(&before->prev, &f.cars[1].prev, sizeof(Previous)), 0);
}

// Separates two kinds of refusal. Wrong sizes throw before a single stage has run, while an empty
// callback throws std::bad_function_call and may leave earlier stages done.
TEST(Tick, InputsAreCheckedBeforeAnythingRuns) {
    Field f(2);
    f.inputs.pop_back();
    seen.clear();
    const auto none = [](int, const ChassisOutputs&, torv::Vu0Random&) {};
    EXPECT_THROW(tick(f.cars, f.inputs, *f.race, f.plan, [](std::span<Car>) {}, nullptr, f.random, none, nullptr, recording()),
                 std::invalid_argument);
    EXPECT_TRUE(seen.empty());
    // The inputs match the cars in number here, so it is the count of 33 itself that is refused.
    // Both halves of the tick check it on their own, as each can be called without the other.
    Field big(33);
    EXPECT_THROW(tick_until_collision(big.cars, big.inputs, *big.race, big.plan, recording()), std::invalid_argument);
    EXPECT_THROW(tick_after_collision(big.cars, big.inputs, *big.race, nullptr, big.random, none, recording()),
                 std::invalid_argument);
    EXPECT_TRUE(seen.empty());

    Field g(2);
    EXPECT_THROW(tick(g.cars, g.inputs, *g.race, g.plan, {}, nullptr, g.random, none, nullptr, recording()),
                 std::bad_function_call);
    // Drops whatever the refused tick recorded, so the next list holds entries from the second
    // half alone.
    seen.clear();
    EXPECT_THROW(tick_after_collision(g.cars, g.inputs, *g.race, nullptr, g.random, {}, recording()),
                 std::bad_function_call);
    EXPECT_EQ(seen, (std::vector<std::string>{"wing 0", "wing 1", "chassis 0"})) << "at the first car stepped";
    // With both cars posed there is no chassis step and so no call of the empty callback, which is
    // why the same arguments now pass.
    g.inputs[0].posed = 1;
    g.inputs[1].posed = 1;
    EXPECT_NO_THROW(tick_after_collision(g.cars, g.inputs, *g.race, nullptr, g.random, {}, recording()));
    // An empty field has no first car to take a rule from. The tick must still return normally and
    // not read cars[0].
    Field empty(0);
    EXPECT_NO_THROW(tick(empty.cars, empty.inputs, *empty.race, empty.plan, [](std::span<Car>) {}, nullptr, empty.random,
                         none, nullptr, recording()));
}

TEST(ClassGripScale, ByDriveClassUnderTheLaterRules) {
    Car car{};
    car.emulation = torv::sim::own_behaviour(Program(6));
    // A control other than 0 makes the scale apply even though driver_kind is 0; the pad case
    // below changes just this field.
    car.control = 2;
    car.p.drive_class = 5; // class 1
    for (Wheel& w : car.w) {
        w.slip_fade = from_host(2.0f);
        w.circle = from_host(3.0f);
    }
    const F scale{0x3F8CCCCCu};
    // Only slot 1 is non-zero, so a scaled wheel proves that drive class 5 picked that slot.
    class_grip_scale(car, ClassGrips{0, 10, 0, 0});
    // Works the factor out as 1 + 10 * 0.01. The exact bits matter: this arithmetic cuts off the
    // part that does not fit, giving 0x3F8CCCCC, where rounding to nearest would end in D.
    EXPECT_EQ(torv::ee::add(F{0x3F800000u}, torv::ee::mul(torv::ee::from_int(10), F{0x3C23D70Au})).bits, scale.bits);
    EXPECT_EQ(car.w[2].slip_fade.bits, torv::ee::mul(from_host(2.0f), scale).bits);
    EXPECT_EQ(car.w[3].circle.bits, torv::ee::mul(from_host(3.0f), scale).bits);
    // Copied after the car was scaled, so the cells are already 2.2 and 3.3 or so. A grip of 0
    // must leave these bytes as they are.
    Car zero;
    std::memcpy(static_cast<void*>(&zero), &car, sizeof(Car));
    class_grip_scale(zero, ClassGrips{0, 0, 0, 0});
    EXPECT_EQ(std::memcmp(&zero, &car, sizeof(Car)), 0);
    Car pad;
    std::memcpy(static_cast<void*>(&pad), &car, sizeof(Car));
    pad.control = 0;
    class_grip_scale(pad, ClassGrips{0, 10, 0, 0});
    // Puts back the one field the test changed itself, so that the byte comparison can fail only
    // through something the call wrote. The release is restored below for the same reason.
    pad.control = car.control;
    EXPECT_EQ(std::memcmp(&pad, &car, sizeof(Car)), 0) << "a pad car without a driver kind";
    Car early;
    std::memcpy(static_cast<void*>(&early), &car, sizeof(Car));
    // Only the release goes from 6 to 5, which places the start of the scaling between these two.
    early.emulation.release = Program(5);
    class_grip_scale(early, ClassGrips{0, 10, 0, 0});
    early.emulation.release = car.emulation.release;
    EXPECT_EQ(std::memcmp(&early, &car, sizeof(Car)), 0) << "before the later rules";
}

// Compares the engine's version with a separately written plain one, byte for byte over the whole
// car, so a write to an unrelated field fails as well as a wrong scale.
TEST(ClassGripScale, MatchesThePlainFormOnRandomCars) {
    kelv::test::EeRandom rng(101);
    for (int i = 0; i < 3000; ++i) {
        auto car = std::make_unique<Car>();
        car->emulation = torv::sim::own_behaviour(Program(rng.u(8)));
        if (rng.u(2) == 0) car->emulation.overrides[static_cast<std::size_t>(Rule::soft_doubles)] = static_cast<std::uint8_t>(rng.u(8));
        car->control = static_cast<std::int8_t>(rng.u(3));
        // The kind is left at 0 in about two draws out of three, so pad cars without a driver
        // kind, which must stay unscaled, come up often.
        car->driver_kind = static_cast<std::uint8_t>(rng.u(3) == 0 ? rng.u(9) : 0);
        car->p.drive_class = static_cast<std::uint8_t>(rng.u(256));
        for (Wheel& w : car->w) {
            w.slip_fade = rng.f(0, 3);
            w.circle = rng.f(0, 3);
        }
        const auto word = static_cast<std::int32_t>(rng.u(0xFFFFFFFFu));
        RaceInputs race{};
        race.config_word = word;
        // The copy has to be taken before the engine's call, because both versions scale the
        // wheels in place.
        auto plain = std::make_unique<Car>(*car);
        // The engine takes grips unpacked by class_grips, while the plain form takes the raw word.
        // A mistake in the unpacking therefore shows up here too.
        class_grip_scale(*car, class_grips(race));
        kelv::test::start_plain::class_grip_scale(*plain, word);
        ASSERT_EQ(std::memcmp(car.get(), plain.get(), sizeof(Car)), 0) << i;
    }
}

// Each source cell gets its own value and the wheels differ between fields, so a copy from the
// wrong field or the wrong wheel gives other bits.
TEST(SavePrevious, CopiesTheAttitudeWheelsAndLags) {
    Car car{};
    car.pitch = from_host(0.1f);
    car.heading = from_host(3.0f);
    car.w[2].susp = from_host(0.2f);
    car.w[1].flap = from_host(0.3f);
    car.g[3].attr_b = from_host(7.0f);
    car.g[0].x = from_host(-1.0f);
    car.w[0].ground = from_host(0.05f);
    car.f3e4 = from_host(123.0f);
    // This is negative zero, which compares equal to zero as a float. Only a comparison of bits
    // can tell whether the sign came through.
    car.lag_pitch_diff = F{0x80000000u};
    save_previous(car);
    EXPECT_EQ(car.prev.pitch.bits, car.pitch.bits);
    EXPECT_EQ(car.prev.heading.bits, car.heading.bits);
    EXPECT_EQ(car.prev.susp[2].bits, car.w[2].susp.bits);
    EXPECT_EQ(car.prev.flap[1].bits, car.w[1].flap.bits);
    EXPECT_EQ(car.prev.attr_b[3].bits, car.g[3].attr_b.bits);
    // A saved hub is put together from two places: x comes from the car's g entry and ground from
    // its wheel.
    EXPECT_EQ(car.prev.hub[0].x.bits, car.g[0].x.bits);
    EXPECT_EQ(car.prev.hub[0].ground.bits, car.w[0].ground.bits);
    EXPECT_EQ(car.prev.f3e4.bits, car.f3e4.bits);
    EXPECT_EQ(car.prev.lag_pitch_diff.bits, 0x80000000u) << "bit copies";
}

// A plan whose pit line's start is at 55 m of a 100 m lap.
struct LanePlan : CoursePlan {
    // Grants each request without touching the car, and replan is empty too, so the plan itself
    // does not alter the cars in these tests.
    bool request_line(Car&, int, bool) const override { return true; }
    void replan(Car&) const override {}
    int stop_count() const override { return 4; }
    F stop_distance(int i) const override {
        const float p[] = {40, 55, 70, 90};
        // The bound matches stop_count; an index outside 0 to 3 gives a zero distance instead of
        // reading past the table.
        return i >= 0 && i < 4 ? from_host(p[i]) : F{};
    }
};

// Owns what a flow step works on, while step only refers to it. A test that replaces order or
// contact must assign it to step again, and the object must stay where it was built because step
// holds pointers to its members.
struct FlowField {
    kelv::test::MinimalRace fixture;
    // Members are initialised in the order they are declared, so fixture has to stay above course,
    // which reads its program.
    std::shared_ptr<const RaceCourse> course = RaceCourse::load(kelv::test::lap_strip_course_file(1), fixture.program);
    std::vector<Car> cars = std::vector<Car>(3);
    RaceFlow flow;
    std::vector<RaceEvent> events;
    std::vector<PitEvent> pit_events;
    // Deliberately not in index order, so a place in the order and a car's index are different
    // numbers.
    std::vector<int> order{2, 0, 1};
    std::vector<std::uint8_t> contact = std::vector<std::uint8_t>(3, 0);
    std::vector<std::uint8_t> wall = std::vector<std::uint8_t>(3, 0);
    FlowStep step;
    LanePlan plan;

    FlowField() {
        for (std::size_t i = 0; i < cars.size(); ++i) {
            Car& c = cars[i];
            c.index = static_cast<std::uint8_t>(i);
            c.emulation = torv::sim::own_behaviour(Program::ntsc_u);
            c.pos = {from_host(5.0f), from_host(-20.0f), F{}};
            // Doubles as a marker: a car's flow rewrites this cell, so finding 19.5 again means
            // that the flow did not run for that car.
            c.f3e4 = from_host(19.5f);
            c.road_seg = -1;
        }
        flow.entries.resize(3);
        step.inputs.course = course->query.get();
        step.inputs.conductor = 1;
        step.inputs.behaviour = torv::sim::own_behaviour(Program::ntsc_u);
        for (int k = 0; k < kHudMessages; ++k) step.inputs.hud_messages[static_cast<std::size_t>(k)] = 1;
        step.flow = &flow;
        step.order = order;
        step.contact = contact;
        step.wall_contact = wall;
        step.events = &events;
        step.pit_events = &pit_events;
        step.pit.lap_length = course->query->course_length;
        step.pit.pits = 1;
    }
};

TEST(TickFlow, ThePitLaneHookTurnsNewPitEventsIntoRaceEvents) {
    FlowField f;
    Car& car = f.cars[1];
    car.x535 = 16;
    car.speed = from_host(10.0f);
    // The stored 52 lies short of the pit line's start at 55, and y = -60 lies beyond it because
    // driving on lowers y. The step therefore carries the car across the start.
    car.f3e4 = from_host(52.0f);
    car.pos.y = from_host(-60.0f);
    // An event left from earlier. It must stay in the list and must not be turned into a race
    // event; only {1, 1}, added during this step, may be.
    f.pit_events.push_back(PitEvent{6, 9});
    f.flow.clock = 4321;
    tick_flow(f.cars, f.step, f.plan);
    EXPECT_EQ(car.driver_kind, 2) << "pit entry";
    EXPECT_EQ(f.pit_events, (std::vector<PitEvent>{{6, 9}, {1, 1}}));
    // The step may report other kinds as well, so only kind 18 is compared. A single match also
    // shows that {6, 9} was not translated.
    std::vector<RaceEvent> eighteen;
    for (const RaceEvent& e : f.events)
        if (e.kind == 18) eighteen.push_back(e);
    RaceEvent want;
    want.kind = 18;
    want.car = 1;
    want.target = 2;
    want.value = 1;
    EXPECT_EQ(eighteen, (std::vector<RaceEvent>{want}));
    // The test sets neither of these two: the step itself passes on the race clock of 4321 and a
    // pointer to its own inputs.
    EXPECT_EQ(f.step.pit.clock, 4321u);
    EXPECT_EQ(f.step.pit.flow, &f.step.inputs);
}

TEST(TickFlow, FirstPastTheOrderOrTheCarsRunsOnlyTheStart) {
    // 3 is exactly one past the end and 7 is well beyond it. Both are accepted and simply leave no
    // car to run.
    for (const std::size_t first : {std::size_t{3}, std::size_t{7}}) {
        for (const int start : {1, 2, 0}) {
            FlowField f;
            f.cars[0].course_out = 1;
            f.step.first = first;
            f.step.start = static_cast<std::uint8_t>(start);
            tick_flow(f.cars, f.step, f.plan);
            for (const Car& c : f.cars) EXPECT_EQ(c.f3e4.bits, from_host(19.5f).bits) << "no car's flow ran";
            // The start phase still runs with no car's flow. Only start == 1 marks the car with
            // course_out as finished; 2 and 0 leave it alone.
            EXPECT_EQ(f.cars[0].finished, start == 1 ? 1 : 0) << start;
        }
    }
    FlowField shorter;
    // One entry for three cars: the flow follows the length of the order, so car 0 is run and car
    // 1 keeps its marker.
    shorter.order = {0};
    shorter.step.order = shorter.order;
    shorter.step.start = 0;
    tick_flow(shorter.cars, shorter.step, shorter.plan);
    EXPECT_NE(shorter.cars[0].f3e4.bits, from_host(19.5f).bits);
    EXPECT_EQ(shorter.cars[1].f3e4.bits, from_host(19.5f).bits);
}

TEST(TickFlow, BadStepsAreRefusedBeforeAnythingRuns) {
    FlowField f;
    f.order = {0, 7, 1};
    f.step.order = f.order;
    f.step.start = 1;
    // With start at 1 this car would be marked finished, as the test above shows. Its finished
    // staying 0 proves that the bad index 7 was found before the start phase.
    f.cars[0].course_out = 1;
    EXPECT_THROW(tick_flow(f.cars, f.step, f.plan), std::out_of_range);
    EXPECT_EQ(f.cars[0].finished, 0);
    FlowField g;
    g.step.first = 1;
    g.order = {7, 0, 1};
    g.step.order = g.order;
    EXPECT_NO_THROW(tick_flow(g.cars, g.step, g.plan)) << "entries before first are not used";
    FlowField h;
    // One contact cell fewer than there are cars. The step refuses it up front with out_of_range.
    h.contact.pop_back();
    h.step.contact = h.contact;
    EXPECT_THROW(tick_flow(h.cars, h.step, h.plan), std::out_of_range);
    FlowField k;
    k.step.events = nullptr;
    EXPECT_THROW(tick_flow(k.cars, k.step, k.plan), std::invalid_argument);
}

// A full race of four on the real stages. The program, database and config are declared before
// race, so they are destroyed after it and the pointers given in the setup outlast it.
struct FourCars {
    ProgramData program = kelv::test::drive_program(Program::ntsc_u, 60);
    torv::data::CarDatabase database;
    RaceConfig config{};
    std::optional<ExactRace> race;

    FourCars() {
        // Writes the first byte of 16 entries that lie 4 bytes apart, with the values 0, 1, 2, 0,
        // 1 and so on. It comes before the course and the race are built from this program.
        for (std::uint32_t k = 0; k < 16; ++k) program.poke(ProgramData::Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
        RaceSetup s;
        s.program = &program;
        s.database = &database;
        s.course = RaceCourse::load(kelv::test::large_race_course_file(10, 3000, 2), program);
        s.config = &config;
        s.mode = Conductor::single_player;
        std::vector<Car> grid;
        for (std::uint32_t i = 0; i < 4; ++i) {
            StartEntry e;
            e.grid_slot = i;
            s.entries.push_back(e);
            // Gives two staggered columns: x alternates between -2 and 2, and the second value
            // runs 14, 20, 26, 32. Entry and car are added in the same pass, so grid slot i
            // belongs to grid[i].
            grid.push_back(kelv::test::grid_car(Program::ntsc_u, i % 2 == 0 ? -2.0f : 2.0f, 14.0f + 6.0f * static_cast<float>(i)));
        }
        // Not passed to the race, so it can only act by being alive while the race is built. Keep
        // it above emplace.
        kelv::test::GridPlacer placer(grid);
        race.emplace(s);
        race->start.requested = 1;
        race->start.type = 1;
    }

    void drive(int steps) {
        std::vector<ThirdPadFrame> pads(4);
        for (int k = 0; k < steps; ++k) {
            for (std::size_t i = 0; i < pads.size(); ++i) {
                pads[i].present = 0x07;
                pads[i].steer_kind = 2;
                // The cars hold 1200, 1400, 1600 and 1800 throughout, so the four do not all get
                // the same input.
                pads[i].cross = static_cast<std::uint16_t>(1200 + 200 * i);
            }
            race->step(pads);
        }
    }
};

TEST(Tick, FourCarsOnTheRealStagesArePinned) {
    FourCars r;
    std::vector<float> along;
    for (const Car& c : r.race->cars) along.push_back(torv::ee::to_host(c.pos.y));
    r.drive(600);
    for (std::size_t i = 0; i < 4; ++i) {
        const Car& c = r.race->cars[i];
        // Driving on lowers y, so start minus current y is the distance covered. These checks come
        // before the hash because they name the car that went wrong, which a changed hash cannot
        // do.
        ASSERT_GT(along[i] - torv::ee::to_host(c.pos.y), 30.0f) << "car " << i << " drove on";
        ASSERT_LT(std::fabs(torv::ee::to_host(c.pos.x)), 7.0f) << "car " << i << " stays on the road";
    }
    // Pins the outcome of 600 steps. A change that is meant to alter the race's numbers needs a
    // new constant here; a change that is not must leave it alone.
    EXPECT_EQ(race_hash(*r.race), 0x885A27B66E606609ull);
}

TEST(Tick, AStepAllocatesNothing) {
    FourCars r;
    // Runs a few steps outside the count, so allocations made only on first use are not charged to
    // the measured ticks.
    r.drive(5);
    ExactRace& race = *r.race;
    CoursePlan plan{&race.course->ai, race.inputs.wear};
    const auto collide = [](std::span<Car>) {};
    const auto chassis = [](int, const ChassisOutputs&, torv::Vu0Random&) {};
    // The lambdas are turned into callbacks once, ahead of the count. Passing them straight to
    // tick would repeat the conversion on each pass of the loop.
    const CollideCallback on_collide = collide;
    const ChassisCallback on_chassis = chassis;
    std::vector<RaceEvent> events;
    std::vector<PitEvent> pit_events;
    // Room is reserved up front and clear() keeps the capacity, so adding events does not allocate
    // as long as one tick adds no more than 4096 to a list.
    events.reserve(4096);
    pit_events.reserve(4096);
    FlowStep flow;
    flow.inputs = race.flow_inputs;
    flow.inputs.start_count = 0;
    flow.flow = &race.flow;
    flow.order = std::span<const int>(race.order.data(), race.cars.size());
    flow.contact = race.touched;
    flow.wall_contact = race.wall_touched;
    flow.start = 1;
    flow.pit = race.pit_inputs;
    flow.pit.pits = 1;
    flow.events = &events;
    flow.pit_events = &pit_events;
    race.flow.clock = 777;
    // Starts at a value other than the race clock's 777, so the last check can pass only if the
    // step copied the clock over.
    flow.pit.clock = 1;
    const long long before = kelv::test::new_count();
    for (int k = 0; k < 600; ++k) {
        tick(race.cars, race.car_inputs, race.inputs, plan, on_collide, &race.proximity, race.random, on_chassis, &flow);
        events.clear();
        pit_events.clear();
    }
    // The difference is taken over all 600 ticks, so one allocation in any of them is enough to
    // fail.
    EXPECT_EQ(kelv::test::new_count() - before, 0);
    EXPECT_EQ(flow.pit.clock, 777u) << "the pit-lane hooks ran";
}

} // namespace
