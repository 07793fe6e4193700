// The environment block reader over the input, then the record's four operations: the masks
// stay below 16, `valid` and `shadow_valid` follow the magic and the size, light counts stay
// within their arrays, the glow filter keeps its bounds, the haze keeps at most 800 points and
// its lenses and ring stay inside their batch, the course scene's fog, shadow and environment
// turn made from the record follow its two validity flags and hold only finite values, and
// nothing throws.
#include "engine/race/heat_haze.h"
#include "engine/race/sun_params.h"
#include "engine/render/screen_batch.h"
#include "game/race/scenery/course_scene.h"
#include "game/race/scenery/glow_filter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using torv::race::SunParams;
    const SunParams s = SunParams::from_env0(std::span<const std::uint8_t>(data, size));
    const bool good = size >= 2540 && std::memcmp(data, "Env0", 4) == 0;
    if (s.valid != good) __builtin_trap();
    if (s.shadow_valid != (good && size >= 2748)) __builtin_trap();
    if (s.car_light_mask >= 16 || s.course_light_mask >= 16) __builtin_trap();

    using kelv::race::CourseScene;
    const auto fog = CourseScene::fog_of(s);
    if (fog.has_value() != s.valid) __builtin_trap();
    if (fog) {
        for (float v : fog->colour)
            if (!std::isfinite(v)) __builtin_trap();
        if (!std::isfinite(fog->value) || !(fog->draw_distance >= 0.0f) || !std::isfinite(fog->draw_distance))
            __builtin_trap();
        if (fog->range[0] != 0.0f || !(fog->range[1] > 0.0f) || !std::isfinite(fog->range[1])) __builtin_trap();
    }
    const auto shadow = CourseScene::shadow_of(s);
    if (shadow.has_value() != s.shadow_valid) __builtin_trap();
    if (shadow) {
        for (float v : shadow->colour)
            if (!std::isfinite(v)) __builtin_trap();
        if (!std::isfinite(shadow->fourth) || !std::isfinite(shadow->length) || !std::isfinite(shadow->sun_degrees[0]) ||
            !std::isfinite(shadow->sun_degrees[1]))
            __builtin_trap();
    }
    for (float a : CourseScene::env_angles_of(s))
        if (!std::isfinite(a)) __builtin_trap();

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
    torv::race::HeatHaze haze;
    haze.setup(s);
    if (haze.points.size() > torv::race::HeatHaze::kMaxPoints) __builtin_trap();
    haze.step();
    std::vector<torv::race::HazeLens> lenses;
    haze.lenses(torv::render::Mat4{}, torv::render::perspective(1.0f, 1.4f, 0.5f, 500.0f), lenses);
    if (lenses.size() > haze.points.size()) __builtin_trap();
    torv::render::ScreenBatch batch;
    torv::race::add_haze_lenses(batch, lenses);
    torv::race::add_vignette(batch, s);
    for (std::uint32_t i : batch.indices)
        if (i >= batch.vertices.size()) __builtin_trap();
    return 0;
}
