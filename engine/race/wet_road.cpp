/*
 * Draws a course's reflection model and lamp streaks into a small offscreen buffer, blurs it and
 * lays it over the frame. `load` builds the models and settings; then, for a view,
 * add_buffer_items collects what goes into the buffer, `render` draws and blurs it, and
 * add_frame_items takes the texture `render` returned and adds the quads that show it. A null
 * texture, or a missing reflection model, ends that chain without drawing. The streak vertices and
 * the two cached frame quad slots are shared between views.
 */
#include "engine/race/wet_road.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/course/course_file.h"
#include "engine/course/models/course_model.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"
#include "engine/race/set_picture.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>

namespace torv::race {

namespace {

using render::Mat4;
using render::Vec3;
using Bytes = std::span<const std::uint8_t>;

float f32_at(Bytes s, std::uint64_t at) { return std::bit_cast<float>(rd32(s, at)); }

// Uses only the upper 3x3 part, so the translation does not disturb a direction. The length is not
// normalised here.
Vec3 rotate(const Mat4& m, const std::array<float, 3>& v) {
    return {m.at(0, 0) * v[0] + m.at(0, 1) * v[1] + m.at(0, 2) * v[2],
            m.at(1, 0) * v[0] + m.at(1, 1) * v[1] + m.at(1, 2) * v[2],
            m.at(2, 0) * v[0] + m.at(2, 1) * v[1] + m.at(2, 2) * v[2]};
}
Vec3 rotate(const Mat4& m, const Vec3& v) { return rotate(m, std::array<float, 3>{v.x, v.y, v.z}); }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The tolerance lets frame_quads reuse its quads when a frustum differs only by rounding.
bool same(const render::Frustum& a, const render::Frustum& b) {
    return std::fabs(a.left - b.left) <= 1e-5f && std::fabs(a.right - b.right) <= 1e-5f &&
           std::fabs(a.bottom - b.bottom) <= 1e-5f && std::fabs(a.top - b.top) <= 1e-5f;
}

// The corners run round the edge from the top left, in the order that shifted_uv and frame_corners
// also use. With the identity matrices blur_pass hands over, they cover the whole target.
const std::array<Vec3, 4> kClipCorners{Vec3{-1.0f, 1.0f, 0.0f}, Vec3{1.0f, 1.0f, 0.0f}, Vec3{1.0f, -1.0f, 0.0f},
                                       Vec3{-1.0f, -1.0f, 0.0f}};

std::array<std::array<float, 2>, 4> shifted_uv(float s, float t) {
    return {{{s, t}, {s + 1.0f, t}, {s + 1.0f, t + 1.0f}, {s, t + 1.0f}}};
}

} // namespace

std::optional<WetRoadSettings> WetRoadSettings::parse(Bytes env) {
    // kEnvBytes has to cover the last read below, which ends at byte 3712.
    if (env.size() < kEnvBytes || !has_magic(env, "Env0")) return std::nullopt;
    WetRoadSettings s;
    const std::uint32_t flags = rd32(env, 16);
    // The shift binds tighter than the mask, so these two lines test bits 16 and 17 of the word.
    s.cars = (flags >> 16 & 1u) != 0;
    s.streaks = (flags >> 17 & 1u) != 0;
    s.mode = env[3104];
    // The cast to signed comes before the clamp, so a stored 0xFFFFFFFF counts as -1 and becomes
    // 8, not 1024. The lower limit also keeps the divisions by width and height in `load` and
    // frame_quads away from zero.
    s.width = std::clamp(static_cast<std::int32_t>(rd32(env, 3108)), 8, 1024);
    s.height = std::clamp(static_cast<std::int32_t>(rd32(env, 3112)), 8, 1024);
    // Zero is allowed and means that `render` returns the buffer unblurred.
    s.blur_passes = std::clamp(static_cast<std::int32_t>(rd32(env, 3116)), 0, 16);
    s.fog_color = {f32_at(env, 3136), f32_at(env, 3140), f32_at(env, 3144)};
    s.fog_start = f32_at(env, 3152);
    s.fog_factor = f32_at(env, 3156);
    s.streak_color = {f32_at(env, 3680), f32_at(env, 3684), f32_at(env, 3688)};
    s.streak_intensity = f32_at(env, 3692);
    s.streak_width_full = f32_at(env, 3696);
    s.streak_width_none = f32_at(env, 3700);
    s.streak_top = f32_at(env, 3704);
    s.streak_length = f32_at(env, 3708);
    return s;
}

scene::Model quad_model(const std::array<Vec3, 4>& corners, const std::array<std::array<float, 2>, 4>& uv,
                        std::uint32_t color, std::uint32_t flags) {
    scene::Model m;
    m.name = "quad";
    scene::Mesh mesh;
    mesh.name = "quad";
    for (std::size_t i = 0; i < 4; ++i) {
        scene::Vertex v;
        v.position = {corners[i].x, corners[i].y, corners[i].z};
        v.normal = {0.0f, 0.0f, 1.0f};
        v.uv = uv[i];
        v.color = color;
        mesh.vertices.push_back(v);
    }
    // Both triangles share the diagonal from corner 0 to corner 2, so the corners must be given in
    // order round the edge; any crossing order would fold the quad.
    mesh.indices = {0, 1, 2, 0, 2, 3};
    scene::Primitive prim;
    prim.first_index = 0;
    prim.index_count = 6;
    // The model has no texture of its own. Draws that need one supply it through the item's
    // texture_override, which lets one quad show a different texture each time.
    prim.texture = -1;
    prim.flags = flags;
    mesh.primitives.push_back(prim);
    m.meshes.push_back(std::move(mesh));
    m.compute_bounds();
    return m;
}

std::unique_ptr<render::GpuModel> make_quad(render::GpuContext& context, const std::array<Vec3, 4>& corners,
                                            const std::array<std::array<float, 2>, 4>& uv, std::uint32_t color,
                                            std::uint32_t flags) {
    return std::make_unique<render::GpuModel>(context, quad_model(corners, uv, color, flags));
}

std::array<Vec3, 4> frame_corners(const render::Frustum& f) {
    // k is 1.01 times the depth of 0.105, so each side lies 1 % farther from the axis than the
    // frustum value times that depth. The quad thus overlaps the edge slightly instead of ending
    // on it.
    constexpr float k = 0.10605f;
    return {Vec3{f.left * k, f.top * k, -0.105f}, Vec3{f.right * k, f.top * k, -0.105f},
            Vec3{f.right * k, f.bottom * k, -0.105f}, Vec3{f.left * k, f.bottom * k, -0.105f}};
}

scene::Texture WetRoad::parse_streak_texture(Bytes bytes, const texture_pack::Pack* pack) {
    Tex1::Image image = first_picture(bytes, pack, "streak");
    // Sets the top byte, so each texel is opaque whatever alpha the picture held.
    for (std::uint32_t& texel : image.pixels) texel |= 0xFF000000u;
    scene::Texture t;
    t.name = "reflection";
    t.width = image.width;
    t.height = image.height;
    t.texels = std::move(image.pixels);
    return t;
}

scene::Model WetRoad::streak_model_of(scene::Texture texture) {
    scene::Model m;
    m.name = "streaks";
    m.textures.push_back(std::move(texture));
    scene::Mesh mesh;
    mesh.name = "streaks";
    mesh.vertices.resize(kStreakVertices);
    for (std::size_t i = 0; i < kStreakVertices; ++i) {
        // These placeholders give compute_bounds a span of 10000 units along x; add_streak writes
        // the real positions later. The colour stays 0 until a streak takes the quad.
        mesh.vertices[i].position = {i % 2 == 0 ? -5000.0f : 5000.0f, 0.0f, 0.0f};
        mesh.vertices[i].color = 0;
    }
    // The indices are fixed for the largest number of streaks, so later only vertices change. Quad
    // 1 gets 4 5 6 and 4 6 7.
    for (std::uint32_t q = 0; q < kMaxStreaks; ++q)
        mesh.indices.insert(mesh.indices.end(), {4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3});
    scene::Primitive prim;
    prim.first_index = 0;
    prim.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    prim.texture = 0;
    prim.flags = 0x6Au;
    mesh.primitives.push_back(prim);
    m.meshes.push_back(std::move(mesh));
    m.compute_bounds();
    return m;
}

bool WetRoad::load(render::GpuContext& gpu, const Vfs& vfs, Bytes course, Bytes environment,
                   const texture_pack::Pack* pack) {
    // Kept because frame_quads creates models later, while frames are drawn, so the context must
    // outlive that use.
    context = &gpu;
    // The animations were given the reflection model's raw pointer, so they are cleared before
    // that model is reset, here and in the handler below.
    animations.clear();
    reflection_model.reset();
    mask_model.reset();
    streak_model.reset();
    streak_vertices.clear();
    streak_count = 0;
    reflection_visibility = {};
    mask_visibility = {};
    // The cached quads hold texture coordinates worked out from the old buffer size, so they
    // cannot outlive the settings.
    for (FrameQuads& slot : slots) slot = FrameQuads{};
    use_counter = 0;
    for (auto& quad : blur_quads) quad.reset();
    settings = WetRoadSettings{};

    const std::optional<WetRoadSettings> read = WetRoadSettings::parse(environment);
    if (!read) return false;
    try {
        course::CourseModelOptions options;
        options.reflection = true;
        options.build_byte_b = 1;
        options.texture_pack = pack;
        std::vector<vxm1::ClutSet> clut_sets;
        scene::Model reflection = course::build_course_model(course, options, "reflection", &clut_sets);
        // A course without reflection meshes has no wet road: nothing is logged, and the settings
        // stay at their defaults.
        if (reflection.meshes.empty()) return false;
        reflection_model = std::make_unique<render::GpuModel>(gpu, reflection);
        animations.add(reflection_model.get(), std::move(clut_sets));

        course::CourseModelOptions mask_options;
        mask_options.reflection_mask = true;
        mask_options.build_byte_a = 1;
        mask_options.build_byte_b = 1;
        mask_options.texture_pack = pack;
        scene::Model mask = course::build_course_model(course, mask_options, "reflection_mask");
        // The mask is optional. Without it mask_model stays null and add_frame_items adds only the
        // quad with the reflection.
        if (!mask.meshes.empty()) mask_model = std::make_unique<render::GpuModel>(gpu, mask, true);

        const course::CourseFile file = course::CourseFile::parse(course);
        reflection_visibility = course::Visibility::parse(file.section(course, 10));
        mask_visibility = course::Visibility::parse(file.section(course, 14));
    } catch (const std::exception& e) {
        // The reflection, mask and visibility data stand or fall together: a failure in the mask
        // also drops a reflection model that was already built.
        log_message(LogLevel::Warn, "Wet road: %s", e.what());
        animations.clear();
        reflection_model.reset();
        mask_model.reset();
        return false;
    }
    // Stored only after the models are built, so a failed load does not leave the new block's
    // values behind.
    settings = *read;

    const float w = static_cast<float>(settings.width);
    const float h = static_cast<float>(settings.height);
    // The two quads shift the texture by half a texel in opposite directions, 0.5 / 256 for a
    // width of 256. Sampling between texels blends neighbours if the filter is linear, and
    // alternating the quads cancels the drift after each pair of passes.
    blur_quads[0] = make_quad(gpu, kClipCorners, shifted_uv(-0.5f / w, -0.5f / h), 0xFFFFFFFFu, 0x68u);
    blur_quads[1] = make_quad(gpu, kClipCorners, shifted_uv(0.5f / w, 0.5f / h), 0xFFFFFFFFu, 0x68u);

    if (settings.streaks) {
        // Streaks are an extra: if the file is absent or broken, `load` still succeeds and only
        // streak_model stays null.
        if (const auto bytes = vfs.read("race/reflection.img")) {
            try {
                scene::Model streaks = streak_model_of(parse_streak_texture(*bytes, pack));
                streak_vertices = streaks.meshes[0].vertices;
                streak_model = std::make_unique<render::GpuModel>(gpu, streaks);
            } catch (const std::exception& e) {
                log_message(LogLevel::Warn, "Wet road: race/reflection.img: %s", e.what());
                streak_model.reset();
                streak_vertices.clear();
            }
        }
    }
    log_message(LogLevel::Info,
                "Wet road: reflection pass, mode 0x%02X, %dx%d buffer, %d blur pass(es), mask %s, cars %s, streaks %s",
                settings.mode, settings.width, settings.height, settings.blur_passes, mask_model ? "yes" : "no",
                settings.cars ? "yes" : "no", streak_model ? "yes" : "no");
    return true;
}

bool WetRoad::add_streak(const Mat4& view, const Vec3& eye, const Car& car, const CarLampRecord& lamp,
                         float strength) {
    // The negated test also rejects a strength that is not a number. Once the array is full,
    // further streaks are dropped.
    if (!(strength > 0.0f) || streak_count >= kMaxStreaks) return false;
    const Mat4 m = car.b * car.a;
    const Vec3 world = m.transform_point(Vec3{lamp.halo_point[0], lamp.halo_point[1], lamp.halo_point[2]});
    Vec3 d = rotate(m, lamp.direction);
    const float d_length = std::sqrt(dot(d, d));
    if (d_length > 0.0f) d = {d.x / d_length, d.y / d_length, d.z / d_length};

    const Vec3 p = view.transform_point(world);
    const float distance = std::sqrt(dot(p, p));
    // Written so that positions that are not numbers make no streak either.
    if (!(p.z + 0.5f <= 0.0f) || !(distance >= 0.001f)) return false;
    // The cosine between the lamp's direction and the line from the eye to the lamp: 1 when both
    // point the same way, 0 when they are at right angles. Negative values give no streak. Here q
    // scales both width and brightness.
    const float q = dot(rotate(view, d), p) / distance;
    if (!(q >= 0.0f)) return false;

    // Moves the streak half a unit towards the eye along the same line of sight. A lamp at (2, 1,
    // -10) gives depth -9.5, u = 0.95 and a centre of (1.9, 0.95). The check above ensured z is at
    // most -0.5, so the division is defined.
    const float depth = p.z + 0.5f;
    const float u = depth / p.z;
    const float cx = p.x * u;
    const float cy = p.y * u;
    const WetRoadSettings& s = settings;
    // Blends between the two widths by q: with size_a 1, none 0.2, full 0.6 and q 0.5, the half
    // width is 0.4.
    const float half = lamp.size_a * (s.streak_width_none + (s.streak_width_full - s.streak_width_none) * q);
    // The upward reach is limited by the lamp's own height in its local coordinates, so a low
    // lamp's streak does not extend streak_top above it.
    const float top = cy + std::min(lamp.halo_point[1], s.streak_top);
    const float bottom = cy - s.streak_length;
    const float intensity = q * strength * s.streak_intensity;
    std::uint32_t color = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const float product =
            intensity * lamp.tint[static_cast<std::size_t>(c)] * s.streak_color[static_cast<std::size_t>(c)];
        // A product that is not a number gives 0 (its conversion is undefined).
        const float value = product > 0.0f ? (product < 1.0f ? product : 1.0f) : 0.0f;
        // Adding 0.5 rounds to the nearest byte, so 0.5 gives 128; red goes into the lowest byte.
        color |= static_cast<std::uint32_t>(value * 255.0f + 0.5f) << (8 * c);
    }
    // For a view without scaling, the rows of its rotation are the camera's axes in world space.
    // `place` uses them to turn camera coordinates back into world positions without a matrix
    // inverse.
    const Vec3 ax{view.at(0, 0), view.at(0, 1), view.at(0, 2)};
    const Vec3 ay{view.at(1, 0), view.at(1, 1), view.at(1, 2)};
    const Vec3 az{view.at(2, 0), view.at(2, 1), view.at(2, 2)};
    auto place = [&](float x, float y) {
        return std::array<float, 3>{eye.x + ax.x * x + ay.x * y + az.x * depth, eye.y + ax.y * x + ay.y * y + az.y * depth,
                                    eye.z + ax.z * x + ay.z * y + az.z * depth};
    };
    const std::array<std::array<float, 2>, 4> xy{{{cx + half, top}, {cx - half, top}, {cx - half, bottom},
                                                  {cx + half, bottom}}};
    const std::array<std::array<float, 2>, 4> uv{{{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}}};
    for (std::size_t k = 0; k < 4; ++k) {
        // Accepted streaks fill the array from the front without gaps, which lets make_streaks
        // blank the remainder with a single loop.
        scene::Vertex& v = streak_vertices[4 * streak_count + k];
        v.position = place(xy[k][0], xy[k][1]);
        v.normal = {az.x, az.y, az.z};
        v.uv = uv[k];
        v.color = color;
    }
    ++streak_count;
    return true;
}

