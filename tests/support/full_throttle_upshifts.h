#pragma once

// A session's first car driven at full throttle, with each of its upshifts recorded: when the
// clutch locked after it, the road speeds around it and the engine's speed once locked.
// Header only (it compiles with the caller's include paths).

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/session.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelv::test {

// One upshift of a run: the step it began, the steps until the clutch locked (-1: never), the
// road speeds at the shift and 30 steps after the lock, and the engine's speed once locked.
struct Upshift {
    int step = 0;
    int lock_after = -1;
    float speed_at_shift = 0, speed_after = 0;
    std::uint32_t engine_bits = 0, gearbox_bits = 0; // the engine and the gearbox side at the lock
    float engine = 0, road = 0;                      // the engine and road speed times the gear's ratio
};

// Steps `s` with its first car `car` at full throttle for up to `steps` steps, or until 60
// steps in top gear; with `pedal_style` 1 (manual) it presses shift-up for two steps whenever
// the clutch is locked and the engine reaches `d`'s up-shift speed.
inline std::vector<Upshift> full_throttle_upshifts(sim::Session& s, const torv::sim::exact::Car& car,
                                                   const sim::rules::DriveCopy& d, std::int32_t pedal_style,
                                                   int steps) {
    using torv::ee::to_host;
    std::vector<Upshift> out;
    std::vector<race::CarInput> in(1);
    in[0].throttle = 1.0f;
    int up_held = 0, top_for = 0;
    for (int step = 0; step < steps && top_for < 60; ++step) {
        if (car.gear >= d.gears) ++top_for;
        in[0].shift_up = 0;
        if (pedal_style == 1 && car.clutch == 1 && car.rpm >= d.up_rpm && up_held == 0) {
            in[0].shift_up = 1;
            up_held = 2;
        } else if (up_held > 0) {
            --up_held;
        }
        const int gear = car.gear;
        const float speed = to_host(car.speed);
        s.step_once(in);
        if (gear >= 1 && car.gear > gear) out.push_back({step, -1, speed});
        if (out.empty()) continue;
        Upshift& u = out.back();
        const int since = step - u.step;
        if (u.lock_after < 0 && car.clutch == 1) {
            u.lock_after = since;
            u.engine_bits = car.omega.bits;
            u.gearbox_bits = sim::rules::wheel_side_speed(car, d).bits;
            u.engine = to_host(car.omega);
            u.road = to_host(torv::ee::mul(car.speed, d.gear_speed[std::min<std::size_t>(car.gear, 9)]));
        }
        if (u.lock_after >= 0 && since == u.lock_after + 30) u.speed_after = to_host(car.speed);
    }
    return out;
}

} // namespace kelv::test
