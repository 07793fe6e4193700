/*
 * Draws the glows and halos of course lamps and car lamps, the sun's disc and its glare. The load
 * methods read looks and switches from the Env0 section and prepare flare meshes or sprites, so
 * they come before any drawing. In a frame, the lamp add methods project lamps into the view,
 * weigh them by distance, facing and blocked sight lines, and append shapes to a ScreenBatch; the
 * draw methods fill a batch of their own and submit it at once. Passing a projection to the lamp
 * add methods replaces the sight-line test of halos with a depth value.
 */
#include "engine/race/course_lights.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace torv::race {

namespace {

using render::Vec3;

// A short section or a wrong tag reads as a cleared bit. min_size must cover the fields the caller
// reads after this test, since those reads have no size check of their own.
bool env_bit(Section env, std::size_t min_size, int bit) {
    if (env.size() < min_size || !has_magic(env, "Env0")) return false;
    return (rd32(env, 16) >> bit & 1u) != 0;
}

float f32_at(Section s, std::uint64_t at) { return std::bit_cast<float>(rd32(s, at)); }

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Row r of the view matrix times p plus its translation element.
float view_row(const render::Mat4& m, int r, const Vec3& p) {
    return m.at(r, 0) * p.x + m.at(r, 1) * p.y + m.at(r, 2) * p.z + m.at(r, 3);
}

// With an empty Blocked nothing counts as hidden.
bool hidden(const Blocked& blocked, const Vec3& from, const Vec3& to) { return blocked && blocked(from, to); }

// Whether the square of half side r around (x, y) touches the view; NaN never does.
bool touches(const SDL_FRect& view, float x, float y, float r) {
    return x + r >= view.x && x - r <= view.x + view.w && y + r >= view.y && y - r <= view.y + view.h;
}

// Clamps to 0..1 and truncates to a step of 1/255, so 0.5 becomes 127/255. NaN fails the first
// comparison and gives 0.
float unit_byte(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<float>(static_cast<int>(c * 255.0f)) / 255.0f;
}

} // namespace

// Estimates how much of a lamp can be seen by testing nine sight lines to a 3 by 3 grid around its
// screen position, on a plane 0.2 nearer than the lamp. The share of clear lines is doubled and
// capped: two clear give 4/9, four give 8/9, five or more give 1. A distance of 0.2 or less
// returns 1 without a test.
float box_visibility(float sx, float sy, float distance, const SDL_FRect& view, const render::Frustum& f,
                     const render::Mat4& vm, const Vec3& eye, const Blocked& blocked) {
    const float b = distance - 0.2f;
    if (!(b > 0.0f)) return 1.0f;
    // The grid step grows with the view's height: about 3.33 pixels at 448 high and 10 at 1344.
    const float a = view.h * 3.3333333f / 448.0f;
    const Vec3 r0{vm.at(0, 0), vm.at(0, 1), vm.at(0, 2)};
    const Vec3 r1{vm.at(1, 0), vm.at(1, 1), vm.at(1, 2)};
    const Vec3 r2{vm.at(2, 0), vm.at(2, 1), vm.at(2, 2)};
    int clear = 0;
    for (int row = -1; row <= 1; ++row) {
        const float py = sy + static_cast<float>(row) * a;
        for (int column = -1; column <= 1; ++column) {
            const float px = sx + static_cast<float>(column) * a;
            // Undoes the projection: a pixel becomes a slope between the frustum's edges, and
            // times the depth b it becomes a view-space coordinate. The left edge of the view
            // gives b * f.left.
            const float x = b * (f.left + (px - view.x) / view.w * (f.right - f.left));
            const float y = b * (f.top - (py - view.y) / view.h * (f.top - f.bottom));
            // The rows of the view rotation are the camera's axes in the world, so summing them by
            // x, y and -b goes back to world space. This holds while the view matrix carries no
            // scale.
            const Vec3 point{eye.x + x * r0.x + y * r1.x - b * r2.x, eye.y + x * r0.y + y * r1.y - b * r2.y,
                             eye.z + x * r0.z + y * r1.z - b * r2.z};
            if (!hidden(blocked, eye, point)) ++clear;
        }
    }
    return std::min(static_cast<float>(clear * 2) / 9.0f, 1.0f);
}

void add_sprite(render::ScreenBatch& batch, const render::SpriteTexture& sprite, float x, float y, float half_width,
                float half_height, const float* rgb) {
    const float colour[4] = {rgb[0], rgb[1], rgb[2], 1.0f};
    batch.add_rect(&sprite, SDL_FRect{x - half_width, y - half_height, 2.0f * half_width, 2.0f * half_height}, colour);
}

