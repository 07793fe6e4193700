/*
 * Compares a car's progress before and after a step to find the lines it passed, and works out
 * when within the step it passed them. race_flow_car updates the progress and calls
 * line_crossings, which takes a jump of more than half the course length as a pass over the lap
 * line: lap_crossing handles it forwards, and lap_base counts it backwards. Other forward movement
 * goes to lap_lines for the sector, logger and split lines. A result of true means the car moved
 * backwards, which race_flow_car turns into a flag and the wrong-way message.
 */
#include "engine/third_game_exact/line_crossings.h"

#include "engine/base/ee_constants.h"
#include "engine/course/exact_course.h"
#include "engine/third_game_exact/data_logger.h"
#include "engine/third_game_exact/flow_queries.h"
#include "engine/third_game_exact/lap_times.h"
#include "engine/third_game_exact/mode_laps.h"

namespace torv::sim::exact {

namespace {

bool solo_mode(std::uint8_t mode) { return mode == 1 || mode == 2 || mode == 3 || mode == 6; }

bool player_logged(const Car& c, const RaceFlowInputs& inputs) {
    return c.driver_kind == 0 && c.control == 0 && inputs.logger_times;
}

// A line belongs to the step that ends on it: from 100 to 105 a line at 105 counts now, and not
// again when 105 is the next step's start.
bool crosses(F prev, F x, F cur) { return prev < x && x <= cur; }

// Where in the step a line at x between prev and cur was crossed.
struct Crossing {
    F fraction;
    std::int32_t offset = 0;
    std::uint32_t time = 0;
};

Crossing crossing_at(F x, F prev, F cur, const RaceFlowInputs& inputs, const RaceFlow& flow) {
    Crossing c;
    c.fraction = ee::div(x - prev, cur - prev);
    c.offset = crossing_offset(c.fraction, inputs.behaviour);
    c.time = crossing_time(flow.clock, c.offset);
    return c;
}

// 5 km/h and 3 km/h in metres per second, by the release in force for the soft doubles.
struct WrongWayLimits {
    F show, clear;
};
WrongWayLimits wrong_way_limits(const Behaviour& b) {
    if (static_cast<int>(b.follows(Rule::soft_doubles)) <= 5) return {F{0x3FB1C71Du}, F{0x3F555556u}};
    return {F{0x3FB1C71Bu}, F{0x3F555554u}};
}

bool lap_crossing(std::span<Car> cars, std::span<const int> order, int car, F prev, F cur, F L,
                  const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                  const RaceFlowHooks& hooks) {
    Car& c = cars[static_cast<std::size_t>(car)];
    // Moves the previous progress onto the new lap's scale: with L 5000, 4990 becomes -10. This
    // comes before the early returns because it applies to those cars too.
    c.prev.f3e4 = c.prev.f3e4 - L;
    // A backwards pass over the line is repaid first, and no lap is counted for it.
    if (c.lap_base != 0) {
        c.lap_base -= 1;
        return false;
    }
    if (c.finished != 0) return false;
    const F q = L - prev;
    // Kept before the reset because the order list below needs the sector that ends at this line.
    const int pos = c.sector;
    const int n = c.laps;
    c.sector = 0;
    // The way to the line over the whole way of the step: prev 4990, cur 15 and L 5000 give 10 /
    // 25 = 0.4.
    const F u = ee::div(q, q + cur);
    c.laps = static_cast<std::int16_t>(n + 1);
    const std::int32_t t = crossing_offset(u, inputs.behaviour);
    const std::uint32_t W = crossing_time(flow.clock, t);
    // The console's wrapping subtraction: an offset of any size gives a value.
    const auto rest = static_cast<int>(clock_units(inputs.behaviour) - static_cast<std::uint32_t>(t));
    const std::uint8_t mode = inputs.conductor;
    // No lap has been completed at the first crossing. Mode 2 without a flying start has its
    // logger started by race_mode_clock instead.
    if (n == 0) {
        race_mode_first_crossing(cars, car, W, rest, u, inputs, flow, events, hooks);
        if ((mode == 1 || mode == 2 || mode == 3) && c.driver_kind == 0 && c.control == 0 &&
            (mode != 2 || inputs.flying_start != 0) && inputs.logger_snapshots)
            logger_start(cars, car, 0, static_cast<std::uint32_t>(rest), u, inputs, flow, hooks);
    } else if (n > 0) {
        const std::uint32_t lap = W - c.x530;
        // n - 1 is the lap number that lap_lines used for the earlier sectors, since c.laps has
        // gone up by now.
        if (!solo_mode(mode)) race_mode_sector_order(cars, car, n - 1, pos, W, inputs, flow, events);
        race_mode_lap(cars, order, car, n, W, lap, rest, u, inputs, flow, events, hooks);
        if (solo_mode(mode) && player_logged(c, inputs)) {
            const int e = logger_entry(c, true, inputs);
            logger_end(cars, car, e, lap, inputs, flow, events);
            if (mode == 2 && inputs.finish_kind == 3 && inputs.event_laps != 1 && c.finished == 0)
                logger_start(cars, car, e + 1, static_cast<std::uint32_t>(rest), u, inputs, flow, hooks);
        }
    }
    c.x493 = 0;
    return false;
}

bool lap_lines(std::span<Car> cars, int car, F prev, F cur, const RaceFlowInputs& inputs, RaceFlow& flow,
               std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    Car& c = cars[static_cast<std::size_t>(car)];
    if (c.lap_base != 0 || c.laps == 0 || c.finished != 0) return false;
    const CourseQuery& course = *inputs.course;
    const auto mode = static_cast<Conductor>(inputs.conductor);
    const bool solo = solo_mode(inputs.conductor);

    const F sector = sector_line(mode, inputs.event_laps, inputs.machine_sectors, course, c.sector);
    if (crosses(prev, sector, cur)) {
        const Crossing x = crossing_at(sector, prev, cur, inputs, flow);
        // The order list compares times on the race clock, while the sector time is taken relative
        // to x530. Both use c.sector before it moves on.
        if (!solo) race_mode_sector_order(cars, car, c.laps - 1, c.sector, x.time, inputs, flow, events);
        race_mode_sector(cars, car, c.laps, c.sector, x.time - c.x530, inputs, flow, events);
        c.sector += 1;
    }

    if (solo && player_logged(c, inputs)) {
        const F mark = course.logger_mark(c.x493);
        if (crosses(prev, mark, cur)) {
            const Crossing x = crossing_at(mark, prev, cur, inputs, flow);
            logger_end(cars, car, logger_entry(c, true, inputs), x.time - c.x530, inputs, flow, events);
            c.x493 += 1;
            const int e = logger_entry(c, false, inputs);
            if (inputs.logger_snapshots)
                logger_start(cars, car, e, clock_units(inputs.behaviour) - static_cast<std::uint32_t>(x.offset), x.fraction,
                             inputs, flow, hooks);
        }
    }

    F split = inputs.split_line;
    if (inputs.conductor == 6) {
        const std::size_t k = inputs.event_laps == 1 ? 0 : inputs.event_laps == 2 ? 1 : 2;
        split = inputs.machine_sectors[k];
    }
    if (!ee::is_zero(split) && crosses(prev, split, cur)) {
        const Crossing x = crossing_at(split, prev, cur, inputs, flow);
        const bool handled = race_mode_split(cars, car, c.laps, 0, x.time - c.x530, inputs, flow, events, hooks);
        if (handled && solo && player_logged(c, inputs))
            logger_end(cars, car, logger_entry(c, true, inputs), x.time - c.x530, inputs, flow, events);
    }
    return false;
}

} // namespace

std::int32_t crossing_offset(F fraction, const Behaviour& behaviour) {
    return ee::to_int(fraction * clock_units_f(behaviour));
}

// Adds before dividing so that the remainders count together: 3001 and 5 give 1002, where separate
// divisions would give 1001.
std::uint32_t crossing_time(std::uint32_t clock, std::int32_t offset) {
    return (clock + static_cast<std::uint32_t>(offset)) / 3u;
}

bool line_crossings(std::span<Car> cars, std::span<const int> order, int car, F prev, const RaceFlowInputs& inputs,
                    RaceFlow& flow, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size() || inputs.course == nullptr) return false;
    Car& c = cars[static_cast<std::size_t>(car)];
    const F cur = c.f3e4;
    const F L = inputs.course->course_length;
    const F half = L * ee::constants::kHalf;
    // With L 5000, a step from 200 to 190 is driving backwards, since 190 + 2500 >= 200; from 4990
    // to 15 it is the lap line, since 2515 < 4990.
    if (cur < prev) {
        if (cur + half >= prev) return true;
        return lap_crossing(cars, order, car, prev, cur, L, inputs, flow, events, hooks);
    }
    if (prev + half < cur) {
        // A step from 10 to 4995 went back over the line; with L 5000 a previous progress of 10
        // becomes 5010, and one more lap is owed.
        c.prev.f3e4 = c.prev.f3e4 + L;
        const auto base = static_cast<std::uint8_t>(c.lap_base + 1);
        // The cap keeps the byte from wrapping to 0, which would forget the laps owed.
        c.lap_base = base > 250 ? 250 : base;
        return true;
    }
    return lap_lines(cars, car, prev, cur, inputs, flow, events, hooks);
}

