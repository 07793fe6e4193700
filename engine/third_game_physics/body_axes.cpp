/*
 * Builds three perpendicular unit axes from pitch, roll and heading. At zero angles forward is +y,
 * lateral +x and up +z.
 */
#include "engine/third_game_physics/body_axes.h"

#include "engine/base/ee_math.h"

namespace torv::sim::exact {

void euler_axes(F pitch, F roll, F heading, Vec3& forward, Vec3& lateral, Vec3& upward) {
    using ee::add;
    using ee::mul;
    using ee::sub;
    F sp, cp, sr, cr, sh, ch;
    ee::sin_and_cos(pitch, sp, cp);
    ee::sin_and_cos(roll, sr, cr);
    ee::sin_and_cos(heading, sh, ch);
    const F e = mul(sh, sr);
    const F k = mul(ch, sr);
    const F p = mul(sh, cp);
    const F r = mul(ch, cp);
    const F w = mul(e, sp);
    const F a = mul(k, sp);
    const F d = mul(ch, sp);
    const F s = mul(sh, sp);
    const F g = mul(k, cp);
    const F i = mul(e, cp);
    lateral.x = mul(ch, cr);
    lateral.y = mul(sh, cr);
    // Positive roll lowers the lateral axis.
    lateral.z = -sr;
    // At heading 90 degrees, level, forward points to -x: heading grows anticlockwise seen from
    // above.
    forward.x = sub(a, p);
    forward.y = add(w, r);
    // Positive pitch raises the nose.
    forward.z = mul(cr, sp);
    upward.x = add(g, s);
    upward.y = sub(i, d);
    upward.z = mul(cr, cp);
}

void body_axes(Car& car) { euler_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up); }

} // namespace torv::sim::exact