// Builds a white 128 by 128 picture whose shape lives in the alpha byte: a thin diagonal and a
// thin vertical streak at about a third of full strength, with a round core over them. The colour
// comes from the tint given when it is drawn.
std::vector<std::uint32_t> glow_sprite_pixels() {
    std::vector<std::uint32_t> out(128 * 128);
    for (int r = 0; r < 128; ++r) {
        for (int q = 0; q < 128; ++q) {
            // Samples pixel centres, so the range is symmetric: index 0 gives -0.992 and index 127
            // gives 0.992.
            const float y = std::fma(static_cast<float>(r) + 0.5f, 2.0f / 128.0f, -1.0f);
            const float x = std::fma(static_cast<float>(q) + 0.5f, 2.0f / 128.0f, -1.0f);
            const float d = std::sqrt(y * y + x * x);
            const float diagonal =
                std::max(1.0f + 40.0f * (-0.7071f * std::fabs(x - y)), 0.0f) * std::max(1.0f - d / 1.2f, 0.0f);
            const float vertical = std::max(1.0f - 40.0f * std::fabs(x), 0.0f) * std::max(1.0f - std::fabs(y), 0.0f);
            const float streak = std::max(diagonal, vertical) * 0.32941177f;
            // The core reaches zero at d = 0.425 / 1.17, about 0.363, and squaring it softens its
            // edge. Next to the centre d is about 0.011, which gives an alpha byte of 239.
            const float c = std::max(1.0f - 1.17f * d / 0.425f, 0.0f);
            const float core = c * c;
            const float alpha = std::clamp(std::max(streak, core), 0.0f, 1.0f);
            const auto byte = static_cast<std::uint32_t>(alpha * 255.0f);
            out[static_cast<std::size_t>(r * 128 + q)] = 0x00FFFFFFu | byte << 24;
        }
    }
    return out;
}

bool make_sprite(render::SpriteTexture& sprite, SDL_Renderer* renderer, render::GpuContext* gpu) {
    const std::vector<std::uint32_t> pixels = glow_sprite_pixels();
    return sprite.create(renderer, gpu, 128, 128, pixels.data());
}

// Returns the number of lamps read. The lists are emptied first, so whichever check fails, add
// finds nothing to draw. Calling it again replaces the lamps and keeps a sprite that already
// exists.
std::size_t LampGlows::load(SDL_Renderer* renderer, render::GpuContext* gpu, Section lamps, Section env,
                            Section visibility_section, Section flare_section) {
    lists.clear();
    lamp_count = 0;
    if (!env_bit(env, 3680, 21)) return 0;
    for (std::size_t i = 0; i < styles.size(); ++i) {
        // Styles are 64 bytes apart from 0xC60, so the last one the lamp mask can reach ends at
        // 3168 + 8 * 64 = 3680, the size required above.
        const std::uint64_t at = 0xC60 + 64 * std::uint64_t{i};
        LampStyle& s = styles[i];
        for (std::size_t c = 0; c < 3; ++c) s.color[c] = f32_at(env, at + 4 * c);
        s.intensity = f32_at(env, at + 12);
        s.glow_size = f32_at(env, at + 16) * 10.0f;
        s.halo_radius = f32_at(env, at + 20);
        s.halo_strength = f32_at(env, at + 24);
        s.facing_power = f32_at(env, at + 28);
        for (std::size_t c = 0; c < 3; ++c) s.falloff[c] = f32_at(env, at + 32 + 4 * c);
        s.max_distance = f32_at(env, at + 44);
        s.extra = f32_at(env, at + 48) * 128.0f;
        s.blink_period = f32_at(env, at + 52);
    }
    if (lamps.size() < 24 || !has_magic(lamps, "VXFX")) return 0;
    if (rd32(lamps, 16) == 0) return 0;
    const std::uint64_t size = lamps.size();
    // Offsets are widened to 64 bits, so the sums in the bounds checks below can't wrap.
    const std::uint64_t table = rd32(lamps, 20);
    if (size < table + 4) return 0;
    const std::uint64_t list_count = rd32(lamps, table);
    for (std::uint64_t i = 0; i < list_count && size >= table + 8 + 4 * i; ++i) {
        // A list is added even when its offset is zero or outside the section, because the
        // visibility data names lists by their position here; skipping one would shift all later
        // ones.
        std::vector<Lamp>& list = lists.emplace_back();
        const std::uint64_t o = rd32(lamps, table + 4 + 4 * i);
        if (o != 0 && size >= o + 4) {
            const std::uint64_t m = rd32(lamps, o);
            // A record has to fit whole: with 100 bytes left from o, 4 + 32 * 3 = 100 allows three
            // lamps, and with 99 just two.
            for (std::uint64_t j = 0; j < m && o + 4 + 32 * (j + 1) <= size; ++j) {
                const std::uint64_t at = o + 4 + 32 * j;
                Lamp lamp;
                // The mask keeps the style within 0..7, whatever the file holds.
                lamp.style = static_cast<std::int32_t>(rd32(lamps, at) & 7u);
                lamp.position = {f32_at(lamps, at + 4), f32_at(lamps, at + 8), f32_at(lamps, at + 12)};
                lamp.direction = {f32_at(lamps, at + 16), f32_at(lamps, at + 20), f32_at(lamps, at + 24)};
                lamp.phase = f32_at(lamps, at + 28);
                list.push_back(lamp);
            }
        }
        lamp_count += list.size();
    }
    if (lamp_count == 0) {
        lists.clear();
        return 0;
    }
    visibility = course::Visibility::parse(visibility_section);
    flare.load(flare_section);
    if (flare.meshes.empty() && !sprite->sdl_texture && !sprite->gpu_texture) make_sprite(*sprite, renderer, gpu);
    log_message(LogLevel::Info, "Lamp glows: %zu lamps in %zu lists, visibility lists %s, flare %s", lamp_count,
                lists.size(), visibility.cells.empty() ? "absent" : "on", flare.meshes.empty() ? "missing" : "loaded");
    return lamp_count;
}

