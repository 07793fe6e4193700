/*
 * Runs the parts of a step that depend on the clock. race_mode_clock ends licence runs through
 * licence_out or licence_end, books stops in the stop zone through stop_made, starts the data
 * logger and only then advances the clock, so stop times are taken from the clock before the
 * advance. licence_end finishes the car, grades the time, tests the record and passes the time to
 * lap_time, in that order.
 */
#include "engine/third_game_exact/licence_clock.h"

#include "engine/third_game_exact/data_logger.h"
#include "engine/third_game_exact/flow_queries.h"
#include "engine/third_game_exact/lap_times.h"
#include "engine/third_game_exact/mode_laps.h"
#include "engine/third_game_exact/race_field.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

int judge(const RaceFlowInputs& inputs) { return static_cast<int>(inputs.behaviour.follows(Rule::licence_judge)); }

int wheels_in_box(const Car& car) {
    return static_cast<int>(std::count_if(car.g.begin(), car.g.end(), [](const Ground& g) { return (g.flags & 4u) != 0; }));
}

} // namespace

// The results are raw float bits. Releases 6 and 7 lie two and one units in the last place below
// releases 1 and 2, so a rounded decimal constant could change which speed counts as stopped.
F licence_stop_limit(const Behaviour& behaviour) {
    switch (static_cast<int>(behaviour.follows(Rule::licence_stop))) {
    case 1: return F{0x3ED55556u};
    case 2:
    case 3:
    case 4:
    case 5: return F{0x3E8E38E4u};
    case 6: return F{0x3ED55554u};
    case 7: return F{0x3E8E38E3u};
    default: return F{0x3E8E38E4u};
    }
}

void race_mode_clock(std::span<Car> cars, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                     const RaceFlowHooks& hooks) {
    const std::uint8_t mode = inputs.conductor;
    if (mode == 2 || mode == 8) {
        for (std::size_t i = 0; i < cars.size(); ++i) {
            Car& c = cars[i];
            if (c.finished != 0) continue;
            const int index = static_cast<int>(i);
            // Bit 1 is tested first, so a value of 3 goes to licence_out whatever the release.
            // With bit 0 alone, releases from 3 on clear the mark and the run goes on.
            if ((c.course_out & 2u) != 0) {
                licence_out(c, index, inputs, flow, events, hooks);
            } else if ((c.course_out & 1u) != 0) {
                if (judge(inputs) < 3)
                    licence_out(c, index, inputs, flow, events, hooks);
                else
                    c.course_out = 0;
            } else if (inputs.finish_kind == 1 && wheels_in_box(c) == 4) {
                const F v = ee::sqrt(((c.vel.x * c.vel.x) + (c.vel.y * c.vel.y)) + (c.vel.z * c.vel.z));
                const F limit = licence_stop_limit(c.emulation);
                if (ee::is_zero(v) || v <= limit) {
                    // At most 1, since v does not exceed the limit: a car at half the limit adds
                    // half a step's clock units.
                    const F f = ee::div(v, limit);
                    const std::int32_t t = ee::to_int(f * clock_units_f(inputs.behaviour));
                    // The sum is divided before the subtraction: clock 3000, t 5 and x530 400 give
                    // 1001 - 400 = 601.
                    const std::uint32_t time = (flow.clock + static_cast<std::uint32_t>(t)) / 3u - c.x530;
                    if (inputs.logger_times)
                        logger_end(cars, index, logger_entry(c, true, inputs), time, inputs, flow, events);
                    licence_end(cars, index, time, inputs, flow, events, hooks);
                }
            }
        }
    }
    if ((mode == 0 || mode == 4) && flow.stop_zone.active == 1 && !cars.empty()) {
        StopZone& zone = flow.stop_zone;
        for (std::size_t i = 0; i < cars.size() && zone.active == 1; ++i) {
            Car& c = cars[i];
            // One stop is owed per lap: at laps 2 and stops 1 the car is still due, and after
            // stop_made it is skipped until laps 3. The mask keeps the index within 32 counters.
            if (c.laps <= zone.stops[i & 31u]) continue;
            const F p = c.f3e4;
            const int w = wheels_in_box(c);
            const int index = static_cast<int>(i);
            // These cars need only be past the zone's start and sitting; others need all four
            // wheels in the box.
            if (c.control == 1 || c.control == 2 || c.driver_kind != 0) {
                if (zone.start < p && sitting(c))
                    stop_made(cars, index, zone, events);
                else if (w == 4)
                    hud_message(c, inputs, 16);
            } else if (c.lap_base != 0) {
            } else if (w == 4) {
                if (sitting(c))
                    stop_made(cars, index, zone, events);
                else
                    hud_message(c, inputs, 16);
            } else if ((zone.start + zone.length) < p) {
                hud_message(c, inputs, 17);
            }
        }
    }
    // A mode 2 run with a flying start is left out because lap_crossing starts its logger at the
    // first crossing.
    if (inputs.start_count == 1 && inputs.logger_snapshots &&
        (mode == 6 || (mode == 2 && inputs.flying_start == 0))) {
        for (std::size_t i = 0; i < cars.size(); ++i)
            if (cars[i].driver_kind == 0 && cars[i].control == 0)
                logger_start(cars, static_cast<int>(i), 0, 0, F{0x3F800000u}, inputs, flow, hooks);
    }
    if (inputs.start_count <= 0) race_clock(flow, inputs);
}

