/*
 * Builds the list of photo shots from a frozen scene, reads one frame's buttons into a Pad, and
 * applies that Pad to the current shot. ShotCamera::begin must be given a shot before step does
 * anything; from then on the camera edits that record in place through a pointer, so the record
 * must stay where it is while the camera is used. The getters derive the view, lens and exposure
 * figures from the same record, with fixed defaults while there is none.
 */
#include "game/race/photo_shots.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::race::photo {
namespace {

const float kPi = std::bit_cast<float>(0x40490FDBu);
// The float nearest 57.2958, slightly above 180/π, so angles converted with it differ in the last
// digits from those using 180 / kPi.
const float kDegrees = std::bit_cast<float>(0x42652EE6u);

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Shot aimed(const Vec3& position, const Vec3& subject, float fov_degrees) {
    Shot s;
    s.position = position;
    const Vec3 d{subject.x - position.x, subject.y - position.y, subject.z - position.z};
    s.yaw = yaw_of(d);
    s.pitch = pitch_of(d);
    // The floor keeps begin's division by the distance finite when eye and subject coincide.
    s.distance = std::max(length(d), 0.1f);
    s.focus_distance = s.distance;
    s.fov = std::clamp(fov_degrees, 2.0f, s.max_fov);
    s.height_min = position.y;
    s.height_max = position.y;
    return s;
}

} // namespace

std::vector<Shot> make_shots(const ShotScene& scene) {
    std::vector<Shot> shots;
    // The replay camera looks along its view's negated third row.
    const Vec3 ahead{-scene.view.at(2, 0), -scene.view.at(2, 1), -scene.view.at(2, 2)};
    // The target lies just ahead of the eye and gives only the direction; the distance aimed()
    // takes from it is replaced below by the one to the subject.
    Shot first = aimed(scene.eye, {scene.eye.x + ahead.x, scene.eye.y + ahead.y, scene.eye.z + ahead.z},
                       scene.fov * 180.0f / kPi);
    const Vec3 to_subject{scene.subject.x - scene.eye.x, scene.subject.y - scene.eye.y, scene.subject.z - scene.eye.z};
    first.distance = std::max(length(to_subject), 0.1f);
    first.focus_distance = first.distance;
    shots.push_back(first);
    for (const RoadsideSpot& spot : scene.roadside) {
        // The replay camera's shot counts too, so at most 63 roadside places follow it.
        if (shots.size() >= kMaxShots) break;
        Shot s = aimed(spot.position, scene.subject, 30.0f);
        s.flags = spot.flags;
        shots.push_back(s);
    }
    return shots;
}

// Looking along −z gives 0, +x gives 90 (π − π/2) and +z gives 180.
float yaw_of(const Vec3& d) { return (kPi - std::atan2(d.x, d.z)) * kDegrees; }

float pitch_of(const Vec3& d) { return std::atan2(d.y, std::sqrt(std::fma(d.x, d.x, d.z * d.z))) * -kDegrees; }

// One turn at most is added or taken, enough while a − b lies within ±540: 350 − 10 = 340 becomes
// −20.
float difference(float a, float b) {
    float d = a - b;
    if (d > 180.0f) d -= 360.0f;
    if (d < -180.0f) d += 360.0f;
    return d;
}

float shutter_seconds(int code) {
    // Widened before negating, since the lowest int has no positive counterpart.
    if (code < 0) return 1.0f / static_cast<float>(-static_cast<long long>(code));
    if (code > 0) return static_cast<float>(code) / 100.0f;
    return 1.0f;
}

Pad read_pad(const PadButtons& b) {
    Pad p;
    // One bit per held setting button: a lone button matches a case below, while two or more reach
    // the default and give an empty Pad.
    const int mask = (b.exposure_held ? 1 : 0) | (b.white_held ? 2 : 0) | (b.aperture_held ? 4 : 0) |
                     (b.shutter_held ? 8 : 0);
    const auto delta = static_cast<std::int8_t>(-std::clamp(b.step, -1, 1));
    switch (mask) {
    case 0:
        if (b.switch_step != 0) {
            p.switch_shot = static_cast<std::int8_t>(std::clamp(b.switch_step, -1, 1));
            break;
        }
        p.height = static_cast<std::int8_t>(static_cast<int>(b.raise) - static_cast<int>(b.lower));
        p.pan = b.sticks[0];
        p.tilt = b.sticks[1];
        p.roll = b.sticks[2];
        p.zoom = b.sticks[3];
        // A moving stick suppresses the buttons, and the chain below passes on one press per read,
        // turn first and shoot last; height is kept either way.
        if (p.pan != 0 || p.tilt != 0 || p.roll != 0 || p.zoom != 0) break;
        if (b.turn_pressed == 1) p.turn = 1;
        else if (b.filter_pressed == 1) p.filter = 1;
        else if (b.focus_pressed == 1) p.focus = 1;
        else if (b.shoot_pressed == 1) p.shoot = 1;
        break;
    case 1:
        p.exposure_delta = delta;
        p.mode = 1;
        if (b.step == 0 && b.shoot_pressed == 1) p.shoot_recompose = 1;
        break;
    case 2:
        p.white_delta = delta;
        p.mode = 2;
        break;
    case 4:
        p.aperture_delta = delta;
        p.mode = 3;
        break;
    case 8:
        p.shutter_delta = delta;
        p.mode = 4;
        break;
    default:
        break;
    }
    return p;
}

