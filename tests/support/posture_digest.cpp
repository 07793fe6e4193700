/*
 * Runs the posture maths on seeded random inputs and folds the bits of every result into one
 * 64-bit FNV-1a digest. The digest depends on the order of the random draws and of the take calls,
 * so adding, removing or moving one changes it even when the maths is the same.
 */
#include "tests/support/posture_digest.h"

#include "engine/base/fnv1a.h"
#include "game/driver/posture_rotations.h"
#include "tests/support/ee_random.h"

#include <unordered_set>

namespace kelv::test {

PostureDigest posture_digest(std::size_t rows, std::uint32_t seed) {
    using namespace kelv::race::posture;
    EeRandom r(seed);
    PostureDigest out;
    out.digest = torv::kFnv1aBasis;
    std::unordered_set<std::uint32_t> seen;
    // Bytes go in lowest first whatever the host's byte order. Bits are compared, not values, so 0
    // and -0 count as distinct.
    auto take = [&](F v) {
        for (int i = 0; i < 4; ++i) out.digest = torv::fnv1a64_step(out.digest, static_cast<std::uint8_t>(v.bits >> (8 * i)));
        ++out.results;
        seen.insert(v.bits);
    };
    auto take3 = [&](V3 v) {
        take(v.x);
        take(v.y);
        take(v.z);
    };
    auto take4 = [&](Quat q) {
        take(q.x);
        take(q.y);
        take(q.z);
        take(q.w);
    };
    auto f = [&] { return r.f(-2, 2); };
    auto v3 = [&] {
        const F x = f(), y = f();
        return V3{x, y, f()};
    };
    // The parts are drawn separately and not normalized, so the functions also meet quaternions
    // that are not of unit length.
    auto quat = [&] {
        const F x = r.f(-1, 1), y = r.f(-1, 1), z = r.f(-1, 1);
        return Quat{x, y, z, r.f(-1, 1)};
    };
    // Each row adds 103 results; with no rows the digest stays at its starting basis.
    for (std::size_t row = 0; row < rows; ++row) {
        const V3 a = v3(), b = v3(), c = v3(), d = v3();
        const Quat p = quat(), q = quat();
        // `u` reaches past 1 and -1 so that asin also gets input outside its domain.
        const F s = f(), t = r.f(0, 1), u = r.f(-1.1f, 1.1f);
        take3(a + b);
        take3(a - b);
        take3(a * s);
        take(dot(a, b));
        take3(cross(a, b));
        take3(normalized(a));
        take3(without(a, b));
        take(asin(u));
        take(kelv::race::posture::atan2(s, f()));
        take(wrap(r.f(-100, 100), s));
        take(angle_between(a, b));
        take(signed_angle(a, b, c));
        take(signed_angle_about(a, b, c));
        take(triangle_angle(f(), f(), f()));
        take4(mul(p, q));
        take4(axis_angle(a, s));
        take4(about_x(s));
        take4(about_y(s));
        take4(about_z(s));
        take4(about_y_z(s, t));
        take4(turned_x(p, s));
        take4(turned_y(p, s));
        take4(post_x(p, s));
        take4(post_z(p, s));
        take4(from_euler(s, t, u));
        take3(rotate(p, a));
        take3(x_axis(p));
        take3(y_axis(p));
        take3(z_axis(p));
        take4(between(a, b));
        take4(align(a, b, c, d));
        take4(slerp(p, q, t));
        const Mat3 m = matrix(p);
        take3(transform(m, a));
        take3(transposed(m).x);
        // Even rows pass no third vector and odd rows pass `c`, so covering both cases takes at
        // least two rows.
        take3(turned_towards(a, b, row % 2 ? &c : nullptr, t));
    }
    out.distinct = seen.size();
    return out;
}

} // namespace kelv::test
