/*
 * Turns a car's state into the plain values the car sound reads, and places sounds around a
 * listener. The presented form works from a race::CarState alone. The session form starts from
 * that result and overwrites it with what the simulation car, its spec, the drive rules and the
 * collision step provide, so whatever it leaves alone keeps its presented value. Within it the
 * wheels are filled before the motor whine, which is pitched from their speeds.
 */
#include "game/sound/car_sound_state.h"

#include "engine/base/ee_float.h"
#include "game/sim/state/simulation.h"
#include "game/sim/gears.h"
#include "game/sim/session.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelv::audio {

namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kHalfPi = 1.5707964f;

// Surfaces that take the higher base pitch in the presented form. The test runs on the remapped
// surface, so a wet 0, now 20, takes the lower base.
bool road_surface(std::uint32_t s) { return s == 0 || s == 7 || s == 8 || s == 9 || s == 12; }

// An overflowing product stays the largest finite float of its sign.
float finite(float v) { return std::isinf(v) ? std::copysign(std::numeric_limits<float>::max(), v) : v; }

} // namespace

int sound_view(SoundListener::Kind kind, bool own_car) {
    switch (kind) {
    case SoundListener::Kind::cockpit: return own_car ? 0 : 1;
    case SoundListener::Kind::chase: return own_car ? 2 : 3;
    default: return 4;
    }
}

// A sound exactly at the listener has d = 0, a = 0.25 and g = 0.25, which puts it in the centre of
// the pan instead of dividing by zero.
Placement place_sound(const RaceSoundTables::Mic& mic, float side, float ahead, bool shift_front) {
    const float d = std::sqrt(side * side + ahead * ahead);
    const float a = ahead + 0.25f - d;
    const float g = d < 0.25f ? std::sqrt(side * side + a * a) : d;
    Placement p;
    // Full gain up to `near`, then a hyperbolic fall: with falloff 0.1 and near 5, a distance of
    // 15 gives 1 / (0.1 * 10 + 1) = 0.5. Without a falloff the gain is 32 / g, which exceeds 1
    // closer than 32.
    p.gain = mic.falloff > 0 ? 1.0f / (mic.falloff * std::max(g - mic.near, 0.0f) + 1.0f) : 32.0f / g;
    // Maps -1..1 to 0..pi/2, so the squares of left and right sum to 1 and the power stays
    // constant across the pan. A centred sound gets about 0.707 on both sides.
    const float angle = std::clamp((side / g + 1.0f) * kQuarterPi, 0.0f, kHalfPi);
    p.left = std::cos(angle);
    p.right = std::sin(angle);
    p.side = side / g;
    // The push always affects the distance, but the front cue only on request: at the listener's
    // own spot front is 1 with `shift_front` and 0 without.
    p.front = (d < 0.25f && shift_front ? a : ahead) / g;
    return p;
}

std::uint32_t sound_surface(std::uint8_t surface, std::uint8_t flags) {
    if (!(flags & 2)) return surface;
    switch (surface) {
    case 0: return 20;
    case 1: return 21;
    case 7: return 20;
    case 9: return 22;
    case 10:
    case 11:
    case 12: return 21;
    default: return surface;
    }
}

// The floor for kind 2 equals the final threshold, so such a contact is heard even at zero force.
// For kind 0 a force of 25000 gives 0.5, while 8000 gives 0.16 and is dropped.
float contact_strength(int kind, float force) {
    float s = 0;
    if (kind == 2) s = std::max(std::fabs(force / 50.0f), 0.2f);
    else if (kind == 1) s = force + force;
    else if (kind == 0) s = force / 50000.0f;
    s = std::min(s, 1.0f);
    return s >= 0.2f ? s : 0.0f;
}

int engine_place(const sim::Spec& spec) {
    const std::uint8_t place = spec.u8(3);
    if (place != 0) return place >= 4 ? 1 : place;
    switch (spec.u8(296)) {
    case 3: return 2;
    case 4: return 3;
    default: return 1;
    }
}

SoundListener listener_at(const race::CarState& car, SoundListener::Kind kind) {
    SoundListener l;
    l.position = car.position;
    l.velocity = car.velocity;
    l.right = car.side;
    l.up = car.up;
    l.forward = car.forward;
    l.kind = kind;
    l.heading = 0;
    // The offset follows the car's own forward and up axes, so the listener swings with its pitch
    // and roll.
    if (kind != SoundListener::Kind::cockpit)
        for (std::size_t i = 0; i < 3; ++i) l.position[i] = l.position[i] - 6.0f * car.forward[i] + 1.5f * car.up[i];
    return l;
}

CarSoundState sound_state(const race::CarState& car) {
    CarSoundState s;
    s.position = car.position;
    s.velocity = car.velocity;
    s.course_position = car.distance;
    s.rpm = car.engine_rpm;
    s.throttle = car.throttle;
    s.speed = car.speed;
    s.engaged = car.clutch_engaged != 0 ? 1u : 0u;
    const float f = car.contact_force;
    float strength = 0;
    // Both kinds come to twice the force, so 0.3 gives 0.6 and anything under 0.1 ends up silent.
    // The numbering changes too: 2 becomes 1, and 1 becomes the default 0.
    if (car.contact_kind == 2) {
        s.contact_kind = 1;
        strength = std::min(2.0f * f, 1.0f);
    } else if (car.contact_kind == 1) {
        strength = std::min(f * 100000.0f / 50000.0f, 1.0f);
    }
    s.contact = strength >= 0.2f ? strength : 0.0f;
    const float fall = -car.velocity[1];
    // Only a landing with downward velocity bumps: falling at 2.5 gives 0.5, and 5 or more gives
    // 1. Wheels off the ground get none.
    const float bump = (car.landed & 1) && fall > 0 ? std::min(fall / 5.0f, 1.0f) : 0.0f;
    for (std::size_t k = 0; k < 4; ++k) {
        const race::CarState::Wheel& w = car.wheels[k];
        CarSoundState::Wheel& o = s.wheels[k];
        o.position = w.position;
        o.surface = sound_surface(w.surface, w.surface_flags);
        o.grounded = w.contact;
        const float level = w.sound_level;
        o.level = level;
        o.speed = std::fabs(car.speed);
        // At level 1 the pitch is 1.2 on road surfaces and 0.95 elsewhere.
        o.pitch = road_surface(o.surface) ? level * 0.45f + 0.75f : level * 0.45f + 0.5f;
        o.bump = o.grounded ? bump : 0.0f;
    }
    return s;
}

