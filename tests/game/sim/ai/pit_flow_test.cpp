/*
 * Tests the pit flow in two ways: long random runs that hand the same input to the production
 * functions and to a plain reference form and demand identical results, and small cases with
 * numbers worked by hand. A random generator draws cars, pit lines and step inputs, two compare
 * helpers check the resulting car and action list, and a random run stops at the first differing
 * case. The seeds are fixed, so a reported case number leads back to the same input. Adding,
 * removing or reordering a draw shifts the values that follow it and so changes the cases.
 */
#include "game/sim/ai/pit_flow.h"

#include "game/program/program.h"
#include "tests/game/sim/ai/pit_flow_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;
using Code = PitAction::Code;

F hf(float v) { return ee::from_host(v); }

// Cars, inputs and lines drawn so that every branch of the flow is reached.
class PitRandom : public test::EeRandom {
public:
    using EeRandom::EeRandom;

    F distance(F lap) {
        // One draw in six is a whole number from -50 to 1949 that ignores the lap length, so
        // distances that do not fit the course occur too.
        if (u(6) == 0) return hf(-50.0f + static_cast<float>(u(2000)));
        const float l = ee::to_host(lap);
        // The draw runs from a quarter lap below zero to one and three quarter laps, in eighths of
        // a metre: a lap of 1000 gives 0 to 2000, less 250, so -250 to 1750. The + 1 in the
        // argument keeps the range of the draw from being empty when the lap is zero.
        return hf(static_cast<float>(u(static_cast<std::uint32_t>(l * 16 + 1))) / 8.0f - l * 0.25f);
    }
    PitCar car() {
        PitCar c;
        c.flags = static_cast<std::uint8_t>(u(256));
        // Boxes run from -3 to 10. Negative ones stand for cars without a box, and high ones can
        // lie past the end of a short marker list.
        c.box = static_cast<std::int8_t>(static_cast<int>(u(14)) - 3);
        // Half the draws take an arbitrary ten-bit pattern, a quarter take zero, and the rest take
        // 0x100 or 0x1C0, which a uniform draw over 1024 values would hit rarely.
        c.service = static_cast<std::uint16_t>(u(2) ? u(1024) : (u(2) ? 0 : 0x100 | u(2) * 0xC0));
        static constexpr std::uint16_t holds[] = {0, 0, 0, 1, 2, 59, 60, 61, 90, 91, 553, 554, 555, 644, 645, 646, 720, 721, 722};
        // The listed counts sit at and beside those where a stop changes, such as 645, 60 and 90,
        // and zero appears three times so that cars not held are common. One car in eight gets a
        // uniform 16-bit count instead, to cover the values in between.
        c.hold = u(8) == 0 ? static_cast<std::uint16_t>(u(65536)) : holds[u(std::size(holds))];
        c.declined = static_cast<std::uint8_t>(u(2));
        c.worn = static_cast<std::uint8_t>(u(2));
        // Indexes 16 to 19 lie past the sixteen message codes on purpose.
        c.message_index = static_cast<std::uint8_t>(u(20));
        c.message = static_cast<std::uint8_t>(u(3) == 0 ? 0 : u(256));
        c.drive_through = static_cast<std::uint8_t>(u(4));
        // The countdown runs from -1 to 4, so a negative and a zero wait are both met, as is the
        // step from 1 to 0.
        c.wait = static_cast<std::int16_t>(static_cast<int>(u(6)) - 1);
        static constexpr std::uint8_t tires[] = {0, 1, 3, 253, 254, 255};
        c.front_tire = tires[u(6)];
        c.rear_tire = tires[u(6)];
        return c;
    }
    PitLine line(F lap) {
        PitLine l;
        // One line in five is too short to be a real pit line, with 0 to 2 markers; the others
        // have 4 to 15.
        const std::uint32_t n = u(5) == 0 ? u(3) : 4 + u(12);
        const float len = ee::to_host(lap);
        float at = len * 0.9f;
        for (std::uint32_t k = 0; k < n; ++k) {
            // One marker in ten is a stray value that breaks the rising order. The running
            // position still advances, so the markers after it go on as if it were in place.
            l.markers.push_back(u(10) == 0 ? EeRandom::f(-1e4f, 1e4f) : hf(at));
            l.headings.push_back(EeRandom::f(-4.0f, 4.0f));
            // Markers start at nine tenths of the lap and rise by 1 to 40 m, so they usually run
            // past the lap length without being wrapped, as the real lines do.
            at += static_cast<float>(1 + u(40));
        }
        return l;
    }
    PitInputs inputs(F lap) {
        PitInputs in;
        in.course_length = lap;
        in.distance = distance(lap);
        // Two cars in three moved forward by 0 to 39.5 m since the last step. The others get an
        // unrelated previous distance, which gives jumps and backward moves.
        in.previous_distance = u(3) == 0 ? distance(lap) : ee::sub(in.distance, hf(static_cast<float>(u(80)) * 0.5f));
        in.speed = u(4) == 0 ? EeRandom::f(-40.0f, 60.0f) : hf(static_cast<float>(u(80)) * 0.5f - 2.0f);
        in.lateral_speed = EeRandom::f(-3.0f, 3.0f);
        in.control = static_cast<std::uint8_t>(u(3));
        in.mode = static_cast<std::uint8_t>(u(7));
        in.car = u(12);
        in.lap_state = u(3);
        in.any_contact = u(3) == 0;
        // A wall contact is drawn only for a car that has some contact, so the pair never
        // contradicts itself. The short circuit also means that the number of draws differs from
        // case to case.
        in.wall_contact = in.any_contact && u(2);
        in.pit_lane = u(8) != 0;
        in.crossed = u(4) == 0;
        in.japan = u(3) == 0;
        in.bvex_start = u(2);
        return in;
    }
};

