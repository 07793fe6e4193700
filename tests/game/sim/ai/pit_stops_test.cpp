/*
 * Runs PitStops through whole pit visits against a fake view and a fake simulation, and checks the
 * hooks and the view that tie it to a real Session. A step calls before() with the inputs, which
 * counts the holds down, then moves the cars, then calls after() with the view, which compares the
 * new distances with the previous ones and judges needs, messages and passes. What PitStops asks
 * of the simulation goes through hooks that the fake records as log lines, so tests count exact
 * strings as well as reading state. The session tests at the end use the real bindings instead.
 */
#include "game/sim/ai/pit_stops.h"

#include "game/sim/ai/field.h"
#include "game/program/program.h"
#include "game/sim/session.h"
#include "tests/support/pit_fakes.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;

constexpr float kLap = 1000.0f;
// Markers over 1000 belong to the next lap and are not wrapped: 1040 is 40 m past the start line.
const std::vector<float> kMarkers{900, 950, 980, 990, 1000, 1010, 1020, 1030, 1040, 1050, 1060, 1100, 1150, 1200};

F hf(float v) { return ee::from_host(v); }

// Bundles one PitStops with the field, view and simulation around it. The stops member is declared
// after them and so is destroyed first, while what it was built on still exists.
struct Rig {
    test::PitField pf;
    test::FakePitView view;
    test::FakePitSim sim;
    std::unique_ptr<PitStops> stops;
    std::vector<race::CarInput> inputs;
    std::vector<float> at; // raw distances along the lap

    Rig(std::size_t n, const std::vector<float>& markers, PitRace race, const Program& program = Program{},
        const std::function<void(PitHooks&)>& edit = {})
        : pf(n, markers, kLap), view(n), sim(n), inputs(n), at(n, 0.0f) {
        PitHooks h = sim.hooks();
        // A test can unbind or replace hooks here, before they are moved into PitStops.
        if (edit) edit(h);
        stops = std::make_unique<PitStops>(*pf.field, program, n, std::move(h), race);
        // The cars start 50 m before the first marker, so a visit begins with an approach.
        for (std::size_t i = 0; i < n; ++i) place(i, 850.0f);
    }
    Field& field() { return *pf.field; }
    PitCar& car(std::size_t i) { return stops->cars[i]; }
    // Puts a car somewhere without counting a crossing or changing its pit ground, so tests can
    // set a position that was not driven to.
    void place(std::size_t i, float d) {
        at[i] = d;
        view.cars[i].distance = hf(d);
        view.cars[i].speed = hf(20.0f);
    }
    // Moves car i on by `metres`, counting a crossing when it passes the start line, and stands
    // on the pit lane between `lane_from` and `lane_to` (unwrapped).
    void drive(std::size_t i, float metres, float lane_from = 940.0f, float lane_to = 1210.0f) {
        // Wraps once at most, so a single move must stay below a lap. From 998, a move of 5 gives
        // 1003, stored as 3 with one more crossing.
        float d = at[i] + metres;
        if (d >= kLap) {
            d -= kLap;
            ++view.cars[i].crossings;
        }
        place(i, d);
        // Distances in the first half of the lap are read as the end of the previous one, so 40
        // becomes 1040 and falls inside the default lane, while 250 becomes 1250 and lies beyond
        // it.
        const float u = d < kLap / 2 ? d + kLap : d;
        view.cars[i].pit_ground = u >= lane_from && u <= lane_to;
    }
    // The move has to come between the two calls: after() needs the new distance while it still
    // holds that of the step before. A car that should stand still is given no move.
    void step(const std::function<void()>& move = {}) {
        stops->before(field(), inputs);
        if (move) move();
        ++view.steps;
        stops->after(view, field());
    }
    // Counts log lines equal to the whole text, arguments included.
    std::size_t logged(const std::string& s) const { return std::count(sim.log.begin(), sim.log.end(), s); }
};

PitRace race_with_pits(std::uint8_t menu = 0) {
    PitRace r;
    r.laps = 5;
    r.pits_on = 1;
    r.menu_service = menu;
    return r;
}

