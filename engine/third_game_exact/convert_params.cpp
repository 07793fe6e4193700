/*
 * Builds a parameter image from a spec by running a fixed sequence of blocks over one Ctx, which
 * holds the spec and image by reference beside the rules and constants of the release in force.
 * p_lookup reads curves back out of the image through headers of the form curve_header writes, so
 * a curve has to be in place before it is looked up. physics_globals is a separate step on the
 * inputs that fills their air density and rolling-resistance figures.
 */
#include "engine/third_game_exact/convert_params.h"

#include "engine/sim/exact/lookup.h"
#include "engine/third_game_exact/convert_steps.h"

#include <algorithm>
#include <vector>

namespace torv::sim::exact {

namespace convert {

namespace {

// Bit patterns, because the two sets differ only in their last units: the second entry ends in cd
// here and in cc in kLate. The 17th and 18th entries are equal here but not in kLate, so they
// can't be merged.
constexpr Constants kEarly{0x3a83126fu, 0x3dcccccdu, 0x411ccccdu, 0x3c8efa35u, 0x3f490fdbu, 0x40c90fdbu, 0x3dd67750u,
                           0x3e8e38e4u, 0x3e4ccccdu, 0x3d4ccccdu, 0x42c40000u, 0x44750000u, 0x46192000u, 0x44330ccdu,
                           0x4031c71du, 0x3eb851ebu, 0x3fc90fdbu, 0x3fc90fdbu, 0x3d8efa35u};
constexpr Constants kLate{0x3a83126eu, 0x3dccccccu, 0x411cccccu, 0x3c8efa34u, 0x3f490fd9u, 0x40c90fdau, 0x3dd6774eu,
                          0x3e8e38e3u, 0x3e4cccccu, 0x3d4cccccu, 0x42c3ffffu, 0x4474fffeu, 0x46191fffu, 0x44330cccu,
                          0x4031c71bu, 0x3eb851edu, 0x3fc90fdau, 0x3fc90fd9u, 0x3d8efa34u};

Behaviour behaviour_of(const ConvertInputs& in) { return in.program ? in.program->behaviour : own_behaviour(Program::ntsc_u); }

} // namespace

const Constants& constants_for(const Behaviour& behaviour) { return late_constants(behaviour) ? kLate : kEarly; }

Ctx::Ctx(ExactSpec& s, ParamImage& i, const ConvertInputs& in)
    : spec(s), image(i), inputs(in), condition(in.program ? exact::condition(*in.program) : Condition{}),
      behaviour(behaviour_of(in)), k(constants_for(behaviour)) {}

F p_lookup(const Ctx& ctx, std::uint32_t header, F x, bool bisect) {
    if (std::uint64_t{header} + 12 > kParamImageSize) return F{};
    const auto n = static_cast<std::int16_t>(ctx.h16(header));
    if (n < 1) return F{};
    // Turns console addresses back into image offsets. An address below image_address wraps to a
    // huge offset, which the 64-bit range check below then rejects.
    const std::uint32_t xo = ctx.f(header + 4).bits - ctx.inputs.image_address;
    const std::uint32_t yo = ctx.f(header + 8).bits - ctx.inputs.image_address;
    const std::uint64_t bytes = 4 * std::uint64_t(n);
    if (xo + bytes > kParamImageSize || yo + bytes > kParamImageSize) return F{};
    auto xs = [&](std::uint32_t i) { return ctx.f(xo + 4 * i); };
    auto ys = [&](std::uint32_t i) { return ctx.f(yo + 4 * i); };
    if (bisect) return lookup_bisect_by(n, xs, ys, x);
    // The scan reads arrays: the image's are copied out, on the stack for the converter's
    // curves (16 points at most), on the heap for a longer count.
    constexpr std::int16_t kSmall = 16;
    std::array<F, 2 * kSmall> small;
    std::vector<F> large;
    F* xv = small.data();
    if (n > kSmall) {
        large.resize(2 * std::size_t(n));
        xv = large.data();
    }
    F* yv = xv + n;
    std::memcpy(static_cast<void*>(xv), ctx.image.data() + xo, bytes);
    std::memcpy(static_cast<void*>(yv), ctx.image.data() + yo, bytes);
    return lookup(n, xv, yv, x);
}

} // namespace convert

void ConvertInputs::physics_globals() {
    if (!program) return;
    const ProgramData& pd = *program;
    const F tenth = late_constants(pd.behaviour) ? F{0x3dccccccu} : F{0x3dcccccdu};
    // A static byte of 12 gives a density of about 1.2; the tenth's last bit follows the release.
    air_density = ee::mul(ee::from_int(pd.b(ProgramData::Table::static_block, 0)), tenth);
    const Statics s = statics(pd);
    resistance_count = s.point_count;
    resistance_speeds = {};
    resistance_coefs = {};
    const std::size_t n = std::min<std::size_t>(s.point_count, 8);
    for (std::size_t i = 0; i < n; ++i) {
        resistance_speeds[i] = s.speed_points[i];
        resistance_coefs[i] = s.resistance_points[i];
    }
    resistance_scale = s.surface_factors[0];
}

void convert_params(ExactSpec& spec, const ConvertInputs& inputs, ParamImage& image) {
    using namespace convert;
    Ctx ctx(spec, image, inputs);
    ctx.put8(at::spec_copy, spec[45]);
    if (ctx.rule(Rule::spec_builder) >= 3) ctx.put8(at::special, spec[17]);
    // Written to the spec itself before the blocks run, so they read 0; a 5 becomes 0, not 4.
    if (spec[178] >= 5) spec[178] = 0;
    body(ctx);
    // The limit is held in tens: 25 reaches engine as 250, and 0 stays 0 for no limit.
    engine(ctx, 10u * inputs.power_limit);
    driveline(ctx);
    drive_class(ctx);
    tyres(ctx);
    tyre_axles(ctx);
    aero_brakes_aids(ctx);
    steering(ctx);
    inertia(ctx);
    spring_block(ctx, at::susp_front, 58, spec[94]);
    spring_block(ctx, at::susp_rear, 74, spec[95]);
    ride_heights(ctx);
    mass(ctx);
    pitch_terms(ctx);
    travel(ctx);
    top_speed(ctx);
}

} // namespace torv::sim::exact
