#pragma once

// The pinned eye over the race tests' ring (two_car_ring): 1 cm off the plane of the ring's
// scenery triangle, half a metre behind its middle, looking along the plane across it. Nearly
// edge-on, the triangle's partly covered pixels reach texture coordinates far outside it.
// Header only (it compiles with the caller's include paths); callers compile mdls_builder.cpp.

#include "engine/ui/ui.h"
#include "game/race/flow/race_setup.h"
#include "game/race/scenery/course_scene.h"
#include "game/race/visuals/view_pose.h"
#include "game/race/world/race_world.h"
#include "tests/support/mdls_builder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

namespace kelv::test {

// The race the eye looks at: car "car_a" and one opponent "car_b" on the ring's course "c1",
// one lap after a one-second countdown.
kelv::Setup pinned_eye_race();

// Draws the world once from above to find where it places its scenery triangle; none when the
// world has no scenery or does not draw it.
std::optional<race::ViewPose> pinned_eye(RaceWorld& world, torv::Ui& ui, std::span<const race::CarState> cars);

// ---- Definitions ----

namespace pinned_eye_detail {

using torv::render::Mat4;
using torv::render::Vec3;

inline Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Vec3 unit(Vec3 a) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / length, a.y / length, a.z / length};
}

} // namespace pinned_eye_detail

inline kelv::Setup pinned_eye_race() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    setup.cars = 2;
    setup.opponents = {"car_b"};
    setup.countdown = 1;
    setup.laps = 1;
    return setup;
}

inline std::optional<race::ViewPose> pinned_eye(RaceWorld& world, torv::Ui& ui, std::span<const race::CarState> cars) {
    using namespace pinned_eye_detail;
    if (!world.scene || !world.scene->scenery) return std::nullopt;
    const torv::render::GpuModel* scenery = world.scene->scenery.get();
    // The scenery triangle as the course builds it, placed as the world draws it.
    const auto model = race::CourseScene::section_model(sample_model_set(0), {}, "scenery", "c1", true, nullptr);
    if (!model || model->meshes.empty() || model->meshes[0].indices.size() < 3) return std::nullopt;
    const torv::scene::Mesh& mesh = model->meshes[0];
    race::ViewPose pose;
    race::set_view(pose, {0, 50, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0});
    world.render(ui, SDL_FRect{0, 0, 320, 240}, cars, pose, 0, -1, -1);
    const auto& items = world.impl->items;
    const auto placed =
        std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.gpu_model == scenery; });
    if (placed == items.end()) return std::nullopt;
    Mat4 mesh_matrix;
    mesh_matrix.m = mesh.transform;
    const Mat4 placement = placed->transform * mesh_matrix;
    Vec3 corner[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& p = mesh.vertices.at(mesh.indices[i]).position;
        corner[i] = placement.transform_point({p[0], p[1], p[2]});
    }
    const Vec3 normal = unit(cross(minus(corner[1], corner[0]), minus(corner[2], corner[0])));
    const Vec3 along = unit(minus(corner[1], corner[0]));
    const Vec3 centre{(corner[0].x + corner[1].x + corner[2].x) / 3, (corner[0].y + corner[1].y + corner[2].y) / 3,
                      (corner[0].z + corner[1].z + corner[2].z) / 3};
    const Vec3 eye{centre.x - along.x * 0.5f + normal.x * 0.01f, centre.y - along.y * 0.5f + normal.y * 0.01f,
                   centre.z - along.z * 0.5f + normal.z * 0.01f};
    race::set_view(pose, eye, cross(along, normal), normal, along);
    return pose;
}

} // namespace kelv::test
