/*
 * Advances all cars by one tick in two halves around the caller's collision callback, then runs
 * the optional race flow step. Both halves go through the TickStages table pass by pass, and
 * dynamics and chassis are the per-car bundles called inside two of those passes. Results travel
 * between passes in the Car itself, so the order of the passes is part of the behaviour; chassis
 * also returns outputs, which go straight to on_chassis. The AI plan is shared by driver input and
 * the flow hooks, and one random stream by on_chassis and the flaps pass.
 */
#include "engine/third_game_exact/race_tick.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/car_start.h"
#include "engine/third_game_exact/driver_input.h"
#include "engine/third_game_exact/driver_moods.h"
#include "engine/third_game_exact/driving_aids.h"
#include "engine/third_game_exact/line_crossings.h"
#include "engine/third_game_exact/mode_laps.h"
#include "engine/third_game_exact/pad_controls.h"
#include "engine/third_game_exact/pair_rules.h"
#include "engine/third_game_exact/pass_by.h"
#include "engine/third_game_exact/pit_lane.h"
#include "engine/third_game_physics/attitude.h"
#include "engine/third_game_physics/axle_step.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/brake_wear.h"
#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/course_out.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/flaps.h"
#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/grip_prep.h"
#include "engine/third_game_physics/ground_contact.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/hybrid_step.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/pad_feel.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_effects.h"
#include "engine/third_game_physics/tyre_forces.h"
#include "engine/third_game_physics/wheel_speeds.h"
#include "engine/third_game_physics/wheel_spin.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/wheel_torques.h"

#include <stdexcept>