TEST(PitStops, ACourseWithoutAPitLineNeverActs) {
    Rig r(10, {}, race_with_pits());
    r.sim.wear = true;
    r.sim.grip_limit = hf(0.8f);
    r.sim.cars[0].grips = {hf(0.1f), hf(1), hf(1), hf(1)};
    // Without markers the cars keep box 0 in place of the usual 8 less the index.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(r.car(i).box, 0) << i;
    // 120 steps of 5 m take the car from 850 m over the line to 450 m, through the stretch where a
    // pit line would have acted.
    for (int k = 0; k < 120; ++k) {
        r.step([&] { r.drive(0, 5.0f); });
        EXPECT_FALSE(r.stops->in_stretch(0, kLap));
    }
    EXPECT_EQ(r.field().kind(0), 0);
    EXPECT_TRUE(r.sim.log.empty());
    EXPECT_EQ(r.car(0).flags & ~PitCar::kInPitZone & ~PitCar::kLineCrossed, PitCar::kPitNeeded | PitCar::kPitRequested)
        << "the need is judged, the stop never comes";
}

TEST(PitStops, ComputerCarWithAWornTyreRunsAWholeStop) {
    Rig r(2, kMarkers, race_with_pits());
    r.sim.wear = true;
    r.sim.grip_limit = hf(0.8f);
    r.sim.cars[0].grips = {hf(1), hf(1), hf(0.5f), hf(1)};
    r.sim.cars[0].wears = {hf(0), hf(0), hf(0), hf(0)};
    r.sim.cars[0].tank_on = true;
    r.sim.cars[0].tank = hf(50.0f);
    r.sim.cars[0].fuel = hf(49.0f);
    // A measured 100 m is below the 500 m that the fuel judgement requires, so the worn tyre alone
    // brings the car in. The missing litre is filled only because it is there anyway.
    r.sim.cars[0].fuel_distance = hf(100.0f);
    r.sim.cars[0].fuel_used = hf(1.0f);
    ASSERT_EQ(r.car(0).box, 8);

    std::vector<int> kinds;
    int stopped_at = -1, released_at = -1, full_at = -1, jack_at = -1;
    for (int k = 0; k < 1500 && kinds.size() < 5; ++k) {
        // The hold is read before the step, so the car stands still in the steps where it is held
        // and drives on once it is released. The simulation is a fake and does not stop the car by
        // itself.
        const bool held = r.car(0).hold != 0;
        r.step([&] {
            if (!held) r.drive(0, 5.0f);
        });
        // Only changes are stored, so the list reads as the order of phases and not as one entry
        // for each step.
        if (kinds.empty() || kinds.back() != r.field().kind(0)) kinds.push_back(r.field().kind(0));
        if (stopped_at < 0 && r.car(0).hold == 721) stopped_at = k;
        if (stopped_at >= 0 && released_at < 0 && r.car(0).hold == 0) released_at = k;
        if (full_at < 0 && r.sim.cars[0].fuel.bits == hf(50.0f).bits) full_at = k;
        if (jack_at < 0 && (r.car(0).service & PitCar::kJackDown) != 0) jack_at = k;
        if (k == 1) {
            EXPECT_EQ(r.car(0).flags & (PitCar::kPitNeeded | PitCar::kPitRequested), 0x0C);
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{0, 2, 3, 4, 0})) << "enter, stop, leave, rejoin";
    ASSERT_GE(stopped_at, 0);
    EXPECT_EQ(released_at - stopped_at, 721) << "the whole count with tyres";
    // The tank is not full before the count has passed 554, that is, 167 steps into the stop. One
    // litre at about 0.033 a step then takes some 30 steps, which ends far above the final 90, so
    // fuel does not lengthen this stop.
    EXPECT_GT(full_at, stopped_at + 721 - 554);
    // The jack bit comes at a count of 59, 662 steps after the stop began.
    EXPECT_EQ(jack_at, stopped_at + 721 - 59);
    EXPECT_EQ(r.logged("pit_event 0 1"), 1u);
    EXPECT_EQ(r.logged("pit_event 0 6"), 1u);
    // Both calls carry the value 2.0, logged as its bit pattern so that the text comparison is
    // exact.
    EXPECT_EQ(r.logged("stop_in_box 0 " + std::to_string(hf(2.0f).bits)), 1u);
    EXPECT_EQ(r.logged("face 0 " + std::to_string(hf(2.0f).bits)), 1u);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(r.logged("new_tire 0 " + std::to_string(w)), 1u) << w;
    EXPECT_EQ(r.logged("change_tires 0 255 255 3"), 0u) << "the computer keeps its kinds";
    EXPECT_EQ(r.stops->stops[0], 1);
    EXPECT_EQ(r.stops->history[0][0].lap, 1) << "no crossing yet counts as lap 1";
    // A kind of -1 in the history means that no change of kind was recorded, although four new
    // tyres were put on.
    EXPECT_EQ(r.stops->history[0][0].front, -1);
    EXPECT_EQ(r.stops->history[0][1].lap, 0);
    EXPECT_EQ(r.car(0).flags & PitCar::kPitRequested, 0);
    // The two bits masked out may outlast the stop; service bits that mean pending work may not.
    EXPECT_EQ(r.car(0).service & ~(PitCar::kRefuelStarted | PitCar::kJackDown), 0);
    EXPECT_EQ(r.sim.cars[0].fuel.bits, hf(50.0f).bits);
    EXPECT_EQ(r.sim.cars[0].hold, 0);
    EXPECT_EQ(r.sim.cars[0].flags, r.car(0).flags) << "the flags go to the simulation";
}

