#include "engine/third_game_exact/race_field.h"

#include "engine/base/ee_constants.h"
#include "engine/course/ai_course.h"
#include "engine/course/exact_course.h"
#include "engine/third_game_exact/corner_speed.h"
#include "engine/third_game_exact/driving_aids.h"
#include "engine/third_game_exact/line_crossings.h"
#include "engine/third_game_exact/mode_laps.h"
#include "engine/third_game_exact/pad_controls.h"
#include "engine/third_game_exact/pair_rules.h"
#include "engine/third_game_physics/axle_step.h"
#include "engine/third_game_physics/brake_wear.h"
#include "engine/third_game_physics/course_out.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/flaps.h"
#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/grip_prep.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_forces.h"
#include "engine/third_game_physics/wheel_speeds.h"
#include "engine/third_game_physics/wheel_spin.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/wheel_torques.h"

namespace torv::sim::exact {

F CoursePlan::braking(Car& car) {
    return course != nullptr ? ai_braking(car, *course, wear, zone, query) : ee::constants::kOne;
}

F CoursePlan::target(const Car& car, int line, int section, F distance, F& x, F& y) const {
    return course != nullptr ? ai_target(car, *course, line, section, distance, x, y, nullptr) : distance;
}

F CoursePlan::line_heading(const Car&, int line, int section, F position) const {
    return course != nullptr ? ai_line_heading(*course, line, section, position) : F{};
}

void CoursePlan::speed_control(Car& car, F target_speed, F gain) const { ai_speed_control(car, target_speed, gain); }

bool CoursePlan::request_line(Car& car, int line, bool force) const {
    return course != nullptr && ai_request_line(car, *course, wear, line, force);
}

void CoursePlan::replan(Car& car) const {
    if (course != nullptr) ai_replan(car, *course, wear);
}

int CoursePlan::lane_left(int line, int section, F position) const {
    return course != nullptr ? course->lane_left(line, section, position) : -1;
}

int CoursePlan::lane_right(int line, int section, F position) const {
    return course != nullptr ? course->lane_right(line, section, position) : -1;
}

F CoursePlan::lap_length() const { return course != nullptr ? course->course_length : F{}; }

int CoursePlan::stop_count() const { return course != nullptr ? static_cast<int>(course->lines[4].size()) : 0; }

F CoursePlan::stop_distance(int i) const {
    if (i < 0 || i >= stop_count()) return F{};
    return course->lines[4][static_cast<std::size_t>(i)].distance;
}

void race_gap(const Car& a, const Car& b, F lap_length, int& laps, F& gap) {
    const int c = lap_count(a) - lap_count(b);
    const F d = ee::sub(a.f3e4, b.f3e4);
    laps = c;
    gap = d;
    if (c < 0 && d > F{}) {
        laps = c + 1;
        gap = ee::sub(d, lap_length);
    } else if (c > 0 && d < F{}) {
        laps = c - 1;
        gap = ee::add(d, lap_length);
    }
}

void rubber_band(std::span<Car> cars, std::span<const int> order, int mode, const RubberBand& band, F lap_length,
                 bool cap) {
    const int n = static_cast<int>(cars.size());
    // The car at a place of the running order; none for a place past the order or an entry
    // naming no car.
    auto at = [&](int place) -> Car* {
        if (place < 0 || place >= n || static_cast<std::size_t>(place) >= order.size()) return nullptr;
        const int k = order[static_cast<std::size_t>(place)];
        return k >= 0 && k < n ? &cars[static_cast<std::size_t>(k)] : nullptr;
    };
    if (n == 0) return;
    Car* reference = &cars[0];
    for (int p = 0; p < n; ++p) {
        Car* c = at(p);
        if (c != nullptr && c->control != 2) {
            reference = c;
            break;
        }
    }
    const F one{0x3F800000u};
    if (mode == 1) {
        for (Car& car : cars)
            if (&car != reference) band_scale(band, *reference, car, lap_length, one, cap);
        return;
    }
    if (mode != 0 && mode != 2) return;
    const int k = reference->rank;
    if (k < 1 || k > n) return;
    auto pair = [&](int ahead_of, int place, F scale) {
        Car* r = at(ahead_of);
        Car* c = at(place);
        return r != nullptr && c != nullptr ? band_scale(band, *r, *c, lap_length, scale, cap) : scale;
    };
    if (mode == 2) {
        for (int p = 0; p <= k - 2; ++p) pair(p + 1, p, one);
        for (int p = k; p < n; ++p) pair(p - 1, p, one);
        return;
    }
    F s = one;
    for (int p = k - 2; p >= 0; --p) s = pair(p + 1, p, s);
    s = one;
    for (int p = k; p < n; ++p) s = pair(p - 1, p, s);
}

bool race_flow_gate(std::span<Car> cars, std::uint8_t gate, F level) {
    if (gate == 0) return true;
    bool any = false;
    for (Car& car : cars) {
        car.flow = car.flow - level;
        if (car.flow < F{}) {
            car.flow = car.flow + F{0x3F800000u};
            any = true;
        }
    }
    return any;
}

bool end_of_run_head(Car& car, int& kind) {
    if (kind == 4) kind = (car.x535 >> 3) & 2;
    if (car.finished == 0) {
        car.finished = 1;
        if (car.driver_kind == 2 || car.driver_kind == 3 || car.driver_kind == 4) return false;
    }
    return true;
}

void tick_until_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race, CoursePlan&) {
    const PrepInput prep_input{race.hold_input, race.slipstream, race.wear, race.condition};
    const GearSettings settings = gear_settings(race.controller_word);
    const std::size_t n = std::min(cars.size(), inputs.size());
    const std::uint8_t category = race.aid_inputs.aid_class == 255 ? 0 : race.aid_inputs.aid_class;
    for (std::size_t k = 0; k < n; ++k) {
        if (inputs[k].posed != 0) continue;
        Car& car = cars[k];
        prep(car, prep_input);
        // The pad's side of the driver input; the computer drivers' side is not built yet.
        if (on_pad_path(car)) driver_input_pad(car, race.pad, inputs[k].frame, category);
        wheel_steer(car);
        slip_ratios(car, race.statics);
        aids(car, race.aid_inputs);
        brakes_and_clutch(car);
        rolling_resistance(car, race.statics);
        tyre_curves(car);
        tyre_long_force(car, race.statics);
        tyre_slip_force(car);
        forward_step(car);
        wheel_net_torque(car);
        torque_vectoring(car, race.statics.hybrid);
        axle_step(car, race.statics.awd3, race.statics.stepless, race.statics.hybrid);
        wheel_speeds(car);
        engine_speed(car, race.statics.hybrid);
        gear_step(car, settings);
        const bool in_air = airborne(car);
        lateral_yaw(car, in_air);
        stop_hold(car, in_air);
        brake_heat(car, race.brake_heat);
    }
}

