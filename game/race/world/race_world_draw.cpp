// The race world's drawing helpers outside its main view: the nearest body depth, paint chips,
// car sizes, the HUD's car icons, loose models and the rear-view mirror.

#include "game/race/world/race_world.h"

#include "engine/ui/ui.h"
#include "game/db/spec_db.h"
#include "game/race/visuals/car_figures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv {
namespace {

using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;

// Time step handed to the visuals for the icons and for mirror slots up to 0; higher slots and the
// ghost pass zero instead.
constexpr float kStep = 1.0f / 60.0f;
constexpr float kDefaultLength = 4.4f;
constexpr float kDefaultHeight = 1.35f;
// World units per design unit. The icon projection spans 54.4 by 40.8 units, so at 0.085 the
// canvas measures 640 by 480 design units.
constexpr float kDesign = 0.085f;
// The square of 2.1333334, the half extent that current_icon_turn solves for. The two literals
// must change together.
constexpr float kTurnLimit = 4.5511117f;
constexpr std::uint32_t kChassisPart = 48;

// NaN, infinity, zero and negative scales fail here, so callers may divide by an accepted scale. A
// scale of 1 is refused too, since applying it would change nothing.
bool usable_scale(float scale) { return scale > 0.0f && scale != 1.0f && std::isfinite(scale); }

// The environment map of the main view when it is ready.
SDL_GPUTexture* ready_env(const RaceWorld::Impl& in) {
    const auto& slot = in.views[0];
    return slot.cube_valid ? slot.cube : nullptr;
}

// Course options for a loose draw: no fog, no culling by frustum, no environment textures.
torv::render::DrawOptions loose_options(const race::CourseScene* scene, float distance, bool full_edition) {
    torv::render::DrawOptions options;
    if (scene) options = draw_options(*scene, distance, full_edition);
    options.fog_on = 0;
    options.frustum_cull = 0;
    options.env_cube = nullptr;
    options.env_sphere = nullptr;
    return options;
}

} // namespace

// Two 16-bit values at bytes 8 and 10 hold length and height in thousandths, so 4400 becomes 4.4.
// A row under 12 bytes, or a zero in either field, gives both defaults rather than a mix. That
// also keeps zero out of icon_scale, which divides by these figures.
std::pair<float, float> chassis_size(std::span<const std::uint8_t> row) {
    if (row.size() < 12) return {kDefaultLength, kDefaultHeight};
    std::uint16_t length = 0, height = 0;
    std::memcpy(&length, row.data() + 8, 2);
    std::memcpy(&height, row.data() + 10, 2);
    if (length == 0 || height == 0) return {kDefaultLength, kDefaultHeight};
    return {static_cast<float>(length) / 1000.0f, static_cast<float>(height) / 1000.0f};
}

// Fits the car into a box 64 by 32 design units, then takes 85 percent of it. Height limits cars
// shorter than twice their height, length limits the rest, and both formulas agree at a ratio of
// exactly 2. The default 4.4 by 1.35 has ratio 3.26, so the scale is 64 / 4.4 * 0.85 * 0.085,
// about 1.05.
float icon_scale(float length, float height) {
    const float fit = length / height < 2.0f ? 32.0f / height : 64.0f / length;
    return fit * 0.85f * kDesign;
}

// Finds the angle at which a footprint with half sides e and f shows a half extent of 2.1333334,
// by solving f * cos + e * sin = 2.1333334 for the cosine h. With length 4.4 and half track 0.75,
// e is 2.2, f is 0.875 and h is about 0.736, or 42.6 degrees; (180 - 42.6) * 1.05 gives about 144.
// The result is capped at 158 degrees.
float current_icon_turn(float length, float front_half_track) {
    const float e = length / 2.0f;
    const float f = (front_half_track * 2.0f + 0.25f) / 2.0f;
    const float g = e * e + f * f;
    // A footprint too small to reach that extent has no solution and the root below would be of a
    // negative number, so it takes the cap. The negated test sends NaN the same way.
    if (!(g > kTurnLimit)) return 158.0f;
    const float e2 = e * std::sqrt(g - kTurnLimit);
    float h = (f * 2.1333334f + e2) / g;
    if (std::fabs(h) > 1.0f) h = (f * 2.1333334f - e2) / g;
    const float b = (180.0f - std::acos(std::clamp(h, -1.0f, 1.0f)) * 180.0f / 3.14159265f) * 1.05f;
    return std::min(b, 158.0f);
}

