/*
 * Runs the collision step of a race and turns its results into hits, contacts and tyre effects.
 * `collide` copies the cars into their bodies, steps the bodies, copies the motion back and then
 * reads the trace of responses, passing each to `hit`. `hit` records it and updates the car's
 * mood, course-out state and feedback. `emit` is separate: it turns a chassis step's tyre effects
 * into smoke and leaves.
 */
#include "engine/third_game_exact/exact_race.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/collide/car_body.h"
#include "engine/third_game_exact/race_modes.h"

namespace torv::sim::exact {

namespace {

using torv::ee::constants::kOne;
constexpr F kStrengthScale{0x466A6000u}; // 15000.0
constexpr F kWallScale{0x47435000u};     // 50000.0

// Kept per thread so that its storage is reused from step to step; every race on the thread shares
// it, so its contents hold only within one `collide` call.
thread_local std::vector<collide::exact::Response> trace;

// 2 x, exactly: a zero pattern stays a zero of its sign, the largest exponent clamps.
F twice(F x) {
    const std::uint32_t sign = x.bits & 0x80000000u;
    const std::uint32_t e = (x.bits >> 23) & 0xFFu;
    if (e == 0) return F{sign};
    if (e >= 254) return F{sign | 0x7FFFFFFFu};
    return F{x.bits + (1u << 23)};
}

bool pair_mode(Conductor mode) {
    switch (mode) {
    case Conductor::single_player:
    case Conductor::battle_split:
    case Conductor::battle_link:
    case Conductor::free_practice:
    case Conductor::licence_pace_car: return true;
    default: return false;
    }
}

} // namespace

void ExactRace::collide(int first) {
    const std::size_t n = std::min(cars.size(), bodies.size());
    for (std::size_t i = 0; i < n; ++i) {
        Car& c = cars[i];
        collide::exact::Body& b = bodies[i];
        collide::exact::take_car(b, c);
    }
    for (std::size_t i = 0; i < n && i < posed.size(); ++i) {
        // A posed car is moved by something other than this step: its body is put one time step
        // ahead, for example x 10 at speed 30 and dt 0.02 gives 10.6, with old contact flags
        // cleared. Other cars can hit it, but the result is not copied back below.
        if (posed[i] == 0) continue;
        const Car& c = cars[i];
        collide::exact::Body& b = bodies[i];
        b.pos_x = c.pos.x + (c.vel.x * c.dt);
        b.pos_y = c.pos.y + (c.vel.y * c.dt);
        b.pos_z = c.pos.z + (c.vel.z * c.dt);
        b.heading = c.heading + (c.yaw_rate * c.dt);
        b.placed = 0;
        for (auto& point : b.points) point.flags = 0;
    }
    trace.clear();
    // Cars collide with each other only when the whole field is stepped and the mode has pairs;
    // with a later `first`, the cars from there on meet only walls.
    if (first == 0 && pair_mode(mode)) {
        step_all(bodies, &trace, 2);
    } else {
        for (int i = first; i < static_cast<int>(n); ++i) step_walls(bodies, i, &trace, 2);
    }
    for (std::size_t i = 0; i < n; ++i) {
        collide::exact::Body& b = bodies[i];
        b.rumble_out = nullptr;
        // Contact flags are stored before posed cars are skipped, so they are reported for those
        // too.
        if (i < touched.size()) touched[i] = (b.wall_contact | b.car_contact) & 1u;
        if (i < wall_touched.size()) wall_touched[i] = b.wall_contact;
        if (i < posed.size() && posed[i] != 0) continue;
        Car& c = cars[i];
        c.pos.x = b.pos_x;
        c.pos.y = b.pos_y;
        c.pos.z = b.pos_z;
        c.vel.x = b.in_vel_x;
        c.vel.y = b.in_vel_y;
        c.vel.z = b.in_vel_z;
        c.heading = b.heading;
        c.yaw_rate = b.in_yaw_rate;
    }
    // Read after the copy back, so `hit` sees the cars as the collision left them.
    for (const collide::exact::Response& r : trace) {
        switch (r.kind) {
        case 0: hit(r.body, 0, r.part, r.strength); break;
        case 1: hit(r.body, 0, r.part + 8, r.strength); break;
        // One response between two cars gives each a hit of the same strength but a single contact
        // record; its impulse points against the response's direction.
        case 2: {
            const F s = ee::div(r.strength, kStrengthScale);
            hit(r.body, 1, r.part + 8, s);
            hit(r.other, 1, r.other_part, s);
            ContactRecord contact;
            contact.a = r.body;
            contact.b = r.other;
            contact.at_x = static_cast<float>(r.at_x);
            contact.at_y = static_cast<float>(r.at_y);
            contact.impulse_x = static_cast<float>(r.dir_x * -r.strength_d);
            contact.impulse_y = static_cast<float>(r.dir_y * -r.strength_d);
            contacts.push_back(contact);
            break;
        }
        default: break;
        }
    }
}

void ExactRace::hit(int car, int kind, int point, F strength) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) return;
    Car& c = cars[static_cast<std::size_t>(car)];
    hits.push_back({car, kind, point, strength});
    hit_mood(c, inputs.moods, kind, point);
    hit_course_out(c, mode, kind, strength);
    // Car strength comes in divided by 15000 and is doubled here, so 3750 gives 0.5; a wall hit
    // needs 25000 for the same. Both are capped at 1, and less than about 0.2 counts as nothing.
    const F r = kind == 1 ? twice(strength) : ee::div(strength, kWallScale);
    const F v = r > kOne ? kOne : r;
    const F threshold = !late_constants(c.emulation) ? F{0x3E4CCCCDu} : F{0x3E4CCCCCu};
    const F w = (v >= threshold && !ee::is_zero(v)) ? v : F{};
    // The strongest hit wins, and an equal one leaves the earlier kind and part in place.
    if (c.feedback < w) {
        c.feedback = w;
        c.hit_kind = static_cast<std::uint8_t>(kind);
        c.hit_part = static_cast<std::uint8_t>(point);
    }
}

void ExactRace::emit(int car, const ChassisOutputs& outputs) {
    if (effects_on != 1 || car < 0 || static_cast<std::size_t>(car) >= cars.size()) return;
    const Car& c = cars[static_cast<std::size_t>(car)];
    // The effects use turned axes: a velocity of (1, 2, 3) becomes (1, 3, -2).
    const Vec3 v{c.vel.x, c.vel.z, -c.vel.y};
    const SmokeTables tables{course->env0, &effect_kinds, &effect_scales};
    for (const TyreEffect& e : outputs.effects) {
        exact::smoke(tables, car, e, random, smoke);
        if ((e.flags & kLeafFlag) != 0) sparks.leaf(e, v, random);
    }
}

} // namespace torv::sim::exact
