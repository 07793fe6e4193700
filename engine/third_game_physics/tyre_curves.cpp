/*
 * Prepares the tyre step: rolling_resistance clears the force sums and sets the resistance force,
 * and tyre_curves reads each wheel's slip curves. Because it clears drive_sum and a_x,
 * rolling_resistance has to run before anything in the step adds to them.
 */
#include "engine/third_game_physics/tyre_curves.h"

#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

void rolling_resistance(Car& car, const Statics& s) {
    car.drive_sum = F{};
    car.x4d0 = F{};
    car.x4d4 = F{};
    car.a_x = F{};
    car.rolling = F{};
    F sum{};
    for (const Wheel& w : car.w) sum = ee::add(sum, ee::mul(w.load, s.surface_factors[held_index(w.surface, 16)]));
    const auto n = static_cast<std::int16_t>(held_count(s.point_count, s.speed_points.size()));
    const F* xs = s.speed_points.data();
    const F* ys = s.resistance_points.data();
    // The curve is read at the speed's magnitude and the sign applied afterwards, so one table
    // serves both directions.
    if (is_positive(car.speed))
        car.rolling = ee::mul(-lookup(n, xs, ys, car.speed), sum);
    else
        car.rolling = ee::mul(lookup(n, xs, ys, -car.speed), sum);
}

void tyre_curves(Car& car) {
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const TireRecord& t = tire_record(car.p, i, w.surface);
        const auto n = static_cast<std::int16_t>(held_count(t.curve_c.n, t.curve_c.x.size()));
        car.t[i].long_frac = lookup(n, t.curve_c.x.data(), t.curve_c.y.data(), w.slip_ratio);
        // curve_d holds only y values; it shares the x points and the count of curve_c.
        w.circle = lookup(n, t.curve_c.x.data(), t.curve_d.data(), w.slip_ratio);
    }
}

} // namespace torv::sim::exact
