/*
 * Turns a car's state and the eye position into draw items for the wing, drivers, body, moving
 * parts, brakes, glows and wheels, with further passes for the car's reflection in the road and
 * for its shadows. add_items first settles one level of detail and one brake-lamp variant, then
 * places the parts by the body matrix or a wheel's frame. The mirror pass reuses add_items and
 * reflects what it appended; mirror and shadows both fit a road plane through the tyre contact
 * points. set_shadow has to run before add_shadow_items, which draws only shadows marked as built.
 */
#include "game/race/visuals/car_light.h"
#include "game/race/visuals/car_pose.h"
#include "game/race/visuals/car_visual.h"

#include "engine/car_visuals/brake_parts.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;
using V3 = CarState::V3;

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length(const V3& v) { return std::sqrt(dot(v, v)); }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 minus(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 of(const Vec3& v) { return {v.x, v.y, v.z}; }

bool drawable(const torv::render::GpuModel* model) {
    return model && model->vertex_buffer && model->index_buffer;
}

DrawItem item_of(const torv::render::GpuModel* model, const Mat4& transform, int level) {
    DrawItem item;
    item.gpu_model = model;
    item.transform = transform;
    item.lod = level;
    return item;
}

} // namespace

// Clamps the wanted level to 0..count - 1, then searches towards higher indices before going back
// to lower ones. With wanted 1, count 3 and levels 0 and 2 present it returns 2; with only level 0
// present it returns 0. If nothing is present the clamped level comes back anyway, so the result
// does not prove that the level exists.
int shown_level(int wanted, int count, const bool* present, int limit) {
    wanted = std::max(std::min(wanted, count - 1), 0);
    const int end = std::min(limit, count);
    for (int k = wanted; k < end; ++k)
        if (present[k]) return k;
    for (int k = std::min(end, wanted) - 1; k >= 0; --k)
        if (present[k]) return k;
    return wanted;
}

int CarVisual::level(const CarState& state, const Vec3& eye, const LodView* view) const {
    int wanted = 0;
    if (view && lod_size > 0) {
        const Vec3 p = body_matrix(state).transform_point({lod_centre[0], lod_centre[1], lod_centre[2]});
        // Depth is measured along the view direction. The floor of 1e-4 keeps the division finite
        // and makes a car behind the eye come out huge, so it asks for level 0.
        const float depth = std::max(dot(minus(of(p), of(eye)), view->forward), 1e-4f);
        const float size = lod_size * view->scale / depth;
        // With lod_size 4, scale 700 and depth 20 the size is 140, which asks for level 1; beyond
        // a depth of about 42 it asks for level 2.
        wanted = size > 200 ? 0 : size > 66 ? 1 : 2;
    } else {
        // Without a usable view plain distance decides, and level 2 is not asked for.
        const float d = length(minus(state.position, of(eye)));
        wanted = d < 30 ? 0 : 1;
    }
    return shown_level(wanted, levels, present.data(), 4);
}

// The test comes down to s / depth being at least 10.5. With the fallback scale of 721.2 the
// drivers therefore disappear beyond about 68.7 units; with a view, a car behind the eye still
// passes because its depth is floored.
bool CarVisual::driver_shows(const CarState& state, const Vec3& eye, const LodView* view) const {
    const V3 v = minus(state.position, of(eye));
    const bool scaled = view && view->scale > 0;
    const float depth = std::max(scaled ? dot(v, view->forward) : length(v), 1e-4f);
    const float s = scaled ? view->scale : 721.2f;
    return (s / depth) / 420 >= 0.025f;
}