// Tangent of the mirror's half vertical angle: three quarters of the tangent of half the field of
// view, divided by the zoom. A 90 degree view at zoom 1.5 gives 0.75 / 1.5 = 0.5. The zoom must
// not be zero, which render_mirror ensures by replacing anything not positive with 1.
float mirror_tangent(float fov, float zoom) {
    const float t = std::tan(std::atan(0.75f * std::tan(fov / 2.0f)));
    return t / zoom;
}

// An orthographic projection with its origin at the canvas's top left: x = 0 maps to -1 and y = 0
// to +1, so y must go negative to move down. Depth is reversed, with z = -1 mapping to 1 and z =
// -60 to 0.
Mat4 icon_projection() {
    Mat4 p;
    p.m = {};
    p[0] = 0.036764704f;
    p[5] = 0.04901961f;
    p[10] = 0.016949153f;
    p[12] = -1.0f;
    p[13] = 1.0f;
    p[14] = 1.0169492f;
    p[15] = 1.0f;
    return p;
}

// Smallest distance along the view axis from the eye to a corner of the body's box. Points in
// front have negative view z, hence the sign change, and a corner behind the eye gives a negative
// result. A missing car returns 0.
float RaceWorld::nearest_depth(std::size_t car, const race::CarState& state, const Mat4& view) const {
    if (car >= cars.size() || !cars[car]) return 0.0f;
    const race::CarVisual& visual = *cars[car];
    const Mat4 m = view * visual.body_matrix(state);
    const auto& box = visual.box;
    float nearest = 1e9f;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks one end of one axis: corner 5 has bits 1 and 4, so
        // it takes box[3], box[1] and box[5].
        const Vec3 p{box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 4) ? 5 : 2]};
        const float depth = -(m.at(2, 0) * p.x + m.at(2, 1) * p.y + m.at(2, 2) * p.z + m.at(2, 3));
        nearest = std::min(nearest, depth);
    }
    return nearest;
}

std::array<std::uint32_t, 4> RaceWorld::paint_chip(std::size_t car) const {
    if (car >= setup.entries.size() || !sources.db) return {};
    const WorldEntry& entry = setup.entries[car];
    return race::paint_chip(*sources.db, entry.car, static_cast<std::uint32_t>(entry.colour));
}

// Measures the chassis fitted in the session's equipment, so without a session, as in a rail race,
// the answer is the default size.
std::pair<float, float> RaceWorld::car_size(std::size_t car) const {
    const std::pair<float, float> defaults{kDefaultLength, kDefaultHeight};
    if (!session || car >= setup.entries.size() || car >= session->equipments.size() || !sources.db) return defaults;
    db::Table* table = sources.db->table("CHASSIS");
    const std::int64_t part = session->equipments[car].part(kChassisPart);
    // The upper bound keeps the cast below from wrapping a large part number onto another row.
    if (!table || part == -1 || part < 0 || part > 0xFFFFFFFFll) return defaults;
    return chassis_size(table->row(static_cast<std::uint32_t>(part)));
}

// Draws one model with an identity view, so model_matrix must already place it in view space. The
// item keeps plain addresses of the model and the lights, and both must live until the draw is
// done.
void RaceWorld::draw_model(torv::Ui& ui, const SDL_FRect& rect, const torv::render::GpuModel& model,
                           const Mat4& model_matrix, const Mat4& projection, float opacity, bool flag,
                           const torv::render::ItemLights* lights) {
    if (!(opacity > 0.0f) || !sources.gpu) return;
    Impl& in = *impl;
    if (!in.model_view) in.model_view = std::make_unique<torv::render::View3D>(*sources.gpu);
    in.model_items.clear();
    DrawItem item;
    item.gpu_model = &model;
    item.transform = model_matrix;
    item.sphere_env = flag ? 1 : 0;
    item.lights = lights;
    in.model_items.push_back(item);
    torv::render::DrawOptions options = loose_options(scene.get(), 100.0f, !sources.db || !sources.db->forelap());
    options.view_alpha = std::clamp(opacity, 0.0f, 1.0f);
    // loose_options has cleared both environment maps. The cube goes back in just for models
    // without the sphere flag, and just when the main view has one ready.
    if (!flag)
        if (SDL_GPUTexture* cube = ready_env(in)) options.env_cube = cube;
    in.model_view->draw(ui.renderer, rect, Mat4{}, projection, Vec3{}, in.model_items, options);
}