namespace torv::sim::exact {

namespace {

// Exactly 32 cars pass and 33 throw. The tick and both halves call it, because each half can also
// be run alone.
void check_span(std::size_t cars, std::size_t inputs) {
    if (inputs != cars) throw std::invalid_argument("race tick: one input a car");
    if (cars > kTickCars) throw std::invalid_argument("race tick: more than 32 cars");
}

// Bit 0 alone decides: a value of 3 is posed, 2 is not.
bool posed(const CarInputs& in) { return (in.posed & 1u) != 0; }

// The emptiness test must come first, since cars[0] does not exist in an empty field.
bool layout7_rule(std::span<const Car> cars) {
    return !cars.empty() && static_cast<int>(cars[0].emulation.follows(Rule::layout7_step)) >= 3;
}

void prep_stage(Car& car, const RaceInputs& race) {
    prep(car, PrepInput{race.hold_input, race.slipstream, race.wear, race.condition});
}

// One wheel on ground that is not soft is enough for false.
bool on_soft_ground(const Car& car, const SurfaceBumps& bumps) {
    for (const Ground& g : car.g)
        if (!soft_material(g, bumps)) return false;
    return true;
}

// What the pit-lane hook of one car reaches: one pointer kept inside the hook.
struct PitHook {
    // Both pointers borrow tick_flow's arguments, so the struct is valid only during that call.
    FlowStep* step;
    AiPlan* plan;
    // Index into cars and the contact lists, rewritten before each car is stepped.
    std::size_t car;
};

// Repackages a pit event as a race event: the pit event's own kind travels in value, while kind
// stays 18.
void flow_event(std::vector<RaceEvent>& events, const PitEvent& pit) {
    RaceEvent e;
    e.kind = 18;
    e.car = static_cast<std::int32_t>(pit.car);
    e.target = 2;
    e.value = static_cast<std::int32_t>(pit.kind);
    events.push_back(e);
}

} // namespace

// Initialised by position, so this order must match the members of TickStages. Swapping neighbours
// of the same signature, such as save_previous and hybrid_step, would still compile. The cast
// selects one overload of rival_level.
const TickStages kTickStages{
    save_previous,
    hybrid_step,
    static_cast<int (*)(int, int, const RaceInputs&)>(rival_level),
    mood_step,
    prep_stage,
    driver_input,
    stop_count_step,
    wheel_steer,
    slip_ratios,
    aids,
    dynamics,
    brake_heat,
    clear_feedback,
    proximity,
    wing_step,
    chassis,
    tire_wear,
    wear_flags,
    flaps,
    tick_flow,
};

ClassGrips class_grips(const RaceInputs& race) {
    // Bytes are taken from an unsigned copy and then read as signed: the word 0x0000FB05 gives 5,
    // -5, 0, 0.
    const auto w = static_cast<std::uint32_t>(race.config_word);
    return {static_cast<std::int8_t>(w), static_cast<std::int8_t>(w >> 8), static_cast<std::int8_t>(w >> 16),
            static_cast<std::int8_t>(w >> 24)};
}

// Fills only what is equal for all cars; pits, pit_heading and draw_modes keep their defaults
// until tick_after_collision sets them. Most members point into race, which must outlive the
// result.
ChassisInputs chassis_inputs(const RaceInputs& race) {
    ChassisInputs c;
    c.ground = race.ground;
    c.bumps = &race.bumps;
    c.steer_feel = &race.steer_feel;
    c.effect_tables = &race.effects;
    c.course_code = race.aid_inputs.aid_class;
    c.sound_scales = race.sound_scales.values;
    c.condition = race.condition;
    c.course_out = race.course_out.on != 0 ? &race.course_out : nullptr;
    c.kind7_ride = race.kind7_ride.present != 0 ? &race.kind7_ride : nullptr;
    return c;
}

void clear_feedback(Car& car) { car.feedback = F{}; }

void class_grip_scale(Car& car, const ClassGrips& grips) {
    if (static_cast<int>(car.emulation.follows(Rule::soft_doubles)) < 6) return;
    // Control 1 or 2 qualifies whatever the driver kind; any other control needs a nonzero driver
    // kind.
    if (car.control != 1 && car.control != 2 && car.driver_kind == 0) return;
    // The mask keeps the index inside the four entries: drive class 5 reads entry 1.
    const int c = grips[car.p.drive_class & 3u];
    if (c == 0) return;
    // A grip of 5 gives a scale of about 1.05, and -5 about 0.95.
    const F scale = ee::add(ee::constants::kOne, ee::mul(ee::from_int(c), ee::constants::kHundredth));
    // The scaling is done in place, so a second call on the same values would compound: 1.05 twice
    // is about 1.10.
    for (Wheel& w : car.w) {
        w.slip_fade = ee::mul(w.slip_fade, scale);
        w.circle = ee::mul(w.circle, scale);
    }
}

// Each step works on what earlier ones left in the car. The class scaling has to sit between the
// tyre curves and the two tyre force steps, or the forces would be computed from unscaled values.
void dynamics(Car& car, const Statics& statics, const GearSettings& gears, const ClassGrips& grips) {
    brakes_and_clutch(car);
    rolling_resistance(car, statics);
    tyre_curves(car);
    class_grip_scale(car, grips);
    tyre_long_force(car, statics);
    tyre_slip_force(car);
    forward_step(car);
    wheel_net_torque(car);
    torque_vectoring(car, statics.hybrid);
    axle_step(car, statics.awd3, statics.stepless, statics.hybrid);
    wheel_speeds(car);
    engine_speed(car, statics.hybrid);
    gear_step(car, gears);
    // Asked once, after the wheel, engine and gear steps, so that lateral_yaw and stop_hold act on
    // the same answer.
    const bool in_air = airborne(car);
    lateral_yaw(car, in_air);
    stop_hold(car, in_air);
}

ChassisOutputs chassis(Car& car, const ChassisInputs& in) {
    // Value-initialised because the counts are filled only when both ground and bumps are given;
    // otherwise they go out in this state.
    ChassisOutputs out{};
    hub_offsets_xy(car);
    speed_ramp(car);
    if (in.ground != nullptr && in.bumps != nullptr) out.counts = ground_contact(car, *in.ground, *in.bumps, in.pits != 0);
    // Must follow ground_contact, whose counts it is handed.
    if (in.course_out != nullptr) course_out(car, *in.course_out, out.counts);
    terrain_factor(car);
    suspension(car, in.kind7_ride);
    attitude(car, in.pit_heading);
    bump_nudge(car);
    pad_rumble(car);
    if (in.steer_feel != nullptr) steer_force(car, *in.steer_feel);
    if (in.effect_tables != nullptr) tyre_effects(car, *in.effect_tables, in.course_code);
    phase12_stub(car);
    engine_sound(car, in.sound_scales);
    effects_reset(car, in.draw_modes[0], in.draw_modes[1]);
    view_follow(car);
    hub_offsets(car);
    body_axes(car);
    ground_frame(car);
    speed_bookkeeping(car, in.condition);
    wheel_spin(car);
    // Collected last, once every other step of the stage has updated the car.
    out.effects = tyre_effect_requests(car);
    return out;
}

void tick_until_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race,
                          AiPlan& plan, const TickStages& s) {
    check_span(cars.size(), inputs.size());
    const std::size_t n = cars.size();
    // Decided once before any car is stepped, so all passes of this half agree even if a step
    // alters the first car.
    const bool later = layout7_rule(cars);
    // Runs one stage over the whole field. Skipped cars still use up their index, so k always
    // matches inputs[k].
    const auto each = [&](auto&& step) {
        for (std::size_t k = 0; k < n; ++k)
            if (!posed(inputs[k])) step(cars[k], k);
    };
    // Comes first so that it sees the car before this tick's other stages change it.
    each([&](Car& car, std::size_t) { s.save_previous(car); });
    if (later) {
        each([&](Car& car, std::size_t) { s.hybrid_step(car); });
        each([&](Car& car, std::size_t) {
            // Rival level and mood are worked out only for cars whose special is 1. The count
            // passed on is the full field, posed cars included.
            if (car.p.special != 1) return;
            const bool soft = on_soft_ground(car, race.bumps);
            const int rival = s.rival_level(car.index, static_cast<int>(n), race);
            s.mood_step(car, race.moods, rival, soft);
        });
    }
    each([&](Car& car, std::size_t) { s.prep(car, race); });
    const std::uint8_t code = race.aid_inputs.aid_class;
    const std::uint8_t category = course_category(code);
    // Every car gets the same plan object, so changes made to it for a lower index are visible to
    // the cars after it.
    each([&](Car& car, std::size_t k) { s.driver_input(car, race.pad, inputs[k].pad, category, inputs[k].ai, plan); });
    if (later) each([&](Car& car, std::size_t) { s.stop_count_step(car); });
    each([&](Car& car, std::size_t) { s.wheel_steer(car); });
    each([&](Car& car, std::size_t) { s.slip_ratios(car, race.statics); });
    each([&](Car& car, std::size_t) { s.aids(car, race.aid_inputs); });
    // Gear settings and class grips depend on the race alone, so they are built once outside the
    // pass.
    const GearSettings gears = gear_settings(race.controller_word);
    const ClassGrips grips = class_grips(race);
    each([&](Car& car, std::size_t) { s.dynamics(car, race.statics, gears, grips); });
    each([&](Car& car, std::size_t) { s.brake_heat(car, race.brake_heat); });
    // Runs after all force work and just before the collision callback, so feedback of a car that
    // is not posed starts the second half of the tick from zero.
    each([&](Car& car, std::size_t) { s.clear_feedback(car); });
}