// The player's car driven into its box (box 8 at 1040) with the service menu.
void into_box(Rig& r) {
    r.field().drivers[0]->control = 0;
    if (!r.sim.cars[0].tank_on) {
        // A test that needs a particular fuel level sets its own tank first. Otherwise the car
        // gets a full one, since fuel is offered only to cars that carry it.
        r.sim.cars[0].tank_on = true;
        r.sim.cars[0].tank = r.sim.cars[0].fuel = hf(50.0f);
    }
    // From 850 m the box at 1040 is 190 m away, 38 steps of 5 m, so the limit of 60 leaves room
    // and only stops a car that fails to halt.
    for (int k = 0; k < 60 && r.car(0).hold == 0; ++k) r.step([&] { r.drive(0, 5.0f); });
    ASSERT_EQ(r.car(0).hold, 721);
    ASSERT_EQ(r.car(0).service, PitCar::kOfferTires | PitCar::kOfferFuel | PitCar::kChoosing);
}

TEST(PitStops, FuelAloneEnds90StepsAfterTheTankIsFull) {
    Rig r(1, kMarkers, race_with_pits(1));
    r.sim.cars[0].tank_on = true;
    r.sim.cars[0].tank = hf(50.0f);
    r.sim.cars[0].fuel = hf(45.0f);
    into_box(r);
    // No move is passed, so the car stays in its box and just the menu can hold it there.
    for (int k = 0; k < 400; ++k) r.step();
    EXPECT_EQ(r.car(0).hold, 721) << "the player's menu waits without limit";
    // The choice is packed from the low byte up: type 1, front kind, rear kind, fuel. This word
    // leaves both axles alone with 255 and asks for fuel.
    r.stops->post_choice(0, 0x01FFFF01u);
    r.step();
    EXPECT_FALSE(r.stops->choices[0].set);
    EXPECT_EQ(r.car(0).service, PitCar::kRefuel);
    int full_at = -1, k = 0;
    for (; k < 2000 && r.car(0).hold != 0; ++k) {
        r.step();
        if (full_at < 0 && r.sim.cars[0].fuel.bits == hf(50.0f).bits) {
            full_at = k;
            EXPECT_EQ(r.car(0).hold, 90);
        }
    }
    ASSERT_GE(full_at, 0);
    // The loop counter has gone one past the step that released the car, hence the - 1. The tank
    // fills with the count at 90, and 90 further steps bring it to zero.
    EXPECT_EQ(k - 1 - full_at, 90);
    EXPECT_EQ(r.logged("new_tire 0 0"), 0u);
}

TEST(PitStops, AChosenTyreStopHolds721StepsAndRecordsTheFittedKinds) {
    Rig r(1, kMarkers, race_with_pits(1));
    into_box(r);
    r.stops->post_choice(0, 0x00010101u);
    r.step();
    EXPECT_EQ(r.car(0).service, PitCar::kTireBits);
    int k = 0;
    for (; k < 2000 && r.car(0).hold != 0; ++k) r.step();
    // The step that took the choice left the count at 721, so the full count still follows it.
    EXPECT_EQ(k, 721);
    EXPECT_EQ(r.logged("change_tires 0 1 1 3"), 1u);
    EXPECT_EQ(r.logged("retune_tires 0 3"), 1u);
    EXPECT_EQ(r.stops->history[0][0].front, 1);
    EXPECT_EQ(r.stops->history[0][0].rear, 1);
}

