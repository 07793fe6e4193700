/*
 * Integrates brake heat and tyre wear for each wheel, then turns worn grip or a requested stop
 * into pit bits in x535. Those bits persist between calls and steer later ones: 0x10 stops wear
 * and 0x8 ends the flag check early.
 */
#include "engine/third_game_physics/brake_wear.h"

#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::mul;
using ee::sub;

constexpr F k255 = 0x437F0000u;

} // namespace

void brake_heat(Car& car, const BrakeHeatConsts& k) {
    const auto& c = k.values;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const int a = i / 2;
        const F rho = unsigned_value(w.rim_speed);
        const F power = mul(mul(w.brake, mul(car.p.brake_torque[a], car.p.tire_radius[a])), rho);
        const F heating = mul(power, c[0]);
        const F cooling = mul(mul(add(rho, c[2]), c[1]), add(w.brake_heat, c[3]));
        const F h = add(w.brake_heat, mul(sub(heating, cooling), car.dt));
        w.brake_heat = is_negative(h) ? F{} : compare(h, kOne) > 0 ? kOne : h;
    }
}

void tire_wear(Car& car, const WearParams& p) {
    // This return comes before the reset, so wear_byte keeps its old values; the 0x10 return below
    // comes after it and leaves zeros.
    if (ee::is_zero(p.wear_limit)) return;
    for (Wheel& w : car.w) w.wear_byte = 0;
    if ((car.x535 & 0x10u) != 0) return;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        if (w.surface == 1 || ee::is_zero(w.load)) continue;
        const int a = i / 2;
        F load = add(car.p.wear_load_offset[a], mul(w.load, car.p.wear_load_gain[a]));
        if (is_negative(load)) load = F{};
        // Sliding counts only up to wear_scale.
        const F sigma = compare(p.wear_scale, w.slip_intensity) < 0 ? p.wear_scale : w.slip_intensity;
        const F r = mul(sigma, tire_record(car.p, i, w.surface).wear_rate);
        w.wear = add(w.wear, mul(mul(r, load), car.dt));
        F shown = mul(r, k255);
        // The cap keeps the byte from wrapping: r 2 would give 510, stored as 255. Load affects
        // the wear but not this byte.
        if (compare(shown, k255) > 0) shown = k255;
        w.wear_byte = static_cast<std::uint8_t>(ee::to_int(shown));
    }
}

void wear_flags(Car& car, const WearParams& p, const PitMode& m) {
    if (m.pits != 1 || (car.x535 & 0x8u) != 0) return;
    bool fine = true;
    if (!ee::is_zero(p.wear_limit))
        for (const Wheel& w : car.w)
            if (!is_negative(w.wear) && compare(w.wear_grip, p.grip_keep) < 0) fine = false;
    bool asked = false;
    for (const Wheel& w : car.w) asked = asked || w.x28 != 0;
    // A requested stop raises 0x4 alone and returns, so 0x8 is not set on this path even with worn
    // tyres.
    if (car.control == 0 && m.mode == 4 && asked) {
        car.x535 = static_cast<std::uint8_t>(car.x535 | 0x4u);
        return;
    }
    if (fine) return;
    car.x535 = static_cast<std::uint8_t>(car.x535 | 0x4u);
    if (car.control == 2 || (car.control == 1 && m.flow_kind != 3)) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x8u);
}

} // namespace torv::sim::exact
