/*
 * Reads the few environment values a race needs into a CourseEnv and makes the lamps-lit copy of
 * that section. Each size test guards the offsets read inside it, so a short section keeps the
 * struct's defaults for the rest.
 */
#include "game/race/scenery/course_env.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {
namespace {

float f32_at(std::span<const std::uint8_t> env, std::size_t at) {
    return torv::ByteView(env).f32(at);
}

std::optional<float> finite(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

CourseEnv read_course_env(std::span<const std::uint8_t> env) {
    CourseEnv out;
    if (env.size() >= kEnvLampsBytes) {
        out.lamps_lit = (torv::ByteView(env).u32(16) & 0x8000u) != 0;
        out.split_reflection = (env[19] & 1u) != 0;
    }
    if (env.size() >= kEnvLevelBytes) {
        const float level = f32_at(env, 52);
        const float gain = f32_at(env, 48) * level;
        if (std::isfinite(level)) out.lamp_level = level;
        // Two finite factors can still overflow when multiplied, so the product is tested as well
        // as the level.
        if (std::isfinite(level) && std::isfinite(gain)) out.lamp_gain = gain;
        if (const float r = f32_at(env, 48); std::isfinite(r)) out.reflection = std::clamp(r, 0.0f, 1.0f);
    }
    if (env.size() >= kEnvStrengthBytes) {
        const auto a = finite(f32_at(env, 6036)), b = finite(f32_at(env, 6040)), c = finite(f32_at(env, 6044));
        if (a && b && c) out.lamp_strengths = std::array<float, 3>{*a, *b, *c};
        out.lamp_type_factor = finite(f32_at(env, 6048));
        const float over = f32_at(env, 56);
        // A NaN divisor fails the comparison too and gives 0; a quotient that overflows becomes
        // absent.
        out.brake_glow = over > 0 ? finite(f32_at(env, 76) / over) : std::optional<float>(0.0f);
    }
    return out;
}

std::vector<std::uint8_t> lit_env(std::span<const std::uint8_t> env) {
    std::vector<std::uint8_t> copy(env.begin(), env.end());
    // Byte 17 holds bits 8 to 15 of the little-endian word at 16, so 0x80 here is the 0x8000 that
    // read_course_env tests.
    if (copy.size() >= kEnvLampsBytes) copy[17] |= 0x80;
    return copy;
}

} // namespace kelv::race
