/*
 * Moves a car through the pit lane by comparing its course distance before and after a step with
 * the plan's stop points. The small move functions ask the plan for a line and set `driver_kind`
 * only when it is granted; `pit_lane` picks between them, from kind 2 (driving in) to 3 (at the
 * box) or straight to 4 (driving out). Bits of `x535` carry what must outlast a step. Wear, forced
 * stops and `race_over` decide whether a car stops at all.
 */
#include "engine/third_game_exact/pit_lane.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/car_start.h"
#include "engine/third_game_exact/flow_queries.h"

#include <cstdint>

namespace torv::sim::exact {

namespace {

namespace c = ee::constants;

constexpr F kPointEight{0x3F4CCCCDu};
constexpr F kPointEightLate{0x3F4CCCCCu};
constexpr F kBoxApproach{0x41C80000u}; // 25 m

// Later releases use constants one or two units in the last place lower; the exact bits matter
// when a speed lies right at a limit.
bool late(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::soft_doubles)) > 5; }

void message(Car& car, const PitInputs& inputs, std::uint8_t code) {
    if (inputs.flow != nullptr) hud_message(car, *inputs.flow, code);
}

bool within(F v, F limit) { return v >= -limit && v <= limit; }

F abs_of(F v) { return F{v.bits & 0x7FFFFFFFu}; }

} // namespace

bool pit_entry(Car& car, AiPlan& plan) {
    if (!plan.request_line(car, 3, true)) return false;
    car.driver_kind = 2;
    // Bit 3 stays set until the car crosses its exit point in kind 4; meanwhile it also lets the
    // last part of `pit_lane` take a car in at point 0.
    car.x535 = static_cast<std::uint8_t>(car.x535 | 8u);
    return true;
}

bool pit_stop(Car& car, AiPlan& plan) {
    if (!plan.request_line(car, 4, true)) return false;
    car.driver_kind = 3;
    return true;
}

bool pit_leave(Car& car, AiPlan& plan) {
    if (!plan.request_line(car, 3, true)) return false;
    car.driver_kind = 4;
    return true;
}

bool stop_on_line(Car& car, AiPlan& plan) {
    if (!plan.request_line(car, 6, false)) return false;
    car.driver_kind = 6;
    return true;
}

bool stop_straight(Car& car) {
    car.driver_kind = 7;
    return true;
}

void slow_down(Driver& driver, Program program) {
    const int p = static_cast<int>(program);
    if (p <= 2) {
        driver.speed_scale = ee::mul(driver.speed_scale, kPointEight);
        driver.throttle_scale = c::kHalf;
        return;
    }
    const F m = p < 6 ? kPointEight : kPointEightLate;
    const F t = ee::mul(driver.throttle_scale, m);
    // Repeated calls bring a throttle of 1 to about 0.8, 0.64, 0.512 and then 0.5, where it stays;
    // the speed scale has no such floor and keeps shrinking.
    driver.throttle_scale = t >= c::kHalf ? t : c::kHalf;
    driver.speed_scale = ee::mul(driver.speed_scale, m);
}

bool race_over(const Car& car, const PitInputs& inputs) {
    if (car.lap_base != 0) return false;
    const std::int64_t limit = inputs.flow != nullptr ? inputs.flow->time_limit : 0;
    // Three clock units make a millisecond: a limit of 10 minutes is reached at a clock of
    // 1,800,000. A limit of 0 means none.
    if (limit != 0 && std::int64_t{inputs.clock / 3u} >= limit * 60000) return true;
    const std::int64_t laps = inputs.flow != nullptr ? inputs.flow->race_laps : 0;
    if (laps == 0) return false;
    // In a 5-lap race with a lap of 4000, a car at 3000 is done with 5 laps, but one at 100 needs
    // 6.
    const std::int64_t e = car.f3e4 < ee::mul(inputs.lap_length, c::kHalf) ? 1 : 0;
    return car.laps >= laps + e;
}

