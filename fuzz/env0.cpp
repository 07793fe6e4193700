// The environment block reader over the input, then the record's four operations: the masks
// stay below 16, `valid` and `shadow_valid` follow the magic and the size, light counts stay
// within their arrays, the glow filter keeps its bounds, and nothing throws.
#include "engine/race/sun_params.h"
#include "game/race/glow_filter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using torv::race::SunParams;
    const SunParams s = SunParams::from_env0(std::span<const std::uint8_t>(data, size));
    const bool good = size >= 2540 && std::memcmp(data, "Env0", 4) == 0;
    if (s.valid != good) __builtin_trap();
    if (s.shadow_valid != (good && size >= 2748)) __builtin_trap();
    if (s.car_light_mask >= 16 || s.course_light_mask >= 16) __builtin_trap();

    float a = 0.5f, b = 0.5f;
    if (size >= 8) {
        std::memcpy(&a, data + size - 8, 4);
        std::memcpy(&b, data + size - 4, 4);
    }
    (void)s.light_scale(a, b);
    (void)s.direction();
    torv::render::DrawOptions options;
    s.day_car_lights(options);
    if (options.extra_lights < 0 || options.extra_lights > 3 || options.lighting != 1) __builtin_trap();
    torv::render::ItemLights lights;
    s.course_lights(lights);
    if (lights.count < 0 || lights.count > 4) __builtin_trap();
    const kelv::race::GlowFilter glow = kelv::race::GlowFilter::from_env(std::span<const std::uint8_t>(data, size));
    if (glow.on && (size < 5992 || glow.points <= 0 || !(glow.a >= 0.0f && glow.a < 1.0f))) __builtin_trap();
    if (glow.on && !(glow.sum >= 0.0f && glow.gain >= 0.0f && glow.gain <= 255.0f / 128.0f)) __builtin_trap();
    return 0;
}