void CarVisual::add_items(std::vector<DrawItem>& items, const CarState& state, const Vec3& eye, float frame_time,
                          const LodView* view, bool with_wheels, const Motion* motion) const {
    // A car still uploading is not drawn by halves.
    if (!pending.empty()) return;
    const Mat4 m = body_matrix(state);
    const int l = level(state, eye, view);
    // The lit body while the brake lamp is on.
    const std::size_t k = state.braking != 0 ? 1 : 0;

    if (wing) {
        // The wing can have fewer levels than the body, so its level stops at the wing's own last
        // one.
        DrawItem item = item_of(wing.get(),
                                m * torv::render::translate({wing_place[0], wing_place[1], wing_place[2]}) *
                                    torv::render::scale({wing_scale, wing_scale, wing_scale}),
                                std::min(l, wing_levels - 1));
        item.drop_far = 1;
        items.push_back(item);
    }
    if (!drivers.empty() && driver_shows(state, eye, view))
        for (const auto& driver : drivers)
            if (driver) driver->add_items(items, m);
    // The band and the moving parts depend on the body: if it has no model for this brake state,
    // none of them is added.
    if (bodies[k]) {
        DrawItem body = item_of(bodies[k].get(), m, l);
        body.drop_far = 1;
        items.push_back(body);
        if (moving) {
            // A motion's own reshaped band takes precedence over the shared one; it exists only
            // after step_motion has seen a weight change.
            const torv::render::GpuModel* band =
                motion && motion->band_models[k] ? motion->band_models[k].get() : moving->bands[k].model.get();
            if (drawable(band)) {
                DrawItem item = item_of(band, m, l);
                item.drop_far = 1;
                items.push_back(item);
            }
            const auto& matrices = motion ? motion->matrices : moving->part_matrices;
            for (std::size_t i = 0; i < matrices.size() && i < moving->parts.size(); ++i) {
                const auto* model = moving->parts[i].models[k].get();
                if (!drawable(model)) continue;
                DrawItem item = item_of(model, m * matrices[i], l);
                item.drop_far = 1;
                items.push_back(item);
            }
        }
    }

    const int wheel_level = std::min(l, 1);
    for (int w = 0; w < 4; ++w) {
        // The far body already contains the wheels, so adding them again would draw them twice.
        // Leaving the loop drops the brakes and glows at that level too.
        if (l >= 2 && wheels_in_body) break;
        const auto wi = static_cast<std::size_t>(w);
        const auto& wheel = state.wheels[wi];
        if (vx3) {
            bool outer = false;
            if (vx3_brakes_shown(state, w, eye, view, outer)) {
                const Mat4 frame = wheel_frame(state, spec_, w);
                // The brake needs the eye on the wheel's outer side, while the glow below depends
                // only on the size test and the heat.
                if (outer && brakes[wi]) {
                    DrawItem brake = item_of(brakes[wi].get(), frame, 0);
                    brake.group = 1;
                    items.push_back(brake);
                }
                const float g = torv::brake_glow_fix(wheel.brake_heat, glow_scale);
                if (g > 0 && brake_glows[wi]) {
                    DrawItem glow = item_of(brake_glows[wi].get(), frame * torv::render::rotate_x(-wheel.spin_angle), 0);
                    glow.brightness = g;
                    glow.no_fog = 1;
                    items.push_back(glow);
                }
            }
        } else {
            const Mat4 frame = wheel_frame(state, spec_, w);
            if (brakes[wi]) items.push_back(item_of(brakes[wi].get(), frame, l));
            // Heat counts squared here: a heat of 0.5 gives a quarter of glow_scale. The result
            // goes into opacity, where the other branch sets brightness.
            const float g = wheel.brake_heat * wheel.brake_heat * glow_scale;
            if (g > 0 && brake_glows[wi]) {
                DrawItem glow = item_of(brake_glows[wi].get(), frame, l);
                glow.opacity = g;
                items.push_back(glow);
            }
        }
        if (with_wheels) {
            const bool turning = wheel_turning(wheel, frame_time);
            // A turning wheel takes its second model if there is one and otherwise falls back to
            // the still model.
            const auto& model = wheels[wi][turning ? 1 : 0] ? wheels[wi][turning ? 1 : 0] : wheels[wi][0];
            if (model) items.push_back(item_of(model.get(), wheel_matrix(state, spec_, w), wheel_level));
        }
    }
}

