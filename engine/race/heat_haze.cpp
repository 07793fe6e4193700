/*
 * Keeps a field of drifting points, turns those in view into screen-space lenses, and builds the
 * triangles for the lenses and for a coloured ring. Setup fills the points and the settings that
 * the lens pass reads; stepping then moves the points without any bound. Wrapping happens when
 * lenses are made, on copies, in a box placed relative to the eye, so the stored positions stay
 * unwrapped. The ring depends on the sun parameters alone.
 */
#include "engine/race/heat_haze.h"

#include "engine/render/screen_batch.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

namespace {

using ee::F;

F negate(F a) { return F(a.bits ^ 0x80000000u); }

struct HazeRandom {
    std::uint32_t state = 0x7F7F7F7Fu;

    // The low 23 state bits become the mantissa of a float from 1 up to 2, and taking 1 away
    // leaves a fraction below 1. Mantissa bits 0x400000 give 0.5, so draw(-32, 32) returns 0.
    F draw(F lo, F hi) {
        state = state * 1566083941u + 1u;
        const F r = ee::add(F(0x3F800000u | (state & 0x7FFFFFu)), ee::from_host(-1.0f));
        const F span = ee::sub(hi, lo);
        const F part = ee::mul(r, span);
        return ee::add(lo, part);
    }
};

// Five draws per point, from the last point to the first; vy is fixed and takes none. Changing
// this order changes the field that the seed gives.
void fill(std::vector<HeatHaze::Point>& points, HazeRandom& random, F s, F h, F v, F r, F d) {
    const F half = ee::mul(h, ee::from_host(0.5f));
    for (std::size_t i = points.size(); i-- > 0;) {
        HeatHaze::Point& p = points[i];
        p.x = random.draw(negate(s), s);
        p.y = random.draw(negate(half), half);
        p.z = random.draw(negate(s), s);
        p.vx = random.draw(negate(v), v);
        p.vz = random.draw(negate(d), d);
        p.vy = r;
    }
}

// The wrapped coordinate around centre c.
float wrap(float value, float c, float period) {
    const float t = value - c;
    return c + haze_wrap(t, period);
}

std::uint8_t ring_byte(float value, float scale) {
    const float v = value * scale;
    if (!(v > 0.0f)) return 0; // negative (or NaN) is 0, and 0 + 0.5 truncates to 0
    return static_cast<std::uint8_t>(std::min(v + 0.5f, 255.0f));
}

void set_space(render::ScreenBatch& batch) {
    batch.origin[0] = 0.0f;
    batch.origin[1] = 0.0f;
    batch.size[0] = 640.0f;
    batch.size[1] = 448.0f;
}

} // namespace

void HeatHaze::setup(const SunParams& sun) {
    points.clear();
    settings = {};
    if (!sun.haze_on || sun.haze_count == 0) return;
    const auto count = static_cast<std::uint32_t>(sun.haze_count);
    points.resize(std::min<std::size_t>(count, kMaxPoints));
    HazeRandom random;
    // These values are all overwritten by the second fill, but the draws move the random state on,
    // so the final points depend on this call.
    fill(points, random, ee::from_host(32.0f), ee::from_host(8.0f), ee::from_host(0.5f), ee::from_host(0.01f),
         ee::from_host(0.5f));
    const auto& h = sun.haze_values;
    // h[4] bounds the drift on both x and z, and h[5] is the constant vertical speed.
    fill(points, random, ee::from_host(h[1]), ee::from_host(h[2]), ee::from_host(h[4]), ee::from_host(h[5]),
         ee::from_host(h[4]));
    settings = {h[0], h[1], h[2], h[3]};
}

void HeatHaze::step() {
    for (Point& p : points) {
        // Velocities are per call, with no time step, so the drift speed follows the call rate.
        p.x = ee::add(p.x, p.vx);
        p.y = ee::add(p.y, p.vy);
        p.z = ee::add(p.z, p.vz);
    }
}

float haze_wrap(float t, float period) {
    // The remainder keeps the sign of t, so a negative one gains a period before the shift by
    // half. With period 8, 9 gives 1 and then -3, while -1 gives 7 and then 3.
    float m = std::fma(-std::trunc(t * (1.0f / period)), period, t);
    if (t < 0.0f) m = m + period;
    return m + period * -0.5f;
}

void HeatHaze::lenses(const render::Mat4& view, const render::Mat4& projection, std::vector<HazeLens>& out) const {
    out.clear();
    if (points.empty() || !(projection[0] > 0.0f)) return;
    // A wider view has a smaller projection[0] and so a wider box: spread 20 at projection[0] 2
    // gives 20.
    const float w = (1.0f / projection[0]) * (settings.spread * 2.0f);
    const float h = std::min(settings.height, w);
    // A wrap size of 0 (or below) would divide by zero: no lenses.
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    const float cx = -settings.distance * view[2];
    const float cy = -settings.distance * view[6];
    const float cz = -settings.distance * view[10];
    render::Mat4 turn = view;
    // Without the translation the points are relative to the eye, so the field turns with the view
    // but shows no camera movement.
    turn[12] = turn[13] = turn[14] = 0.0f;
    const render::Mat4 m = projection * turn;
    const float size = std::sqrt(projection[0]) * settings.lens_size;
    for (std::size_t i = points.size(); i-- > 0;) {
        const Point& p = points[i];
        const float x = wrap(ee::to_host(p.x), cx, w);
        const float y = wrap(ee::to_host(p.y), cy, h);
        const float z = wrap(ee::to_host(p.z), cz, w);
        float clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = m.at(r, 0) * x + m.at(r, 1) * y + m.at(r, 2) * z + m.at(r, 3);
        // Just the lens centre is tested, and the negated comparisons also drop NaN. What passes
        // has a depth from 0 to 1.
        if (!(clip[3] > 0.0f) || !(std::fabs(clip[0]) <= clip[3]) || !(std::fabs(clip[1]) <= clip[3]) ||
            !(clip[2] >= 0.0f) || !(clip[2] <= clip[3]))
            continue;
        out.push_back({(clip[0] / clip[3] + 1.0f) * 320.0f, (1.0f - clip[1] / clip[3]) * 224.0f, size,
                       clip[2] / clip[3]});
    }
}