// Compares the fields one at a time without stopping, so one failing case lists each difference. A
// field added to PitCar must be added here as well, or the random runs will not notice when the
// two forms disagree on it.
void expect_same(const PitCar& a, const PitCar& b, const std::string& where) {
    EXPECT_EQ(a.flags, b.flags) << where;
    EXPECT_EQ(a.box, b.box) << where;
    EXPECT_EQ(a.service, b.service) << where;
    EXPECT_EQ(a.hold, b.hold) << where;
    EXPECT_EQ(a.declined, b.declined) << where;
    EXPECT_EQ(a.worn, b.worn) << where;
    EXPECT_EQ(a.message_index, b.message_index) << where;
    EXPECT_EQ(a.message, b.message) << where;
    EXPECT_EQ(a.drive_through, b.drive_through) << where;
    EXPECT_EQ(a.wait, b.wait) << where;
    EXPECT_EQ(a.front_tire, b.front_tire) << where;
    EXPECT_EQ(a.rear_tire, b.rear_tire) << where;
}

void expect_same(const std::vector<PitAction>& a, const std::vector<PitAction>& b, const std::string& where) {
    // A size mismatch leaves this helper at once, which keeps the loop from reading past the end
    // of the shorter list. It does not end the calling test, which goes on to its own failure
    // check.
    ASSERT_EQ(a.size(), b.size()) << where;
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].code, b[k].code) << where << " action " << k;
        // Values are compared as bit patterns, so a last-digit rounding difference or a zero of
        // the other sign counts as a failure.
        EXPECT_EQ(a[k].value.bits, b[k].value.bits) << where << " action " << k;
    }
}

std::array<std::uint8_t, 16> codes_with_zeros(std::uint32_t seed) {
    test::EeRandom r(seed);
    std::array<std::uint8_t, 16> codes{};
    // About a third of the codes are zero and the rest lie in 1 to 255, so a random run meets both
    // a message that is shown and one that must leave the car as it was.
    for (auto& c : codes) c = static_cast<std::uint8_t>(r.u(3) == 0 ? 0 : 1 + r.u(255));
    return codes;
}