TEST(PitStops, AKindThatCouldNotBeFittedIsNotRecorded) {
    Rig r(1, kMarkers, race_with_pits(1));
    // Kinds from 5 up are refused by the fake, so of the kinds 1 and 7 asked for below, the front
    // fits and the rear does not. The request is logged in full all the same, which shows that the
    // history follows the outcome and not the wish.
    r.sim.cars[0].fit_below = 5;
    into_box(r);
    r.stops->post_choice(0, 0x00070101u);
    for (int k = 0; k < 800 && r.car(0).hold != 0; ++k) r.step();
    EXPECT_EQ(r.logged("change_tires 0 1 7 3"), 1u);
    EXPECT_EQ(r.stops->history[0][0].front, 1);
    EXPECT_EQ(r.stops->history[0][0].rear, -1);
}

TEST(PitStops, DefaultChoiceRecordsTheDefaultKindsWithoutAChange) {
    Rig r(1, kMarkers, race_with_pits(1));
    into_box(r);
    // Both axles get 254, which stands for the default kind. No change is requested from the
    // simulation, yet the history gets the kind 3 that the hooks give as default, not 254.
    r.stops->post_choice(0, 0x00FEFE01u);
    for (int k = 0; k < 800 && r.car(0).hold != 0; ++k) r.step();
    EXPECT_EQ(r.logged("change_tires 0 254 254 3"), 0u);
    EXPECT_EQ(r.stops->history[0][0].front, 3);
    EXPECT_EQ(r.stops->history[0][0].rear, 3);
}

TEST(PitStops, APostedChoiceIsUsedOnceAndATimeOutAppliesTheDefault) {
    Rig r(1, kMarkers, race_with_pits(1));
    // The reference stays bound to the car inside PitStops, so the checks below read the state
    // left by the latest step.
    PitCar& c = r.car(0);
    c.hold = 721;
    c.service = PitCar::kOfferTires | PitCar::kOfferFuel | PitCar::kChoosing;
    // Two steps bring the wait to 1 and leave the offer open. The third reaches 0, and the default
    // answer takes both axles and fuel.
    c.wait = 3;
    r.step();
    r.step();
    EXPECT_EQ(c.service, PitCar::kOfferTires | PitCar::kOfferFuel | PitCar::kChoosing);
    r.step();
    EXPECT_EQ(c.service, PitCar::kTireBits | PitCar::kRefuel) << "254, 254, 254";
    EXPECT_EQ(c.front_tire, 254);
    EXPECT_EQ(c.rear_tire, 254);

    c.service = PitCar::kOfferTires | PitCar::kChoosing;
    c.hold = 721;
    // With the wait at 0 there is no time-out, so just a posted choice can end the menu. This one
    // takes kind 2 in front, leaves the rear and wants no fuel.
    c.wait = 0;
    r.stops->post_choice(0, 0x00FF0201u);
    r.step();
    EXPECT_EQ(c.service, PitCar::kFrontTires);
    // The offer is opened again without posting anything. If the earlier choice had been kept,
    // this step would have answered it.
    c.service = PitCar::kOfferTires | PitCar::kChoosing;
    c.hold = 721;
    r.step();
    EXPECT_EQ(c.service, PitCar::kOfferTires | PitCar::kChoosing) << "the choice was used";
}

TEST(PitStops, PitCommandFollowsTheRules) {
    test::FakeProgram fake;
    // The image needs some content to make a program from; what matters for this test is the
    // release given below.
    fake.put8(0x600000, 1);
    const Program japan = test::test_program(fake.image(), {true, false, Release::japan});
    Rig j(1, kMarkers, race_with_pits(), japan);
    ASSERT_TRUE(j.stops->japan());
    j.stops->request(0, true);
    EXPECT_EQ(j.car(0).flags, PitCar::kPitRequested) << "at any time";
    j.stops->toggle_request(0);
    EXPECT_EQ(j.car(0).flags, 0);

    Rig r(1, kMarkers, race_with_pits());
    EXPECT_FALSE(r.stops->japan());
    r.stops->request(0, true);
    EXPECT_EQ(r.car(0).flags, 0) << "before the first crossing";
    // The crossing is set in the view, but request() goes by what the last after() took in, so a
    // step has to follow before the command is accepted.
    r.view.cars[0].crossings = 1;
    r.step();
    r.stops->request(0, true);
    EXPECT_NE(r.car(0).flags & PitCar::kPitRequested, 0);
    // Calling off a stop that the car needs counts as declining it, and a new request takes that
    // back. The need is set by hand because nothing here wears the tyres.
    r.car(0).flags |= PitCar::kPitNeeded;
    r.stops->toggle_request(0);
    EXPECT_EQ(r.car(0).flags & PitCar::kPitRequested, 0);
    EXPECT_EQ(r.car(0).declined, 1);
    r.stops->request(0, true);
    EXPECT_EQ(r.car(0).declined, 0);
    r.stops->request(0, false);
    // Five crossings in a race of five laps with 100 m on the clock put the car in the first half
    // of its last lap, which is lap state 2. The step is needed to bring the stored state up to
    // date.
    r.view.cars[0].crossings = 5;
    r.place(0, 100.0f);
    r.step();
    ASSERT_EQ(r.stops->lap_states[0], 2);
    r.stops->request(0, true);
    EXPECT_EQ(r.car(0).flags & PitCar::kPitRequested, 0) << "not in lap state 2";
}