// Earlier cars, and within a car the glow lamps, take slots first, so when kMaxStreaks is reached
// the last ones in this order go without.
std::size_t WetRoad::make_streaks(const Mat4& view, const Vec3& eye, const std::vector<Car>& cars) {
    streak_count = 0;
    // The array is empty when streaks were not loaded, and add_streak writes to it without
    // checking its size.
    if (streak_vertices.size() != kStreakVertices) return 0;
    for (const Car& car : cars) {
        if (!car.lamps) continue;
        for (const CarLampRecord& lamp : car.lamps->glow_lamps) add_streak(view, eye, car, lamp, 1.0f);
        // Switched lamps need a level above zero, even those that then follow `lit`. An unlit one
        // passes strength 0, which add_streak turns down.
        if (car.level > 0.0f)
            for (const CarLampRecord& lamp : car.lamps->switched_lamps)
                add_streak(view, eye, car, lamp, lamp.uses_level ? car.level : (car.lit ? 1.0f : 0.0f));
        for (const CarLampRecord& lamp : car.lamps->halo_lamps) add_streak(view, eye, car, lamp, 0.3f);
    }
    // Unused quads keep positions from an earlier call, so their colour is zeroed; otherwise old
    // streaks would be uploaded again.
    for (std::size_t i = 4 * streak_count; i < streak_vertices.size(); ++i) streak_vertices[i].color = 0;
    return streak_count;
}

