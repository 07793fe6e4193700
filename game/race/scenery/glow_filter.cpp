/*
 * Reads the filter's settings from fixed offsets of the environment section, rejects unusable
 * ones, and derives a sum and a gain rounded down to 128ths through byte_step.
 */
#include "game/race/scenery/glow_filter.h"

#include "engine/base/bytes.h"
#include <cmath>
#include <cstring>

namespace kelv::race {

namespace {

constexpr float kDiagonal = 781.2196f;

float read_float(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t w = torv::ByteView(b).u32(at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Limited to [0, 255], truncated toward zero, limited again.
float byte_step(float v) {
    if (!(v >= 0.0f)) v = 0.0f; // NaN too
    if (v > 255.0f) v = 255.0f;
    float t = std::trunc(v);
    if (t < 0.0f) t = 0.0f;
    if (t > 255.0f) t = 255.0f;
    return t;
}

} // namespace

GlowFilter GlowFilter::from_env(std::span<const std::uint8_t> env) {
    GlowFilter g;
    // The last field read is four bytes at 5988, so 5992 bytes cover them all.
    if (env.size() < 5992) return g;
    if ((env[5968] & 1) == 0) return g;
    const float a = read_float(env, 5972);
    const float gain_source = read_float(env, 5976);
    const float sum_source = read_float(env, 5980);
    const float radius = read_float(env, 5984);
    std::int32_t points;
    std::uint32_t pw = torv::ByteView(env).u32(5988);
    std::memcpy(&points, &pw, 4);
    // The negated comparisons also reject NaN, and a below 1 keeps the divisor below from being
    // zero.
    if (!(a < 1.0f) || !(a >= 0.0f) || !(radius > 0.0f) || points <= 0) return g;
    g.a = a;
    g.points = points;
    g.radius = radius / kDiagonal;
    const std::uint32_t q_int = std::uint32_t(points) * std::uint32_t(points);
    const float q = float(q_int);
    const float one_minus_a = 1.0f - a;
    const float divisor = one_minus_a * q;
    // With a = 0.5, 4 points and a source of 2: q = 16, s = 2 / 8 x 128 = 32, sum = 32 / 128 x 16
    // = 4.
    const float s = sum_source / divisor * 128.0f;
    g.sum = byte_step(s) / 128.0f * q;
    const float gv = one_minus_a * gain_source * 128.0f;
    // At most 255 / 128, about 1.99.
    g.gain = byte_step(gv) / 128.0f;
    const float step = 0.5f / kDiagonal;
    g.steps = {step, step};
    g.on = true;
    return g;
}

} // namespace kelv::race