TEST(PitStops, APosedCarKeepsItsPitState) {
    Rig r(1, kMarkers, race_with_pits());
    r.sim.wear = true;
    r.sim.grip_limit = hf(0.8f);
    r.sim.cars[0].grips = {hf(0.1f)};
    r.view.cars[0].posed = true;
    r.view.cars[0].pit_ground = true;
    // The lane is made wide enough to cover the whole course, and the bad grip would ask for a
    // stop, so the posed mark alone keeps the pit state still. Even the previous distance must
    // stay zero.
    for (int k = 0; k < 30; ++k) r.step([&] { r.drive(0, 5.0f, 0.0f, 5000.0f); });
    EXPECT_EQ(r.car(0).flags, 0);
    EXPECT_EQ(r.stops->previous_distance[0].bits, 0u);
    EXPECT_EQ(r.field().kind(0), 0);
    EXPECT_TRUE(r.sim.log.empty());
}

TEST(PitStops, WithoutASetHoldHookAHeldCarIsBrakedEveryStep) {
    // Without this hook the simulation cannot be told to hold the car, so before() has to
    // overwrite the driver's inputs instead.
    Rig r(2, kMarkers, race_with_pits(), Program{}, [](PitHooks& h) { h.set_hold = nullptr; });
    r.car(0).hold = 100;
    for (int k = 0; k < 3; ++k) {
        // The inputs are filled afresh each time, as a driver would press the throttle again, so
        // the brake has to be applied anew on each step.
        r.inputs[0] = race::CarInput{};
        r.inputs[0].throttle = 0.7f;
        r.inputs[1] = r.inputs[0];
        r.stops->before(r.field(), r.inputs);
        EXPECT_EQ(r.inputs[0].throttle, 0.0f);
        EXPECT_EQ(r.inputs[0].brake, 1.0f);
        EXPECT_EQ(r.inputs[0].steer_angle, 0.0f);
        EXPECT_EQ(r.inputs[1].throttle, 0.7f) << "a car not held";
    }
    // Only before() is called in this test, and the count still falls from 100 to 97, so the
    // countdown belongs to that half of the step.
    EXPECT_EQ(r.car(0).hold, 97);
}

TEST(PitStops, ADriveThroughIsServedThroughTheLane) {
    Rig r(1, kMarkers, race_with_pits(1));
    r.field().drivers[0]->control = 0;
    // A penalty of 1 is owed, 2 is being served in the lane, and 0 is done. The list of phases has
    // no 3, since the car must not halt in its box.
    r.sim.cars[0].drive_through = 1;
    std::vector<int> kinds;
    for (int k = 0; k < 200 && (kinds.size() < 4 || r.field().kind(0) != 0); ++k) {
        r.step([&] { r.drive(0, 5.0f); });
        if (kinds.empty() || kinds.back() != r.field().kind(0)) kinds.push_back(r.field().kind(0));
        if (r.field().kind(0) == 2) {
            EXPECT_EQ(r.sim.cars[0].drive_through, 2);
        }
    }
    EXPECT_EQ(kinds, (std::vector<int>{0, 2, 4, 0}));
    EXPECT_EQ(r.sim.cars[0].drive_through, 0) << "served";
    EXPECT_EQ(r.car(0).service, 0);
}

TEST(PitStops, ADriveThroughRejoiningEarlyIsOwedAgain) {
    Rig r(1, kMarkers, race_with_pits(1));
    r.field().drivers[0]->control = 0;
    r.sim.cars[0].drive_through = 1;
    // The lane ends at 960 m here, so the car is off the pit ground long before the exit. The
    // penalty goes back from 2 to 1, and cutting the lane does not settle it.
    for (int k = 0; k < 40; ++k) r.step([&] { r.drive(0, 5.0f, 940.0f, 960.0f); });
    EXPECT_EQ(r.field().kind(0), 0);
    EXPECT_EQ(r.sim.cars[0].drive_through, 1);
}

