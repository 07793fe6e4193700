/*
 * Lights a car from the road under it with at most four lights. A course with lamps goes to
 * lamp_light, which ranks the lamps named by a road vertex; one without goes to sun_light, which
 * scales the sun's car lights by the baked light. Both start from a default CarLight and return it
 * unchanged when no road is found, and no state is kept between calls.
 */
#include "game/race/visuals/car_light.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using V = torv::render::Vec3;

std::array<float, 3> times(const V& v, float x) { return {v.x * x, v.y * x, v.z * x}; }

struct Pick {
    float strength;
    std::array<float, 3> direction;
    std::uint32_t kind;
};

CarLight lamp_light(const course::Runway& runway, const torv::race::SunParams& sun, const V& position, float top) {
    CarLight out;
    float height = 0;
    int triangle = -1;
    if (!runway.height_at(position.x, position.z, top, height, &triangle)) return out;
    if (triangle < 0 || static_cast<std::size_t>(triangle) >= runway.triangles.size()) return out;
    // The triangle's first vertex alone names the lamps; the other two corners are not looked at.
    const std::uint16_t first = runway.triangles[static_cast<std::size_t>(triangle)].a;
    if (first >= runway.vertices.size()) return out;
    const int l = runway.vertices[first].lamp_start;
    if (l < 0) return out;

    // A vertex names at most kMaxLampsPerVertex lamps, so the picks need no allocation.
    std::array<Pick, course::kMaxLampsPerVertex> picks;
    std::size_t picked = 0;
    for (int j = 0; j < course::kMaxLampsPerVertex && j < runway.lamps_per_vertex; ++j) {
        const std::size_t at = static_cast<std::size_t>(l) + static_cast<std::size_t>(j);
        if (at >= runway.lamp_refs.size()) break;
        const int n = runway.lamp_refs[at];
        if (n < 0 || static_cast<std::size_t>(n) >= runway.lamps.size()) continue;
        const course::Runway::Lamp& lamp = runway.lamps[static_cast<std::size_t>(n)];
        if (lamp.kind > 3) continue;
        const auto& L = sun.car_lights[lamp.kind];
        Pick p{1.0f, lamp.position, lamp.kind};
        if (lamp.positional) {
            const float vx = lamp.position[0] - position.x;
            const float vy = lamp.position[1] - position.y;
            const float vz = lamp.position[2] - position.z;
            // The floor keeps the division finite for a car exactly at the lamp.
            const float d = std::max(std::sqrt(vx * vx + vy * vy + vz * vz), 1e-4f);
            p.direction = {vx / d, vy / d, vz / d};
            // With tail[2], tail[3] and tail[4] of 1, 0 and 0.01, a lamp at distance 10 has
            // attenuation 2 and strength 0.5.
            const float attenuation = L.tail[2] + d * L.tail[3] + d * d * L.tail[4];
            p.strength = attenuation > 1e-6f ? 1.0f / attenuation : 0.0f;
            // An angle of 180 skips the cone test. With 60 the cut is 0.5: a cosine of 0.8 and a
            // tail[0] of 2 keep 0.64 of the strength, and a cosine of 0.4 gives none.
            if (L.tail[1] != 180.0f) {
                const float c = std::max(lamp.direction[0] * p.direction[0] + lamp.direction[1] * p.direction[1] +
                                             lamp.direction[2] * p.direction[2],
                                         0.0f);
                const float cut = std::cos(L.tail[1] * 3.1415927f / 180.0f);
                p.strength = cut <= c ? p.strength * std::pow(c, L.tail[0]) : 0.0f;
            }
        }
        // A strength that is not a number cannot be ordered; such a lamp gives no light.
        if (!std::isfinite(p.strength)) continue;
        picks[picked++] = p;
    }
    // Strongest first, so the cap of four below drops the weakest; lamps of equal strength keep
    // the road's order.
    std::stable_sort(picks.begin(), picks.begin() + static_cast<std::ptrdiff_t>(picked),
                     [](const Pick& a, const Pick& b) { return a.strength > b.strength; });

    // Even with no lamp picked the car counts as lit, by the ambient alone.
    out.lit = true;
    out.lamp_mode = true;
    auto& set = out.lights;
    set.ambient = {sun.car_ambient.x, sun.car_ambient.y, sun.car_ambient.z};
    for (std::size_t i = 0; i < picked; ++i) {
        const Pick& p = picks[i];
        if (set.count >= 4) break;
        const auto& L = sun.car_lights[p.kind];
        const float x = p.strength;
        set.ambient[0] += x * L.ambient.x;
        set.ambient[1] += x * L.ambient.y;
        set.ambient[2] += x * L.ambient.z;
        const auto k = static_cast<std::size_t>(set.count);
        set.dir[k] = p.direction;
        set.diffuse[k] = times(L.diffuse, x);
        set.specular[k] = times(L.specular, x);
        ++set.count;
        // The direction points to the lamp, so the cast is its opposite laid flat: an x of 0.6
        // with a shadow_length of 2 gives -1.2.
        out.shadow_casts.push_back(
            {-p.direction[0] * sun.shadow_length, 0.0f, -p.direction[2] * sun.shadow_length, L.tail[8] * x});
    }
    return out;
}

CarLight sun_light(const course::Runway& runway, const torv::race::SunParams& sun, const V& position, float top) {
    CarLight out;
    float a = 1, b = 1;
    if (!runway.light_at(position.x, position.z, top, a, b)) return out;
    const auto [r, g, bl] = sun.light_scale(a, b);
    auto& set = out.lights;
    const V& ca = sun.car_ambient;
    // Lights are built only with some car ambient and a first scale below 1; otherwise the count
    // stays 0 and the scales are handed out instead.
    if ((ca.x != 0.0f || ca.y != 0.0f || ca.z != 0.0f) && r < 1.0f) {
        set.ambient = {ca.x, ca.y, ca.z};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!((sun.car_light_mask >> i) & 1)) continue;
            const auto& L = sun.car_lights[i];
            set.ambient[0] += r * L.ambient.x;
            set.ambient[1] += r * L.ambient.y;
            set.ambient[2] += r * L.ambient.z;
            V d = sun.car_light_directions[i];
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Written as a negation so that a NaN length is skipped too; the light's ambient has
            // been added by then.
            if (!(len >= 1e-6f)) continue;
            d = {d.x / len, d.y / len, d.z / len};
            const auto k = static_cast<std::size_t>(set.count);
            set.dir[k] = {d.x, d.y, d.z};
            set.diffuse[k] = times(L.diffuse, g);
            set.specular[k] = times(L.specular, bl);
            ++set.count;
        }
        out.lit = set.count > 0;
    }
    if (set.count == 0) out.scales = {r, g, bl};
    const float s0 = sun.shadow_level_0, s1 = sun.shadow_level_1;
    // The formula's value at a = b = 1, which brings shade into 0 to 1: levels 0.2 and 0.8 with a
    // = 0.5 and b = 1 give 0.5 / 0.8 = 0.625.
    const float k = s0 + (s1 - s0);
    if (k > 0.0f) out.shade = std::clamp(std::fma(s1 - s0, a, s0) * b / k, 0.0f, 1.0f);
    return out;
}

} // namespace

CarLight car_light(const course::Runway& runway, const torv::race::SunParams& sun, const torv::render::Vec3& position,
                   float top) {
    if (!sun.valid || runway.road) return {};
    if (!runway.lamps.empty()) return lamp_light(runway, sun, position, top);
    return sun_light(runway, sun, position, top);
}

} // namespace kelv::race