// Gathers the items of all visible icons into one list and draws them in a single pass. Each car
// is built at the origin and then moved to its place on the canvas. The view is the one draw_model
// uses, created by whichever is called first.
void RaceWorld::draw_icons(torv::Ui& ui, const SDL_FRect& canvas, std::span<const Icon> icons) {
    if (icons.empty() || !sources.gpu) return;
    Impl& in = *impl;
    auto& items = in.icon_items;
    items.clear();
    float largest = 0.0f;
    for (const Icon& icon : icons) {
        if (icon.car >= cars.size() || !cars[icon.car] || !(icon.opacity > 0.0f)) continue;
        // The pass has one alpha for the whole picture, so the most opaque icon sets it: icons at
        // 0.3 and 0.8 are both drawn at 0.8.
        largest = std::max(largest, icon.opacity);
        const race::CarVisual& visual = *cars[icon.car];
        const auto [length, height] = car_size(icon.car);
        const race::CarSpec& spec = visual.spec();
        // The car at the origin facing +z, its side forward x up so that the body's frame is
        // a rotation, with its wheels where the body rests level.
        race::CarState state;
        state.side = {-1.0f, 0.0f, 0.0f};
        const float half_base = spec.wheelbase / 2.0f;
        for (int k = 0; k < 4; ++k) {
            const bool front = k < 2;
            const float track = front ? spec.front_half_track : spec.rear_half_track;
            const float x = (k & 1) ? track : -track; // left wheels at the body's negative x
            const float y = front ? spec.front_tyre_radius - spec.front_ride_height
                                  : spec.rear_tyre_radius - spec.rear_ride_height;
            state.wheels[static_cast<std::size_t>(k)].position = {x * state.side[0], y,
                                                                  front ? half_base : -half_base};
        }
        // Design y grows downwards, hence the minus. An icon at (320, 240) lands at (27.2, -20.4),
        // which projects to the canvas centre. Depth -20 lies inside the projection's range of -1
        // to -60.
        Mat4 place = torv::render::translate({icon.x * kDesign, icon.y * -kDesign, -20.0f});
        if (icon.current) {
            // The current car is tipped by 2 degrees, turned by its own angle and given a fixed
            // scale. Its size acts through the turn, not through icon_scale.
            const float turn = current_icon_turn(length, spec.front_half_track);
            place = place * torv::render::rotate_x(0.034906585f) * torv::render::rotate_y(turn * 3.14159265f / 180.0f) *
                    torv::render::scale({2.55f, 2.55f, 2.55f});
        } else {
            const float s = icon_scale(length, height);
            place = place * torv::render::scale({s, s, s});
        }
        // The rightmost factor acts first: the car drops by half its height to centre it on the
        // origin, then takes a quarter turn, then the scale and turn already in place. Centring
        // later would make it swing off its spot.
        place = place * torv::render::rotate_y(3.14159265f / 2.0f) * torv::render::translate({0.0f, -height / 2.0f, 0.0f});
        const std::size_t first = items.size();
        const Vec3 eye{0.0f, 0.0f, 100.0f};
        visual.add_items(items, state, eye, kStep, nullptr, true, nullptr);
        // Starting at first leaves the earlier icons alone; they already carry their own
        // placement.
        for (std::size_t k = first; k < items.size(); ++k) items[k].transform = place * items[k].transform;
    }
    if (items.empty()) return;
    if (!in.model_view) in.model_view = std::make_unique<torv::render::View3D>(*sources.gpu);
    torv::render::DrawOptions options;
    options.light_dir = {0.09470275f, 0.047351375f, 0.99437886f};
    options.ambient = {0.8f, 0.8f, 0.8f};
    options.diffuse = {1.5f, 1.5f, 1.5f};
    options.specular = {1.0f, 1.0f, 1.0f};
    options.fog_on = 0;
    options.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
    options.view_alpha = std::clamp(largest, 0.0f, 1.0f);
    in.model_view->draw(ui.renderer, canvas, Mat4{}, icon_projection(), Vec3{0.0f, 0.0f, 100.0f}, items, options);
}