// Goes through the models regardless of state or distance, so both brake-lamp variants, both wheel
// forms and the shadows are included, at level -1 and with a default transform. Band copies owned
// by a Motion are not reached from here.
void CarVisual::add_model_items(std::vector<DrawItem>& items) const {
    if (!pending.empty()) return;
    const auto add = [&](const torv::render::GpuModel* model) {
        if (drawable(model)) items.push_back(item_of(model, Mat4{}, -1));
    };
    add(wing.get());
    for (const Slot& body : bodies) add(body.get());
    if (moving) {
        for (const auto& band : moving->bands) add(band.model.get());
        for (const auto& part : moving->parts)
            for (const auto& model : part.models) add(model.get());
    }
    for (std::size_t w = 0; w < 4; ++w) {
        add(brakes[w].get());
        add(brake_glows[w].get());
        for (const Slot& wheel : wheels[w]) add(wheel.get());
    }
    for (const Slot& shadow : shadows) add(shadow.get());
    for (const auto& driver : drivers)
        if (driver) driver->add_items(items, Mat4{});
}

// Tests the wheel's projected size, then reports in `outer` which side the eye is on. `outer` is
// written only when the result is true, so callers must initialise it. With radius 0.3, half width
// 0.1 and scale 700, the size passes up to a depth of about 17. A wheel at or behind the eye's
// plane skips the size test and passes.
bool CarVisual::vx3_brakes_shown(const CarState& state, int wheel, const Vec3& eye, const LodView* view,
                                 bool& outer) const {
    wheel = std::clamp(wheel, 0, 3);
    const Mat4 frame = wheel_frame(state, spec_, wheel);
    if (view && view->scale > 0) {
        const V3& centre = state.wheels[static_cast<std::size_t>(wheel)].position;
        const float depth = dot(minus(centre, of(eye)), view->forward);
        if (depth > 0) {
            const bool front = wheel < 2;
            const float radius = front ? spec_.front_tyre_radius : spec_.rear_tyre_radius;
            const float half_width = 0.5f * (front ? spec_.front_tyre_width : spec_.rear_tyre_width);
            const float size =
                view->scale * 0.0023437499f * std::sqrt(radius * radius + half_width * half_width) / depth;
            if (!(size > 0.03f)) return false;
        }
    }
    // The eye is taken into the wheel's own frame, where the sign of x tells the side: odd wheels
    // face outwards along +x, even ones along -x.
    const float x = torv::render::inverse(frame).transform_point(eye).x;
    outer = (wheel & 1) ? x > 0 : x < 0;
    return true;
}

// Scaling is applied first, so the shift of half a tyre width stays in unscaled units before
// `place` is applied. The index wraps to 0..3, and the still model at level 0 is used.
void CarVisual::add_loose_wheel(std::vector<DrawItem>& items, int wheel, const Mat4& place) const {
    const auto& model = wheels[static_cast<std::size_t>(wheel & 3)][0];
    if (!model) return;
    const bool front = (wheel & 2) == 0;
    const float width = front ? spec_.front_tyre_width : spec_.rear_tyre_width;
    const float rim = front ? spec_.front_rim_radius : spec_.rear_rim_radius;
    items.push_back(item_of(model.get(),
                            place * torv::render::translate({-0.5f * width, 0, 0}) *
                                torv::render::scale({rim, rim, rim}),
                            0));
}

namespace {

// The wheels' road contact points and the rear-to-front and left-to-right sums.
struct Contact {
    std::array<V3, 4> points;
    V3 forward, side;
};

// Each contact point lies one tyre radius below the wheel centre along the car's up vector. Wheels
// 0 and 1 are the front pair and odd wheels are on the right, so the sums are about twice the
// wheelbase and twice the track.
Contact contact_frame(const CarState& state, const CarSpec& spec) {
    Contact c;
    for (std::size_t k = 0; k < 4; ++k) {
        const float r = k < 2 ? spec.front_tyre_radius : spec.rear_tyre_radius;
        for (std::size_t i = 0; i < 3; ++i) c.points[k][i] = state.wheels[k].position[i] - state.up[i] * r;
    }
    const auto& p = c.points;
    for (std::size_t i = 0; i < 3; ++i) {
        c.forward[i] = (p[0][i] + p[1][i]) - (p[2][i] + p[3][i]);
        c.side[i] = (p[1][i] + p[3][i]) - (p[0][i] + p[2][i]);
    }
    return c;
}

V3 mean(const std::array<V3, 4>& points) {
    V3 out{};
    for (const V3& p : points)
        for (std::size_t i = 0; i < 3; ++i) out[i] += p[i] * 0.25f;
    return out;
}

void normalise(V3& v) {
    const float len = length(v);
    if (len > 0)
        for (float& c : v) c /= len;
}

} // namespace