void race_flow_car(std::span<Car> cars, std::span<const int> order, int car, bool quiet, const RaceFlowInputs& inputs,
                   RaceFlow& flow, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size() || inputs.course == nullptr) return;
    Car& c = cars[static_cast<std::size_t>(car)];
    const F prev = c.f3e4;
    c.f3e4 = race_progress(c, static_cast<Conductor>(inputs.conductor), *inputs.course);
    if (inputs.start_count > 0) return;
    if (line_crossings(cars, order, car, prev, inputs, flow, events, hooks)) {
        c.x535 |= 1u;
        const F v = ee::sqrt((c.speed * c.speed) + (c.lat_speed * c.lat_speed));
        const WrongWayLimits limits = wrong_way_limits(inputs.behaviour);
        // Between the two limits no message is sent, which keeps one from flickering when the
        // speed hovers around a single limit.
        if (v > limits.show) {
            if (!quiet && c.control != 1 && c.control != 2 && c.driver_kind == 0) hud_message(c, inputs, 1);
        } else if (v < limits.clear) {
            hud_message(c, inputs, 0);
        }
    } else {
        c.x535 &= static_cast<std::uint8_t>(~1u);
        hud_message(c, inputs, 0);
    }
    if (c.driver_kind == 1 && c.finished == 0) hud_message(c, inputs, c.full_throttle != 0 ? 5 : 4);
    // prev is still the raw progress from before the step; the shift by a lap touched c.prev only.
    if (hooks.pit_lane) hooks.pit_lane(c, car, c.f3e4, prev);
}

} // namespace torv::sim::exact
