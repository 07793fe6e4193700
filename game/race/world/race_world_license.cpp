// The race world's licence staff scene: building and starting it for a licence test, its
// step, camera, brightness and result.

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/race/world/race_world.h"
#include "game/race/scenery/road_lists.h"

#include <cmath>

namespace kelv {

namespace {

using torv::LogLevel;
using Vec3 = torv::render::Vec3;

// The road's height under (x, z) from 1,000 above, and with a normal asked the normal of the
// triangle found there.
bool runway_ground(const course::Runway& runway, float x, float z, float& height, Vec3* normal) {
    // The search writes to locals first, so a miss returns false with the caller's height
    // untouched.
    int triangle = -1;
    float h = 0.0f;
    if (!runway.height_at(x, z, 1000.0f, h, &triangle)) return false;
    height = h;
    // The normal is written only when the triangle and its three corners exist. Otherwise it keeps
    // the value the caller gave it, so set it beforehand.
    if (normal && triangle >= 0 && std::size_t(triangle) < runway.triangles.size()) {
        const auto& t = runway.triangles[std::size_t(triangle)];
        if (t.a < runway.vertices.size() && t.b < runway.vertices.size() && t.c < runway.vertices.size()) {
            const auto& a = runway.vertices[t.a];
            const auto& b = runway.vertices[t.b];
            const auto& c = runway.vertices[t.c];
            const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
            // The cross product follows the winding a, b, c and is not turned upward: u = (1, 0,
            // 0) and v = (0, 0, 1) give (0, -1, 0).
            const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // A triangle with no area has a zero-length normal, and dividing by it would spread
            // NaN to the caller.
            if (l > 0.0f && std::isfinite(l)) *normal = {n.x / l, n.y / l, n.z / l};
        }
    }
    return true;
}

} // namespace

// Runs in two halves: find the places and build the scene once, then start whatever scene exists.
// A scene kept from an earlier test is also started with an empty list when this setup has no
// places.
void RaceWorld::open_license_scene() {
    std::vector<course::Runway::Place> places;
    torv::render::GpuContext* gpu = sources.gpu;
    if (setup.conductor == 1 && setup.place_index >= 0 && setup.entries.size() <= 1 && session && gpu &&
        !scene->runway.road) {
        const std::vector<race::RoadSection> sections = race::road_sections(scene->section(55));
        if (std::size_t(setup.place_index) < sections.size())
            places = sections[std::size_t(setup.place_index)].second_places;
    }
    // The scene stays in impl between tests, so the file is read only the first time there are
    // places for it.
    if (!places.empty() && !impl->license_scene) {
        torv::Vfs* vfs = sources.vfs;
        if (auto bytes = vfs ? vfs->read("pit/license_001") : std::nullopt) {
            try {
                impl->license_scene = std::make_unique<race::LicenseScene>(gpu, *bytes, impl->texture_pack);
                if (scene->shadow) {
                    // Takes the direction of the cars' own shadows, so the staff's fall the same
                    // way.
                    const auto d = car_shadow(*scene->shadow, scene->scale, lamps_lit).direction;
                    impl->license_scene->set_shadow_shift({d[0], d[1], d[2]});
                }
            } catch (const std::exception& e) {
                torv::log_message(LogLevel::Warn, "Drive: no license staff (%s)", e.what());
            }
        }
    }
    race::LicenseScene* staff = impl->license_scene.get();
    if (!staff) return;
    const auto& v = impl->license_car_sizes.values;
    race::LicenseScene::CarSizes sizes{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    // The stored sizes are the fallback. With a simulated car, its placed front wheels replace the
    // four front wheel coordinates.
    if (!places.empty() && !cars.empty() && simulation && !simulation->cars().empty()) {
        race::PitScene::Car car;
        race::PitScene::place_car(car, *cars[0], simulation->cars()[0]);
        sizes.left_front_x = car.wheel_local[0].x;
        sizes.right_front_x = car.wheel_local[1].x;
        sizes.left_front_z = car.wheel_local[0].z;
        sizes.right_front_z = car.wheel_local[1].z;
    }
    // Counted before the list is moved into start, since the log line below still needs the
    // number.
    const std::size_t count = places.size();
    // The callback looks the scene up again at each call and reports no ground once it is gone. It
    // holds this, so the world must outlive the staff's use of it.
    staff->start(std::move(places), sizes, [this](float x, float z, float& height, Vec3* normal) {
        return scene && runway_ground(scene->runway, x, z, height, normal);
    });
    if (staff->active())
        torv::log_message(LogLevel::Info, "Drive: the license staff at (%.2f, %.2f), %zu places", staff->stand().x,
                          staff->stand().z, count);
}

void RaceWorld::step_license_scene() {
    race::LicenseScene* staff = impl->license_scene.get();
    if (!staff || !staff->active()) return;
    // Kept from before the step, so that a change of state can be seen and logged afterwards.
    const std::int32_t state = staff->state();
    // A true step is the moment the staff come out, and car 0 is then stood at their chosen place
    // and heading.
    if (staff->step(1.0f / 60.0f)) {
        stand_car(0, staff->stand().x, staff->stand().z, staff->stand_heading());
        torv::log_message(LogLevel::Info, "Drive: the license staff come out (%s)",
                          staff->result() == 1 ? "passed" : "slower than the targets");
    }
    if (staff->state() != state) torv::log_message(LogLevel::Info, "Drive: the license staff's state %d", staff->state());
}

// False leaves the pose as it was, so the caller can keep its own camera.
bool RaceWorld::license_camera(race::ViewPose& pose, bool previous) const {
    const race::LicenseScene* staff = impl->license_scene.get();
    if (!staff || !staff->active()) return false;
    race::LicenseScene::CameraShot shot;
    if (!staff->camera(shot, previous)) return false;
    race::set_shot(pose, shot.eye, shot.view, shot.fov);
    return true;
}

// Without active staff the factor is 1.0, which leaves a brightness multiplied by it unchanged.
float RaceWorld::license_brightness() const {
    const race::LicenseScene* staff = impl->license_scene.get();
    return staff && staff->active() ? staff->brightness() : 1.0f;
}

void RaceWorld::license_result(bool passed) {
    if (impl->license_scene) impl->license_scene->set_result(passed);
}

} // namespace kelv