void WetRoad::add_buffer_items(std::vector<render::DrawItem>& items, const Mat4& view, const Vec3& eye,
                               const std::vector<Car>& cars) {
    if (!reflection_model) return;
    render::DrawItem item;
    item.gpu_model = reflection_model.get();
    item.parts = reflection_visibility.visible(eye.x, eye.y, eye.z);
    items.push_back(item);
    if (!streak_model) return;
    // With no streak this time, neither the upload nor the draw takes place, so the stale vertices
    // in the model do not matter.
    if (make_streaks(view, eye, cars) == 0) return;
    streak_model->update_vertices(streak_vertices);
    render::DrawItem streaks;
    streaks.gpu_model = streak_model.get();
    items.push_back(streaks);
}

render::DrawOptions WetRoad::buffer_options(const render::DrawOptions& given) const {
    // Starts from the caller's options, so whatever is not overwritten below carries over into the
    // buffer pass.
    render::DrawOptions o = given;
    o.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
    o.fog_color = settings.fog_color;
    o.fog_start = settings.fog_start;
    // The block stores the opposite of what the option takes: a factor of 0.3 becomes an amount of
    // 0.7. From a factor of 1 upwards no fog is left, and vertex_fog is switched off below.
    o.fog_amount = 1.0f - settings.fog_factor;
    o.fog_on = 1;
    o.vertex_fog = settings.fog_factor < 1.0f ? 1 : 0;
    o.fixed_width = 0;
    o.fixed_height = 0;
    // The 16-bit field after the first two words (256) and the byte read as a shader weight (0).
    o.cull_value = 0;
    o.cull_forced = 1;
    o.lighting = 0;
    return o;
}

