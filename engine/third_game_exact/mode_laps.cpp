/*
 * Decides what a finish-line or split-line crossing does by switching on inputs.conductor, and
 * ends, times or records the run to suit. Lap crossings go through the lap-time and lap-difference
 * code first or last depending on the mode, and x530 then takes the crossing time so that the next
 * lap is measured from it. A mode that returns early leaves x530 alone, and the running lap goes
 * on from its earlier start. Results leave as events, as changes to the shared RaceFlow and as
 * hook calls. The per-step start runs separately and touches cars[0] only.
 */
#include "engine/third_game_exact/mode_laps.h"

#include "engine/course/exact_course.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/free_run.h"
#include "engine/third_game_exact/lap_times.h"
#include "engine/third_game_exact/licence_clock.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/race_start.h"

namespace torv::sim::exact {

namespace {

constexpr F kKmhPerMs{0x40666666u};  // 3.6
constexpr F kMphPerKmh{0x3F1F136Au}; // 0.62139

bool valid(std::span<Car> cars, int car) { return car >= 0 && static_cast<std::size_t>(car) < cars.size(); }

void push_finish(std::vector<RaceEvent>& events, int car) { push_event(events, 5, car, 2); }

bool leader_finished(std::span<Car> cars, std::span<const int> order) {
    return !order.empty() && valid(cars, order[0]) && cars[static_cast<std::size_t>(order[0])].finished != 0;
}

// Arms a countdown of three seconds of steps plus one, for car 0 and a flow_gate of 2 only. At 60
// steps per second run_on becomes 181.
void arm_run_on(int car, const RaceFlowInputs& inputs, RaceFlow& flow) {
    if (car == 0 && inputs.flow_gate == 2)
        flow.run_on = static_cast<std::uint16_t>(inputs.behaviour.steps_per_second * 3 + 1);
}


// Counts ai_hold down by one per call and releases the car on the call that takes it from 1 to 0.
// Values below 1 return at once, so a released car does not fire again. The event names car 0
// whatever car is passed.
void rolling_release(Car& car, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    if (car.ai_hold < 1) return;
    car.ai_hold -= 1;
    if (car.ai_hold != 0) return;
    if (hooks.pit_exit) hooks.pit_exit(car);
    push_event(events, 4, 0);
}

// Handles every car's free-run lap, but recording and the ghost concern car 0 only. lap_diff is
// given best_lap before lap_time gets the chance to change flow, and course_out is cleared only
// after lap_time has been handed it.
void free_run_lap(std::span<Car> cars, int car, int n, std::uint32_t W, std::uint32_t lap, int rest, F u,
                  const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                  const RaceFlowHooks& hooks) {
    Car& c = cars[static_cast<std::size_t>(car)];
    lap_diff(cars, car, lap, inputs, flow.best_lap, events);
    lap_time(cars, car, n, lap, c.course_out, inputs, flow, events);
    if (car == 0) {
        const SoloInputs& solo = inputs.solo;
        const Snapshot* g = solo.has_ghost ? solo.ghost_start : nullptr;
        if (inputs.flow_gate == 0) {
            flow.recorder_events.push_back(recorder_event(0, 0, 0));
            if (solo.lap_recorded) {
                flow.recorder_events.push_back(recorder_event(1, 0, lap));
                // Each test is nested in the one before. With best_recorded 90000 and ghost_lap
                // 88000, a lap of 89000 is a new record but leaves the ghost alone, while 87000
                // also sets ghost_pending. Only in that last case can the restart snapshot change
                // from the old ghost's to best_start.
                if (lap < solo.best_recorded) {
                    flow.recorder_events.push_back(recorder_event(2, 0, lap));
                    flow.new_record = 1;
                    if (!solo.has_ghost || lap < solo.ghost_lap) {
                        flow.ghost_pending = 1;
                        flow.recorder_events.push_back(recorder_event(3, 0, lap));
                        if (solo.best_to_ghost == 1) g = solo.best_start;
                    }
                }
            }
        }
        // The ghost restarts only when the field is exactly two cars, the player and one other.
        if (!inputs.logger_times && cars.size() == 2) ghost_restart(cars, n, u, g, inputs, flow, hooks);
        if (inputs.flow_gate == 0) lap_start(cars, rest, u, inputs, flow, hooks.save_body);
    }
    if ((c.ghost != 0 || inputs.logger_snapshots) && hooks.drive_on) hooks.drive_on(c, car);
    clear_course_out(c);
    c.x530 = W;
}

} // namespace

// end_of_run_head runs even when no end_drive hook is set, because it is tested first. It may
// rewrite k, so the hook gets the kind it leaves and not the one passed in.
void finish_car(Car& car, int index, int kind, const RaceFlowHooks& hooks) {
    int k = kind;
    if (end_of_run_head(car, k) && hooks.end_drive) hooks.end_drive(car, index, k);
}

// True means the lap counts. False makes race_mode_lap return before timing, the finish test and
// the x530 update, so the lost lap's time carries on into the next one.
bool pod_line(std::span<Car> cars, int car, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
              const std::function<void(Car&, int)>& stop_lap) {
    if (!valid(cars, car)) return false;
    if (flow.stop_zone.active != 1) return true;
    Car& c = cars[static_cast<std::size_t>(car)];
    // With 5 laps and 3 stops the lead is 2, so the car is sent to stop and drops to 4 laps; with
    // 4 laps and 3 stops it passes. The mask keeps the slot number within 0 to 31.
    if (c.laps - flow.stop_zone.stops[static_cast<std::size_t>(car & 31)] < 2) return true;
    if (stop_lap) stop_lap(c, car);
    if (c.laps >= 1) c.laps -= 1;
    set_mood(c, inputs.moods, 7, 255);
    push_event(events, 267, car);
    return false;
}

void race_mode_lap(std::span<Car> cars, std::span<const int> order, int car, int n, std::uint32_t W, std::uint32_t lap,
                   int rest, F u, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                   const RaceFlowHooks& hooks) {
    if (!valid(cars, car)) return;
    Car& c = cars[static_cast<std::size_t>(car)];
    switch (inputs.conductor) {
    case 1:
        // An endless run returns before anything is touched, x530 included.
        if ((inputs.endless & 1u) != 0) return;
        finish_car(c, car, 3, hooks);
        if (c.ghost == 0) {
            arm_run_on(car, inputs, flow);
            push_finish(events, car);
            if (inputs.flow_gate == 0) new_record(c.index, lap, inputs, flow, events);
        }
        lap_diff(cars, car, lap, inputs, flow.best_lap, events);
        lap_time(cars, car, n, lap, c.course_out, inputs, flow, events);
        c.x530 = W;
        return;
    case 2:
    case 8:
        // The licence ends only on the last lap of a finish_kind 3 test. Any other crossing closes
        // the final sector of lap n, counted from zero across the whole run: with 3 sectors, lap 2
        // ends sector 5.
        if (inputs.finish_kind == 3 && n == inputs.race_laps) {
            licence_end(cars, car, lap, inputs, flow, events, hooks);
        } else {
            const int s = inputs.course != nullptr ? inputs.course->sectors() : 0;
            sector_time(cars, car, n, s * n - 1, lap, c.course_out, inputs, flow, events);
        }
        return;
    case 3: free_run_lap(cars, car, n, W, lap, rest, u, inputs, flow, events, hooks); return;
    case 4:
        if (!pod_line(cars, car, inputs, flow, events, hooks.stop_lap)) return;
        lap_time(cars, car, n, lap, c.course_out, inputs, flow, events);
        // A race_laps of 0 sets no lap limit. Once order[0] has finished, each other car is
        // finished at its own next crossing, however many laps it has done.
        if ((inputs.race_laps != 0 && n == inputs.race_laps) || leader_finished(cars, order)) {
            push_finish(events, car);
            finish_car(c, car, 3, hooks);
            // The first finisher moves every other car with control 0 to control 2 and has it
            // replanned. Cars already on another control value are skipped, so a later finisher
            // does not replan them again.
            for (std::size_t j = 0; j < cars.size(); ++j) {
                if (static_cast<int>(j) == car || cars[j].control != 0) continue;
                cars[j].control = 2;
                if (hooks.replan) hooks.replan(cars[j], static_cast<int>(j));
            }
        }
        clear_course_out(c);
        c.x530 = W;
        return;
    case 6: return;
    case 7:
        // A lap with course_out set is timed but not compared. The best is read before lap_time is
        // called. The unsigned difference is cast to signed, so 79500 against 80000 gives -500 and
        // also event 18, while 80500 gives 500 and event 15 alone.
        if (c.course_out == 0) {
            const std::uint32_t h = flow.best_lap;
            if (h != kNoTime) push_event(events, 15, car, 2, static_cast<std::int32_t>(lap - h));
            if (lap < h) push_event(events, 18, car, 2, 2);
        }
        lap_time(cars, car, n, lap, c.course_out, inputs, flow, events);
        clear_course_out(c);
        c.x530 = W;
        return;
    default:
        if (!pod_line(cars, car, inputs, flow, events, hooks.stop_lap)) return;
        lap_time(cars, car, n, lap, c.course_out, inputs, flow, events);
        // time_limit is in minutes, widened before the multiplication: 5 gives 300000 ms. It is
        // tested only at a crossing, so a car completes the lap it is on when time runs out.
        if ((inputs.time_limit != 0 && std::uint32_t{inputs.time_limit} * 60000u <= W) ||
            (inputs.race_laps != 0 && n == inputs.race_laps) || leader_finished(cars, order)) {
            push_finish(events, car);
            finish_car(c, car, 3, hooks);
            arm_run_on(car, inputs, flow);
        }
        clear_course_out(c);
        c.x530 = W;
        return;
    }
}

// The first crossing has no lap behind it to time, so the modes that act here mainly store W as
// the lap start and release the car. Modes under default leave x530 as it was.
void race_mode_first_crossing(std::span<Car> cars, int car, std::uint32_t W, int rest, F u, const RaceFlowInputs& inputs,
                              RaceFlow& flow, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    if (!valid(cars, car)) return;
    Car& c = cars[static_cast<std::size_t>(car)];
    switch (inputs.conductor) {
    case 1:
        if (c.control == 0) {
            if (hooks.pit_exit) hooks.pit_exit(c);
            push_event(events, 4, car);
        }
        c.x530 = W;
        return;
    case 2:
    case 8:
        // Without a flying start the clock is already running, so x530 must not be moved here.
        if (inputs.flying_start == 0) return;
        c.x530 = W;
        if (hooks.pit_exit) hooks.pit_exit(c);
        if (car == 0) push_event(events, 4, 0);
        return;
    case 3:
        if (car == 0) {
            if (c.driver_kind != 0) {
                if (hooks.pit_exit) hooks.pit_exit(c);
                // Clearing ai_hold stops rolling_release from releasing the car a second time and
                // sending another event 4.
                c.ai_hold = 0;
                push_event(events, 4, 0);
            }
            if (!inputs.logger_times && cars.size() == 2)
                ghost_restart(cars, 0, u, inputs.solo.has_ghost ? inputs.solo.ghost_start : nullptr, inputs, flow, hooks);
            if (inputs.flow_gate == 0) lap_start(cars, rest, u, inputs, flow, hooks.save_body);
        }
        if ((c.ghost != 0 || inputs.logger_snapshots) && hooks.drive_on) hooks.drive_on(c, car);
        c.x530 = W;
        return;
    case 7:
        if (car == 0) push_event(events, 18, 0, 2, 3);
        c.x530 = W;
        return;
    default: return;
    }
}

bool race_mode_split(std::span<Car> cars, int car, int laps, std::uint32_t, std::uint32_t time,
                     const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                     const RaceFlowHooks& hooks) {
    if (!valid(cars, car)) return false;
    Car& c = cars[static_cast<std::size_t>(car)];
    switch (inputs.conductor) {
    case 2:
    case 8:
        if (inputs.finish_kind != 2) return false;
        licence_end(cars, car, time, inputs, flow, events, hooks);
        return true;
    case 6: {
        // The top speed is raised before the endless test, so an endless run keeps updating it
        // although the crossing answers false.
        if (c.speed_abs > c.max_speed) c.max_speed = c.speed_abs;
        if ((inputs.endless & 1u) != 0) return false;
        finish_car(c, car, 3, hooks);
        // Values of 1 and 2 are timed runs. 0, 3 and anything above 3 take the top-speed branch.
        const int sections = inputs.event_laps > 3 ? 0 : inputs.event_laps;
        if (sections == 1 || sections == 2) {
            if (c.ghost == 0 && inputs.flow_gate == 0) new_record(static_cast<std::uint8_t>(car), time, inputs, flow, events);
            lap_time(cars, car, laps, time, c.course_out, inputs, flow, events);
        } else if (!(release(inputs, Rule::machine_top_speed) == 1 && c.ghost != 0)) {
            const F s = c.max_speed;
            if ((c.ghost == 0 || release(inputs, Rule::records_lock) == 1) && inputs.flow_gate == 0 &&
                (inputs.no_records & 1u) == 0 && (inputs.endless & 1u) == 0) {
                // The entry list grows on demand to reach this car: car 3 needs at least four
                // entries.
                if (flow.entries.size() <= static_cast<std::size_t>(car)) flow.entries.resize(static_cast<std::size_t>(car) + 1);
                flow.entries[static_cast<std::size_t>(car)].top_speed = s;
            }
            RaceEvent e;
            e.kind = 17;
            e.car = car;
            e.target = 2;
            // Miles per hour go through km/h in two roundings, so merging the constants could
            // change the last bit. A speed of 50 becomes 180 for unit 0 and about 111.85 for unit
            // 1; other units pass it unscaled.
            e.real = inputs.speed_unit == 1 ? (s * kKmhPerMs) * kMphPerKmh : inputs.speed_unit == 0 ? s * kKmhPerMs : s;
            events.push_back(e);
        }
        if (car == 0) push_finish(events, 0);
        return true;
    }
    default: return false;
    }
}

void race_mode_start(std::span<Car> cars, const RaceFlowInputs& inputs, std::vector<RaceEvent>& events,
                     const RaceFlowHooks& hooks) {
    if (cars.empty()) return;
    Car& c = cars[0];
    switch (inputs.conductor) {
    case 3: rolling_release(c, events, hooks); return;
    case 1:
        // Either of the two low course_out bits ends the time trial, with kind 2 where a normal
        // finish uses 3. The finished test keeps a completed run from being ended again.
        if ((c.course_out & 3u) != 0 && (inputs.endless & 1u) == 0 && c.finished == 0) {
            if (c.index == 0) push_event(events, 10, 0);
            finish_car(c, 0, 2, hooks);
        }
        return;
    case 0: rolling_start(c, inputs, events, hooks); return;
    default: return;
    }
}

void rolling_start(Car& car, const RaceFlowInputs& inputs, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks) {
    if (inputs.start_type == 3) rolling_release(car, events, hooks);
}

} // namespace torv::sim::exact