// Works in two passes. The first keeps lamps that are in front of the eye, within range and
// touching the view; the second shades them and adds a glow and a halo. The limit kMaxLamps counts
// kept lamps in list order, so in a crowded view it is the later lists that lose theirs.
void LampGlows::add(render::ScreenBatch& batch, const SDL_FRect& view, const render::Mat4& vm, const Vec3& eye,
                    const render::Frustum& f, const Blocked& blocked, const render::Mat4* projection) const {
    const bool has_sprite = sprite && (sprite->sdl_texture || sprite->gpu_texture);
    if (lists.empty() || (flare.meshes.empty() && !has_sprite)) return;

    struct Seen {
        const Lamp* lamp;
        float vx, vy, z, sx, sy;
    };
    std::array<Seen, kMaxLamps> seen;
    std::size_t n = 0;
    auto collect = [&](const std::vector<Lamp>& list) {
        for (const Lamp& lamp : list) {
            if (n == kMaxLamps) return;
            const LampStyle& s = styles[static_cast<std::size_t>(lamp.style) & 7u];
            const float z = view_row(vm, 2, lamp.position);
            // The camera looks along negative z, so -z is the depth. Written as a negated test, it
            // also drops NaN, and it keeps the divisions below away from zero. Range is measured
            // by depth, not by straight-line distance.
            if (!(z < 0.0f) || s.max_distance < -z) continue;
            const float vx = view_row(vm, 0, lamp.position);
            const float vy = view_row(vm, 1, lamp.position);
            // The frustum's edges are slopes at depth 1. With edges -1 and 1, a 640 wide view at
            // 0, vx = 5 and z = -10, the slope 0.5 lands at 480. The line for sy divides by z
            // itself, which flips the sign so that up in the world is up on screen.
            const float sx = ((vx / -z) - f.left) / (f.right - f.left) * view.w + view.x;
            const float sy = (vy / z + f.top) / (f.top - f.bottom) * view.h + view.y;
            // The halo's radius in pixels at this depth, so a lamp just off screen stays if its
            // halo reaches in.
            const float r = s.halo_radius * view.h / ((f.top - f.bottom) * -z);
            if (!touches(view, sx, sy, r)) continue;
            seen[n++] = {&lamp, vx, vy, z, sx, sy};
        }
    };
    const std::vector<std::uint16_t>* chosen = visibility.visible(eye.x, eye.y, eye.z);
    // A null result means there is no visibility answer for this eye position, and all lists are
    // considered. Indices past the loaded lists are skipped.
    if (chosen) {
        for (std::uint16_t i : *chosen)
            if (i < lists.size()) collect(lists[i]);
    } else {
        for (const auto& list : lists) collect(list);
    }

    for (std::size_t i = 0; i < n; ++i) {
        const Seen& e = seen[i];
        const Lamp& lamp = *e.lamp;
        const LampStyle& s = styles[static_cast<std::size_t>(lamp.style) & 7u];
        const Vec3& p = lamp.position;
        float b = 1.0f;
        bool facing = true;
        // Rounded to a whole power: 0.4 becomes 0 and turns the facing test off. Below 2 the
        // cosine is used as it is, so a cosine of 0.5 gives 0.5 at power 1 and 0.125 at power 3.
        const float power = std::round(s.facing_power);
        if (power != 0.0f) {
            const Vec3 d{p.x - eye.x, p.y - eye.y, p.z - eye.z};
            const float length = std::sqrt(dot(d, d));
            if (length > 0.0f) {
                // d runs from the eye to the lamp, so c is positive when the stored direction
                // points away from the eye. A negative or NaN cosine removes the glow but leaves
                // the halo.
                const float c = dot(lamp.direction, d) / length;
                if (!(c >= 0.0f)) facing = false;
                else b = power < 2.0f ? c : std::pow(c, power);
            } else {
                b = 0.0f;
            }
        }
        const float fz = -e.z;
        const auto& k3 = s.falloff;
        // Falloff by depth: with terms 1, 0 and 0.01, a lamp at depth 10 gets 1 / (1 + 1) = 0.5.
        float att = 1.0f / (k3[0] + std::fma(k3[2] * fz, fz, k3[1] * fz));
        if (s.blink_period > 0.0f) {
            // The phase counts in whole turns, like clock over period. With period 2 and phase 0,
            // clock 0.5 is a quarter turn and gives full light, while 1.5 gives none. It scales
            // att, so glow and halo blink together.
            const double argument = (clock / static_cast<double>(s.blink_period) + static_cast<double>(lamp.phase)) *
                                    6.2831853;
            const float sine = static_cast<float>(std::sin(argument));
            att = att * std::fma(0.5f, sine, 0.5f);
        }
        // Shapes are placed half a unit nearer than the lamp. Scaling x and y by the same ratio
        // keeps them on the sight line: vx = 5 at depth 10 becomes 4.75 at 9.5, still a slope of
        // 0.5.
        const float h = fz - 0.5f;
        const float px = e.vx * h / fz;
        const float py = e.vy * h / fz;
        // Tested before box_visibility because that can cost nine calls of blocked for a lamp.
        if (facing && h > 0.0f) {
            const float w = box_visibility(e.sx, e.sy, fz, view, f, vm, eye, blocked);
            if (w > 0.0f) {
                const float k = att * s.intensity * b;
                const std::array<float, 3> rgb{s.color[0] * k, s.color[1] * k, s.color[2] * k};
                if (!flare.meshes.empty()) {
                    for (const Flare::Mesh& mesh : flare.meshes)
                        Flare::add_mesh(mesh, batch, f, view, px, py, h, s.glow_size, s.glow_size, rgb, w, 1.0f);
                } else {
                    const float g = s.glow_size * 1.17f * view.h / (h * (f.top - f.bottom));
                    const float colour[3] = {unit_byte(rgb[0] * w), unit_byte(rgb[1] * w), unit_byte(rgb[2] * w)};
                    add_sprite(batch, *sprite, e.sx, e.sy, g, g, colour);
                }
            }
        }
        // Skips halos within one unit of the eye and those of half a pixel or less. A radius of
        // 0.5 in a 448 high view with a frustum height of 2 is 0.56 pixels at h = 200 and is
        // drawn; at 300 it is 0.37 and is not.
        if (s.halo_radius > 0.0f && s.halo_strength > 0.0f && e.z < -1.0f && h > 0.0f &&
            s.halo_radius * view.h / (h * (f.top - f.bottom)) > 0.5f) {
            if (!projection) {
                // One sight line to the point at depth h decides the whole halo. Leaving the loop
                // turn here loses nothing, as the glow was already added.
                const float t = h / fz;
                const Vec3 q{eye.x + (p.x - eye.x) * t, eye.y + (p.y - eye.y) * t, eye.z + (p.z - eye.z) * t};
                if (hidden(blocked, eye, q)) continue;
            }
            // Neither the facing factor nor the box visibility enters here, so the halo looks
            // equally strong from all sides.
            const float strength = att * s.intensity * s.halo_strength * 0.5f;
            const std::array<float, 3> rgb{s.color[0] * strength, s.color[1] * strength, s.color[2] * strength};
            float depth = 1.0f;
            // Clip z over w for a view-space point at z = -h, with w equal to h. For a 0..1
            // projection with near 1 and far 100, elements 10 and 14 are both about -1.0101,
            // giving 0 at h = 1 and 1 at h = 100.
            if (projection) depth = std::clamp(((*projection)[14] - (*projection)[10] * h) / h, 0.0f, 1.0f);
            Flare::add_mesh(Flare::disc_mesh(), batch, f, view, px, py, h, s.halo_radius, s.halo_radius, rgb, 1.0f,
                            depth);
        }
    }
}