render::DrawOptions WetRoad::blur_options() {
    render::DrawOptions o;
    o.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
    o.frustum_cull = 0;
    o.sort_translucent = 0;
    o.vertex_fog = 0;
    return o;
}

std::array<float, 4> WetRoad::texture_size() const {
    return {static_cast<float>(settings.width), static_cast<float>(settings.height), 0.0f, 0.0f};
}

SDL_GPUTexture* WetRoad::blur_pass(render::View3D& view3d, const render::GpuModel& quad, SDL_GPUTexture* source,
                                   int pass) const {
    render::DrawItem item;
    item.gpu_model = &quad;
    item.texture_override = source;
    item.fx_program = 1;  // texture on, texture mode 0
    // wheel_steps carries the buffer's size here, as it does for the last quad in add_frame_items.
    item.wheel_steps = texture_size();
    item.cull_distance = -1.0f;
    const std::vector<render::DrawItem> items{item};
    // The scene is in target 0 and the passes alternate between 1 and 2, so a pass does not read
    // the target it writes: pass 0 goes from 0 to 1, pass 1 from 1 to 2, pass 2 from 2 to 1.
    return view3d.render_offscreen(pass % 2 == 0 ? 1 : 2, settings.width, settings.height, Mat4{}, Mat4{}, Vec3{},
                                   items, blur_options());
}

