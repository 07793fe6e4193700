// A course's environment section as a race reads it for its cars: the lamps flag, level and
// gain, lamp strengths, type factor, brake glow and road reflection strength; every value
// finite or absent, the strength within 0..1.

#include "fuzz/support/fuzz_input.h"
#include "game/race/scenery/course_env.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    const auto env = kelv::race::read_course_env(bytes);
    if (!std::isfinite(env.lamp_level) || !std::isfinite(env.lamp_gain)) __builtin_trap();
    if (env.lamp_strengths)
        for (float s : *env.lamp_strengths)
            if (!std::isfinite(s)) __builtin_trap();
    if (env.lamp_type_factor && !std::isfinite(*env.lamp_type_factor)) __builtin_trap();
    if (env.brake_glow && !std::isfinite(*env.brake_glow)) __builtin_trap();
    if ((env.lamp_strengths || env.lamp_type_factor || env.brake_glow) && size < kelv::race::kEnvStrengthBytes)
        __builtin_trap();
    if (!(env.reflection >= 0.0f && env.reflection <= 1.0f)) __builtin_trap();
    if (size < kelv::race::kEnvLevelBytes && env.reflection != 0.8f) __builtin_trap();
    const auto lit = kelv::race::lit_env(bytes);
    if (lit.size() != size) __builtin_trap();
    if (size >= kelv::race::kEnvLampsBytes && !kelv::race::read_course_env(lit).lamps_lit) __builtin_trap();
    return 0;
}
