/*
 * Advances a race by one step: start countdown, car ticks around a collision pass, race flow, then
 * sparks. step does all of this, while race_step leaves out the countdown and sparks; both clear
 * the step's event lists and call run. run feeds each car its inputs and hands over to flow_after,
 * whose flow step can call back into extra_step, which runs the cars after car 0 once more. That
 * nested run adds to the same event lists and skips the work done once a step, such as clocks and
 * ranking.
 */
#include "engine/third_game_exact/exact_race.h"

#include "engine/third_game_exact/lap_times.h"
#include "engine/third_game_exact/licence_clock.h"
#include "engine/third_game_exact/race_tick.h"
#include "engine/third_game_exact/ranking.h"
#include "engine/third_game_physics/tyre_effects.h"

#include <algorithm>
#include <cstring>

namespace torv::sim::exact {

namespace {

// Cars without a frame of their own get a default one, so a short list of frames is allowed.
ThirdPadFrame frame_of(std::span<const ThirdPadFrame> frames, std::size_t i) {
    return i < frames.size() ? frames[i] : ThirdPadFrame{};
}

// on_save in flow_after copies these points as raw bytes, so a change in their layout size has to
// stop the build.
static_assert(sizeof(decltype(collide::exact::Body::points)) ==
              sizeof(std::uint32_t) * kBodyGroups * kBodyGroupWords);

} // namespace

// A request sets the countdown, and while that runs the function returns before the timer, which
// therefore stands still. Four seconds at 50 steps a second make 200 steps; event 4 is sent on the
// step that reaches zero, and the timer starts on the next one.
void ExactRace::race_info_frame(RaceInfoStart& start, std::vector<RaceEvent>& events, int steps_per_second) {
    bool counting = true;
    if (start.requested != 0) {
        start.requested = 0;
        switch (start.type) {
        case -1:
            push_event(events, 20, 20);
            start.seconds = 0;
            break;
        // Type 0 keeps the seconds already stored in start, unlike the other handled types.
        case 0:
            if (start.seconds != 0) push_event(events, 2);
            break;
        case 1:
            start.seconds = 4;
            push_event(events, 2);
            push_event(events, 20, 27);
            break;
        case 2:
            start.seconds = 10;
            push_event(events, 2);
            push_event(events, 20, 18);
            break;
        case 3: start.seconds = 0; break;
        default: break;
        }
        start.count = static_cast<std::int32_t>(static_cast<std::uint32_t>(start.seconds) *
                                                static_cast<std::uint32_t>(steps_per_second));
        counting = start.count != 0;
    }
    // Counts from recorded changes may hold any value: the console's wrapping decrement.
    const auto less_one = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - 1u); };
    if (counting && start.count != 0) {
        start.count = less_one(start.count);
        if (start.count == 0) push_event(events, 4);
        return;
    }
    if (start.timer_on != 0) {
        start.timer = less_one(start.timer);
        // Tested after the decrement, so a timer of 1 ends now, while one already at 0 goes to -1
        // and sends nothing.
        if (start.timer == 0) {
            start.timer_on = 0;
            push_event(events, 7);
        }
    }
}

void ExactRace::step(std::span<const ThirdPadFrame> frames) {
    events.clear();
    pit_events.clear();
    hits.clear();
    smoke.clear();
    contacts.clear();
    flow.recorder_events.clear();
    // This is the index of the next recorder event to apply, so it must go back to zero together
    // with the list; otherwise new events would be passed over.
    recorder_events_done = 0;
    race_info_frame(start, events, program->behaviour.steps_per_second);
    run(frames, 0);
    spark_frame();
}

void ExactRace::race_step(std::span<const ThirdPadFrame> frames) {
    events.clear();
    pit_events.clear();
    hits.clear();
    smoke.clear();
    contacts.clear();
    flow.recorder_events.clear();
    recorder_events_done = 0;
    run(frames, 0);
}