TEST(PitStops, BoxesInStretchAndTheRefuelRate) {
    Rig r(12, kMarkers, race_with_pits());
    EXPECT_EQ(r.car(0).box, 8);
    EXPECT_EQ(r.car(8).box, 0);
    EXPECT_EQ(r.car(11).box, -3);
    EXPECT_EQ(r.stops->race().refuel_rate, 20);
    // The stretch is judged by the distance stored in the last step. Set by hand, 960 lies inside,
    // 100 is read as 1100 and also lies inside, and 250 becomes 1250, past the last marker at
    // 1200.
    r.stops->previous_distance[0] = hf(960.0f);
    EXPECT_TRUE(r.stops->in_stretch(0, kLap));
    r.stops->previous_distance[0] = hf(100.0f);
    EXPECT_TRUE(r.stops->in_stretch(0, kLap)) << "unwrapped to 1100";
    r.stops->previous_distance[0] = hf(250.0f);
    EXPECT_FALSE(r.stops->in_stretch(0, kLap));
    // An index one past the cars gives false and does not read the list.
    EXPECT_FALSE(r.stops->in_stretch(12, kLap));

    test::FakeProgram fake;
    // The first and last bytes make the image hold the whole block that is read, and the byte
    // between them is the rate. Without an image the rate is 20, as checked above.
    fake.put8(0x620AD8, 0).put8(0x620AD8 + 864 - 1, 0).put8(0x620E25, 33);
    Rig full(1, kMarkers, race_with_pits(), test::test_program(fake.image()));
    EXPECT_EQ(full.stops->race().refuel_rate, 33);
}

TEST(PitStops, AConstructedStopReadsTheHoldsBack) {
    test::PitField pf(2, kMarkers, kLap);
    test::FakePitSim sim(2);
    // A count already running in the simulation is taken over at construction, so rebuilding
    // PitStops in the middle of a stop does not release the car.
    sim.cars[1].hold = 300;
    PitStops stops(*pf.field, Program{}, 2, sim.hooks(), race_with_pits());
    EXPECT_EQ(stops.cars[0].hold, 0);
    EXPECT_EQ(stops.cars[1].hold, 300);
}