// A car missing from the simulation list returns early with the presented values, or the defaults
// if it is in neither list. The later lists are each checked on their own, since any may be
// shorter.
CarSoundState sound_state(const sim::Session& session, std::size_t car, const RaceSoundTables* tables) {
    const auto states = session.cars();
    CarSoundState s = car < states.size() ? sound_state(states[car]) : CarSoundState{};
    if (car >= session.sim_cars.size()) return s;
    const torv::sim::exact::Car& c = session.sim_cars[car];
    using torv::ee::to_host;
    s.order = c.rank;
    // Radians per second to revolutions per minute, 60 / (2 pi): 100 becomes about 955.
    s.rpm = finite(to_host(c.omega) * 9.549297f);
    s.throttle = to_host(c.throttle);
    // These replace the -1 that would make the car sound derive the levels itself.
    s.engine_level = c.x4e4;
    s.exhaust_level = c.x4e5;
    // The shares of the derived levels: the engine's full-throttle and friction torques.
    s.engine_mix = to_host(c.torque_wot);
    s.exhaust_mix = to_host(c.torque_friction);
    s.engaged = c.clutch == 1 ? 1u : 0u;
    s.speed = to_host(c.speed);
    s.turbine_level = c.turbo_spool;
    s.turbine_pitch = c.turbo_pitch;
    s.blow_off = to_host(c.blowoff);
    s.axle_load = to_host(c.clutch_torque);
    if (car < session.specs.size()) {
        const sim::Spec& spec = session.specs[car];
        s.road_factor = static_cast<float>(spec.u8(66)) * 0.01f;
        s.engine_place = engine_place(spec);
        s.heartbeat = spec.u8(1) == 3;
        // Without found steps the chance is 0 whatever the power: the figures are not needed.
        if (tables && tables->afterfire_found)
            s.afterfire_chance = tables->afterfire_chance(spec.u8(288), to_host(c.turbo_load) > 0, sim::spec_figures(spec).peak_power);
    }

    // With the rules on, layout and ratios come from the rules' own copy of the drive, otherwise
    // from the car's parameters. The gear is capped at a different last index in each, 9 and 7.
    std::uint8_t layout = c.p.d.layout;
    if (session.rules_on && car < session.extras.size()) {
        const sim::Extra& extra = session.extras[car];
        const sim::rules::DriveCopy& d = extra.drive.d;
        layout = d.layout;
        s.nitrous = !torv::ee::is_zero(extra.drive.fuel.nitrous_power);
        s.gear_ratio = to_host(d.ratio[std::min<std::size_t>(c.gear, 9)]);
        s.first_ratio = to_host(d.ratio[1]);
        s.axle_speed = to_host(sim::rules::driven_axle_speed(c, d));
    } else {
        s.gear_ratio = to_host(c.p.d.ratio[std::min<std::size_t>(c.gear, 7)]);
        s.first_ratio = to_host(c.p.d.ratio[1]);
        sim::rules::DriveCopy d;
        d.layout = layout;
        d.awd_k = c.p.d.awd_k; // the torque split
        s.axle_speed = to_host(sim::rules::driven_axle_speed(c, d));
    }

    // Level, pitch and speed replace the presented ones; position, surface, grounding and bump
    // stay.
    for (std::size_t k = 0; k < 4; ++k) {
        CarSoundState::Wheel& o = s.wheels[k];
        o.level = to_host(c.w[k].slip_intensity);
        o.pitch = to_host(c.w[k].skid_pitch);
        o.speed = std::fabs(to_host(c.w[k].rim_speed));
        o.slip = to_host(c.w[k].slip_ratio);
    }
    // Layout 7 sounds as a motor, pitched by the mean speed of wheels 0 and 1: 50 m/s gives 50 *
    // 0.012 + 0.4 = 1.0.
    if (layout == 7) {
        s.motor = true;
        s.motor_pitch = finite(((s.wheels[0].speed + s.wheels[1].speed) * 0.5f) * 0.012f + 0.4f);
        s.motor_level = s.axle_load * 0.25f;
    }

    // The collision step's jolt: kind 0 a wall, 1 another car, below 0 none.
    if (car < session.bodies.size() && !session.forelap_model.forelap_tables) {
        const sim::collide::Body& b = session.bodies[car];
        // A negative kind clears the presented contact as well, so the same hit isn't taken from
        // both sources.
        s.contact = b.jolt_kind >= 0 ? to_host(b.jolt) : 0.0f;
        s.contact_kind = b.jolt_kind >= 0 ? b.jolt_kind : 0;
    } else if (car < session.car_extras.size()) {
        const sim::Session::Extra& x = session.car_extras[car];
        // Remaps as the presented form does, with -1 for no contact.
        const int kind = x.contact_kind == 2 ? 1 : x.contact_kind == 1 ? 0 : -1;
        s.contact = kind >= 0 ? x.contact_strength : 0.0f;
        s.contact_kind = kind >= 0 ? kind : 0;
    }
    return s;
}

} // namespace kelv::audio