// nested is 0 for the step itself and 1 for an extra step. It also serves as the index of the
// first car to tick, which is how car 0 sits out a nested run.
void ExactRace::run(std::span<const ThirdPadFrame> frames, int nested) {
    const std::size_t n = cars.size();
    const F lap_length = course->query->course_length;
    inputs.start_count = start.count;
    pit_inputs.flow = &flow_inputs;
    pit_inputs.config = &config;
    inputs.pass_by = &pass_by;
    inputs.gaps = &gaps;
    inputs.lap_length = lap_length;
    flow_inputs.start_count = start.count;
    flow_inputs.flow_gate = flow_gate;

    const bool g = race_flow_gate(cars, flow_gate, flow_gate_level);
    if (nested == 0) gate_open = g ? 1 : 0;
    if (g) {
        car_inputs.assign(n, CarInputs{});
        const bool p = has_pits(mode);
        const std::int32_t m = pit_mode(mode, course_category, program->behaviour.follows(Rule::licence_judge));
        if (nested == 0 && n > 0) {
            ThirdPadFrame f = frame_of(frames, 0);
            if (solo) {
                // In solo modes the ghost's frame replaces the pad only for the ghost car, and
                // only while bit 0 of ghost_hold is clear. If car 0 is itself the ghost and is
                // held, it keeps the frame it was given.
                if (ghost_car != 0)
                    f = solo->player_frame(f);
                else if ((ghost_hold & 1u) == 0)
                    f = solo->ghost_frame();
                if (mode == Conductor::free_run && cars[0].ghost == 0) solo->lap_frame(f);
            }
            car_inputs[0].pad = f;
        }
        for (std::size_t i = 0; i < n; ++i) {
            CarInputs& in = car_inputs[i];
            const Car& c = cars[i];
            if (i > 0) {
                in.pad = frame_of(frames, i);
                if (solo && ghost_car == static_cast<std::int32_t>(i) && (ghost_hold & 1u) == 0) in.pad = solo->ghost_frame();
            }
            // Bodies are looked up by the car's own index, not its place in the list, and the
            // index is capped to the last car. Without a matching body both hit flags are 0.
            const std::size_t body = std::min<std::size_t>(c.index, n - 1);
            in.ai.start_ticks = static_cast<std::uint32_t>(start.count);
            in.ai.clock = flow.clock;
            in.ai.may_reverse = body < bodies.size() ? bodies[body].hit_front : 0;
            in.ai.may_rejoin = body < bodies.size() ? bodies[body].hit_rear : 0;
            in.ai.category = course_category;
            in.ai.race_kind = config[0];
            in.pits = p ? 1 : 0;
            in.pit_heading = pit_box_heading(course->ai, c.pit_box);
            if (static_cast<int>(c.emulation.follows(Rule::car_draw_mode)) == 2) {
                in.draw_modes = {0, ghost_draw};
            } else {
                const std::uint32_t a = logger_times;
                // Under this rule a non-zero logger_times takes the place of ghost_draw instead of
                // standing beside it.
                in.draw_modes = {a, a != 0 ? 0 : ghost_draw};
            }
            in.pit_mode = PitMode{static_cast<std::uint8_t>(p ? 1 : 0), m, flow_gate};
            in.posed = i < posed.size() && posed[i] != 0 ? 1 : 0;
        }
        const std::size_t first = std::min<std::size_t>(static_cast<std::size_t>(nested), n);
        CoursePlan plan{&course->ai, inputs.wear, &flow.stop_zone, course->query.get()};
        plan.answer = line_answers;
        const std::span<Car> ticked = std::span<Car>(cars).subspan(first);
        const std::span<const CarInputs> ticked_inputs = std::span<const CarInputs>(car_inputs).subspan(first);
        // The collision pass needs all cars brought to the same point, so the tick is split in two
        // around it.
        tick_until_collision(ticked, ticked_inputs, inputs, plan);
        collide(nested);
        tick_after_collision(ticked, ticked_inputs, inputs, nested == 0 ? &proximity : nullptr, random,
                             [this, first](int k, const ChassisOutputs& outputs, torv::Vu0Random&) {
                                 // k counts from the first ticked car; in a nested run k = 0 is
                                 // car 1, hence the added offset.
                                 emit(static_cast<int>(first) + k, outputs);
                             });
        flow_after(plan, frames, nested);
    }
    // This part runs even when the gate is shut, and a nested run passes through it too, so an
    // extra step takes another count off run_on.
    if (flow.run_on != 0) {
        flow.run_on -= 1;
        if (flow.run_on == 0) push_event(events, 1);
    }
    pass_by_step(pass_by, proximity, static_cast<int>(n), program->behaviour.steps_per_second == 50);
}