// Passes no projection, so halos are tested with blocked instead of getting a depth.
void LampGlows::draw(SDL_Renderer* renderer, const SDL_FRect& view, const render::Mat4& view_matrix, const Vec3& eye,
                     const render::Frustum& frustum, const Blocked& blocked) const {
    render::ScreenBatch batch;
    add(batch, view, view_matrix, eye, frustum, blocked, nullptr);
    render::submit_2d(renderer, batch);
}

} // namespace torv::race

namespace torv::race {

namespace {

// Leaves out the translation, so it suits directions and axes; points go through view_point.
Vec3 rotate(const render::Mat4& m, const Vec3& v) {
    return {m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z,
            m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z,
            m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z};
}

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

Vec3 view_point(const render::Mat4& vm, const Vec3& p) {
    return {view_row(vm, 0, p), view_row(vm, 1, p), view_row(vm, 2, p)};
}

} // namespace

// Switches the glows off first, so an early return leaves add doing nothing. The result tells
// whether there is a flare mesh or a sprite to draw with.
bool CarLampGlows::load(SDL_Renderer* renderer, render::GpuContext* gpu, Section env, Section flare_section) {
    enabled = false;
    if (!env_bit(env, kEnvBytes, 15)) return false;
    for (std::size_t c = 0; c < 3; ++c) look.color[c] = f32_at(env, 0x9F0 + 4 * c);
    look.intensity = f32_at(env, 0x9FC);
    look.glow_size = f32_at(env, 0xA00) * 8.0f;
    look.halo_size = f32_at(env, 0xA04);
    look.halo_strength = f32_at(env, 0xA08);
    for (std::size_t c = 0; c < 3; ++c) look.falloff[c] = f32_at(env, 0xA0C + 4 * c);
    look.max_distance = f32_at(env, 0xA18);
    flare.load(flare_section);
    const bool has_sprite = sprite->sdl_texture || sprite->gpu_texture;
    if (flare.meshes.empty() && !has_sprite) make_sprite(*sprite, renderer, gpu);
    // The textures are looked at again because make_sprite may have filled them since has_sprite
    // was taken.
    enabled = sprite->sdl_texture || sprite->gpu_texture || !flare.meshes.empty();
    return enabled;
}

std::array<float, 4> CarLampGlows::bar_halo(float ax, float ay, float sa, float sb, float f) {
    const float g = ax * ax + ay * ay;
    // An axis pointing straight along the view has no direction on screen and would divide by zero
    // below, so the bar is laid horizontally.
    if (g == 0.0f) {
        const float l = sa == 0.0f ? 0.0f : sb * f / std::fabs(sa);
        return {sa * f, 0.0f, -0.0f, sa * l};
    }
    const float s = sa - sb + sb / std::sqrt(g);
    const float c = s * ax;
    const float e = s * ay;
    const float o = std::sqrt(c * c + e * e);
    const float l = o == 0.0f ? 0.0f : sb * f / o;
    return {c * f, e * f, -(e * l), c * l};
}

// Handles the cars in order, and for each its glow, switched and halo lamps. The limit kMaxLamps
// is shared by all cars, so the later ones lose lamps first.
void CarLampGlows::add(render::ScreenBatch& batch, const SDL_FRect& view, const render::Mat4& vm, const Vec3& eye,
                       const render::Frustum& fr, const std::vector<Car>& cars, const Blocked& blocked,
                       const render::Mat4* projection) const {
    if (!enabled) return;
    const bool has_sprite = sprite && (sprite->sdl_texture || sprite->gpu_texture);
    std::size_t drawn = 0;
    auto one = [&](const Car& car, const CarLampRecord& lamp, bool glows, float strength) {
        if (drawn >= kMaxLamps) return;
        const Vec3 world = car.body.transform_point(vec(lamp.position));
        const float z = view_row(vm, 2, world);
        if (!(z < 0.0f) || look.max_distance < -z) return;
        const float vx = view_row(vm, 0, world);
        const float vy = view_row(vm, 1, world);
        const float sx = ((vx / -z) - fr.left) / (fr.right - fr.left) * view.w + view.x;
        const float sy = (vy / z + fr.top) / (fr.top - fr.bottom) * view.h + view.y;
        const float r = view.h / ((fr.top - fr.bottom) * -z) * look.halo_size * std::max(lamp.size_a, lamp.size_b);
        if (!touches(view, sx, sy, r)) return;
        // Counted after culling, so lamps out of view don't use up the limit, though a lamp hidden
        // by a later test does.
        ++drawn;

        const bool bar = std::fabs(lamp.size_a - lamp.size_b) >= 0.01f;
        // The car's body turns the direction into world space before the view matrix applies; the
        // order can't be swapped.
        const Vec3 turned = rotate(vm, rotate(car.body, vec(lamp.direction)));
        // Negative means no glow. It stays so for bars, halo-only lamps and lamps facing the wrong
        // way.
        float k = -1.0f;
        if (glows && !bar) {
            if (lamp.facing_power == 0) {
                k = 1.0f;
            } else {
                // In view space the eye is the origin, so the lamp's position is itself the sight
                // line.
                const Vec3 p{vx, vy, z};
                const float length = std::sqrt(dot(p, p));
                if (length == 0.0f) {
                    k = 0.0f;
                } else {
                    const float c = dot(turned, p) / length;
                    if (c < 0.0f) k = -1.0f;
                    else if (lamp.facing_power < 2) k = c;
                    else k = std::pow(c, static_cast<float>(lamp.facing_power));
                }
            }
        }
        // Culling and the glow's visibility use position, but the shapes are drawn at halo_point,
        // which has its own depth and may lie behind the eye while the lamp is in front.
        const Vec3 halo_world = car.body.transform_point(vec(lamp.halo_point));
        const Vec3 hv = view_point(vm, halo_world);
        const float d = -hv.z;
        if (!(d > 0.0f)) return;
        // Moves the shape along the sight line by half the direction's z. At d = 10, a direction
        // pointing straight away from the viewer (z = -1) gives a = 9.5 and t = 0.95; one pointing
        // at the viewer gives 10.5.
        const float a = d + 0.5f * turned.z;
        if (!(a > 0.0f)) return;
        const float t = a / d;
        const auto& c3 = look.falloff;
        const float att = 1.0f / (c3[0] + std::fma(c3[2] * d, d, c3[1] * d));
        const std::array<float, 3> base{look.color[0] * look.intensity * lamp.tint[0] * att,
                                        look.color[1] * look.intensity * lamp.tint[1] * att,
                                        look.color[2] * look.intensity * lamp.tint[2] * att};
        const float q = view.h / ((fr.top - fr.bottom) * a);

        if (k >= 0.0f) {
            const float w = box_visibility(sx, sy, -z, view, fr, vm, eye, blocked);
            if (w > 0.0f) {
                // strength dims the glow alone; the halo below is built from base without it.
                k = k * strength;
                if (k > 0.0f) {
                    const std::array<float, 3> rgb{base[0] * k, base[1] * k, base[2] * k};
                    if (!flare.meshes.empty()) {
                        const float scale = look.glow_size * lamp.size_a;
                        for (const Flare::Mesh& mesh : flare.meshes)
                            Flare::add_mesh(mesh, batch, fr, view, hv.x * t, hv.y * t, a, scale, scale, rgb, w, 1.0f);
                    } else if (has_sprite) {
                        const float colour[3] = {unit_byte(rgb[0] * w), unit_byte(rgb[1] * w), unit_byte(rgb[2] * w)};
                        const float g = q * look.glow_size * lamp.size_a * 1.17f;
                        const float hx = ((hv.x / d) - fr.left) / (fr.right - fr.left) * view.w + view.x;
                        const float hy = (hv.y / hv.z + fr.top) / (fr.top - fr.bottom) * view.h + view.y;
                        add_sprite(batch, *sprite, hx, hy, g, g, colour);
                    }
                }
            }
        }

        std::array<float, 4> m{};
        float along = look.halo_size * lamp.size_a;
        float across = along;
        if (bar) {
            const Vec3 axis = rotate(vm, rotate(car.body, vec(lamp.axis)));
            m = bar_halo(axis.x, axis.y, lamp.size_a, lamp.size_b, look.halo_size);
            along = std::sqrt(m[0] * m[0] + m[1] * m[1]);
            across = look.halo_size * lamp.size_b;
        }
        // Either side above half a pixel is enough, so a bar that is long but very thin still gets
        // its halo.
        if (!(hv.z < -1.0f) || !(look.halo_strength > 0.0f) || !(q * along > 0.5f || q * across > 0.5f)) return;
        if (!projection) {
            const Vec3 point{eye.x + (halo_world.x - eye.x) * t, eye.y + (halo_world.y - eye.y) * t,
                             eye.z + (halo_world.z - eye.z) * t};
            if (hidden(blocked, eye, point)) return;
        }
        const float e = look.halo_strength * 0.5f;
        const std::array<float, 3> rgb{base[0] * e, base[1] * e, base[2] * e};
        float depth = 1.0f;
        if (projection) depth = std::clamp(((*projection)[14] - (*projection)[10] * a) / a, 0.0f, 1.0f);
        // A bar hands over the full matrix because its halo is turned on screen; a round lamp
        // needs just two equal half sizes.
        if (bar)
            Flare::add_mesh(Flare::disc_mesh(), batch, fr, view, hv.x * t, hv.y * t, a, m, rgb, 1.0f, depth);
        else
            Flare::add_mesh(Flare::disc_mesh(), batch, fr, view, hv.x * t, hv.y * t, a, along, across, rgb, 1.0f,
                            depth);
    };
    for (const Car& car : cars) {
        if (!car.lamps) continue;
        for (const CarLampRecord& lamp : car.lamps->glow_lamps) one(car, lamp, true, 1.0f);
        if (car.level > 0.0f) {
            for (const CarLampRecord& lamp : car.lamps->switched_lamps) {
                // With level 0.4, a lamp that uses the level glows at 0.4; another glows fully if
                // the car is lit and is skipped if not.
                const float s = lamp.uses_level ? car.level : (car.lit ? 1.0f : 0.0f);
                if (s > 0.0f) one(car, lamp, true, s);
            }
        }
        for (const CarLampRecord& lamp : car.lamps->halo_lamps) one(car, lamp, false, 1.0f);
    }
}

void CarLampGlows::draw(SDL_Renderer* renderer, const SDL_FRect& view, const render::Mat4& view_matrix,
                        const Vec3& eye, const render::Frustum& frustum, const std::vector<Car>& cars,
                        const Blocked& blocked) const {
    render::ScreenBatch batch;
    add(batch, view, view_matrix, eye, frustum, cars, blocked, nullptr);
    render::submit_2d(renderer, batch);
}

} // namespace torv::race