void tick_after_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race,
                          Proximity* pairs, torv::Vu0Random& random, const ChassisCallback& on_chassis,
                          const TickStages& s) {
    check_span(cars.size(), inputs.size());
    const std::size_t n = cars.size();
    // Proximity is optional, and when present it works on positions the collision callback has
    // already settled.
    if (pairs != nullptr) s.proximity(cars, *pairs);
    if (layout7_rule(cars))
        for (std::size_t k = 0; k < n; ++k)
            if (!posed(inputs[k])) s.wing_step(cars[k]);
    // One object serves all cars; the loop overwrites its three per-car members on each turn, so
    // nothing carries over from the previous car.
    ChassisInputs chassis_in = chassis_inputs(race);
    for (std::size_t k = 0; k < n; ++k) {
        if (posed(inputs[k])) continue;
        chassis_in.pits = inputs[k].pits;
        chassis_in.pit_heading = inputs[k].pit_heading;
        chassis_in.draw_modes = inputs[k].draw_modes;
        const ChassisOutputs out = s.chassis(cars[k], chassis_in);
        // Called before the next car's chassis stage. The callback and the later flaps pass take
        // the same random stream, so merging or reordering these loops could change which numbers
        // each car receives.
        on_chassis(static_cast<int>(k), out, random);
    }
    for (std::size_t k = 0; k < n; ++k)
        if (!posed(inputs[k])) s.tire_wear(cars[k], race.wear);
    for (std::size_t k = 0; k < n; ++k)
        if (!posed(inputs[k])) s.wear_flags(cars[k], race.wear, inputs[k].pit_mode);
    for (std::size_t k = 0; k < n; ++k)
        if (!posed(inputs[k])) s.flaps(cars[k], random);
}