void licence_end(std::span<Car> cars, int car, std::uint32_t time, const RaceFlowInputs& inputs, RaceFlow& flow,
                 std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) return;
    Car& c = cars[static_cast<std::size_t>(car)];
    finish_car(c, car, inputs.finish_kind == 1 ? 1 : 3, hooks);
    if (c.control == 2 && judge(inputs) > 2) return;
    if (c.ghost == 0) {
        if ((inputs.endless & 1u) != 0) return;
        if (inputs.unjudged == 1) {
            push_event(events, 5, c.index, 2);
        } else {
            const auto& limits = inputs.licence_limits;
            // The first limit met decides: with limits 60000, 62000 and 65000, a time of 61000
            // gives 3 and 66000 gives 0.
            const int grade = time == 0 ? 1 : time <= limits[0] ? 2 : time <= limits[1] ? 3 : time <= limits[2] ? 4 : 0;
            if (grade == 0) {
                push_event(events, 9, c.index, 0);
                if (inputs.flow_gate == 0) {
                    flow.licence_grade = 0;
                    flow.licence_time = time;
                    new_record(c.index, time, inputs, flow, events);
                }
            } else if (inputs.flow_gate != 0) {
                push_event(events, 5, c.index, 2);
            } else {
                flow.licence_grade = grade;
                flow.licence_time = time;
                new_record(c.index, time, inputs, flow, events);
            }
        }
    }
    // Comes last because lap_time may replace the best lap that new_record compares with. Ghosts
    // and unjudged runs get here too.
    if (c.index < cars.size()) lap_time(cars, c.index, 1, time, c.course_out, inputs, flow, events);
}

void licence_out(Car& car, int index, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                 const RaceFlowHooks& hooks) {
    // Unlike in licence_end, these tests come before finish_car, so such a car is not finished
    // here.
    if ((inputs.endless & 1u) != 0) return;
    if (car.control == 2 && judge(inputs) > 2) return;
    finish_car(car, index, 2, hooks);
    if (car.ghost != 0 || (inputs.unjudged & 1u) != 0) return;
    push_event(events, 9, car.index, 0);
    if (inputs.flow_gate == 0) {
        flow.licence_grade = -1;
        flow.licence_time = kNoTime;
    }
}

void stop_made(std::span<const Car> cars, int car, StopZone& zone, std::vector<RaceEvent>& events) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) return;
    const Car& c = cars[static_cast<std::size_t>(car)];
    if (cars.size() == 2 || (c.control != 1 && c.control != 2 && c.driver_kind == 0)) push_event(events, 18, car, 2, 7);
    std::uint8_t& stops = zone.stops[static_cast<std::size_t>(car & 31)];
    // Stays at 255; a wrap to 0 would make the car owe its stops again.
    if (stops != 255) ++stops;
}

} // namespace torv::sim::exact