// The slot picks a whole set of choices. Below 0: first view, far plane 120, course detail 1. Slot
// 0: first view, far plane 60, detail 3. From 1 up: second view, far plane 60, detail 3 and a zero
// time step.
void RaceWorld::render_mirror(torv::Ui& ui, const SDL_FRect& rect, std::span<const race::CarState> states,
                              const race::ViewPose& pose, int skip_car, int slot, float zoom, float detail_height) {
    if (!sources.gpu || !(rect.w > 0.0f) || !(rect.h > 0.0f)) return;
    Impl& in = *impl;
    auto& view = in.mirror_views[slot <= 0 ? 0 : 1];
    if (!view) view = std::make_unique<torv::render::View3D>(*sources.gpu);
    const float far = slot >= 0 ? 60.0f : 120.0f;
    const int detail = slot >= 0 ? 3 : 1;
    const float step = slot >= 1 ? 0.0f : kStep;
    const float t = mirror_tangent(pose.fov, zoom > 0.0f ? zoom : 1.0f);
    race::LodView lod;
    lod.forward = {pose.view.at(2, 0), pose.view.at(2, 1), pose.view.at(2, 2)};
    // The floor of 0.001 keeps a tiny tangent from blowing up the scale. A detail height of 120
    // with t = 0.75 gives 120 * 0.5 * 1.4285715 / 0.75, about 114.
    lod.scale = detail_height * 0.5f * 1.4285715f / std::max(t, 0.001f);

    auto& items = in.mirror_items;
    items.clear();
    if (scene) {
        scene->add_items(items, pose.eye, detail, nullptr);
        // Runs before the cars are added, so the fix touches course items alone.
        apply_multiply_fix(items, scene->multiply_fix);
    }
    const std::size_t count = std::min(cars.size(), states.size());
    // Must come before the loop: items store addresses inside car_lights, and a later resize could
    // move the elements.
    if (in.car_lights.size() < count) in.car_lights.resize(count);
    if (!cars_hidden)
        for (std::size_t i = 0; i < count; ++i) {
            if (static_cast<std::int64_t>(i) == skip_car || !cars[i]) continue;
            race::CarVisual& visual = *cars[i];
            const race::CarLight* light = i < in.car_lights.size() ? &in.car_lights[i] : nullptr;
            visual.add_shadow_items(items, states[i], light);
            // Taken after the shadow items, so the tint, lights and opacity set below do not reach
            // the shadow.
            const std::size_t first = items.size();
            const race::CarVisual::Motion* motion = i < in.motions.size() ? in.motions[i].get() : nullptr;
            visual.add_items(items, states[i], pose.eye, step, &lod, true, motion);
            for (std::size_t k = first; k < items.size(); ++k) {
                if (light) {
                    for (std::size_t c = 0; c < 3; ++c) items[k].tint[c] *= light->scales[c];
                    if (light->lit) items[k].lights = &light->lights;
                }
                if (i < car_opacities.size() && car_opacities[i] < 1.0f) items[k].opacity = car_opacities[i];
            }
        }
    // The ghost borrows car 0's visual with its own state and opacity. It does not depend on
    // skip_car, so it shows even when car 0 is left out.
    if (ghost && !cars_hidden && !cars.empty() && cars[0]) {
        const std::size_t first = items.size();
        cars[0]->add_items(items, *ghost, pose.eye, 0.0f, &lod, true, nullptr);
        for (std::size_t k = first; k < items.size(); ++k) items[k].opacity = ghost_opacity;
    }

    torv::render::DrawOptions options;
    if (scene) options = draw_options(*scene, far, !sources.db || !sources.db->forelap());
    options.far = far;
    options.grade = {};
    if (scene && usable_scale(scene->color_scale)) {
        // Brightness takes the scale, so the fog colour and the tints of unpinned items are
        // divided by it to balance: at scale 2 a tint of 1 becomes 0.5. This has to follow the
        // adding of all items, ghost included.
        options.brightness = scene->color_scale;
        for (float& c : options.fog_color) c /= scene->color_scale;
        for (auto& item : items)
            if (!item.pinned)
                for (std::size_t c = 0; c < 3; ++c) item.tint[c] /= scene->color_scale;
    }
    if (SDL_GPUTexture* cube = ready_env(in)) options.env_cube = cube;
    const Mat4 projection = torv::render::perspective(2.0f * std::atan(t), rect.w / rect.h, 0.1f, far);
    // Flipping view z brings what lies behind the eye in front of it while x stays put. A car
    // behind on the right therefore appears on the right, as in a real mirror.
    const Mat4 mirrored = torv::render::scale({1.0f, 1.0f, -1.0f}) * pose.view;
    // The backing goes down before the scene and the border after it, so the scene covers the one
    // and not the other.
    ui.fill(rect.x, rect.y, rect.w, rect.h, torv::rgba(0, 0, 0, 255));
    view->draw(ui.renderer, rect, mirrored, projection, pose.eye, items, options);
    ui.frame(rect.x, rect.y, rect.w, rect.h, torv::rgba(200, 200, 200, 255));
}

} // namespace kelv