TEST(PitHooks, SessionBindingAndTyreChangeBindTheirMembers) {
    Session s;
    s.sim_cars.resize(1);
    s.extras.resize(1);
    s.extras[0].drive.fuel.tank = hf(50.0f);
    s.sim_cars[0].x535 = 0x10;
    PitHooks h = session_pit_hooks(s);
    const bool bound[22] = {bool(h.has_tank),      bool(h.fuel),          bool(h.tank),        bool(h.fuel_distance),
                            bool(h.fuel_used),     bool(h.set_fuel),      bool(h.wear_on),     bool(h.grip_limit),
                            bool(h.tire_grips),    bool(h.tire_wears),    bool(h.new_tire),    bool(h.default_tires),
                            bool(h.pit_event),     bool(h.stop_in_box),   bool(h.face),        bool(h.set_hold),
                            bool(h.hold),          bool(h.set_flags),     bool(h.drive_through), bool(h.set_drive_through),
                            bool(h.change_tires),  bool(h.retune_tires)};
    // The session binds everything but the default kinds, the pit event and the two tyre change
    // hooks, which have the positions 11, 12, 20 and 21. The check goes by position, so a hook put
    // into the list above shifts these numbers.
    for (int k = 0; k < 22; ++k) EXPECT_EQ(bound[k], (k <= 10 || (k >= 13 && k <= 19))) << k;
    EXPECT_TRUE(h.has_tank(0));
    // Seven entries are left in the list so that hooks which append without clearing would be
    // found out.
    std::vector<torv::ee::F> wheels(7, hf(2.0f));
    h.tire_grips(0, wheels);
    EXPECT_EQ(wheels.size(), 4u) << "the list is cleared before it is filled";
    // One past the end and a far index must both be harmless: reads give zero, lists come back
    // empty, and the setters write nothing.
    for (const std::size_t bad : {std::size_t{1}, std::size_t{1000}}) {
        EXPECT_FALSE(h.has_tank(bad));
        EXPECT_EQ(h.fuel(bad).bits, 0u);
        EXPECT_EQ(h.tank(bad).bits, 0u);
        EXPECT_EQ(h.fuel_distance(bad).bits, 0u);
        EXPECT_EQ(h.fuel_used(bad).bits, 0u);
        wheels.assign(3, hf(1.0f));
        h.tire_grips(bad, wheels);
        EXPECT_TRUE(wheels.empty());
        wheels.assign(3, hf(1.0f));
        h.tire_wears(bad, wheels);
        EXPECT_TRUE(wheels.empty());
        EXPECT_EQ(h.hold(bad), 0);
        EXPECT_EQ(h.drive_through(bad), 0);
        h.set_flags(bad, 0xFF);
        h.set_drive_through(bad, 2);
    }
    // The pit flags replace their own bits and keep the rest: 0x10 with 0x0D gives 0x1D, and a
    // later 0x08 gives 0x18, so the old 0x05 is really cleared.
    h.set_flags(0, 0x0D);
    EXPECT_EQ(s.sim_cars[0].x535, 0x1D) << "bit 0x10 stays the session's";
    h.set_flags(0, 0x08);
    EXPECT_EQ(s.sim_cars[0].x535, 0x18);
    // With the rule off, flags are no longer written, so even a zero leaves 0x18. The
    // drive-through count below is still written and read.
    s.rule_state.pit_rule.on = 0;
    h.set_flags(0, 0x00);
    EXPECT_EQ(s.sim_cars[0].x535, 0x18) << "the pit switch is off";
    h.set_drive_through(0, 2);
    EXPECT_EQ(h.drive_through(0), 2);

    test::PartDb db;
    s.equipments.resize(1);
    // The tyre change is added to hooks that already exist, because it needs the parts data and a
    // file lookup that the session binding does without. The lookup given here finds nothing.
    add_tire_change(h, s, db.db(), Program{}, [](const std::string&) { return std::nullopt; });
    EXPECT_TRUE(h.default_tires && h.change_tires && h.retune_tires);
    EXPECT_FALSE(h.pit_event) << "nothing binds it";
    // The two answers differ: -1 says that there is no such car, while 255 says that the car has
    // no tyre fitted.
    EXPECT_EQ(h.default_tires(1), (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(h.default_tires(0), (std::pair<int, int>{255, 255})) << "no tyre fitted";
    // There is no car 3, and these calls only have to return without touching a record.
    h.change_tires(3, 1, 1, 3);
    h.retune_tires(3, 3);

    PitHooks moved = std::move(h);
    EXPECT_TRUE(moved.has_tank && moved.default_tires);
    // The standard leaves a moved-from std::function in an unspecified state, so this demands more
    // than it promises: after the move the source must be empty and not half usable.
    EXPECT_FALSE(h.has_tank || h.fuel || h.set_flags || h.default_tires || h.change_tires || h.retune_tires);
}

TEST(PitHooks, AnUnboundFuelWithATankIsAProgrammingError) {
    Rig r(1, kMarkers, race_with_pits(), Program{}, [](PitHooks& h) { h.fuel = nullptr; });
    // The tank makes after() ask for the fuel level, and calling an empty std::function throws. A
    // hook left out by mistake is therefore reported and not taken for an empty tank.
    r.sim.cars[0].tank_on = true;
    EXPECT_THROW(r.stops->after(r.view, r.field()), std::bad_function_call);
}

TEST(PitStops, ACarBeyondTheViewIsLeftAlone) {
    Rig r(3, kMarkers, race_with_pits());
    // The view knows one car while PitStops keeps three. The loop must stop at the smaller number,
    // so car 0 gets its distance stored and car 1 keeps its zero.
    test::FakePitView small(1);
    small.cars[0] = r.view.cars[0];
    r.car(2).hold = 5;
    r.stops->after(small, r.field());
    EXPECT_EQ(r.stops->previous_distance[0].bits, hf(850.0f).bits);
    EXPECT_EQ(r.stops->previous_distance[1].bits, 0u);
    // The inputs can be shorter as well. Car 2 has none, so its hold stays at 5 and is not counted
    // down.
    std::vector<race::CarInput> two(2);
    r.stops->before(r.field(), two);
    EXPECT_EQ(r.car(2).hold, 5) << "beyond the inputs";
    // Commands for a car that does not exist are dropped without an error.
    r.stops->post_choice(99, 1);
    r.stops->request(99, true);
    r.stops->toggle_request(99);
}

} // namespace
} // namespace kelv::sim::ai