int blinking(const PadButtons& b) {
    const int held = b.exposure_held + b.white_held + b.aperture_held + b.shutter_held;
    if (held != 1) return -1;
    if (b.white_held) return 0;
    if (b.exposure_held) return 1;
    if (b.shutter_held) return 2;
    return 3;
}

// Grows linearly while held: with 18 frames the 9th call gives half the rate and the 18th all of
// it. Letting go restarts the count.
float ShotCamera::Ramp::step(bool held, float rate, int sign) {
    if (!held) {
        count = 0;
        return 0.0f;
    }
    count = std::min(count + 1, frames);
    const float r = static_cast<float>(count) * rate / static_cast<float>(std::max(frames, 1));
    return sign < 0 ? -r : r;
}

void ShotCamera::begin(Shot& shot, float ratio) {
    shot_ = &shot;
    ratio_ = ratio;
    focus_ = shot.focus_distance;
    shot.focus_locked = 0;
    if (!shot.min_fov_set) {
        // The narrowest angle is 2·atan(0.35 / distance): about 4 degrees at 10, and the floor of
        // 2 from roughly 20 on. The flag keeps the value when the same shot is begun again.
        shot.min_fov = std::max(2.0f, 2.0f * std::atan(1.0f / (shot.distance * 2.0f / 0.7f)) * kDegrees);
        shot.min_fov_set = 1;
        shot.edges = 0;
    }
    move_ramp_.count = roll_ramp_.count = zoom_ramp_.count = height_ramp_.count = 0;
}

std::uint32_t ShotCamera::step(const Pad& pad, const World& world) {
    if (!shot_) return 0;
    Shot& s = *shot_;
    s.aperture_index = std::clamp(s.aperture_index + pad.aperture_delta, 0, 15);
    s.shutter_index = std::clamp(s.shutter_index + pad.shutter_delta, 0, 18);
    s.exposure_index = std::clamp(s.exposure_index + pad.exposure_delta, 0, 20);
    s.white_index = std::clamp(s.white_index + pad.white_delta, 0, 10);
    if (pad.turn) s.upright = s.upright ? 0 : 1;
    std::uint32_t result = 0;
    if (pad.focus) {
        // Without a focus_at callback the distance stays as it was, yet the focus still locks and
        // is reported.
        if (world.focus_at) s.focus_distance = std::max(world.focus_at(s.position, view()), 0.1f);
        s.focus_locked = 1;
        result |= kShotFocused;
    }
    if (pad.shoot || pad.shoot_recompose) result |= kShotShutter;
    if (pad.shoot_recompose) result |= kShotRecompose;
    return result;
}

bool ShotCamera::recompose(const Mat4&) { return shot_ != nullptr; }

Mat4 ShotCamera::view() const {
    const float to_radians = kPi / 180.0f;
    const Vec3 e = position();
    // The translation is applied first, bringing the eye to the origin, so that the rotations turn
    // about the eye.
    return torv::render::rotate_z(roll() * to_radians) * torv::render::rotate_x(pitch() * to_radians) *
           torv::render::rotate_y(yaw() * to_radians) * torv::render::translate({-e.x, -e.y, -e.z});
}

float ShotCamera::f_number() const {
    // With no shot, index 5 gives 280 / 100 = f/2.8.
    const int i = shot_ ? std::clamp(shot_->aperture_index, 0, 15) : 5;
    return static_cast<float>(kApertures[static_cast<std::size_t>(i)]) / 100.0f;
}

float ShotCamera::shutter_seconds() const {
    const int i = shot_ ? std::clamp(shot_->shutter_index, 0, 18) : 3;
    // The qualifier is needed because this member hides the free function of the same name.
    return photo::shutter_seconds(kShutters[static_cast<std::size_t>(i)]);
}

float ShotCamera::exposure() const {
    const int i = shot_ ? std::clamp(shot_->exposure_index, 0, 20) : 10;
    return kExposures[static_cast<std::size_t>(i)];
}

float ShotCamera::kelvin() const {
    const int i = shot_ ? std::clamp(shot_->white_index, 0, 10) : 6;
    return kBalances[static_cast<std::size_t>(i)];
}

unsigned ShotCamera::focal_mm() const {
    const float radians = angle() * kPi / 180.0f;
    // Worked in tenths of a millimetre, then rounded: 45 degrees gives 289, hence 29. An angle of
    // 0 divides to infinity, which the range test turns into 0.
    const float full = std::trunc(240.0f / (2.0f * std::tan(radians / 2.0f)));
    const float mm = std::trunc(full / 10.0f + 0.5f);
    return mm > 0 && mm < 1.0e6f ? static_cast<unsigned>(mm) : 0u;
}

} // namespace kelv::race::photo