// The picture corners sit closer to the centre than the drawn ones, so the hexagon magnifies what
// it covers. With size 10 the side corners are drawn 11.6 from the centre but sample 9.28 from it,
// before the limit at 0.
std::array<float, 24> haze_hexagon(float x, float y, float s) {
    const float f = 0.58f * s;
    const float h = 0.5f * s * 2.0f;
    const float g = 0.45f * s * 2.0f;
    const float z = 0.0f;
    return {x + f,                 y + h,               std::max(x - f, z),   y + h,
            x + 2.0f * f,          y,                   std::max(x - 2.0f * f, z), y,
            x + f,                 y - h,               std::max(x - f, z),   std::max(y - h, z),
            x + f,                 y + g,               std::max(x - f, z),   y + g,
            x + 1.6f * f,          y,                   std::max(x - 1.6f * f, z), y,
            x + f,                 std::max(y - g, z),  std::max(x - f, z),   std::max(y - g, z)};
}

void add_haze_lenses(render::ScreenBatch& batch, const std::vector<HazeLens>& lenses) {
    set_space(batch);
    std::vector<render::ScreenBatch::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (const HazeLens& lens : lenses) {
        const auto b = static_cast<std::uint32_t>(vertices.size());
        const std::array<float, 24> hex = haze_hexagon(lens.x, lens.y, lens.size);
        for (std::size_t k = 0; k < 6; ++k) {
            render::ScreenBatch::Vertex v;
            v.x = hex[2 * k];
            v.y = hex[2 * k + 1];
            v.u = std::clamp(hex[12 + 2 * k], 0.0f, 640.0f);
            v.v = std::clamp(hex[13 + 2 * k], 0.0f, 448.0f);
            v.depth = lens.depth;
            vertices.push_back(v);
        }
        // The corners zigzag between right and left, so each run of three neighbours is a
        // triangle, four in all.
        for (std::uint32_t t = 0; t < 4; ++t)
            for (std::uint32_t e = 0; e < 3; ++e) indices.push_back(b + t + e);
    }
    batch.add(nullptr, vertices.data(), vertices.size(), indices.data(), indices.size(), 1, render::BlendMode::alpha);
}

std::array<VignettePoint, 64> vignette_ring(const SunParams& sun) {
    const auto& v = sun.vignette;
    auto colour = [&](std::size_t at) {
        return std::array<std::uint8_t, 4>{ring_byte(v[at], 255.0f), ring_byte(v[at + 1], 255.0f),
                                           ring_byte(v[at + 2], 255.0f), ring_byte(v[at + 3], 128.0f)};
    };
    // v[0] and v[1] are the inner and outer radii, and each colour takes four values from its
    // index. Alpha 1 becomes 128, which add_vignette divides back to full opacity.
    const auto inner = colour(2);
    const auto outer = colour(6);
    std::array<VignettePoint, 64> out;
    for (int i = 0; i < 32; ++i) {
        const float angle = i == 31 ? 0.0f : static_cast<float>(i) * 6.2831855f / 31.0f;
        const float c = std::cos(angle), s = std::sin(angle);
        out[static_cast<std::size_t>(2 * i)] = {c * v[0], s * v[0], inner};
        out[static_cast<std::size_t>(2 * i + 1)] = {c * v[1], s * v[1], outer};
    }
    return out;
}

void add_vignette(render::ScreenBatch& batch, const SunParams& sun) {
    set_space(batch);
    const auto ring = vignette_ring(sun);
    std::vector<render::ScreenBatch::Vertex> vertices;
    for (const VignettePoint& p : ring) {
        render::ScreenBatch::Vertex v;
        v.x = 320.0f + p.x;
        v.y = 224.0f - p.y;
        v.r = static_cast<float>(p.color[0]) / 255.0f;
        v.g = static_cast<float>(p.color[1]) / 255.0f;
        v.b = static_cast<float>(p.color[2]) / 255.0f;
        v.a = std::min(static_cast<float>(p.color[3]) / 128.0f, 1.0f);
        v.u = v.v = 0.0f;
        v.depth = 1.0f;
        vertices.push_back(v);
    }
    std::vector<std::uint32_t> indices;
    // Pair k joins pair k + 1, so k stops at 30, where the last index is 63.
    for (std::uint32_t k = 0; k <= 30; ++k)
        for (std::uint32_t i : {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 1, 2 * k + 2, 2 * k + 3}) indices.push_back(i);
    batch.add(nullptr, vertices.data(), vertices.size(), indices.data(), indices.size(), 1, render::BlendMode::alpha);
}

} // namespace torv::race