SDL_GPUTexture* WetRoad::render(render::View3D& view3d, const Mat4& view, const Mat4& projection, const Vec3& eye,
                                const std::vector<render::DrawItem>& items, const render::DrawOptions& options) {
    if (!reflection_model) return nullptr;
    SDL_GPUTexture* texture =
        view3d.render_offscreen(0, settings.width, settings.height, view, projection, eye, items, buffer_options(options));
    if (!texture) return nullptr;
    for (int i = 0; i < settings.blur_passes; ++i) {
        const auto& quad = blur_quads[static_cast<std::size_t>(i % 2)];
        if (!quad) break;
        SDL_GPUTexture* next = blur_pass(view3d, *quad, texture, i);
        // A failed pass ends the blur early and the last finished texture is returned, less
        // blurred but usable.
        if (!next) break;
        texture = next;
    }
    return texture;
}

WetRoad::FrameQuads* WetRoad::frame_quads(const render::Frustum& frustum) {
    if (!context) return nullptr;
    // A two-slot cache keyed by frustum, so two views with different frustums can alternate
    // without building quads each time.
    for (int i = 1; i >= 0; --i) {
        FrameQuads& slot = slots[static_cast<std::size_t>(i)];
        if (slot.mask && same(slot.frustum, frustum)) {
            slot.stamp = ++use_counter;
            return &slot;
        }
    }
    // Replaces the slot used longest ago. Stamps start at 0, so an unused slot goes first: the
    // first frustum takes slot 0, the second slot 1, and a third, if neither was reused, slot 0
    // again.
    FrameQuads& slot = slots[1].stamp < slots[0].stamp ? slots[1] : slots[0];
    slot.frustum = frustum;
    const std::array<Vec3, 4> corners = frame_corners(frustum);
    auto mask = make_quad(*context, corners, shifted_uv(0.0f, 0.0f), 0x00FFFFFFu, 0x468u);
    // Uses the same half-texel shift as the first blur quad. It depends on the buffer size, which
    // is why `load` empties the slots.
    auto color = make_quad(*context, corners,
                           shifted_uv(-0.5f / static_cast<float>(settings.width),
                                      -0.5f / static_cast<float>(settings.height)),
                           0xFFFFFFFFu, 0x69u);
    slot.mask = std::move(mask);
    slot.color = std::move(color);
    slot.stamp = ++use_counter;
    return &slot;
}

