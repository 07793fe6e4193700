#include "game/race/car_visual.h"

#include "engine/base/error.h"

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

CarSpec read_car_spec(db::SpecDb&, const std::string&) { return {}; }

std::vector<std::int32_t> car_paints(db::SpecDb&, const std::string&) { return {}; }

std::shared_ptr<const CarBody> mod_car_body(db::SpecDb&, const std::string&, bool, int, int) { return nullptr; }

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
    const float floor = std::min(spec.front_ride_height, spec.rear_ride_height);
    // The paint number picks a colour so that two paints of one car look apart.
    const std::uint32_t body_colour = 0xFF000000u | (0x404040u + 0x2F1B07u * static_cast<std::uint32_t>(options.paint & 7));
    Mesh body;
    body.name = "body";
    if (options.body) {
        visual->models_.push_back(options.body->model);
    } else {
        add_box(body, {-half_width, floor, -half_length}, {half_width, floor + 1.1f, half_length}, body_colour);
        visual->models_.push_back(one_mesh(code + " body", std::move(body)));
    }

    Mesh wheels;
    wheels.name = "wheels";
    const float axle = spec.wheelbase * 0.5f;
    for (int k = 0; k < 4; ++k) {
        const bool front = k < 2;
        const float radius = front ? spec.front_tyre_radius : spec.rear_tyre_radius;
        const float width = front ? spec.front_tyre_width : spec.rear_tyre_width;
        const float track = front ? spec.front_half_track : spec.rear_half_track;
        const float x = (k % 2 == 0) ? track : -track;
        const float z = front ? axle : -axle;
        add_box(wheels, {x - width * 0.5f, 0, z - radius}, {x + width * 0.5f, 2 * radius, z + radius}, 0xFF202020u);
    }
    visual->models_.push_back(one_mesh(code + " wheels", std::move(wheels)));

    Mesh shadow;
    shadow.name = "shadow";
    add_box(shadow, {-half_width, 0, -half_length}, {half_width, 0, half_length}, 0x80000000u);
    visual->models_.push_back(one_mesh(code + " shadow", std::move(shadow)));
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

} // namespace kelv::race