void pit_lane(Car& car, F now, F prev, bool in_contact, bool wall_contact, const PitInputs& inputs, AiPlan& plan,
              std::vector<PitEvent>& events) {
    if (inputs.pits != 1) return;
    const F lap = inputs.lap_length;
    const F half = ee::mul(lap, c::kHalf);
    // Distances in the first half of the lap are raised by one lap, so that a pit lane across the
    // start line is one rising range: with a lap of 4000, a move from 3990 to 10 becomes 3990 to
    // 4010.
    const F at = now < half ? ee::add(now, lap) : now;
    const F from = prev < half ? ee::add(prev, lap) : prev;
    const int n = plan.stop_count();
    const auto point = [&plan](int i) { return plan.stop_distance(i); };
    // Open at the start and closed at the end: a point met exactly at the end of one step is not
    // met again at the start of the next.
    const auto crosses = [at, from](F x) { return from < x && x <= at; };
    const bool on_pit_lane = (car.x535 & 16u) != 0;
    const auto index = static_cast<std::uint32_t>(car.index);

    if (car.hold != 0) message(car, inputs, 11);

    // With bit 0 set the car never reaches the state machine below; this branch only watches a car
    // standing or turning back in the pit lane.
    if ((car.x535 & 1u) != 0) {
        if (car.control == 1 || car.control == 2 || !on_pit_lane || car.driver_kind != 0) return;
        if (!(point(3) < at && at < point(n - 2))) return;
        // The test is the reverse of `crosses`: the distance has fallen back through the point, so
        // the car is driving the wrong way.
        const F back = point(n - 3);
        if (from > back && back >= at) {
            pit_leave(car, plan);
            message(car, inputs, 12);
            return;
        }
        const F five = late(car) ? F{0x3FB1C71Bu} : F{0x3FB1C71Du};
        if (within(car.speed, five) && within(car.lat_speed, five)) return;
        if (!in_contact) message(car, inputs, 2);
        return;
    }

    bool needed = inputs.pit_forced != 0;
    // Any difference from the starting wear counts, on a single wheel too.
    for (const Wheel& w : car.w)
        if (w.wear != inputs.wear.start_wear || w.x28 != 0) needed = true;
    const bool over = race_over(car, inputs);

    switch (car.driver_kind) {
    case 2: {
        const F d = point(1);
        // Past the lane's start without the pit-lane bit, the car has missed the entry and goes
        // back to the course.
        if (at >= d && d < lap && !on_pit_lane) {
            pit_exit(car, plan);
            message(car, inputs, 0);
            return;
        }
        if (crosses(d)) events.push_back(PitEvent{1, index});
        const F g = ee::sub(point(car.pit_box), kBoxApproach);
        // The choice between stopping and driving through is made once, in the step that crosses
        // the point 25 m before the box. A finished race goes first, then the need for a stop,
        // then the speed, which must be below about 27.8.
        if (!crosses(g)) {
            message(car, inputs, 10);
            return;
        }
        if (over) {
            pit_leave(car, plan);
            message(car, inputs, 8);
        } else if (!needed) {
            pit_leave(car, plan);
            message(car, inputs, 9);
        } else if (ee::is_zero(car.speed) || abs_of(car.speed) < (late(car) ? F{0x41DE38E2u} : F{0x41DE38E4u})) {
            pit_stop(car, plan);
        } else {
            pit_leave(car, plan);
            message(car, inputs, 7);
        }
        return;
    }
    case 4: {
        const F d = point(1);
        if (d <= at && at < lap && !on_pit_lane) {
            pit_exit(car, plan);
            message(car, inputs, 0);
        }
        const bool last = car.control != 0 || car.finished != 0;
        F exit = point(last ? n - 1 : n - 2);
        const F before = point(last ? n - 2 : n - 3);
        // `at` lies below one and a half laps, so a point beyond that could not be crossed; with a
        // lap of 4000, 6100 becomes 2100.
        if (exit >= ee::add(lap, half)) exit = ee::sub(exit, lap);
        if (crosses(exit)) {
            if (car.finished != 0) {
                end_of_run_drive(car, 3, inputs, plan);
            } else {
                pit_exit(car, plan);
                if (!over) events.push_back(PitEvent{6, index});
            }
            car.x535 = static_cast<std::uint8_t>(car.x535 & ~8u);
            return;
        }
        if (at < before) {
            if (car.finished == 0) message(car, inputs, 10);
        } else if (!over) {
            message(car, inputs, car.full_throttle != 0 ? 5 : 4);
        }
        return;
    }
    case 3: {
        if (car.hold != 0) {
            // Tested for equality, so the tyres are renewed in one step of the hold, with 50 or 60
            // steps left of 250 or 300. Until the hold is 0 the car cannot leave the box.
            if (car.hold == (car.emulation.steps_per_second == 50 ? 50 : 60)) tyres_start(car, inputs.wear);
            return;
        }
        const F box = point(car.pit_box);
        if (needed && crosses(box)) {
            standing_start(car);
            car.hold = car.emulation.steps_per_second == 50 ? 250 : 300;
            message(car, inputs, 11);
            return;
        }
        // Half a metre past the box the car drives out, whether it was held there or never needed
        // the stop.
        if (at >= ee::add(box, c::kHalf)) {
            pit_leave(car, plan);
            car.x535 = static_cast<std::uint8_t>(car.x535 & ~4u);
        }
        return;
    }
    default: break;
    }

    if (car.driver_kind == 1 || car.control != 0) {
        if (on_pit_lane && wall_contact && at < lap) {
            pit_entry(car, plan);
            car.ai.state = 2;
        } else if (!over && (car.x535 & 8u) != 0 && crosses(point(0))) {
            pit_entry(car, plan);
        }
        return;
    }
    // The remaining cars, with control 0, get in by driving over the lane's start themselves; the
    // event is left out for one that is not moving forwards.
    if (on_pit_lane && crosses(point(1))) {
        pit_entry(car, plan);
        if (car.speed > F{}) events.push_back(PitEvent{1, index});
    }
}

} // namespace torv::sim::exact