// Builds the reflection in the plane through the mean contact point with normal n. On a flat road
// at height 2, n is (0, 1, 0) and h is 4, so a point at height 3 lands at -3 + 4 = 1. On failure
// `out` is left untouched.
bool CarVisual::road_mirror(const CarState& state, Mat4& out) const {
    const Contact c = contact_frame(state, spec_);
    // Written so that a length that is not a number fails too.
    if (!(length(c.forward) > 0.5f) || !(length(c.side) > 0.5f)) return false;
    // Side cross forward points up from the road; swapping the operands would flip n and make the
    // check below reject an upright car.
    V3 n = cross(c.side, c.forward);
    normalise(n);
    // Rejects a car that is upside down or tilted more than about 72 degrees.
    if (!(n[1] > 0.3f)) return false;
    const V3 p = mean(c.points);
    const float h = 2 * dot(p, n);
    Mat4 r;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            r[4 * col + row] = (row == col ? 1.0f : 0.0f) - 2 * n[static_cast<std::size_t>(row)] * n[static_cast<std::size_t>(col)];
    r[12] = h * n[0];
    r[13] = h * n[1];
    r[14] = h * n[2];
    out = r;
    return true;
}

bool CarVisual::add_mirror_items(std::vector<DrawItem>& items, const CarState& state, const Vec3& eye,
                                 const Motion* motion) const {
    Mat4 r;
    if (!road_mirror(state, r)) return false;
    // Items already in the list belong to the caller, so only those from n onwards are reflected.
    // With no view passed, levels come from plain distance to the real eye.
    const std::size_t n = items.size();
    add_items(items, state, eye, 1.0f / 60, nullptr, true, motion);
    for (std::size_t i = n; i < items.size(); ++i) items[i].transform = r * items[i].transform;
    return true;
}

} // namespace kelv::race

