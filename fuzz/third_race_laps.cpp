// The exact race's line crossings, laps by race mode, free-run restarts and recorded changes
// over outside bytes: cars, progress values of any float pattern, flow inputs, course lines
// and marks, race orders naming any car, recorded changes of any kind and car, and
// snapshots of any bytes restored into a race's cars and bodies. Nothing may read or write
// outside a vector or array, and lap_base never passes 250.

#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "engine/third_game_exact/free_run.h"
#include "engine/third_game_exact/line_crossings.h"
#include "engine/third_game_exact/mode_laps.h"
#include "engine/third_game_exact/race_changes.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/minimal_exact_race.h"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace torv::sim::exact;

namespace {

// Builds the race once per process, as every input of the race part needs one. The fixture is
// declared first, so it is destroyed after the race made from its setup. Callers must copy the
// result; the shared race stays unchanged.
const ExactRace& base_race() {
    static const kelv::test::MinimalRace fixture;
    static const ExactRace race(fixture.setup(3, Conductor::time_trial));
    return race;
}

// Drives the flow functions directly on hand-filled cars, without an ExactRace. The road, course
// and ghost snapshot are locals that inputs points to, so they have to outlive the loop.
void flow_part(kelv::fuzz::FieldInput& in) {
    torv::course::Road road;
    CourseQuery course(road);
    course.course_length = F{in.un(4)};
    const std::size_t marks = in.u8() % 8;
    for (std::size_t k = 0; k < marks; ++k)
        course.marks.push_back({2, static_cast<std::uint16_t>(in.u8() % 2), F{in.un(4)}});

    std::vector<Car> cars(1 + in.u8() % 5);
    for (Car& c : cars) {
        c.index = in.u8() % 8;
        c.ghost = in.u8() % 2;
        c.control = static_cast<std::int8_t>(in.u8() % 4);
        c.driver_kind = in.u8() % 8;
        c.course_out = in.u8() % 4;
        c.finished = in.u8() % 2;
        c.laps = static_cast<std::int16_t>(in.un(2));
        // The remainder keeps the starting value within 0 to 250 (byte 255 gives 4). The check
        // after each call would otherwise abort on the input's own value and not on a result.
        c.lap_base = in.u8() % 251;
        c.sector = in.u8();
        c.x493 = in.u8();
        c.x530 = in.un(4);
        c.ai_hold = static_cast<std::uint16_t>(in.un(2));
        c.speed = F{in.un(4)};
        c.lat_speed = F{in.un(4)};
        c.speed_abs = F{in.un(4)};
        c.max_speed = F{in.un(4)};
        c.emulation.overrides.fill(in.u8() % 9);
    }
    RaceFlowInputs inputs;
    inputs.course = &course;
    inputs.conductor = in.u8() % 10;
    inputs.flow_gate = in.u8() % 3;
    inputs.finish_kind = in.u8() % 4;
    inputs.event_laps = in.u8() % 5;
    inputs.endless = in.u8() % 4;
    inputs.no_records = in.u8() % 2;
    inputs.logger_times = in.u8() % 2 == 1;
    inputs.logger_snapshots = in.u8() % 2 == 1;
    inputs.flying_start = in.u8() % 2;
    inputs.start_type = in.u8() % 5;
    inputs.race_laps = static_cast<std::int32_t>(in.u8() % 4);
    inputs.time_limit = static_cast<std::uint16_t>(in.un(2));
    inputs.split_line = F{in.un(4)};
    for (auto& m : inputs.machine_sectors) m = F{in.un(4)};
    inputs.speed_unit = in.u8() % 3;
    inputs.behaviour.overrides.fill(in.u8() % 9);
    inputs.behaviour.steps_per_second = in.u8() % 2 == 0 ? 60 : 50;
    Snapshot ghost;
    in.fill(ghost.fraction);
    ghost.units = in.u8();
    inputs.solo.has_ghost = in.u8() % 2 == 1;
    inputs.solo.lap_recorded = in.u8() % 2 == 1;
    inputs.solo.best_recorded = in.un(4);
    inputs.solo.ghost_lap = in.un(4);
    // Both start pointers may be null, independently of has_ghost and lap_recorded. The flow code
    // therefore meets a flagged ghost without a start snapshot, and a snapshot without the flag.
    inputs.solo.ghost_start = in.u8() % 2 == 1 ? &ghost : nullptr;
    inputs.solo.best_start = in.u8() % 2 == 1 ? &ghost : nullptr;

    RaceFlow flow;
    flow.clock = in.un(4);
    flow.best_lap = in.un(4);
    flow.stop_zone.active = in.u8() % 2;
    for (auto& s : flow.stop_zone.stops) s = in.u8();
    // The order holds zero to five signed numbers. It may be shorter than the car list, repeat a
    // car or name one that does not exist, such as -128.
    std::vector<int> order(in.u8() % 6);
    for (int& o : order) o = static_cast<int>(static_cast<std::int8_t>(in.u8()));

    std::vector<RaceEvent> events;
    RaceFlowHooks hooks;
    int extra_steps = 0;
    // No race exists in this part, so the hook only counts the request and steps nothing.
    hooks.extra_step = [&extra_steps] { ++extra_steps; };
    while (in.more()) {
        // The remainder keeps the sign, so cars run from -7 to 7: byte 251 is -5 and stays -5. For
        // the reference below, -5 & 0x7F is 123, which with five cars picks car 3.
        const int car = static_cast<int>(static_cast<std::int8_t>(in.u8())) % 8;
        const F prev{in.un(4)};
        const F cur{in.un(4)};
        const std::uint32_t time = in.un(4);
        Car& any = cars[static_cast<std::size_t>(car & 0x7F) % cars.size()];
        switch (in.u8() % 6) {
        case 0:
            // line_crossings receives only the previous progress as an argument, so the current
            // one has to be stored in the car before the call. The two are unrelated patterns,
            // which allows jumps of any size and direction.
            any.f3e4 = cur;
            line_crossings(cars, order, car, prev, inputs, flow, events, hooks);
            break;
        case 1: race_flow_car(cars, order, car, in.u8() % 2 == 1, inputs, flow, events, hooks); break;
        case 2:
            race_mode_lap(cars, order, car, static_cast<std::int16_t>(in.un(2)), time, in.un(4),
                          static_cast<std::int8_t>(in.u8()), prev, inputs, flow, events, hooks);
            break;
        case 3: race_mode_first_crossing(cars, car, time, static_cast<std::int8_t>(in.u8()), prev, inputs, flow, events, hooks); break;
        case 4: race_mode_split(cars, car, any.laps, 0, time, inputs, flow, events, hooks); break;
        default:
            race_mode_start(cars, inputs, events, hooks);
            ghost_restart(cars, any.laps, prev, inputs.solo.ghost_start, inputs, flow, hooks);
            break;
        }
        // Checked for every car after each operation, so a failure points at the call that raised
        // lap_base.
        for (const Car& c : cars)
            if (c.lap_base > 250) std::abort();
        if (events.size() > 4096) events.clear();
        if (flow.recorder_events.size() > 256) flow.recorder_events.clear();
    }
}

void race_part(kelv::fuzz::FieldInput& in) {
    // Works on a copy, so that changes, restored snapshots and steps of one input cannot leak into
    // the next.
    ExactRace race = base_race();
    while (in.more()) {
        switch (in.u8() % 4) {
        case 0: {
            RaceChange change;
            change.kind = in.u8() % 13;
            change.car = in.u8() % 5;
            change.value1 = in.un(4);
            change.value2 = in.un(4);
            change.value3 = in.un(4);
            apply_change(race, change);
            break;
        }
        case 1: {
            auto snapshot = std::make_unique<Snapshot>();
            in.fill(snapshot->car);
            snapshot->units = in.u8();
            snapshot->has_body = in.u8() % 2 == 1;
            for (auto& w : snapshot->body) w = in.un(4);
            const int car = in.u8() % 4;
            // restore_car takes a Car reference, so the range must be checked here. restore_body
            // takes the number itself and is given any value from -128 to 127, which it has to
            // check on its own.
            if (static_cast<std::size_t>(car) < race.cars.size()) restore_car(race.cars[static_cast<std::size_t>(car)], *snapshot, race.flow.clock);
            race.restore_body(static_cast<int>(static_cast<std::int8_t>(in.u8())), *snapshot);
            break;
        }
        case 2: {
            // The logger gets zero to two maps while the jump below names 0 to 2, so the jump can
            // point past the end: one map and jump 2, for example.
            race.flow.logger.resize(in.u8() % 3);
            for (auto& map : race.flow.logger) map[in.u8() % 3].input = in.u8() % 16;
            race.logger_jump(in.u8() % 3);
            break;
        }
        // A full step runs on whatever the changes, snapshots and logger edits before it left in
        // the race.
        default: race.step({}); break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    // The first byte chooses the part, even for the flow functions and odd for a whole race; the
    // chosen part reads everything after it.
    if (in.u8() % 2 == 0)
        flow_part(in);
    else
        race_part(in);
    return 0;
}
