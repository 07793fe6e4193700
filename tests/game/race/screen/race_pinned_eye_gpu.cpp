// A race on the test support's ring drawn by its world, as the race screen draws it, from an
// eye pinned 1 cm off the plane of the ring's scenery triangle and looking along that plane,
// with the default settings (MSAA 4x, anisotropy 4x) on an App with its window and GPU context
// (x11 on the test's private X server, Mesa's software Vulkan). Nearly edge-on, the triangle's
// partly covered pixels could make the software driver's anisotropic filter walk a footprint of
// about a billion texels, stalling the frame. Every frame finishes, and the median
// frame stays within twice the median of the same drawing with anisotropy 1.

#include "game/race/screen/race_run.h"

#include "engine/render/gpu_context.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/scenery/course_scene.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace kelv {
namespace {

using torv::render::Mat4;
using torv::render::Vec3;

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 unit(Vec3 a) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / length, a.y / length, a.z / length};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TEST(RacePinnedEyeGpu, AnEyeBesideTheSceneryPlaneDrawsFramesAsFastAsWithoutAnisotropy) {
    test::WindowApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    torv::render::GpuContext& gpu = *t.app.gpu();
    // The default video settings.
    ASSERT_EQ(gpu.sample_count(), SDL_GPU_SAMPLECOUNT_4);
    ASSERT_EQ(gpu.anisotropy(), 4);
    const test::RaceDiscSpec spec = test::two_car_ring();
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    setup.cars = 2;
    setup.opponents = {"car_b"};
    setup.countdown = 1;
    setup.laps = 1;
    Race run(t.app, setup, t.app.db()->cars());
    run.begin_run(false, false);
    for (int i = 0; i < 3; ++i) run.step({}, false);
    ASSERT_NE(run.world, nullptr);
    ASSERT_NE(run.world->scene, nullptr);
    const torv::render::GpuModel* scenery = run.world->scene->scenery.get();
    ASSERT_NE(scenery, nullptr);

    // The scenery triangle as the course builds it, placed as the world draws it.
    const auto model = race::CourseScene::section_model(test::sample_model_set(0), {}, "scenery", "c1", true, nullptr);
    ASSERT_TRUE(model.has_value());
    ASSERT_FALSE(model->meshes.empty());
    const torv::scene::Mesh& mesh = model->meshes[0];
    ASSERT_GE(mesh.indices.size(), 3u);
    torv::Ui ui(t.app.renderer());
    const SDL_FRect rect{0, 0, 320, 240};
    const std::span<const race::CarState> cars = run.world->simulation->cars();
    race::ViewPose pose;
    race::set_view(pose, {0, 50, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0});
    run.world->render(ui, rect, cars, pose, 0, -1, -1);
    const auto& items = run.world->impl->items;
    const auto placed = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.gpu_model == scenery; });
    ASSERT_NE(placed, items.end());
    Mat4 mesh_matrix;
    mesh_matrix.m = mesh.transform;
    const Mat4 world = placed->transform * mesh_matrix;
    Vec3 corner[3];
    for (int i = 0; i < 3; ++i) {
        const auto& p = mesh.vertices.at(mesh.indices[static_cast<std::size_t>(i)]).position;
        corner[i] = world.transform_point({p[0], p[1], p[2]});
    }
    const Vec3 normal = unit(cross(minus(corner[1], corner[0]), minus(corner[2], corner[0])));
    const Vec3 along = unit(minus(corner[1], corner[0]));
    const Vec3 centre{(corner[0].x + corner[1].x + corner[2].x) / 3, (corner[0].y + corner[1].y + corner[2].y) / 3,
                      (corner[0].z + corner[1].z + corner[2].z) / 3};
    // 1 cm off the plane, a little behind the triangle, looking along it across its middle.
    const Vec3 eye{centre.x - along.x * 0.5f + normal.x * 0.01f, centre.y - along.y * 0.5f + normal.y * 0.01f,
                   centre.z - along.z * 0.5f + normal.z * 0.01f};
    race::set_view(pose, eye, cross(along, normal), normal, along);

    const auto frames = [&](int count) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            SDL_RenderClear(t.app.renderer());
            run.world->render(ui, rect, cars, pose, 0, -1, -1);
            SDL_RenderPresent(t.app.renderer());
            SDL_WaitForGPUIdle(gpu.device());
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        return ms;
    };
    frames(3);  // pipelines built on first use
    const std::vector<double> with_anisotropy = frames(15);
    gpu.set_anisotropy(1);
    ASSERT_EQ(gpu.anisotropy(), 1);
    frames(3);
    const std::vector<double> without = frames(15);
    // The scenery is drawn from the pinned eye: the triangle is in the list.
    EXPECT_NE(std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.gpu_model == scenery; }),
              items.end());
    EXPECT_LE(median(with_anisotropy), 2 * median(without))
        << "median " << median(with_anisotropy) << " ms against " << median(without) << " ms without anisotropy";
}

} // namespace
} // namespace kelv
