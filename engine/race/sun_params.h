#pragma once

// A course's sun, fog, shadow, light and effect settings, read from its environment block
// (little-endian): "Env0" at 0, the flags word at 0x10, then values at fixed offsets. A block
// shorter than 2,540 bytes or of another magic gives the defaults; later fields are read only
// when the block holds them, else they keep their defaults. from_env0 never throws for any
// input. A plain value, copied by its holders; pure, any thread.

#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"

#include <array>
#include <cstdint>
#include <span>

namespace torv::race {

struct SunParams {
    using Vec3 = render::Vec3;

    struct CourseLight {
        Vec3 direction, ambient, diffuse, specular;
    };
    // One car light's colours and its tail: 0 spot exponent, 1 cone angle in degrees,
    // 2, 3, 4 constant, linear and quadratic attenuation, 5-7 a vector, 8 shadow strength,
    // 9 to 13 further values.
    struct DayLight {
        Vec3 ambient, diffuse, specular;
        std::array<float, 14> tail{0.0f, 180.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                                   0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    };

    bool sun_on = false;
    Vec3 sun_color;
    float glare_intensity = 0.5f;
    float glare_size = 0.0f;
    float disc_size = 0.0f;
    float disc_brightness = 0.0f;
    float sun_elevation = 0.0f; // degrees
    float sun_azimuth = 0.0f;   // degrees
    std::uint32_t env_9e4 = 0;
    float env_9e8 = 0.0f;
    bool valid = false; // the block passed the magic and size test
    Vec3 fog_color;
    float fog_alpha = 0.0f;
    float fog_factor = 1.0f;
    Vec3 mirror_fog_color;
    float mirror_fog_alpha = 0.0f;
    float mirror_fog_factor = 1.0f;
    bool flag7 = false;
    Vec3 env_980{0.5f, 0.5f, 0.5f};
    float env_98c = 0.0f;
    float env_990 = 1.0f;
    float env_994 = 1.0f;
    bool first_light_on = false;
    Vec3 first_light_direction{0.3f, 0.85f, 0.35f};
    Vec3 first_light_ambient{0.3f, 0.3f, 0.3f};
    Vec3 first_light_diffuse{1.0f, 1.0f, 1.0f};
    Vec3 first_light_specular{0.7f, 0.7f, 0.7f};
    Vec3 car_ambient;
    bool shadow_valid = false;
    std::array<float, 4> env_a60{0.0f, 0.0f, 0.0f, 0.5f};
    float shadow_elevation = 0.0f; // degrees
    float shadow_azimuth = 0.0f;   // degrees
    float shadow_length = 1.0f;
    float shadow_level_1 = 1.0f;
    float shadow_level_0 = 1.0f;
    float env_58 = 0.0f;
    Vec3 first_course_light_direction{0.0f, 1.0f, 0.0f};
    std::array<CourseLight, 4> course_light_records{}; // named apart from course_lights()
    std::uint32_t course_light_mask = 0; // below 16
    std::array<float, 2> view_pair{4.0f, 0.25f};
    bool flag8 = false;
    float env_930 = 10.0f;
    float env_934 = 35.0f;
    float replay_focus_min = 4.0f; // smallest focus distance of replay depth of field
    float view_distance = 1000.0f;
    float env_rotation_yaw = 0.0f;   // degrees
    float env_rotation_pitch = 0.0f; // degrees
    std::array<std::int32_t, 3> billboard_flags{-1, -1, -1};
    // (shade, base) for red, green, blue
    std::array<std::array<float, 2>, 3> light_scale_pairs{{{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}}};
    std::array<DayLight, 4> car_lights{};
    std::uint32_t car_light_mask = 0; // below 16
    std::array<Vec3, 4> car_light_directions{};
    bool haze_on = false;
    std::int32_t haze_count = 0;
    std::array<float, 6> haze_values{};
    bool vignette_on = false;
    // inner radius, outer radius, inner colour (r, g, b, a), outer colour (r, g, b, a)
    std::array<float, 10> vignette{};

    static SunParams from_env0(std::span<const std::uint8_t> block);

    // Red, green and blue scales of two shading values of the road.
    std::array<float, 3> light_scale(float a, float b) const;
    // The unit vector toward the sun.
    Vec3 direction() const;
    // The car lighting of one 3D view.
    void day_car_lights(render::DrawOptions& options) const;
    // A draw item's light set from the course lights.
    void course_lights(render::ItemLights& lights) const;
};

} // namespace torv::race