void tick_after_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race, Proximity* pairs,
                          torv::Vu0Random& random, const ChassisCallback& on_outputs) {
    if (pairs != nullptr) proximity(cars, *pairs);
    const std::size_t n = std::min(cars.size(), inputs.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (inputs[k].posed != 0) continue;
        Car& car = cars[k];
        hub_offsets(car);
        speed_ramp(car);
        const GroundCounts counts = race.ground != nullptr ? ground_contact(car, *race.ground, race.bumps, false) : GroundCounts{};
        course_out(car, race.course_out, counts);
        terrain_factor(car);
        suspension(car, &race.kind7_ride);
        view_follow(car);
        speed_bookkeeping(car, race.condition);
        wheel_spin(car);
        ChassisOutputs outputs;
        outputs.effects = tyre_effect_requests(car);
        if (on_outputs) on_outputs(static_cast<int>(k), outputs, random);
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (inputs[k].posed != 0) continue;
        tire_wear(cars[k], race.wear);
        wear_flags(cars[k], race.wear, inputs[k].pit);
    }
    for (std::size_t k = 0; k < n; ++k)
        if (inputs[k].posed == 0) flaps(cars[k], random);
}

void tick_flow(std::span<Car> cars, FlowStep& step, CoursePlan& plan) {
    if (step.flow == nullptr || step.events == nullptr) return;
    RaceFlowHooks hooks;
    const PitInputs* pit = &step.pit_inputs;
    hooks.end_drive = [pit, &plan](Car& car, int, int kind) { end_of_run_drive(car, kind, *pit, plan); };
    hooks.pit_exit = [&plan](Car& car) { pit_exit(car, plan); };
    hooks.replan = [&plan](Car& car, int) { plan.replan(car); };
    hooks.drive_on = [&plan](Car& car, int) { exact::drive_on(car, plan); };
    hooks.stop_lap = [&plan](Car& car, int) { stop_lap(car, plan); };
    hooks.extra_step = step.extra_step;
    hooks.save_body = step.save_body;
    hooks.restore_body = step.restore_body;
    if (step.normal_step == 1) race_mode_start(cars, step.flow_inputs, *step.events, hooks);
    if (step.order == nullptr) return;
    const int count = std::min<int>(step.cars, kFlowCars);
    const std::span<const int> order(step.order->data(), static_cast<std::size_t>(std::max(count, 0)));
    for (int i = step.nested ? 1 : 0; i < count; ++i) {
        const std::int32_t car = (*step.order)[static_cast<std::size_t>(i)];
        if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) continue;
        const bool quiet = static_cast<std::size_t>(car) < step.touched.size() && step.touched[static_cast<std::size_t>(car)] != 0;
        race_flow_car(cars, order, car, quiet, step.flow_inputs, *step.flow, *step.events, hooks);
    }
}

} // namespace torv::sim::exact