namespace torv::race {

// Returns a model without meshes when the sun is off or its size isn't positive, which load takes
// as nothing to draw. The sun's colour is baked into the vertices, so a changed colour needs a new
// build.
scene::Model SunDisc::build(const SunParams& params) {
    scene::Model model;
    model.name = "sun_disc";
    if (!params.sun_on || !(params.disc_size * 10.0f > 0.0f)) return model;
    const float k = params.disc_brightness * 0.5f;
    const std::array<float, 3> rgb{params.sun_color.x * k, params.sun_color.y * k, params.sun_color.z * k};
    const Flare::Mesh& disc = Flare::disc_mesh();
    scene::Mesh mesh;
    mesh.name = "sun_disc";
    for (const Flare::Vertex& v : disc.vertices) {
        scene::Vertex out;
        out.position = {v.x, v.y, v.z};
        out.normal = {0.0f, 0.0f, 1.0f};
        out.uv = {0.0f, 0.0f};
        out.color = Flare::gs_color(v, rgb, 1.0f);
        mesh.vertices.push_back(out);
    }
    mesh.indices = disc.indices;
    scene::Primitive prim;
    prim.first_index = 0;
    prim.index_count = static_cast<std::uint32_t>(disc.indices.size());
    prim.texture = -1;
    prim.flags = 0x6A;
    mesh.primitives.push_back(prim);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

// Drops the old model first, so a sun that is now off leaves nothing behind. Without a GPU context
// no model is made and add_items adds nothing.
void SunDisc::load(render::GpuContext* gpu, const SunParams& params) {
    model.reset();
    const scene::Model built = build(params);
    if (built.meshes.empty()) return;
    direction = params.direction();
    size = params.disc_size;
    if (gpu) model = std::make_unique<render::GpuModel>(*gpu, built, false);
}

// Places the disc 10 units from the given position along dir and scales it by ten times its size.
// az is the cross product of ax and ay: (1, 0, 0) and (0, 1, 0) give (0, 0, 1). The values are
// stored column by column, with the translation last.
render::Mat4 SunDisc::transform(const Vec3& position, const Vec3& dir, float disc_size, const Vec3& ax,
                                const Vec3& ay) {
    const float s = disc_size * 10.0f;
    const Vec3 az{ax.y * ay.z - ax.z * ay.y, ax.z * ay.x - ax.x * ay.z, ax.x * ay.y - ax.y * ay.x};
    render::Mat4 m;
    m.m = {ax.x * s, ax.y * s, ax.z * s, 0.0f, ay.x * s, ay.y * s, ay.z * s, 0.0f,
           az.x * s, az.y * s, az.z * s, 0.0f, position.x + dir.x * 10.0f, position.y + dir.y * 10.0f,
           position.z + dir.z * 10.0f, 1.0f};
    return m;
}

// Centring on the eye keeps the disc at a constant distance however the camera moves. The items
// hold a plain pointer to the model, so they must not be used after the next load.
void SunDisc::add_items(std::vector<render::DrawItem>& items, const Vec3& eye, const Vec3& ax, const Vec3& ay) const {
    if (!model) return;
    render::DrawItem item;
    item.gpu_model = model.get();
    item.transform = transform(eye, direction, size, ax, ay);
    item.backdrop = 1;
    items.push_back(item);
    // The disc enters the list twice, and build gives its colour half the brightness, so consider
    // the two together when changing either.
    items.push_back(item);
}

// The parameters are refreshed on each call, but the picture is read just once. A missing file
// returns quietly, and a parse or decode exception ends in a warning, so the rest of the loading
// goes on without the glare.
void SunGlare::load(const Vfs& vfs, SDL_Renderer* renderer, render::GpuContext* gpu, Section env,
                    const texture_pack::Pack* pack) {
    params = SunParams::from_env0(env);
    if (loaded() || !params.sun_on) return;
    const auto bytes = vfs.read("race/glare.img");
    if (!bytes) return;
    try {
        const Tex1 set = Tex1::parse(*bytes);
        GsMemory memory;
        // The picture has to be uploaded into GsMemory first, because decode reads it from there.
        set.upload(*bytes, memory);
        Tex1::Image image = set.decode(memory, 0);
        texture_pack::replace_decoded(pack, *bytes, 0, image);
        // Checked after replace_decoded, so a picture changed there is covered too. The 64-bit
        // product can't overflow, and create never gets fewer pixels than the size it is told.
        if (image.width > 0 && image.height > 0 &&
            image.pixels.size() >= std::uint64_t{image.width} * image.height)
            sprite->create(renderer, gpu, static_cast<int>(image.width), static_cast<int>(image.height),
                           image.pixels.data());
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "Sun glare: %s", e.what());
    }
}

// Treats the sun as infinitely far: its direction is rotated into view space without translation,
// so the glare shifts when the camera turns but not when it moves. Its size ignores distance: a
// glare_size of 0.5 in a 448 high view with a frustum height of 2 gives 112 pixels to each side.
void SunGlare::add_glare(render::ScreenBatch& batch, const render::SpriteTexture& sprite, const SunParams& p,
                         const SDL_FRect& view, const render::Mat4& vm, const render::Frustum& f, float visibility) {
    if (!p.sun_on || !(visibility > 0.0f) || !(p.glare_size > 0.0f)) return;
    const Vec3 v = rotate(vm, p.direction());
    // Rejects a sun behind or almost beside the camera, where dividing by z would blow up.
    if (!(v.z < -0.001f)) return;
    const float x = ((v.x / -v.z) - f.left) / (f.right - f.left) * view.w + view.x;
    const float y = ((v.y / v.z) + f.top) / (f.top - f.bottom) * view.h + view.y;
    const float r = p.glare_size * view.h / (f.top - f.bottom);
    if (!touches(view, x, y, r)) return;
    // The intensity is clamped before visibility scales it, so an intensity of 3 at half
    // visibility gives 0.5, not 1.5.
    const float k = std::clamp(p.glare_intensity, 0.0f, 1.0f) * visibility;
    const float colour[4] = {unit_byte(p.sun_color.x * k), unit_byte(p.sun_color.y * k), unit_byte(p.sun_color.z * k),
                             1.0f};
    batch.add_rect(&sprite, SDL_FRect{x - r, y - r, 2.0f * r, 2.0f * r}, colour);
}

void SunGlare::add(render::ScreenBatch& batch, const SDL_FRect& view, const render::Mat4& view_matrix,
                   const render::Frustum& frustum, float visibility) const {
    if (!loaded()) return;
    add_glare(batch, *sprite, params, view, view_matrix, frustum, visibility);
}

void SunGlare::draw(SDL_Renderer* renderer, const SDL_FRect& view, const render::Mat4& view_matrix,
                    const render::Frustum& frustum, float visibility) const {
    render::ScreenBatch batch;
    add(batch, view, view_matrix, frustum, visibility);
    render::submit_2d(renderer, batch);
}

} // namespace torv::race
