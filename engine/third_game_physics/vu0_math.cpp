#include "engine/third_game_physics/vu0_math.h"

#include "engine/third_game_physics/console_ops.h"

#include <cstdint>

namespace torv::sim::exact {

namespace {

constexpr F kNinety = 0x42B40000u;
constexpr F kInv180 = 0x3BB60B61u;
constexpr F kDegToRad = 0x3C8EFA35u;
constexpr F kPi = 0x40490FDBu;
constexpr F kMinusPi = 0xC0490FDBu;
constexpr F kS2 = 0xBE2AAAA4u;
constexpr F kS3 = 0x3C08873Eu;
constexpr F kS4 = 0xB94FB21Fu;
constexpr F kS5 = 0x362E9C14u;

F sin_series(F x) {
    const F x2 = ee::mul(x, x);
    const F x4 = ee::mul(x2, x2);
    const F x3 = ee::mul(x2, x);
    const F x5 = ee::mul(x4, x);
    const F x7 = ee::mul(x4, x3);
    const F x9 = ee::mul(x4, x5);
    F acc = ee::mul(x3, kS2);
    acc = vu0_madd(acc, x5, kS3);
    acc = vu0_madd(acc, x7, kS4);
    acc = vu0_madd(acc, x, kOne);
    return vu0_madd(acc, x9, kS5);
}

// u in degrees to the series' argument: half turns counted by truncation, the sign bit
// (a minus zero too) taking a further -PI, the odd half turns flipping the sign.
F reduced(F u) {
    const std::int32_t k = ee::to_int(ee::mul(u, kInv180));
    const bool sign = (u.bits & ee::kSignBit) != 0;
    F r = ee::mul(ee::sub(kNinety, u), kDegToRad);
    if (sign) r = ee::add(r, kMinusPi);
    const F q = ee::add(r, ee::mul(ee::from_int(k), kPi));
    const bool odd = (k & 1) != 0;
    return ee::mul(q, odd != sign ? kMinusOne : kOne);
}

// Mixes rows a and b with sine s and cosine c, one component at a time; the final 1.0
// multiply flushes a denormal.
void turn(Vec3& a, Vec3& b, F s, F c, bool b_first) {
    const F ns = ee::sub(F{}, s);
    F Vec3::* const parts[3] = {&Vec3::x, &Vec3::y, &Vec3::z};
    for (F Vec3::* m : parts) {
        const F an = b_first ? vu0_madd(ee::mul(b.*m, s), a.*m, c) : vu0_madd(ee::mul(a.*m, c), b.*m, s);
        const F bn = vu0_madd(ee::mul(b.*m, c), a.*m, ns);
        b.*m = bn;
        a.*m = ee::mul(an, kOne);
    }
}

} // namespace

void vu0_sin_cos(F angle, F& sine, F& cosine) {
    const F qc = reduced(angle);
    const F qs = reduced(ee::sub(angle, kNinety));
    const F s = sin_series(qs);
    const F c = sin_series(qc);
    sine = s;
    cosine = c;
}

Vu0Matrix Vu0Matrix::identity() {
    Vu0Matrix m;
    m.x_axis.x = kOne;
    m.y_axis.y = kOne;
    m.z_axis.z = kOne;
    return m;
}

Vec3 Vu0Matrix::point(F x, F y, F z) const {
    auto part = [&](F Vec3::* m) {
        return vu0_madd(vu0_madd(vu0_madd(ee::mul(x_axis.*m, x), y_axis.*m, y), z_axis.*m, z), origin.*m, kOne);
    };
    return {part(&Vec3::x), part(&Vec3::y), part(&Vec3::z)};
}

void Vu0Matrix::translate(F x, F y, F z) { origin = point(x, y, z); }

void Vu0Matrix::rotate_x(F degrees) {
    F s, c;
    vu0_sin_cos(degrees, s, c);
    turn(y_axis, z_axis, s, c, false);
}

void Vu0Matrix::rotate_y(F degrees) {
    F s, c;
    vu0_sin_cos(degrees, s, c);
    turn(z_axis, x_axis, s, c, true);
}

void Vu0Matrix::rotate_z(F degrees) {
    F s, c;
    vu0_sin_cos(degrees, s, c);
    turn(x_axis, y_axis, s, c, false);
}

} // namespace torv::sim::exact
