/*
 * Changes a race from outside its normal step: it copies motion between cars, applies recorded
 * changes, pushes and poses cars, and jumps back to logged snapshots. `apply_change` is the entry
 * for recorded changes and goes through the same ExactRace methods a live caller would use. A jump
 * restores the car first, then its collision body, then moves the solo recorder to the matching
 * input.
 */
#include "engine/third_game_exact/race_changes.h"

#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/race_modes.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace torv::sim::exact {

namespace {

// The negative test comes first, since a cast of -1 to size_t would be a huge index.
void check_car(std::size_t count, int car, const char* what) {
    if (car < 0 || static_cast<std::size_t>(car) >= count)
        throw std::out_of_range(std::string("ExactRace::") + what + ": no car " + std::to_string(car));
}

constexpr std::size_t kPointWords = kBodyGroupWords;
constexpr std::size_t kKeptPointWords = 4; // the point's place and direction in the car frame

} // namespace

// Copies place, speed, attitude and control state one field at a time, so whatever is not listed,
// such as the car's index, control and parameters, stays its own.
void pose_motion(Car& to, const Car& from) {
    to.pos = from.pos;
    to.vel = from.vel;
    to.fwd = from.fwd;
    to.lat = from.lat;
    to.up = from.up;
    to.pitch = from.pitch;
    to.roll = from.roll;
    to.heading = from.heading;
    to.yaw_rate = from.yaw_rate;
    to.pitch_rate = from.pitch_rate;
    to.roll_rate = from.roll_rate;
    to.speed = from.speed;
    to.lat_speed = from.lat_speed;
    to.road_seg = from.road_seg;
    to.dt = from.dt;
    to.time_scale = from.time_scale;
    to.steer_pct = from.steer_pct;
    to.steer_cmd = from.steer_cmd;
    to.throttle_pedal = from.throttle_pedal;
    to.brake_pedal = from.brake_pedal;
    to.handbrake = from.handbrake;
    to.gear = from.gear;
    to.rpm = from.rpm;
    to.omega = from.omega;
    to.rev_limiter = from.rev_limiter;
    // Only bit 16 is taken from the source. With `to` at 0x03 and `from` at 0x1C the result is
    // 0x13.
    to.x535 = static_cast<std::uint8_t>((to.x535 & ~16u) | (from.x535 & 16u));
}

// The whole car is replaced by the snapshot's, so index, control and ghost are saved first and put
// back; they belong to the car's place in this race, not to the moment restored.
void restore_car(Car& car, const Snapshot& snapshot, std::uint32_t clock) {
    const std::uint8_t index = car.index, ghost = car.ghost;
    const std::int8_t control = car.control;
    car = snapshot.car;
    car.index = index;
    car.control = control;
    car.ghost = ghost;
    // Rebuilt from the clock of now instead of the snapshot's value. With units 2 and clock 100 it
    // becomes 102 / 3 = 34, rounded down.
    car.x530 = (std::uint32_t{snapshot.units} + clock) / 3u;
}

void new_run(EntryRecords& records) {
    records.no_history = 0;
    records.laps = 0;
    records.dropped = 0;
    records.total = 0;
    // The swap with an empty vector gives the history's memory back, which clear() would not
    // promise. Best times are not touched here.
    std::vector<std::uint32_t>().swap(records.history);
}

// A change that names a car outside the race is ignored here, where the methods it calls would
// throw. Unknown kinds do nothing.
void apply_change(ExactRace& race, const RaceChange& change) {
    const bool car_ok = change.car < race.cars.size();
    switch (change.kind) {
    case 1:
        if (car_ok) race.cars[change.car].pedal_style = static_cast<std::uint8_t>(change.value1);
        break;
    case 2:
        if (car_ok) {
            Car& c = race.cars[change.car];
            // The value words hold the raw bits of an F, not an integer to convert.
            c.odometer = F{change.value1};
            c.engine_wear = F{change.value2};
            c.oil = F{change.value3};
        }
        break;
    case 3:
        if (car_ok) race.drive_on(change.car);
        break;
    case 4:
        if (car_ok) race.hand_back(change.car);
        break;
    case 5: race.start_countdown(); break;
    case 6: race.set_start_count(static_cast<std::int32_t>(change.value1)); break;
    case 7: race.set_start_type(static_cast<std::int32_t>(change.value1)); break;
    case 8: race.flow_gate_level = F{change.value1}; break;
    case 9: race.set_flow_byte(static_cast<std::uint8_t>(change.value1)); break;
    case 10:
        race.start.timer_on = 1;
        race.start.timer = static_cast<std::int32_t>(change.value1);
        break;
    case 11:
        if (car_ok)
            hit_course_out(race.cars[change.car], race.mode, static_cast<std::int32_t>(change.value1), F{change.value2});
        break;
    default: break;
    }
}

// The plan is built anew for each call, so it takes the current wear and line answers. It points
// into the course, which must stay alive while the plan is used.
CoursePlan ExactRace::course_plan() const {
    CoursePlan plan(&course->ai, inputs.wear);
    plan.answer = line_answers;
    return plan;
}

void ExactRace::set_posed(int car, bool on) {
    check_car(cars.size(), car, "set_posed");
    // The list grows when a car is first posed or unposed; `is_posed` reads a car past its end as
    // not posed.
    if (posed.size() < cars.size()) posed.resize(cars.size(), 0);
    posed[static_cast<std::size_t>(car)] = on ? 1 : 0;
}

bool ExactRace::is_posed(int car) const {
    check_car(cars.size(), car, "posed");
    return static_cast<std::size_t>(car) < posed.size() && posed[static_cast<std::size_t>(car)] != 0;
}