TEST(PitFlowPlain, StepEqualsThePlainFormOnRandomCars) {
    PitRandom r(127);
    const auto codes = codes_with_zeros(5);
    const PitFlow flow(codes);
    test::pit_plain::Flow plain{codes};
    // The list is kept across the cases while the plain form gets a fresh one each time, so a step
    // that appended without clearing the old actions would fail on the size.
    std::vector<PitAction> actions;
    for (int n = 0; n < 40000; ++n) {
        // One case in twenty has a lap of length zero, where unwrapping a distance has nothing to
        // work with; the others are 200 to 4199 m long.
        const F lap = r.u(20) == 0 ? F{} : hf(static_cast<float>(200 + r.u(4000)));
        const PitLine line = r.line(lap);
        const PitCar start = r.car();
        const PitInputs in = r.inputs(lap);
        const auto offered = static_cast<std::uint16_t>(r.u(3) == 0 ? 0 : r.u(1024));
        PitCar a = start, b = start;
        int offers = 0;
        // The production step fetches the offered service through a callback, while the plain form
        // is handed the value. The counter shows what comparing the results cannot: that the
        // callback runs at most once in a step.
        flow.step(a, in, line, actions, [&] {
            ++offers;
            return offered;
        });
        test::pit_plain::Out out;
        plain.step(b, in, line, out, offered);
        const std::string where = "case " + std::to_string(n);
        expect_same(a, b, where);
        expect_same(actions, out.actions, where);
        EXPECT_LE(offers, 1) << where;
        // One wrong case tends to be followed by many more, so the run ends at the first and its
        // number stays readable.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(PitFlowPlain, NeedRefuelHoldAndLapStateEqualThePlainForm) {
    PitRandom r(4);
    const std::vector<std::int8_t> wheels{1, 1, -1, -1};
    // Zero and sizes other than 1 and -1, in a list of six wheels, check that the two forms read
    // the sign in the same way and do not count on four entries.
    const std::vector<std::int8_t> odd_wheels{0, 1, -1, 0, 2, -3};
    for (int n = 0; n < 30000; ++n) {
        const std::string where = "case " + std::to_string(n);
        LapStateInputs lap;
        lap.back_crossings = static_cast<std::uint8_t>(r.u(5) == 0 ? r.u(3) : 0);
        lap.race_ms = r.u(4) == 0 ? static_cast<std::uint32_t>(r.u(0xFFFFFFFFu)) : r.u(600000);
        lap.minutes = r.u(3) == 0 ? r.u(12) : 0;
        // Limits just below 2 to the 32nd make minutes times 60000 overflow 32 bits, so both forms
        // must work out the limit in a wider type or otherwise agree.
        if (r.u(50) == 0) lap.minutes = 0xFFFFFFFFu - r.u(3);
        lap.laps = r.u(4) == 0 ? 0 : r.u(6);
        if (r.u(50) == 0) lap.laps = 0xFFFFFFFFu;
        // The largest lap and crossing counts are drawn apart from each other, so each is met with
        // an ordinary partner and, rarely, with the other at its largest as well.
        lap.crossings = r.u(50) == 0 ? 0xFFFFFFFFu : r.u(8);
        lap.course_length = r.f(0.0f, 5000.0f);
        lap.distance = r.f(-100.0f, 5000.0f);
        lap.japan = r.u(2);
        EXPECT_EQ(lap_state(lap), test::pit_plain::lap_state(lap)) << where;

        PitNeed need;
        need.pits_on = r.u(6) != 0;
        need.fuel_carried = r.u(3) != 0;
        need.fuel_distance = r.f(0.0f, 3000.0f);
        need.fuel_used = r.f(0.0f, 40.0f);
        need.fuel = r.f(0.0f, 60.0f);
        need.distance = r.f(0.0f, 5000.0f);
        need.course_length = r.f(0.0f, 5000.0f);
        need.pit_entry = r.f(0.0f, 5000.0f);
        need.wear_on = r.u(4) != 0;
        need.grip_limit = r.f(0.5f, 1.0f);
        // Grips and wears get separate counts from 0 to 5, so the two lists often differ in length
        // and either may be empty.
        for (std::uint32_t k = 0, m = r.u(6); k < m; ++k) need.tire_grips.push_back(r.f(0.4f, 1.0f));
        for (std::uint32_t k = 0, m = r.u(6); k < m; ++k) need.tire_wears.push_back(r.f(-1.0f, 1.0f));
        need.lap_state = r.u(4) == 0 ? 1 + r.u(2) : 0;
        need.control = static_cast<std::uint8_t>(r.u(3));
        PitCar a = r.car(), b = a;
        pit_need(a, need);
        test::pit_plain::pit_need(b, need);
        expect_same(a, b, where + " need");

        a = r.car();
        b = a;
        F fa = r.f(0.0f, 80.0f), fb = fa;
        // Fuel and capacity are drawn apart, so a tank already above its capacity occurs. Three
        // steps in four use the real step time and the rest an arbitrary one below a second.
        const F cap = r.f(0.0f, 80.0f), dt = r.u(4) == 0 ? r.f(0.0f, 1.0f) : F{pit_bits::step_time};
        const auto rate = static_cast<std::uint8_t>(r.u(256));
        pit_refuel(a, fa, cap, dt, rate);
        test::pit_plain::pit_refuel(b, fb, cap, dt, rate);
        expect_same(a, b, where + " refuel");
        EXPECT_EQ(fa.bits, fb.bits) << where;

        a = r.car();
        // The countdown is compared for held cars, so a count of zero is replaced by one from 1 to
        // 800.
        if (a.hold == 0) a.hold = 1 + static_cast<std::uint16_t>(r.u(800));
        b = a;
        const auto& w = r.u(4) == 0 ? odd_wheels : wheels;
        const HoldStep ha = pit_hold_step(a, w), hb = test::pit_plain::pit_hold_step(b, w);
        expect_same(a, b, where + " hold");
        EXPECT_EQ(ha.timed_out, hb.timed_out) << where;
        EXPECT_EQ(ha.ask_tires, hb.ask_tires) << where;
        EXPECT_EQ(ha.tires_fitted, hb.tires_fitted) << where;
        EXPECT_EQ(ha.wheels, hb.wheels) << where;
        if (::testing::Test::HasFailure()) break;
    }
}

// One race position on a 1000 m course and the lap state expected for it. In the cases below, 2 is
// the first half of the last lap, 1 is its second half or a race already past its laps or time,
// and 0 is a race still going on.
struct LapCase {
    const char* name;
    std::uint8_t back;
    std::uint32_t ms, minutes, laps, crossings;
    float distance;
    bool japan;
    int want;
};

class PitLapState : public ::testing::TestWithParam<LapCase> {};

TEST_P(PitLapState, JudgesTheRaceOfTheCar) {
    const LapCase& c = GetParam();
    LapStateInputs in;
    in.back_crossings = c.back;
    in.race_ms = c.ms;
    in.minutes = c.minutes;
    in.laps = c.laps;
    in.crossings = c.crossings;
    in.distance = hf(c.distance);
    // With this length the half lap lies at 500 m, so 499.9 m on the last lap gives state 2 and
    // 500 m gives state 1.
    in.course_length = hf(1000.0f);
    in.japan = c.japan;
    EXPECT_EQ(lap_state(in), c.want);
}

// The cases also fix the order of the rules. A back crossing gives 0 even when the time and the
// laps are over, and the time limit is met at equality, 2 minutes against 120000 ms, before the
// laps are looked at. For the huge limit, 71583 x 60000 is 4294980000, which would wrap to 12704
// in 32 bits and end the race wrongly at 4000000000 ms. A lap count of 0 switches the lap rule
// off.
INSTANTIATE_TEST_SUITE_P(
    Cases, PitLapState,
    ::testing::Values(LapCase{"last_lap_first_half", 0, 0, 0, 3, 3, 499.9f, false, 2},
                      LapCase{"last_lap_first_half_japan", 0, 0, 0, 3, 3, 499.9f, true, 0},
                      LapCase{"last_lap_from_half", 0, 0, 0, 3, 3, 500.0f, false, 1},
                      LapCase{"past_the_laps_anywhere", 0, 0, 0, 3, 4, 10.0f, false, 1},
                      LapCase{"before_the_laps", 0, 0, 0, 3, 2, 900.0f, false, 0},
                      LapCase{"time_limit_first", 0, 120000, 2, 3, 0, 10.0f, true, 1},
                      LapCase{"time_limit_not_yet", 0, 119999, 2, 0, 0, 10.0f, false, 0},
                      LapCase{"back_crossings_first", 1, 120000, 2, 3, 4, 900.0f, false, 0},
                      LapCase{"huge_limit_does_not_wrap", 0, 4000000000u, 71583, 0, 0, 10.0f, false, 0},
                      LapCase{"no_laps", 0, 0, 0, 0, 9, 900.0f, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a car whose need depends on fuel alone: wear is not set here, the pit entry lies at 900 m
// of a 1000 m lap, and the half litre left lasts about 500 m.
PitNeed fuel_need(float fuel_distance, float distance) {
    PitNeed n;
    n.pits_on = true;
    n.fuel_carried = true;
    n.fuel_distance = hf(fuel_distance);
    n.fuel_used = hf(fuel_distance / 1000.0f); // 1 km a litre
    n.fuel = hf(0.5f);
    n.distance = hf(distance);
    n.course_length = hf(1000.0f);
    n.pit_entry = hf(900.0f);
    return n;
}

TEST(PitNeed, FuelIsJudgedOnlyFrom500MetresAndBeforeThePitEntry) {
    PitCar c;
    pit_need(c, fuel_need(500.0f, 100.0f));
    EXPECT_EQ(c.flags, 0) << "500 m is not over 500 m";
    pit_need(c, fuel_need(501.0f, 900.0f));
    EXPECT_EQ(c.flags, 0) << "at the pit entry";
    // At 899 m the entry of this lap is a metre away, so the fuel is measured against the entry of
    // the next one: 101 m to the line plus 900 m makes 1001 m, about twice what half a litre
    // covers.
    pit_need(c, fuel_need(501.0f, 899.0f));
    EXPECT_EQ(c.flags, PitCar::kPitNeeded) << "0.5 l for 1.001 km, the player is not asked";
    // From 100 m the next lap's entry is 900 + 900 = 1800 m away. With the factor 1.05 that asks
    // for 1.89 litres, so 1.9 is just enough and no need is marked.
    PitNeed enough = fuel_need(501.0f, 100.0f);
    enough.fuel = hf(1.9f); // 1.8 km at 1.05
    PitCar d;
    pit_need(d, enough);
    EXPECT_EQ(d.flags, 0);
}

// Wear and grip of the four wheels, with the flags and the worn mark they must lead to. In the
// flags 0x04 is the need alone and 0x0C is the need together with the request for a stop.
struct TyreCase {
    const char* name;
    std::vector<float> wears, grips;
    std::uint8_t control, declined;
    std::uint8_t want_flags, want_worn;
};

class PitNeedTyres : public ::testing::TestWithParam<TyreCase> {};

TEST_P(PitNeedTyres, MarksWornAndAsksForAStop) {
    const TyreCase& c = GetParam();
    PitNeed n;
    n.pits_on = true;
    n.wear_on = true;
    n.grip_limit = hf(0.8f);
    for (float w : c.wears) n.tire_wears.push_back(hf(w));
    for (float g : c.grips) n.tire_grips.push_back(hf(g));
    n.control = c.control;
    PitCar car;
    car.declined = c.declined;
    // The worn mark starts set, so a case that wants 0 shows that the judging clears it and does
    // not merely leave it alone.
    car.worn = 1;
    pit_need(car, n);
    EXPECT_EQ(car.flags, c.want_flags);
    EXPECT_EQ(car.worn, c.want_worn);
}

// A wheel with negative wear marks the car worn but does not ask for a stop, even at a grip of
// 0.1, and the search goes on to the next wheel. Low grip then marks the need, and the request is
// added for control 2, and for control 1 unless the driver has declined. A grip equal to the limit
// is not low.
INSTANTIATE_TEST_SUITE_P(
    Cases, PitNeedTyres,
    ::testing::Values(TyreCase{"fresh", {0, 0, 0, 0}, {1, 1, 1, 1}, 2, 0, 0, 0},
                      TyreCase{"negative_wear_looks_on", {-0.5f, 0, 0, 0}, {0.1f, 1, 1, 1}, 2, 0, 0, 1},
                      TyreCase{"negative_then_low_grip", {-0.5f, 0, 0, 0}, {0.1f, 0.7f, 1, 1}, 2, 0, 0x0C, 1},
                      TyreCase{"low_grip_computer", {0, 0, 0, 0}, {1, 1, 0.79f, 1}, 2, 0, 0x0C, 1},
                      TyreCase{"low_grip_player", {0, 0, 0, 0}, {1, 1, 0.79f, 1}, 0, 0, 0x04, 1},
                      TyreCase{"low_grip_bvex", {0, 0, 0, 0}, {0.5f, 1, 1, 1}, 1, 0, 0x0C, 1},
                      TyreCase{"low_grip_bvex_declined", {0, 0, 0, 0}, {0.5f, 1, 1, 1}, 1, 1, 0x04, 1},
                      TyreCase{"grip_at_limit", {0, 0, 0, 0}, {0.8f, 0.8f, 0.8f, 0.8f}, 2, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A car that has already asked keeps its flags but still loses an old worn mark, so the mark must
// be cleared ahead of the early exit. In lap state 2 a grip of 0.1 against a limit of 0.8 is
// ignored, since a stop is no longer worth making.
TEST(PitNeed, AskedCarsAndFinishedRacesAreNotJudged) {
    PitNeed n;
    n.pits_on = true;
    n.wear_on = true;
    n.grip_limit = hf(0.8f);
    n.tire_grips = {hf(0.1f)};
    n.control = 2;
    PitCar asked;
    asked.flags = PitCar::kPitRequested;
    asked.worn = 1;
    pit_need(asked, n);
    EXPECT_EQ(asked.flags, PitCar::kPitRequested);
    EXPECT_EQ(asked.worn, 0);
    n.lap_state = 2;
    PitCar last;
    pit_need(last, n);
    EXPECT_EQ(last.flags, 0);
}

TEST(PitFlowMessages, AZeroCodeNeverHidesAShownMessage) {
    std::array<std::uint8_t, 16> codes{};
    codes[1] = 0x41;
    codes[2] = 0x42;
    const PitFlow flow(codes);
    PitCar c;
    flow.set_message(c, 0);
    EXPECT_EQ(c.message, 0);
    EXPECT_EQ(c.message_index, 0);
    flow.set_message(c, 1);
    EXPECT_EQ(c.message, 0x41);
    EXPECT_EQ(c.message_index, 1);
    flow.set_message(c, 0);
    // Index 16 is one past the table and must behave like a zero code, without being read from the
    // array.
    flow.set_message(c, 16);
    EXPECT_EQ(c.message, 0x41) << "zero codes leave it";
    EXPECT_EQ(c.message_index, 1);
    flow.set_message(c, 2);
    EXPECT_EQ(c.message, 0x42);
    EXPECT_EQ(c.message_index, 2);
}

TEST(PitFlowMessages, TableComesFromTheFullEditionsProgram) {
    test::FakeProgram fake;
    // The rows lie in the car globals, which the image must hold whole.
    fake.put8(0x6203C8, 0).put8(0x6203C8 + 1256 - 1, 0);
    for (std::uint32_t i = 0; i < 16; ++i) {
        fake.put8(0x6207E4 + 8 * i, static_cast<std::uint8_t>(0x30 + i));
        // The neighbouring byte of each row gets a different value, so reading the wrong column or
        // using a wrong row size shows up at once.
        fake.put8(0x6207E5 + 8 * i, 0xEE);
    }
    const Program full = test::test_program(fake.image());
    const PitFlow a(full);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(a.messages()[i], 0x30 + i) << i;
    test::ProgramFlags other;
    // The same image in a program that is not the full game must give sixteen zeros, which makes
    // every message a no-op.
    other.full_game = false;
    const PitFlow b(test::test_program(fake.image(), other));
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(b.messages()[i], 0) << i;
}

// Thirteen markers from 900 to 1200 m for a 1000 m lap. The headings are a quarter of the index,
// so a heading read back tells which entry it came from: 3.0 is entry 12.
PitLine straight_line() {
    PitLine l;
    for (float d : {900.0f, 950.0f, 980.0f, 1000.0f, 1010.0f, 1020.0f, 1030.0f, 1040.0f, 1050.0f, 1060.0f, 1100.0f,
                    1150.0f, 1200.0f})
        l.markers.push_back(hf(d));
    for (std::size_t k = 0; k < l.markers.size(); ++k) l.headings.push_back(hf(0.25f * static_cast<float>(k)));
    return l;
}

// Inputs for one step in which the car goes from one distance to another on the pit lane. The
// distances are lap distances, already wrapped at 1000.
PitInputs moving(float from, float to, std::uint8_t control, std::uint8_t mode) {
    PitInputs in;
    in.course_length = hf(1000.0f);
    in.previous_distance = hf(from);
    in.distance = hf(to);
    in.speed = hf(20.0f);
    in.control = control;
    in.mode = mode;
    in.pit_lane = true;
    return in;
}

// The first marker is stored as 1002 while the car's distance falls back to 1 after the line, so
// the pass has to compare them on one unwrapped scale. The mode is kept at racing after the entry,
// so a changed mode cannot be what stops a second Enter.
TEST(PitFlowPass, ACarCrossingTheStartLineSeesAMarkerThereOnce) {
    const PitFlow flow(std::array<std::uint8_t, 16>{});
    PitLine l;
    for (float d : {1002.0f, 1020.0f, 1030.0f, 1040.0f}) l.markers.push_back(hf(d));
    l.headings.resize(4);
    PitCar c;
    c.flags = PitCar::kPitRequested;
    std::vector<PitAction> actions;
    int entered = 0;
    const float path[] = {995.0f, 999.0f, 1.0f, 3.0f, 5.0f, 7.0f};
    for (std::size_t k = 1; k < std::size(path); ++k) {
        PitInputs in = moving(path[k - 1], path[k], pit_control::computer, pit_mode::racing);
        flow.step(c, in, l, actions, {});
        for (const auto& a : actions) entered += a.code == Code::Enter ? 1 : 0;
        if (k == 3) {
            EXPECT_EQ(actions.size(), 1u) << "999 -> 1 does not pass 1002, 1 -> 3 does";
        }
    }
    EXPECT_EQ(entered, 1);
}

TEST(PitChoice, ServiceChoiceAndStopRefuelling) {
    PitCar c;
    c.service = PitCar::kOfferTires | PitCar::kOfferFuel | PitCar::kChoosing;
    c.hold = 721;
    // The arguments after the type are the front kind, the rear kind and the fuel answer, and 255
    // leaves an axle alone. With both axles left and no fuel wanted, the offers are dropped and
    // the hold is released.
    pit_choice(c, 1, 255, 255, 0);
    EXPECT_EQ(c.service, 0);
    EXPECT_EQ(c.hold, 0) << "nothing to do: the car leaves";

    c = {};
    c.service = PitCar::kOfferTires | PitCar::kOfferFuel;
    c.hold = 721;
    pit_choice(c, 1, 1, 2, 1);
    EXPECT_EQ(c.service, PitCar::kOfferTires | PitCar::kOfferFuel) << "only while choosing";

    c.service |= PitCar::kChoosing;
    // An accepted choice replaces the offers with the work itself: fuel and the front axle here,
    // while the 255 keeps the rear out of the service bits.
    pit_choice(c, 1, 1, 255, 1);
    EXPECT_EQ(c.service, PitCar::kFrontTires | PitCar::kRefuel);
    EXPECT_EQ(c.front_tire, 1);
    EXPECT_EQ(c.rear_tire, 255);
    EXPECT_EQ(c.hold, 721);

    c.hold = 300;
    // Type 2 ends the refuelling. The count is cut to 90 when no tyre work is left, but with the
    // front tyres still due it has to run on from 300, or they would be skipped.
    pit_choice(c, 2, 0, 0, 0);
    EXPECT_EQ(c.service, PitCar::kFrontTires);
    EXPECT_EQ(c.hold, 300) << "tyres still wait";
    c.service = PitCar::kRefuel;
    pit_choice(c, 2, 0, 0, 0);
    EXPECT_EQ(c.service, 0);
    EXPECT_EQ(c.hold, 90);
    // Other types must change nothing, even while the car is choosing.
    for (const std::uint8_t type : {0, 3, 255}) {
        PitCar d;
        d.service = PitCar::kChoosing | PitCar::kOfferTires | PitCar::kRefuel;
        d.hold = 721;
        pit_choice(d, type, 1, 1, 1);
        EXPECT_EQ(d.service, PitCar::kChoosing | PitCar::kOfferTires | PitCar::kRefuel) << int(type);
        EXPECT_EQ(d.hold, 721) << int(type);
    }
}

TEST(PitRefuel, AFullTankClampsAndEndsTheRefuellingInTheSameStep) {
    PitCar c;
    c.service = PitCar::kRefuel;
    c.hold = 300;
    // One step adds about 0.033 litres, so 9.99 would become 10.023 and is clamped to exactly 10.
    // The refuelling bit goes in the same step and the count drops from 300 to 90.
    F fuel = hf(9.99f);
    pit_refuel(c, fuel, hf(10.0f), F{pit_bits::step_time}, 20);
    EXPECT_EQ(fuel.bits, hf(10.0f).bits);
    EXPECT_EQ(c.service, 0);
    EXPECT_EQ(c.hold, 90);

    PitCar d;
    d.service = PitCar::kRefuel | PitCar::kRearTires;
    d.hold = 300;
    F g = hf(5.0f);
    pit_refuel(d, g, hf(10.0f), F{pit_bits::step_time}, 20);
    // 20 x 0.099999994 = 1.9999999, x 1/60 = 0.033333331, + 5.
    EXPECT_EQ(g.bits, ee::add(hf(5.0f), ee::mul(ee::mul(hf(20.0f), F{0x3DCCCCCCu}), F{0x3C888889u})).bits);
    // These plain bounds check the size of the amount separately, since the equality above is
    // computed with the same kind of arithmetic as the code under test.
    EXPECT_GT(ee::to_host(g), 5.0333f);
    EXPECT_LT(ee::to_host(g), 5.0334f);
    EXPECT_EQ(d.service, PitCar::kRefuel | PitCar::kRearTires);
    EXPECT_EQ(d.hold, 300);

    PitCar none;
    none.service = PitCar::kRefuel;
    F h = hf(5.0f);
    pit_refuel(none, h, hf(10.0f), F{pit_bits::step_time}, 0);
    EXPECT_EQ(h.bits, hf(5.0f).bits) << "rate 0 adds nothing";
}

TEST(PitHoldStep, CountsTheStopDown) {
    const std::vector<std::int8_t> wheels{1, 1, -1, -1};
    PitCar c;
    c.hold = 721;
    c.service = PitCar::kChoosing;
    // While the car is choosing, the hold stands still and the wait counts instead: 2, 1, 0. The
    // time-out is reported just on the step that reaches 0, and a wait that is already 0 means no
    // limit.
    c.wait = 2;
    EXPECT_FALSE(pit_hold_step(c, wheels).timed_out);
    EXPECT_EQ(c.wait, 1);
    EXPECT_TRUE(pit_hold_step(c, wheels).timed_out);
    EXPECT_EQ(c.wait, 0);
    EXPECT_FALSE(pit_hold_step(c, wheels).timed_out) << "no countdown: the car waits";
    EXPECT_EQ(c.hold, 721);

    PitCar fuel;
    // A count of 90 waits there as long as refuelling is pending, so the car cannot leave before
    // the tank is done.
    fuel.hold = 90;
    fuel.service = PitCar::kRefuel;
    pit_hold_step(fuel, wheels);
    EXPECT_EQ(fuel.hold, 90);

    PitCar t;
    // Tyre work is tied to exact counts. The step from 646 to 645 asks for the new kinds, and the
    // next one reports them fitted and puts both kinds back to 255.
    t.hold = 646;
    t.service = PitCar::kRearTires;
    t.front_tire = 255;
    t.rear_tire = 2;
    EXPECT_TRUE(pit_hold_step(t, wheels).ask_tires);
    EXPECT_EQ(t.hold, 645);
    const HoldStep fitted = pit_hold_step(t, wheels);
    EXPECT_TRUE(fitted.tires_fitted);
    EXPECT_EQ(t.front_tire, 255);
    EXPECT_EQ(t.rear_tire, 255);
    // The step from 61 to 60 names the wheels to renew and clears the tyre bits; the rear axle is
    // the wheels with a negative sign, 2 and 3. The following step, down to 59, sets the jack bit.
    t.hold = 61;
    EXPECT_EQ(pit_hold_step(t, wheels).wheels, (std::vector<int>{2, 3}));
    EXPECT_EQ(t.service, 0);
    EXPECT_EQ(pit_hold_step(t, wheels).wheels, std::vector<int>{});
    EXPECT_EQ(t.hold, 59);
    EXPECT_EQ(t.service, PitCar::kJackDown);

    PitCar both;
    both.hold = 61;
    both.service = PitCar::kTireBits;
    EXPECT_EQ(pit_hold_step(both, wheels).wheels, (std::vector<int>{0, 1, 2, 3}));
}

TEST(PitLine, OutOfRangeMarkersBoxesAndHeadingsReadZero) {
    const PitLine l = straight_line();
    // Negative marker indexes count back from the end, so -1 is the last of thirteen and -13 the
    // first. The box lookups must not inherit this, because there a negative number means that the
    // car has no box.
    EXPECT_EQ(l.marker(-1).bits, hf(1200.0f).bits);
    EXPECT_EQ(l.marker(-13).bits, hf(900.0f).bits);
    EXPECT_EQ(l.marker(-14).bits, 0u);
    EXPECT_EQ(l.marker(13).bits, 0u);
    EXPECT_EQ(l.box_distance(-1).bits, 0u) << "a negative box is no box, not the last marker";
    EXPECT_EQ(l.box_heading(-1).bits, 0u);
    EXPECT_EQ(l.box_heading(12).bits, hf(3.0f).bits);
    EXPECT_EQ(l.box_heading(13).bits, 0u);
    EXPECT_EQ(PitLine{}.marker(0).bits, 0u);
}

// The box is 8 less the car's index, held at -128 from car 136 on. The largest index is tried as
// well, since the subtraction must not wrap in the wide type either.
TEST(PitLine, CarsFromNineOnHaveNoBoxWithoutWrapping) {
    EXPECT_EQ(pit_box(0), 8);
    EXPECT_EQ(pit_box(8), 0);
    EXPECT_EQ(pit_box(9), -1);
    EXPECT_EQ(pit_box(136), -128);
    EXPECT_EQ(pit_box(137), -128) << "a signed byte of 8 - 137 would wrap to 127";
    EXPECT_EQ(pit_box(400), -128);
    EXPECT_EQ(pit_box(~std::size_t{0}), -128);
}

TEST(PitFlowPass, ACarWithoutABoxStopsAtDistanceZero) {
    const PitFlow flow(std::array<std::uint8_t, 16>{});
    const PitLine l = straight_line();
    PitCar c;
    // Car 9 gets box -1, whose distance and heading both read as zero. The tyre bits give it work
    // to do, so a missing Stop is not explained by an empty service.
    c.box = pit_box(9);
    c.service = PitCar::kTireBits;
    std::vector<PitAction> actions;
    // Box distance 0 unwraps nowhere near: 0 - 25 is never passed by a car in the lane.
    flow.step(c, moving(1000.0f, 1100.0f, pit_control::computer, pit_mode::entering), l, actions, [] {
        return std::uint16_t{0};
    });
    for (const auto& a : actions) EXPECT_NE(a.code, Code::Stop);
    // The hold is set by hand to 720, one below the 721 of a fresh stop. The pass then emits a
    // lone Face carrying the box heading, which is zero for a missing box.
    c.hold = 720;
    flow.step(c, moving(1100.0f, 1100.0f, pit_control::computer, pit_mode::stopping), l, actions, {});
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].code, Code::Face);
    EXPECT_EQ(actions[0].value.bits, 0u);
}

TEST(PitServiceOf, OffersByControlAndMenu) {
    PitCar c;
    // One input record is changed a field at a time, so each expectation rests on the changes
    // before it and the order of the lines matters. The player with the menu gets offers to choose
    // from, while the computer gets the work outright.
    ServiceInputs in{true, 0, true, 1, pit_control::player};
    EXPECT_EQ(service_of(c, in), PitCar::kOfferTires | PitCar::kOfferFuel | PitCar::kChoosing);
    in.control = pit_control::computer;
    EXPECT_EQ(service_of(c, in), PitCar::kTireBits | PitCar::kRefuel);
    in.fuel_carried = false;
    EXPECT_EQ(service_of(c, in), PitCar::kTireBits);
    in.control = pit_control::bvex;
    // Without the menu, control 1 is served like the computer. Lap state 1 then takes the service
    // away.
    in.menu_service = 0;
    EXPECT_EQ(service_of(c, in), PitCar::kTireBits);
    in.lap_state = 1;
    EXPECT_EQ(service_of(c, in), 0);
    in.lap_state = 2;
    c.drive_through = 1;
    EXPECT_EQ(service_of(c, in), 0) << "a drive-through gets no service";
    c.drive_through = 0;
    in.pits_on = false;
    EXPECT_EQ(service_of(c, in), 0);
}

} // namespace
} // namespace kelv::sim::ai
