#include "game/race/car_visual.h"

#include "engine/base/error.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using torv::scene::Mesh;
using torv::scene::Model;
using torv::scene::Vertex;

// An axis-aligned box from `lo` to `hi` appended to the mesh, in one colour.
void add_box(Mesh& mesh, std::array<float, 3> lo, std::array<float, 3> hi, std::uint32_t colour) {
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
    for (int k = 0; k < 8; ++k) {
        Vertex v;
        v.position = {(k & 4) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 1) ? hi[2] : lo[2]};
        v.color = colour;
        mesh.vertices.push_back(v);
    }
    for (const auto& f : kFaces)
        for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(first + static_cast<std::uint32_t>(f[i]));
}

Model one_mesh(const std::string& name, Mesh mesh) {
    torv::scene::Primitive p;
    p.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    mesh.primitives.push_back(p);
    Model model;
    model.name = name;
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

bool usable(float v) { return std::isfinite(v) && v > 0 && v < 100; }

} // namespace

bool CarVisual::is_vx3_car(std::span<const std::uint8_t>) { return false; }

std::unique_ptr<CarVisual> CarVisual::make_unuploaded(torv::render::GpuContext* context,
                                                      std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                                      const CarSpec& spec, const Options& options,
                                                      const std::string& code) {
    for (float v : {spec.wheelbase, spec.front_half_track, spec.rear_half_track, spec.front_tyre_radius,
                    spec.rear_tyre_radius, spec.front_tyre_width, spec.rear_tyre_width})
        if (!usable(v)) throw torv::FormatError("the car's dimensions are not usable");
    std::unique_ptr<CarVisual> visual(new CarVisual);
    visual->context_ = context;
    visual->spec_ = spec;
    visual->paint_ = options.paint;
    visual->code_ = code;
    visual->body_ = options.body;

    const float half_length = spec.wheelbase * 0.5f + 0.9f;
    const float half_width = std::max(spec.front_half_track, spec.rear_half_track) + 0.1f;
    // The paint number picks a colour so that two paints of one car look apart.
    const std::uint32_t body_colour = 0xFF000000u | (0x404040u + 0x2F1B07u * static_cast<std::uint32_t>(options.paint & 7));
    // In the body's frame: its underside at y = 0 (ride height), its front towards -z.
    Mesh body;
    body.name = "body";
    add_box(body, {-half_width, 0, -half_length}, {half_width, 1.1f, half_length}, body_colour);
    torv::scene::Model body_model = one_mesh(code + " body", std::move(body));
    if (options.body && options.body->has_fit) torv::fit_body(body_model, options.body->fit);
    visual->models_.push_back(std::move(body_model));

    // One unit wheel, scaled to each axle's tyre where it is placed.
    Mesh wheel;
    wheel.name = "wheel";
    add_box(wheel, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0xFF202020u);
    visual->models_.push_back(one_mesh(code + " wheel", std::move(wheel)));

    // One unit square on y = 0, scaled under the body and each wheel.
    Mesh shadow;
    shadow.name = "shadow";
    add_box(shadow, {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, 0xFF000000u);
    torv::scene::Model shadow_model = one_mesh(code + " shadow", std::move(shadow));
    shadow_model.meshes[0].primitives[0].flags =
        torv::render::prim::kAlphaBlend | torv::render::prim::kUnlit | torv::render::prim::kNoDepthWrite;
    visual->models_.push_back(std::move(shadow_model));
    visual->half_size_ = {half_width, half_length};
    return visual;
}

CarVisual::~CarVisual() = default;

bool CarVisual::upload_one() {
    if (gpu_.size() < models_.size()) {
        const Model& model = models_[gpu_.size()];
        gpu_.push_back(context_ ? std::make_unique<torv::render::GpuModel>(*context_, model) : nullptr);
    }
    return gpu_.size() < models_.size();
}

void CarVisual::set_shadow(const Shadow& shadow) {
    shadow_ = shadow;
    ++shadow_calls_;
}

namespace {

using torv::render::Mat4;

// Columns right, up, -forward and the point p, each column scaled by s.
Mat4 frame_at(const CarState& state, const CarState::V3& p, const std::array<float, 3>& s) {
    Mat4 m;
    for (int r = 0; r < 3; ++r) {
        const auto i = static_cast<std::size_t>(r);
        m[r] = state.right[i] * s[0];
        m[4 + r] = state.up[i] * s[1];
        m[8 + r] = -state.forward[i] * s[2];
        m[12 + r] = p[i];
    }
    return m;
}

// Flattens onto y = h along the slant.
Mat4 flatten(const std::array<float, 3>& slant, float h) {
    Mat4 m;
    m[4 + 0] = slant[0];
    m[4 + 1] = 0;
    m[4 + 2] = slant[2];
    m[12 + 1] = h;
    return m;
}

// The axle's tyre of wheel k (front left, front right, rear left, rear right): width, radius.
std::pair<float, float> tyre(const CarSpec& spec, int k) {
    return k < 2 ? std::pair{spec.front_tyre_width, spec.front_tyre_radius}
                 : std::pair{spec.rear_tyre_width, spec.rear_tyre_radius};
}

} // namespace

void CarVisual::add_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                          const torv::render::Vec3&, float, const LodView*, bool, const DisplayMotion*) const {
    if (gpu_.size() < 2) return;
    torv::render::DrawItem body;
    body.gpu_model = gpu_[0].get();
    body.transform = frame_at(state, state.position, {1, 1, 1});
    items.push_back(body);
    for (int k = 0; k < 4; ++k) {
        const auto [width, radius] = tyre(spec_, k);
        torv::render::DrawItem wheel;
        wheel.gpu_model = gpu_[1].get();
        wheel.transform = frame_at(state, state.wheels[static_cast<std::size_t>(k)].position, {width, 2 * radius, 2 * radius});
        items.push_back(wheel);
    }
}

void CarVisual::add_shadow_items(std::vector<torv::render::DrawItem>& items, const CarState& state,
                                 const ShadowLight*) const {
    if (!shadow_.on || gpu_.size() < 3) return;
    const float opacity = std::isfinite(shadow_.strength) ? std::clamp(shadow_.strength, 0.0f, 1.0f) : 0.0f;
    const Mat4 onto = flatten(slant, kShadowHeight);
    torv::render::DrawItem item;
    item.gpu_model = gpu_[2].get();
    item.opacity = opacity;
    item.transform = onto * frame_at(state, state.position, {2 * half_size_[0], 1, 2 * half_size_[1]});
    items.push_back(item);
    for (int k = 0; k < 4; ++k) {
        const auto [width, radius] = tyre(spec_, k);
        CarState::V3 foot = state.wheels[static_cast<std::size_t>(k)].position;
        for (int r = 0; r < 3; ++r) foot[static_cast<std::size_t>(r)] -= radius * state.up[static_cast<std::size_t>(r)];
        item.transform = onto * frame_at(state, foot, {width, 1, 2 * radius});
        items.push_back(item);
    }
}

} // namespace kelv::race