void ExactRace::pose(int car, const Car& source) {
    check_car(cars.size(), car, "pose");
    pose_motion(cars[static_cast<std::size_t>(car)], source);
}

// The impulse (jx, jy) acts at the world point (px, py). The yaw rate changes by the cross product
// of lever and impulse: with a lever of (2, 0) and an impulse of (0, 10) that is 20 times
// inv_inertia. Cars and bodies are both indexed, so the shorter list sets the limit.
void ExactRace::apply_impulse(int car, F px, F py, F jx, F jy) {
    check_car(std::min(cars.size(), bodies.size()), car, "apply_impulse");
    Car& c = cars[static_cast<std::size_t>(car)];
    const collide::exact::Body& body = bodies[static_cast<std::size_t>(car)];
    const F rx = px - c.pos.x;
    const F ry = py - c.pos.y;
    c.vel.x = c.vel.x + (jx * body.inv_mass);
    c.vel.y = c.vel.y + (jy * body.inv_mass);
    c.yaw_rate = c.yaw_rate + (((rx * jy) - (jx * ry)) * body.inv_inertia);
}

void ExactRace::drive_on(int car) {
    check_car(cars.size(), car, "drive_on");
    CoursePlan plan = course_plan();
    exact::drive_on(cars[static_cast<std::size_t>(car)], plan);
}

void ExactRace::hand_back(int car) {
    check_car(cars.size(), car, "hand_back");
    CoursePlan plan = course_plan();
    pit_exit(cars[static_cast<std::size_t>(car)], plan);
}

void ExactRace::end_run(int car, int value) {
    check_car(cars.size(), car, "end_run");
    CoursePlan plan = course_plan();
    // A copy is filled in, so the race's own pit_inputs keep their values.
    PitInputs pit = pit_inputs;
    pit.flow = &flow_inputs;
    pit.config = &config;
    pit.clock = flow.clock;
    end_of_run(cars[static_cast<std::size_t>(car)], value, pit, plan);
}

void ExactRace::close_recordings(bool lap_too) {
    if (!solo) return;
    solo->player.recorder.close(solo->run_store);
    if (lap_too) solo->lap.recorder.close(solo->ghost_store);
}

// A car without a body is passed over silently. Where the replay_lap_start rule does not give 2,
// mass, inertia and points are first rebuilt from the car's parameters, so the car must already be
// restored.
void ExactRace::restore_body(int car, const Snapshot& snapshot) {
    if (car < 0 || static_cast<std::size_t>(car) >= bodies.size()) return;
    const auto i = static_cast<std::size_t>(car);
    collide::exact::Body& body = bodies[i];
    if (i < cars.size() && static_cast<int>(cars[i].emulation.follows(Rule::replay_lap_start)) != 2) {
        const Params& p = cars[i].p;
        collide::exact::Body built;
        built.behaviour = body.behaviour;
        collide::exact::build(built, p.body_front, p.body_rear, p.body_width, p.mass, p.yaw_inertia, car);
        body.inv_mass = built.inv_mass;
        body.inv_inertia = built.inv_inertia;
        body.points = built.points;
        body.course = course->collision.get();
        // Runs over the whole list once this body's new values are in place.
        collide::exact::pair_tables(bodies);
    }
    // Without a stored body the points stay as they are at this moment, rebuilt or not.
    if (!snapshot.has_body) return;
    static_assert(sizeof(body.points[0]) == kPointWords * sizeof(std::uint32_t));
    auto* bytes = reinterpret_cast<unsigned char*>(body.points.data());
    for (std::size_t g = 0; g < static_cast<std::size_t>(kBodyGroups); ++g) {
        // The first four words of each group are skipped, so the point keeps its place and
        // direction. Group 1 is copied from word kPointWords + 4 on.
        const std::size_t at = g * kPointWords + kKeptPointWords;
        std::memcpy(bytes + at * sizeof(std::uint32_t), snapshot.body.data() + at,
                    (kPointWords - kKeptPointWords) * sizeof(std::uint32_t));
    }
}

bool ExactRace::logger_jump(int position) {
    // The position must be an exact key in car 0's log; otherwise nothing has been changed when
    // this returns false.
    if (flow.logger.empty() || flow.logger[0].find(position) == flow.logger[0].end()) return false;
    start.requested = 0;
    if (!cars.empty()) {
        const auto at = flow.logger[0].lower_bound(position);
        if (at != flow.logger[0].end() && at->first <= position) {
            const Snapshot& s = at->second;
            restore_car(cars[0], s, flow.clock);
            // Follows restore_car because it reads the parameters and rules that call has just put
            // into the car.
            restore_body(cars[0].index, s);
            if (solo) {
                // A jump to position 0 in mode 2 starts from input 0; other jumps continue from
                // the input number in the snapshot.
                const std::uint32_t f = position == 0 && solo->player.mode == 2 ? 0 : s.input;
                solo->player.recorder.seek(solo->run_store, f, false);
            }
        }
    }
    if (solo && (solo->ghost_empty & 1u) == 0 && ghost_car == 1 && flow.logger.size() >= 2 && cars.size() >= 2) {
        const auto at = flow.logger[1].lower_bound(position);
        // The two tests together accept an exact key only. If the ghost has no entry there, car 1
        // stays where it is and the jump still counts as done.
        if (at != flow.logger[1].end() && at->first <= position) {
            const Snapshot& s = at->second;
            restore_car(cars[1], s, flow.clock);
            restore_body(cars[1].index, s);
            const std::uint32_t f = position == 0 && solo->ghost.mode == 2 ? 0 : s.input;
            solo->ghost.recorder.seek(solo->ghost_store, f, false);
        }
    }
    return true;
}

} // namespace torv::sim::exact