void tick(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs& race, AiPlan& plan,
          const CollideCallback& collide, Proximity* proximity, torv::Vu0Random& random,
          const ChassisCallback& on_chassis, FlowStep* flow, const TickStages& stages) {
    // Checked ahead of the first half, so a wrong input count throws before any car has changed.
    check_span(cars.size(), inputs.size());
    tick_until_collision(cars, inputs, race, plan, stages);
    collide(cars);
    tick_after_collision(cars, inputs, race, proximity, random, on_chassis, stages);
    if (flow != nullptr) stages.tick_flow(cars, *flow, plan);
}

// The lambdas capture addresses, not copies, so later changes to pit and the plan are seen when a
// hook fires.
RaceFlowHooks hand_over_hooks(const PitInputs& pit, AiPlan& plan) {
    AiPlan* planned = &plan;
    const PitInputs* inputs = &pit;
    RaceFlowHooks hooks;
    hooks.end_drive = [inputs, planned](Car& car, int, int kind) { end_of_run_drive(car, kind, *inputs, *planned); };
    hooks.pit_exit = [planned](Car& car) { pit_exit(car, *planned); };
    hooks.replan = [planned](Car& car, int) { planned->replan(car); };
    hooks.drive_on = [planned](Car& car, int) { drive_on(car, *planned); };
    hooks.stop_lap = [planned](Car& car, int) { stop_lap(car, *planned); };
    return hooks;
}

void tick_flow(std::span<Car> cars, FlowStep& step, AiPlan& plan) {
    if (step.flow == nullptr || step.events == nullptr || step.pit_events == nullptr)
        throw std::invalid_argument("race flow step: no flow state or event lists");
    // The shorter list sets the limit: with 32 order entries and 6 cars, only entries from first
    // to 5 are stepped. A first at or past the limit steps no car.
    const std::size_t count = std::min(step.order.size(), cars.size());
    // The whole range is checked before step or any car is touched; the stepping loop then indexes
    // cars' contact entries without further tests.
    for (std::size_t i = step.first; i < count; ++i) {
        const int c = step.order[i];
        if (c < 0 || static_cast<std::size_t>(c) >= cars.size() || static_cast<std::size_t>(c) >= step.contact.size() ||
            static_cast<std::size_t>(c) >= step.wall_contact.size())
            throw std::out_of_range("race flow step: an order entry names no car with contact entries");
    }
    // Points into step itself, so step must stay where it is while the pit inputs are in use.
    step.pit.flow = &step.inputs;
    RaceFlowHooks hooks = hand_over_hooks(step.pit, plan);
    hooks.extra_step = step.on_step;
    hooks.save_body = step.on_save;
    hooks.restore_body = step.on_restore;
    // The start step runs ahead of all cars' flow and before the pit_lane hook has been assigned.
    if (step.start == 1) race_mode_start(cars, step.inputs, *step.events, hooks);
    PitHook context{&step, &plan, 0};
    const PitHook* bound = &context;
    for (std::size_t i = step.first; i < count; ++i) {
        const auto c = static_cast<std::size_t>(step.order[i]);
        // The hook reads this index when it is called, so it must be set before race_flow_car.
        context.car = c;
        hooks.pit_lane = nullptr;
        hooks.pit_lane = [bound](Car& car, int, F now, F prev) {
            FlowStep& s = *bound->step;
            // Copied at call time, so the pit lane works with the clock the flow holds at that
            // moment.
            s.pit.clock = s.flow->clock;
            // Marks the end of the list before the call, so only new events are forwarded: with 3
            // present and 2 added, entries 3 and 4.
            const std::size_t m = s.pit_events->size();
            pit_lane(car, now, prev, s.contact[bound->car] != 0, s.wall_contact[bound->car] != 0, s.pit, *bound->plan,
                     *s.pit_events);
            for (std::size_t e = m; e < s.pit_events->size(); ++e) flow_event(*s.events, (*s.pit_events)[e]);
        };
        race_flow_car(cars, step.order, static_cast<int>(c), step.contact[c] != 0, step.inputs, *step.flow,
                      *step.events, hooks);
    }
}

} // namespace torv::sim::exact
