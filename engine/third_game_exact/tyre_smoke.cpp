/*
 * Turns a tyre effect request into a puff: the surface picks an Env0 entry, two cutoffs reject
 * weak requests, and six random draws vary the rest. The draws share one generator with whatever
 * else uses it, so their number and order must stay fixed for a replay to match. The puff is
 * appended only once every field is set.
 */
#include "engine/third_game_exact/tyre_smoke.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"

#include <bit>

namespace torv::sim::exact {

namespace {

using ee::constants::kOne;
using ee::constants::kHalf;
constexpr F kMinusHalf{0xBF000000u};
constexpr F kFifth{0x3E4CCCCDu};
constexpr F kMinusFifth{0xBE4CCCCDu};
constexpr F kThreeTenths{0x3E99999Au};
using ee::constants::kEight;
constexpr F kSixtyFour{0x42800000u};
constexpr F kOneTwentyEight{0x43000000u};
constexpr F kTwoFiftyFive{0x437F0000u};
constexpr F kTwoFiftySix{0x43800000u};
constexpr F kThreeSixty{0x43B40000u};
constexpr F kThreshold = ee::constants::kHundredth;
constexpr F kSmokeFloor{0x3A831270u};

F draw(torv::Vu0Random& random) { return ee::from_host(random.next()); }

std::uint8_t channel(F colour, F u) {
    F x = (colour * u) * kOneTwentyEight;
    if (x < F{}) x = F{};
    const F y = x + kHalf;
    if (y >= kTwoFiftyFive) return 255;
    return static_cast<std::uint8_t>(ee::to_int(y));
}

} // namespace

// For n = 5 the top bit is 2, the mantissa is 5 << 21 and the exponent field 129, giving
// 0x40A00000. Zero has no top bit, hence its own return.
F unsigned_float(std::uint32_t n) {
    if (n == 0) return F{};
    const int top = 31 - std::countl_zero(n);
    const std::uint32_t mantissa = top > 23 ? n >> (top - 23) : n << (23 - top);
    return F{(static_cast<std::uint32_t>(127 + top) << 23) | (mantissa & 0x7FFFFFu)};
}

bool smoke(const SmokeTables& tables, int car, const TyreEffect& e, torv::Vu0Random& random, std::vector<SmokePuff>& out) {
    const std::uint32_t k = (*tables.kinds)[e.surface & 15u];
    const std::uint64_t base = kEnv0EffectStart + kEnv0EffectBytes * std::uint64_t{k};
    const auto entry = [&](std::uint64_t at) { return F{rd32(tables.env0, base + at)}; };

    const F threshold = entry(12);
    // Both cutoffs come before the first draw, so a rejected request does not shift the random
    // values of later puffs.
    if (ee::is_zero(threshold) || threshold < kThreshold) return false;
    const F x = e.smoke;
    if (ee::is_zero(x) || x < kSmokeFloor) return false;

    SmokePuff p;
    p.car = car;
    p.wheel = static_cast<std::uint32_t>(e.wheel);
    p.kind = static_cast<std::uint8_t>(k);

    F r = draw(random);
    std::int32_t j = ee::to_int(r * kEight);
    // A draw of 0.7 gives index 5; a draw of exactly 1 would give 8, one past the table.
    if (j > 7) j = 7;
    if (j < 0) j = 0;
    const F y = x * (*tables.scales)[static_cast<std::size_t>(j)];
    p.scale = static_cast<std::uint8_t>(j | (e.wheel & 1) << 5);
    p.intensity = y;

    const F g{rd32(tables.env0, kEnv0Shade)};
    // Blends from the shade base g at attribute 0 up to 1 at attribute 1: g = 0.25 and attribute
    // 0.5 give 0.625.
    const F u = (e.ground_attr * (kOne + -g)) + g;
    p.colour = channel(entry(0), u) | channel(entry(4), u) << 8 | static_cast<std::uint32_t>(channel(entry(8), u)) << 16;

    p.amount = y * entry(16);
    r = draw(random);
    // The factor runs from 0.94 at r = 0 to 1.24 at r = 1.
    p.variation = entry(24) * (kOne + ((r + kMinusFifth) * kThreeTenths));
    r = draw(random);
    p.angle = r * kThreeSixty;
    p.mix = ((kOne - y) * entry(48)) + y;

    r = draw(random);
    const std::uint32_t n = rd32(tables.env0, base + 64);
    const F a = n == 0 ? kFifth : unsigned_float(n) + kFifth;
    F t = kOne + (r * a);
    if (t >= kTwoFiftyFive) t = kTwoFiftyFive;
    p.rate = static_cast<std::int16_t>(ee::to_int(t * kTwoFiftySix));

    r = draw(random);
    p.variant = static_cast<std::int8_t>(ee::to_int(r * kSixtyFour));
    r = draw(random);
    p.tint = static_cast<std::int8_t>(ee::to_int((((r + kMinusHalf) * kFifth) + kOne) * kOneTwentyEight));

    p.point = {e.x, e.ground, e.z};
    p.normal = {e.normal.x, e.normal.y, e.normal.z};
    p.floor = e.plane_d;
    // Solves the plane equation for the height at (x, z): normal (0, 1, 0) with plane_d = -2 gives
    // 2.
    p.plane_height = ee::div(-(((e.normal.x * e.x) + (e.normal.z * e.z)) + e.plane_d), e.normal.y);
    out.push_back(p);
    return true;
}

} // namespace torv::sim::exact