void WetRoad::add_frame_items(std::vector<render::DrawItem>& items, const Mat4& view, const render::Frustum& frustum,
                              SDL_GPUTexture* texture) {
    if (!texture || !reflection_model || !context) return;
    FrameQuads* slot = frame_quads(frustum);
    if (!slot || !slot->mask || !slot->color) return;
    // The quads are in camera space, so the inverse view puts them in front of the eye in the
    // world. Its elements 12 to 14 are the eye position, used for the mask's visibility.
    const Mat4 camera = render::inverse(view);
    if (mask_model) {
        // The order matters within the shared group: first a frame-sized quad of zero alpha, then
        // the mask model, and the reflection last.
        render::DrawItem quad;
        quad.gpu_model = slot->mask.get();
        quad.transform = camera;
        quad.group = 1;
        quad.dest_alpha = 1;
        items.push_back(quad);
        render::DrawItem mask;
        mask.gpu_model = mask_model.get();
        mask.parts = mask_visibility.visible(camera[12], camera[13], camera[14]);
        mask.group = 1;
        mask.dest_alpha = 1;
        mask.guard_clip = 1;
        items.push_back(mask);
    }
    render::DrawItem color;
    color.gpu_model = slot->color.get();
    color.transform = camera;
    color.group = 1;
    color.texture_override = texture;
    color.fx_program = 1;  // texture on
    color.alpha_blend = settings.mode == 0x54 ? 1 : 2;  // the texture mode
    color.wheel_steps = texture_size();
    // The reflection already received fog when the buffer was drawn; fogging this quad too would
    // apply it twice.
    color.no_fog = 1;
    items.push_back(color);
}

} // namespace torv::race