void ExactRace::flow_after(CoursePlan& plan, std::span<const ThirdPadFrame> frames, int nested) {
    const std::size_t n = cars.size();
    const F lap_length = course->query->course_length;
    if (solo) {
        flow_inputs.solo = solo->inputs(flow_inputs.behaviour);
        flow_inputs.logger_inputs[0] = static_cast<std::int32_t>(solo->player.recorder.frames);
        flow_inputs.logger_flags[0] = solo->player.mode == 2;
        if (ghost_car >= 1 && ghost_car <= 7) {
            const auto g = static_cast<std::size_t>(ghost_car);
            flow_inputs.logger_inputs[g] = static_cast<std::int32_t>(solo->ghost.recorder.frames);
            flow_inputs.logger_flags[g] = solo->ghost.mode == 2;
        }
    }
    FlowStep fs;
    // Copied only after the solo values above are filled in. An extra step writes flow_inputs
    // again, but this step's copy is not touched by that.
    fs.inputs = flow_inputs;
    fs.flow = &flow;
    // The order's entries past the cars are -1: the step reads the cars' places only.
    fs.order = std::span<const int>(order.data(), std::min<std::size_t>(n, order.size()));
    fs.first = nested != 0 ? 1 : 0;
    fs.contact = touched;
    fs.wall_contact = wall_touched;
    fs.start = nested == 0 ? 1 : 0;
    fs.pit = pit_inputs;
    fs.events = &events;
    fs.pit_events = &pit_events;
    // Two pointers: kept inside the std::function, no allocation a step.
    const std::span<const ThirdPadFrame>* step_frames = &frames;
    // The callback holds the address of a parameter, so it must not be used after flow_after
    // returns.
    fs.on_step = [this, step_frames] { extra_step(*step_frames); };
    fs.on_save = [this](int k, Snapshot& s) {
        if (k < 0 || static_cast<std::size_t>(k) >= bodies.size()) return;
        std::memcpy(s.body.data(), bodies[static_cast<std::size_t>(k)].points.data(), sizeof(s.body));
        s.has_body = true;
    };
    fs.on_restore = [this](int k, const Snapshot& s) { restore_body(k, s); };
    tick_flow(cars, fs, plan);
    apply_recorder_events();
    if (nested == 0) {
        // From here the pit inputs point at this step's own copy and take the clock as tick_flow
        // left it, before the hooks are built from them.
        fs.pit.flow = &fs.inputs;
        fs.pit.clock = flow.clock;
        RaceFlowHooks hooks = hand_over_hooks(fs.pit, plan);
        hooks.save_body = fs.on_save;
        race_mode_display(cars, fs.inputs, flow, events);
        race_mode_clock(cars, fs.inputs, flow, events, hooks);
        gap_matrix(cars, lap_length, gaps);
        // Ranking comes after the clock and gaps, and before rubber_band, which reads the order it
        // has just updated.
        race_ranking(cars, order, mode);
    }
    exact::rubber_band(cars, std::span<const int>(order.data(), std::min<std::size_t>(n, order.size())), rubber_band_mode,
                       rubber_band, lap_length, rubber_band_cap);
}

void ExactRace::extra_step(std::span<const ThirdPadFrame> frames) {
    // An extra step's own flow may ask for another one; this guard ends the recursion at one
    // level.
    if (in_extra_step) return;
    in_extra_step = true;
    // A step that throws still ends the extra step.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{in_extra_step};
    std::array<ThirdPadFrame, kFlowCars> buffer{};
    std::copy_n(frames.begin(), std::min<std::size_t>(frames.size(), buffer.size()), buffer.begin());
    const std::size_t n = std::min<std::size_t>(cars.size(), buffer.size());
    if (extra_step_hook) extra_step_hook(std::span<ThirdPadFrame>(buffer.data(), n));
    // Events raised so far must reach solo before the nested run asks it for frames and inputs.
    apply_recorder_events();
    run(std::span<const ThirdPadFrame>(buffer.data(), n), 1);
}

void ExactRace::apply_recorder_events() {
    if (!solo) return;
    // Called several times a step, it continues from where it stopped, so each event is applied
    // once.
    while (recorder_events_done < flow.recorder_events.size()) {
        const RecorderEvent event = flow.recorder_events[recorder_events_done];
        solo->apply(event);
        if (event.kind == 3 && solo->best_goes_to_ghost == 1) {
            flow.ghost_pending = 0;
            // A ghost index of at least 1 that fits the list also proves that entry 0, the source
            // of the copy, exists.
            if (ghost_car >= 1 && static_cast<std::size_t>(ghost_car) < flow.entries.size()) {
                EntryRecords& to = flow.entries[static_cast<std::size_t>(ghost_car)];
                const EntryRecords& from = flow.entries[0];
                to.dropped = from.dropped;
                to.total = from.total;
                to.history = from.history;
                to.no_history = 1;
                to.laps = 0;
            }
        }
        recorder_events_done += 1;
    }
}

// Picks a frame by the same rules as run: ghost, player or unchanged, with lap_frame applied last
// and only for car 0.
ThirdPadFrame ExactRace::device_frame(int car, const ThirdPadFrame& frame) {
    ThirdPadFrame f = frame;
    if (solo) {
        if (ghost_car == car && (ghost_hold & 1u) == 0)
            f = solo->ghost_frame();
        else if (ghost_car != car && car == 0)
            f = solo->player_frame(f);
        else if (ghost_car != car)
            return f;
        if (car == 0 && mode == Conductor::free_run && !cars.empty() && cars[0].ghost == 0) solo->lap_frame(f);
    }
    return f;
}

void ExactRace::spark_frame() {
    // With no spark points, update must still run while leaves remain, so that sparks already in
    // the air finish.
    if (!any_spark_points && sparks.leaves_on == 0) return;
    if (any_spark_points) {
        for (std::size_t i = 0; i < cars.size() && i < spark_points.size(); ++i) {
            if (i < posed.size() && posed[i] != 0) continue;
            const bool on = draw_mode(cars[i], logger_times, ghost_draw) > 1;
            sparks.emit(cars[i], spark_points[i], *course->query, on, random);
        }
    }
    sparks.update(particle_dt(program->behaviour), random);
}

} // namespace torv::sim::exact