namespace kelv::sim::ai {
namespace {

TEST(SessionPitView, ReadsTheSessionsRecords) {
    Session s;
    s.sim_cars.resize(3);
    // There are three cars but two states and bodies, so the lists disagree in length and lookups
    // for car 2 must not run past the shorter ones.
    s.states.resize(2);
    s.bodies.resize(2);
    s.states[1].distance = 123.5f;
    s.states[1].crossings = 2;
    s.sim_cars[1].speed = hf(7.0f);
    s.sim_cars[1].lat_speed = hf(-1.5f);
    s.bodies[0].car_contact = 1;
    s.bodies[1].wall_contact = 1;
    s.back_crossings = {0, 4};
    s.set_posed(1, true);
    s.step_count = 77;
    // Pit ground needs a wheel with the lowest flag bit set and no miss. Wheel 2 has the bit but
    // misses the ground, wheel 3 has both bits and touches it, and car 1 has just the other bit.
    s.sim_cars[0].g[2].flags = 1;
    s.sim_cars[0].g[2].miss = 1;
    s.sim_cars[0].g[3].flags = 3;
    s.sim_cars[1].g[1].flags = 2;
    const SessionPitView v(s);
    EXPECT_EQ(v.size(), 2u) << "the presented states bound it";
    EXPECT_EQ(v.distance(1).bits, hf(123.5f).bits);
    // The view reports one crossing more than the session stores, 3 for 2.
    EXPECT_EQ(v.crossings(1), 3);
    EXPECT_EQ(v.back_crossings(1), 4);
    EXPECT_EQ(v.back_crossings(2), 0);
    EXPECT_EQ(v.speed(1).bits, hf(7.0f).bits);
    EXPECT_EQ(v.lateral_speed(1).bits, hf(-1.5f).bits);
    // A car contact counts as a contact but not as one with the wall, while a wall contact counts
    // as both.
    EXPECT_TRUE(v.any_contact(0));
    EXPECT_FALSE(v.wall_contact(0));
    EXPECT_TRUE(v.any_contact(1));
    EXPECT_TRUE(v.wall_contact(1));
    EXPECT_FALSE(v.any_contact(2));
    EXPECT_TRUE(v.on_pit_ground(0)) << "wheel 3 stands on a pit surface";
    EXPECT_FALSE(v.on_pit_ground(1));
    EXPECT_FALSE(v.posed(0));
    EXPECT_TRUE(v.posed(1));
    EXPECT_EQ(v.step_count(), 77u);

    // The same view sees this change, so it reads the session as it stands and keeps no copy. The
    // session must therefore outlive the view.
    s.sim_cars[0].g[3].miss = 1;
    EXPECT_FALSE(v.on_pit_ground(0)) << "a wheel off the ground";

    test::PitField pf(3, kMarkers, kLap);
    PitStops stops(*pf.field, Program{}, 3, session_pit_hooks(s), race_with_pits());
    stops.cars[1].flags = 0x08;
    // Here after() is given the session itself, with three cars in PitStops against two states.
    // The posed car keeps the flags set by hand, and the car without a state is passed over.
    stops.after(s, *pf.field);
    EXPECT_EQ(stops.previous_distance[0].bits, 0u);
    EXPECT_EQ(stops.cars[1].flags, 0x08) << "posed";
    EXPECT_EQ(stops.previous_crossings[2], 0) << "beyond the states";
}

} // namespace
} // namespace kelv::sim::ai

namespace kelv::sim::ai {
namespace {

TEST(PitStops, AMovedPitStopsOffersForItsOwnCars) {
    Rig r(1, kMarkers, race_with_pits(1));
    r.field().drivers[0]->control = 0;
    PitStops moved = std::move(*r.stops);
    // The source is destroyed after the move, so an offer that still pointed back to the old
    // object would read freed memory instead of these cars.
    r.stops.reset();
    // The steps are written out because the helper of the rig goes through its own pointer, which
    // is now empty. Thirty moves of 5 m bring the car from 850 m to the start line, past the entry
    // at 900 but short of its box at 1040.
    for (int k = 0; k < 30; ++k) {
        moved.before(r.field(), r.inputs);
        r.drive(0, 5.0f);
        moved.after(r.view, r.field());
    }
    // Fuel is not among the offers, since this test gives the car no tank.
    EXPECT_EQ(moved.cars[0].service, PitCar::kOfferTires | PitCar::kChoosing) << "offered at the pit entry";
}

} // namespace
} // namespace kelv::sim::ai
