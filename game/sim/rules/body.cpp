/*
 * Loads the body step's settings from the program data and turns a wheel's travel speed into a
 * damper force. The loader fills a plain value that the damper law then reads on each call, so the
 * law itself touches no program data. Compression speeds are negative and give positive forces in
 * the linear law; rebound is the reverse.
 */
#include "game/sim/rules/body.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sqrt;
using torv::ee::sub;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kHundred;

constexpr std::uint32_t kLateralMode = 0x620E11;
constexpr std::uint32_t kAttitudeMode = 0x620DEC;
constexpr std::uint32_t kDamperModel = 0x620DD9;
constexpr std::uint32_t kBlendWords = 0x620CB8;
constexpr std::uint32_t kAttitudeGains = 0x62076C;
constexpr std::uint32_t kBlendOn = 0x620DDA;
constexpr std::uint32_t kBlendBytes = 0x620DDD;

// The eight blend figures in field order.
std::array<F*, 8> blend_fields(BodyGlobals& g) {
    // The order must match the program's words and bytes, which are copied by index. The pointers
    // refer into `g` and last only as long as it does.
    return {&g.comp_blend_speed[0], &g.comp_blend_speed[1], &g.comp_blend_weight[0], &g.comp_blend_weight[1],
            &g.reb_blend_speed[0],  &g.reb_blend_speed[1],  &g.reb_blend_weight[0],  &g.reb_blend_weight[1]};
}

// The quadratic blend below the blend speed: F × (1 − W) + ((w × c²) ÷ V²) × W.
F blended(F force, F w, F c, F speed, F weight) {
    // At the blend speed the quadratic part equals `w`, so the force joins the plain law without a
    // jump. With w = 400, speed 0.2, c = 0.1, weight 0.5 and a plain force of 300, it is 150 + 100
    // × 0.5 = 200. Squaring drops the sign of c, so `w` must carry it.
    return add(mul(force, sub(kOne, weight)), mul(div(mul(w, mul(c, c)), mul(speed, speed)), weight));
}

} // namespace

BodyGlobals body_globals(const Program& program) {
    BodyGlobals g;
    g.lateral_mode = program.b(kLateralMode);
    g.attitude_mode = program.b(kAttitudeMode);
    g.damper_model = program.b(kDamperModel);
    const auto blend = blend_fields(g);
    for (std::uint32_t k = 0; k < 8; ++k) *blend[k] = F{program.u32(kBlendWords + 4 * k)};
    for (std::uint32_t k = 0; k < 6; ++k) g.attitude_gains[k] = F{program.u32(kAttitudeGains + 4 * k)};
    g.program_flag = program.full_game && program.release == Release::japan ? 1 : 0;
    const std::uint8_t on = program.b(kBlendOn);
    g.blend_on = on != 0 ? 1 : 0;
    // The bytes replace all eight words read above. They are hundredths, so 50 becomes 0.5;
    // weights divide and speeds multiply, which can round differently.
    if (on != 0) {
        for (std::uint32_t k = 0; k < 8; ++k) {
            const F b = from_int(program.b(kBlendBytes + k));
            const bool weight = k == 2 || k == 3 || k == 6 || k == 7;
            *blend[k] = weight ? div(b, kHundred) : mul(b, kHundredth);
        }
    }
    g.damp_tables = speed_damp_tables(program);
    return g;
}

F damper(const torv::sim::exact::Suspension& s, const AxleBody& body, const BodyGlobals& globals, F v,
         std::uint32_t axle) {
    if (globals.damper_model != 0) {
        if (v < kZero) {
            if (v <= -s.bump_g) return body.x48;
            // Between the thresholds the force runs straight from `bump_o` to `x48`. With
            // thresholds 0.1 and 0.5 and forces 500 and 900, v = -0.3 gives 500 + 0.2 × 400 / 0.4
            // = 700.
            if (v < -s.bump_t) return add(s.bump_o, div(mul(sub(-v, s.bump_t), sub(body.x48, s.bump_o)), sub(s.bump_g, s.bump_t)));
            return div(mul(-v, s.bump_o), s.bump_t);
        }
        if (v == kZero) return kZero;
        if (v >= s.reb_g) return -body.x4c;
        if (v > s.reb_t) return -add(s.reb_o, div(mul(sub(v, s.reb_t), sub(body.x4c, s.reb_o)), sub(s.reb_g, s.reb_t)));
        return div(mul(-v, s.reb_o), s.reb_t);
    }
    // In this law `bump_g` and `reb_g` are gains on the square root, whereas the linear law uses
    // them as speeds. Suspension figures therefore suit one model only.
    const std::uint32_t k = axle & 1;
    if (v < kZero) {
        // Speeds beyond 1 give no further force.
        const F c = v < kMinusOne ? kMinusOne : v;
        const F force = add(s.bump_o, mul(s.bump_g, sqrt(sub(-c, s.bump_t))));
        const F speed = globals.comp_blend_speed[k];
        if (globals.blend_on == 0 || !(-c < speed)) return force;
        const F w = add(s.bump_o, mul(s.bump_g, sqrt(sub(speed, s.bump_t))));
        return blended(force, w, c, speed, globals.comp_blend_weight[k]);
    }
    // A speed of exactly zero also lands here, unlike in the linear law, which answers zero for
    // it.
    const F c = v > kOne ? kOne : v;
    const F force = sub(-s.reb_o, mul(s.reb_g, sqrt(sub(c, s.reb_t))));
    const F speed = globals.reb_blend_speed[k];
    if (globals.blend_on == 0 || !(c < speed)) return force;
    const F w = sub(-s.reb_o, mul(s.reb_g, sqrt(sub(speed, s.reb_t))));
    return blended(force, w, c, speed, globals.reb_blend_weight[k]);
}

} // namespace kelv::sim::rules