namespace kelv::race {

namespace {

// trunc(clamp(x, 0, 255)); not a number gives 0.
std::uint32_t byte_of(float x) {
    if (!(x > 0)) return 0;
    return static_cast<std::uint32_t>(std::min(x, 255.0f));
}

} // namespace

// Returns a recoloured copy and leaves the source as it was, so settings can change repeatedly
// without compounding. Models 0 and 1 take the shadow colour, while model 2 keeps its vertices'
// own colour; in each case vertex alpha is multiplied by v.
torv::scene::Model CarVisual::shadow_model(const torv::scene::Model& source, int i, const Shadow& settings) {
    torv::scene::Model copy = source;
    std::uint32_t k = 0;
    // Packs red into the lowest byte: a colour of (1, 0.5, 0) gives 255, 127 and 0, or 0x00007FFF.
    for (std::size_t c = 0; c < 3; ++c) k |= byte_of(settings.colour[c] * 255) << (8 * c);
    const float v = i == 2 ? settings.under : i == 0 ? settings.strength * settings.factor : settings.strength;
    const std::uint32_t low = i == 2 ? 0x6Au : 0x69u;
    for (auto& mesh : copy.meshes) {
        for (auto& vertex : mesh.vertices) {
            const float alpha = static_cast<float>(vertex.color >> 24);
            const std::uint32_t rgb = i == 2 ? vertex.color & 0x00FFFFFFu : k;
            vertex.color = rgb | byte_of(alpha * v) << 24;
        }
        for (auto& p : mesh.primitives) p.flags = (p.flags & ~0x7Fu) | low;
    }
    return copy;
}

void CarVisual::set_shadow(const Shadow& shadow) {
    shadow_ = shadow;
    slant = shadow.direction;
    ++shadow_calls_;
    for (std::size_t i = 0; i < 3; ++i) {
        shadows[i].reset();
        shadow_built_[i] = false;
        if (!shadow.on || shadow_sources[i].meshes.empty()) continue;
        // The slot has already been reset above, and 2 is the last index, so breaking here leaves
        // it empty and unbuilt.
        if (i == 2 && !(shadow.under > 0)) break;
        const torv::scene::Model copy = shadow_model(shadow_sources[i], static_cast<int>(i), shadow);
        if (context_) shadows[i] = std::make_unique<torv::render::GpuModel>(*context_, copy, false);
        // The flag is set even without a GPU context, so a built slot can hold a null model.
        shadow_built_[i] = true;
    }
}

void CarVisual::add_shadow_items(std::vector<DrawItem>& items, const CarState& state, const CarLight* light) const {
    if (!shadow_built_[0] && !shadow_built_[1] && !shadow_built_[2]) return;
    const Contact contact = contact_frame(state, spec_);
    V3 f = contact.forward, s = contact.side;
    normalise(f);
    // After normalising, a usable length is about 1 and a degenerate one stays 0 or not a number,
    // which the check below tells apart.
    normalise(s);
    // Written so that a length that is not a number fails too.
    if (!(length(f) > 0.5f) || !(length(s) > 0.5f)) return;
    V3 n = cross(s, f);
    normalise(n);
    if (!(n[1] > 0.2f)) return;
    // s need not be at right angles to f, so the x axis is derived again from f and n to make the
    // frame orthogonal.
    const V3 x = cross(f, n);
    const V3 p = mean(contact.points);
    Mat4 g;
    for (int r = 0; r < 3; ++r) {
        const auto k = static_cast<std::size_t>(r);
        g[r] = x[k];
        g[4 + r] = n[k];
        g[8 + r] = -f[k];
        // Lifts the shadow off the road plane along its normal.
        g[12 + r] = p[k] + kShadowHeight * n[k];
    }
    auto add = [&](int i, const Mat4& transform, float opacity) {
        DrawItem item = item_of(shadows[static_cast<std::size_t>(i)].get(), transform, 0);
        item.opacity = opacity;
        items.push_back(item);
    };
    if (shadow_built_[0]) {
        const float h = vx3 ? 0.0f : 0.5f * (spec_.front_ride_height + spec_.rear_ride_height);
        const V3 back{-f[0], -f[1], -f[2]};
        auto cast = [&](const V3& d, float strength) {
            // Written so that a strength that is not a number adds nothing.
            if (!(strength >= 0.01f)) return;
            // q drops height to 0 and slides each point along the light in proportion to it. With
            // a = 0.5 and h = 0.1, a point at height 0.9 moves 0.5 * (0.9 + 0.1) = 0.5 along x.
            const float a = dot(d, x);
            const float c = dot(d, back);
            Mat4 q;
            q[4] = a;
            q[5] = 0;
            q[6] = c;
            q[12] = a * h;
            q[14] = c * h;
            add(0, g * q, std::min(strength, 1.0f));
        };
        if (!light) {
            cast(slant, 1.0f);
        } else if (light->lamp_mode) {
            // shadow_model has already multiplied strength * factor into the alpha, so it is
            // divided out here. With a product of 0.4, an entry of 0.2 gets opacity 0.5, and 0.4 *
            // 0.5 gives 0.2 again; cast limits the opacity to 1.
            const float product = shadow_.strength * shadow_.factor;
            for (const auto& entry : light->shadow_casts)
                cast({entry[0], entry[1], entry[2]}, product > 0 ? entry[3] / product : entry[3]);
        } else {
            cast(slant, light->shade);
        }
    }
    if (shadow_built_[1]) add(1, g, 1.0f);
    if (shadow_built_[2]) add(2, g, 1.0f);
}

} // namespace kelv::race
