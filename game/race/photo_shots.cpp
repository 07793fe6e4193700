#include "game/race/photo_shots.h"

#include "game/race/dive_clock.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::race::photo {

static_assert(std::bit_cast<std::uint32_t>(kShotPi) == 0x40490FDBu);
static_assert(std::bit_cast<std::uint32_t>(kShotDegrees) == 0x42652EE6u);

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// max(v, 0.1), a NaN taken as the bound.
float at_least_tenth(float v) { return v >= 0.1f ? v : 0.1f; }

float tilt_min_for(float pitch) {
    const float t = difference(0, wrap360(pitch)) - 90;
    return t >= kShotMaxFov ? -kShotTiltMax : t;
}

// Aim, lens and tilt range of a roadside or random place at s.position; false when the aim is
// not finite.
bool frame(Shot& s, const Vec3& subject) {
    const Vec3 d{subject.x - s.position.x, subject.y - s.position.y, subject.z - s.position.z};
    s.distance = at_least_tenth(length(d));
    float fov = 2 * std::atan(1 / (s.distance * 2 * 0.0625f)) * kShotDegrees;
    fov = std::min(fov, kShotMaxFov);
    fov = std::max(fov, kShotMinFov);
    s.fov = fov;
    const float p = pitch_of(d);
    s.pitch = std::fma(fov * 0.5f * std::cos(p * kShotPi / 180), -0.45f, p);
    s.yaw = yaw_of(d);
    s.tilt_min = tilt_min_for(s.pitch);
    s.focus_distance = s.distance;
    return std::isfinite(s.yaw) && std::isfinite(s.pitch);
}

Shot replay_shot(const ShotScene& scene) {
    Shot s;
    s.position = scene.eye;
    if (!finite(s.position)) s.position = finite(scene.subject) ? scene.subject : Vec3{};
    const Vec3 f{-scene.view[2], -scene.view[6], -scene.view[10]};
    s.yaw = wrap360(yaw_of(f));
    s.pitch = pitch_of(f);
    if (!std::isfinite(s.yaw)) s.yaw = 0;
    if (!std::isfinite(s.pitch)) s.pitch = 0;
    const Vec3 d{scene.subject.x - scene.eye.x, scene.subject.y - scene.eye.y, scene.subject.z - scene.eye.z};
    s.distance = at_least_tenth(length(d));
    // A field of view that is not a number, or infinite, is the widest.
    const float fov = scene.fov * kShotDegrees;
    s.fov = std::isfinite(fov) ? std::min(fov, kShotMaxFov) : kShotMaxFov;
    s.tilt_min = tilt_min_for(s.pitch);
    s.height_min = s.height_max = s.position.y;
    s.focus_distance = s.distance;
    return s;
}

void add_roadside(std::vector<Shot>& shots, const ShotScene& scene) {
    for (const RoadsideSpot& spot : scene.roadside) {
        if (shots.size() >= kMaxShots) return;
        if (!finite(spot.position)) continue;
        Shot s;
        s.flags = spot.flags;
        s.position = spot.position;
        s.height_min = s.height_max = spot.position.y;
        float h = 0;
        if ((spot.flags & RoadsideSpot::kFromGround) && scene.ground &&
            scene.ground(spot.position.x, spot.position.z, spot.position.y, h) && std::isfinite(h)) {
            s.height_min = h + 0.4f;
            s.height_max = std::max(h + 3, spot.position.y);
        }
        if (frame(s, scene.subject)) shots.push_back(s);
    }
}

void add_random(std::vector<Shot>& shots, const ShotScene& scene) {
    const std::size_t n = shots.size();
    if (n > kMaxShots - 1) return;
    const int attempts = static_cast<int>(kMaxShots - n);
    const float step = 360.0f / static_cast<float>(attempts);
    const float r0 = std::max({std::hypot(scene.front, scene.half_width), std::hypot(scene.rear, scene.half_width),
                               scene.half_width});
    Draws draws{scene.seed <= 1 ? 1u : scene.seed};
    const float start = draws.next() * 360;
    const Vec3& c = scene.subject;
    const Vec3 lifted{c.x, c.y + 0.8f, c.z};
    for (int i = 0; i < attempts; ++i) {
        const float u1 = draws.next();
        const float j = wrap360(std::fma(step, std::fma(u1, 0.7f, static_cast<float>(i)), start));
        const float u2 = draws.next();
        const float r = std::fma(u2, 8.0f, r0) + 0.2f;
        const float radians = j * kShotPi / 180;
        const float across = r * std::sin(radians), along = r * std::cos(radians);
        Vec3 p{c.x + scene.side.x * across + scene.forward.x * along,
               c.y + scene.side.y * across + scene.forward.y * along + 0.8f,
               c.z + scene.side.z * across + scene.forward.z * along};
        if (scene.sight) p = scene.sight(lifted, p);
        if (!scene.ground || !finite(p)) continue;
        float h = 0;
        if (!scene.ground(p.x, p.z, p.y + 1, h) || !std::isfinite(h)) continue;
        if (p.y > h + 3) p.y = h + 3;
        Shot s;
        s.position = p;
        s.height_min = h + 0.4f;
        s.height_max = h + 3;
        if (frame(s, scene.subject)) shots.push_back(s);
    }
}

} // namespace

std::vector<Shot> make_shots(const ShotScene& scene) {
    std::vector<Shot> shots;
    shots.reserve(kMaxShots);
    shots.push_back(replay_shot(scene));
    add_roadside(shots, scene);
    add_random(shots, scene);
    return shots;
}

float yaw_of(const Vec3& d) { return (kShotPi - std::atan2(d.x, d.z)) * kShotDegrees; }

float pitch_of(const Vec3& d) { return std::atan2(d.y, std::sqrt(std::fma(d.x, d.x, d.z * d.z))) * -kShotDegrees; }

float wrap360(float a) {
    if (a >= 360) a = a - std::trunc(a / 360) * 360;
    if (a < 0) a = 360 - ((-a) - 360 * std::trunc(-a / 360));
    return a;
}

float difference(float a, float b) {
    float d = a - b;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

float shutter_seconds(int code) {
    if (code < 0) return 1 / -static_cast<float>(code);
    if (code > 0) return static_cast<float>(code) / 100;
    return 1;
}

} // namespace kelv::race::photo
