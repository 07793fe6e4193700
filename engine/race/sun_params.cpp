/*
 * Reads an environment block into a plain settings value and turns those settings into light data
 * for drawing. `from_env0` does the reading, its size tests in step with the fields' offsets;
 * `light_scale`, `direction`, `day_car_lights` and `course_lights` then compute from the stored
 * fields. After a refused block they work on the defaults, where both light masks are 0 and no
 * light is placed.
 */
#include "engine/race/sun_params.h"

#include "engine/base/bytes.h"

#include <cmath>

namespace torv::race {

namespace {

render::Vec3 vec3(const ByteView& v, std::uint64_t at) {
    return {v.f32(at), v.f32(at + 4), v.f32(at + 8)};
}

float length(const render::Vec3& d) {
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

std::array<float, 3> unit(render::Vec3 d, float len) {
    if (len > 0.0f) {
        d.x /= len;
        d.y /= len;
        d.z /= len;
    }
    return {d.x, d.y, d.z};
}

std::array<float, 3> arr(const render::Vec3& v) { return {v.x, v.y, v.z}; }

void add(std::array<float, 3>& to, const render::Vec3& v) {
    to[0] += v.x;
    to[1] += v.y;
    to[2] += v.z;
}

} // namespace

SunParams SunParams::from_env0(std::span<const std::uint8_t> block) {
    SunParams s;
    const ByteView v(block);
    const std::size_t n = v.size();
    // 2,540 is 0x9EC, the end of the value at 0x9E8, the furthest one read without a size test of
    // its own. A field added past it needs its own test.
    if (n < 2540 || !has_magic(block, "Env0")) return s;

    const std::uint32_t flags = v.u32(0x10);
    s.sun_on = (flags >> 10) & 1;
    s.sun_color = vec3(v, 0x9C0);
    s.glare_intensity = v.f32(0x9CC);
    s.glare_size = v.f32(0x9D0);
    s.disc_size = v.f32(0x9D4);
    s.disc_brightness = v.f32(0x9D8);
    s.sun_elevation = v.f32(0x9DC);
    s.sun_azimuth = v.f32(0x9E0);
    s.env_9e4 = v.u32(0x9E4);
    s.env_9e8 = v.f32(0x9E8);
    s.valid = true;
    s.fog_color = vec3(v, 0x60);
    s.fog_alpha = v.f32(0x70);
    s.fog_factor = v.f32(0x74);
    s.flag7 = (flags >> 7) & 1;
    s.env_980 = vec3(v, 0x980);
    s.env_98c = v.f32(0x98C);
    s.env_990 = v.f32(0x990);
    s.env_994 = v.f32(0x994);
    s.first_light_on = flags & 1;
    s.first_light_direction = vec3(v, 0xD0);
    s.first_light_ambient = vec3(v, 0xE0);
    s.first_light_diffuse = vec3(v, 0xF0);
    s.first_light_specular = vec3(v, 0x100);
    s.flag8 = (flags >> 8) & 1;
    s.env_930 = v.f32(0x930);
    s.env_934 = v.f32(0x934);
    s.replay_focus_min = v.f32(0x938);
    s.view_distance = v.f32(0x20);
    s.env_rotation_yaw = v.f32(0x28);
    s.env_rotation_pitch = v.f32(0x48);

    if (n >= 2728) {
        s.mirror_fog_color = vec3(v, 0xA90);
        s.mirror_fog_alpha = v.f32(0xAA0);
        s.mirror_fog_factor = v.f32(0xAA4);
    }

    for (std::uint64_t i = 0; i < 4; ++i) {
        // Records are 128 bytes apart, at 0xD0, 0x150, 0x1D0 and 0x250; the first is the same data
        // as the `first_light` fields.
        const std::uint64_t r = 0xD0 + 128 * i;
        DayLight& l = s.car_lights[i];
        s.car_light_directions[i] = vec3(v, r);
        l.ambient = vec3(v, r + 0x10);
        l.diffuse = vec3(v, r + 0x20);
        l.specular = vec3(v, r + 0x30);
        // `tail` does not follow the block's order: element 9 comes from r + 0x40, ahead of
        // elements 0 to 8, which start at r + 0x4C.
        for (std::uint64_t k = 0; k < 5; ++k) l.tail[k] = v.f32(r + 0x4C + 4 * k);
        for (std::uint64_t k = 0; k < 3; ++k) l.tail[5 + k] = v.f32(r + 0x60 + 4 * k);
        l.tail[8] = v.f32(r + 0x6C);
        l.tail[9] = v.f32(r + 0x40);
        for (std::uint64_t k = 0; k < 4; ++k) l.tail[10 + k] = v.f32(r + 0x70 + 4 * k);
    }
    s.car_light_mask = flags & 0xF;

    if (n >= 3836) s.car_ambient = vec3(v, 0xEF0);
    if (n >= 2748) {
        s.shadow_valid = true;
        for (std::uint64_t k = 0; k < 4; ++k) s.env_a60[k] = v.f32(0xA60 + 4 * k);
        s.shadow_elevation = v.f32(0xA70);
        s.shadow_azimuth = v.f32(0xA74);
        s.shadow_length = v.f32(0xA78);
        s.shadow_level_1 = v.f32(0xAB0);
        s.shadow_level_0 = v.f32(0xAB8);
        s.env_58 = v.f32(0x58);
    }

    s.course_light_mask = (flags >> 11) & 0xF;
    if (n >= 2780) {
        s.first_course_light_direction = vec3(v, 0xAD0);
        if (n >= 3784) {
            s.view_pair = {v.f32(0xEC0), v.f32(0xEC4)};
            if (n >= 3900)
                for (std::uint64_t k = 0; k < 3; ++k) s.billboard_flags[k] = v.i32(0xF30 + 4 * k);
        }
        for (std::uint64_t g = 0; g < 4; ++g) {
            // A record needs its first 64 bytes inside the block: with 2,950 bytes, records 0 and
            // 1 fit (2,832 and 2,912) and record 2, needing 2,992, ends the loop.
            if (n < 2832 + 80 * g) break;
            const std::uint64_t r = 0xAD0 + 80 * g;
            CourseLight& c = s.course_light_records[g];
            c.direction = vec3(v, r);
            c.ambient = vec3(v, r + 0x10);
            c.diffuse = vec3(v, r + 0x20);
            c.specular = vec3(v, r + 0x30);
        }
    }

    s.haze_on = (flags >> 5) & 1;
    s.haze_count = v.i32(0xB0);
    for (std::uint64_t k = 0; k < 6; ++k) s.haze_values[k] = v.f32(0xB4 + 4 * k);
    s.vignette_on = (flags >> 6) & 1;
    for (std::uint64_t k = 0; k < 10; ++k) s.vignette[k] = v.f32(0x950 + 4 * k);

    if (n >= 2768) {
        // The green pair is not contiguous: its halves at 0xAB4 and 0xABC alternate with the
        // shadow levels at 0xAB0 and 0xAB8.
        s.light_scale_pairs[0] = {v.f32(0xAC8), v.f32(0xACC)};
        s.light_scale_pairs[1] = {v.f32(0xAB4), v.f32(0xABC)};
        s.light_scale_pairs[2] = {v.f32(0xAC0), v.f32(0xAC4)};
    }
    return s;
}

std::array<float, 3> SunParams::light_scale(float a, float b) const {
    std::array<float, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        const float s = light_scale_pairs[c][0];
        const float p = light_scale_pairs[c][1];
        // `t` is 1 - (1 - s)(1 - a) and the result is p + (1 - p) x b x t. With s = 0.5, p = 0.2,
        // a = 0 and b = 1, t is 0.5 and the scale 0.6.
        const float t = std::fma(-(1.0f - s), 1.0f - a, 1.0f);
        out[c] = std::fma((1.0f - p) * b, t, p);
    }
    return out;
}

render::Vec3 SunParams::direction() const {
    constexpr float minus_pi = -3.14159265358979323846f;
    // Both angles are negated on conversion, and `-se` turns the height positive again: elevation
    // 90 points along +y, elevation 0 with azimuth 90 along -x.
    const float e = sun_elevation * minus_pi / 180.0f;
    const float za = sun_azimuth * minus_pi / 180.0f;
    const float se = std::sin(e), ce = std::cos(e);
    const float sz = std::sin(za), cz = std::cos(za);
    return {ce * sz, -se, ce * cz};
}

void SunParams::day_car_lights(render::DrawOptions& options) const {
    options.lighting = 1;
    options.ambient = arr(car_ambient);
    options.extra_lights = 0;
    bool main_placed = false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!((car_light_mask >> i) & 1)) continue;
        const DayLight& l = car_lights[i];
        add(options.ambient, l.ambient);
        const float len = length(car_light_directions[i]);
        // A light with no usable direction, NaN included, still gives its ambient, added above,
        // but takes no slot.
        if (!(len >= 1e-6f)) continue;
        const std::array<float, 3> d = unit(car_light_directions[i], len);
        // The first usable light becomes the main one and the rest fill the extra slots in order:
        // mask 1011 in binary makes light 0 main and lights 1 and 3 extras 0 and 1.
        if (!main_placed) {
            options.light_dir = d;
            options.diffuse = arr(l.diffuse);
            options.specular = arr(l.specular);
            main_placed = true;
        } else if (options.extra_lights < 3) {
            const auto k = static_cast<std::size_t>(options.extra_lights);
            options.extra_dir[k] = d;
            options.extra_diffuse[k] = arr(l.diffuse);
            options.extra_specular[k] = arr(l.specular);
            ++options.extra_lights;
        }
    }
    // Black colours switch off whatever main light `options` held before; its direction is left as
    // it was.
    if (!main_placed) {
        options.diffuse = {0.0f, 0.0f, 0.0f};
        options.specular = {0.0f, 0.0f, 0.0f};
    }
}

void SunParams::course_lights(render::ItemLights& lights) const {
    lights = render::ItemLights{};
    for (std::size_t g = 0; g < 4; ++g) {
        if (!((course_light_mask >> g) & 1)) continue;
        const CourseLight& c = course_light_records[g];
        add(lights.ambient, c.ambient);
        const bool coloured = c.diffuse.x != 0.0f || c.diffuse.y != 0.0f || c.diffuse.z != 0.0f ||
                              c.specular.x != 0.0f || c.specular.y != 0.0f || c.specular.z != 0.0f;
        const float len = length(c.direction);
        // Ambient is already counted, so a black or directionless light can be dropped here;
        // `count` moves on only for stored lights, which leaves no gaps between slots.
        if (!coloured || !(len >= 1e-6f)) continue;
        const auto k = static_cast<std::size_t>(lights.count);
        lights.dir[k] = unit(c.direction, len);
        lights.diffuse[k] = arr(c.diffuse);
        lights.specular[k] = arr(c.specular);
        ++lights.count;
    }
}

} // namespace torv::race
