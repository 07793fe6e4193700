/*
 * Builds the list of camera places for a photo and steers the camera at one of them. make_shots
 * puts the replay view first, then the roadside places, then random places around the car in the
 * slots left. ShotCamera works directly on the Shot given to begin; each step applies one Pad to
 * its height, zoom, roll, pan, tilt, settings and focus, in that order, because later parts use
 * the results of earlier ones. Angles are in degrees, with positive pitch looking down, and view
 * combines the shot's base aim with the player's pan and tilt.
 */
#include "game/race/photo/photo_shots.h"

#include "engine/base/saturate.h"
#include "game/race/flow/dive_clock.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::race::photo {

// The bit patterns pin both constants exactly. Writing the second as 180 / pi would round to other
// bits and stop the build.
static_assert(std::bit_cast<std::uint32_t>(kShotPi) == 0x40490FDBu);
static_assert(std::bit_cast<std::uint32_t>(kShotDegrees) == 0x42652EE6u);

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// max(v, 0.1), a NaN taken as the bound.
float at_least_tenth(float v) { return v >= 0.1f ? v : 0.1f; }

float tilt_min_for(float pitch) {
    // The lowest tilt is the one that brings the aim straight up: pitch 10 gives -100, and pitch
    // -20 (looking up) gives -70, both adding up to -90.
    const float t = difference(0, wrap360(pitch)) - 90;
    return t >= kShotMaxFov ? -kShotTiltMax : t;
}

// Aim, lens and tilt range of a roadside or random place at s.position; false when the aim is
// not finite.
bool frame(Shot& s, const Vec3& subject) {
    const Vec3 d{subject.x - s.position.x, subject.y - s.position.y, subject.z - s.position.z};
    s.distance = at_least_tenth(length(d));
    // This equals 2 * atan(8 / distance), a view 16 m high at the subject: 20 m away gives about
    // 43.6 degrees before the limits.
    float fov = 2 * std::atan(1 / (s.distance * 2 * 0.0625f)) * kShotDegrees;
    fov = std::min(fov, kShotMaxFov);
    fov = std::max(fov, kShotMinFov);
    s.fov = fov;
    const float p = pitch_of(d);
    // Raises the aim by 45 percent of half the view, so the subject sits below the middle: for a
    // level look and a field of view of 40, pitch becomes -9.
    s.pitch = std::fma(fov * 0.5f * std::cos(p * kShotPi / 180), -0.45f, p);
    s.yaw = yaw_of(d);
    s.tilt_min = tilt_min_for(s.pitch);
    s.focus_distance = s.distance;
    return std::isfinite(s.yaw) && std::isfinite(s.pitch);
}

// This shot is pushed unconditionally, so position, yaw, pitch and field of view each have a
// fallback for values that are not finite, which keeps the list from being empty.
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
    // Equal bounds pin the camera's height, since step clamps the position between them.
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
            // The camera may move from 0.4 m above the ground to 3 m, or up to the place itself
            // when that is higher: ground 2 and place 6 give 2.4 to 6.
            s.height_min = h + 0.4f;
            s.height_max = std::max(h + 3, spot.position.y);
        }
        if (frame(s, scene.subject)) shots.push_back(s);
    }
}

void add_random(std::vector<Shot>& shots, const ShotScene& scene) {
    const std::size_t n = shots.size();
    // Also keeps attempts at 1 or more, so the division for step cannot be by zero.
    if (n > kMaxShots - 1) return;
    const int attempts = static_cast<int>(kMaxShots - n);
    const float step = 360.0f / static_cast<float>(attempts);
    // The radius of a circle round the car's farthest corner, from which the random distances are
    // counted.
    const float r0 = std::max({std::hypot(scene.front, scene.half_width), std::hypot(scene.rear, scene.half_width),
                               scene.half_width});
    // Seeds 0 and 1 give the same draws.
    Draws draws{scene.seed <= 1 ? 1u : scene.seed};
    const float start = draws.next() * 360;
    const Vec3& c = scene.subject;
    const Vec3 lifted{c.x, c.y + 0.8f, c.z};
    for (int i = 0; i < attempts; ++i) {
        // Both draws are taken before an attempt can be dropped, so a rejected place does not
        // shift the draws of the next ones. Changing their order changes the places a seed gives.
        const float u1 = draws.next();
        // Each attempt has its own sector of the circle and u1 moves it within the first 70
        // percent: with 8 attempts, i = 2 and u1 = 0.5, the angle is 45 * 2.35 = 105.75 degrees
        // past start.
        const float j = wrap360(std::fma(step, std::fma(u1, 0.7f, static_cast<float>(i)), start));
        const float u2 = draws.next();
        const float r = std::fma(u2, 8.0f, r0) + 0.2f;
        const float radians = j * kShotPi / 180;
        const float across = r * std::sin(radians), along = r * std::cos(radians);
        Vec3 p{c.x + scene.side.x * across + scene.forward.x * along,
               c.y + scene.side.y * across + scene.forward.y * along + 0.8f,
               c.z + scene.side.z * across + scene.forward.z * along};
        if (scene.sight) p = scene.sight(lifted, p);
        // Dropped attempts are not retried, so the list can end up shorter than kMaxShots; without
        // a ground probe it gets no random places.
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

// Yaw 0 looks along -z and 90 along +x; results lie in 0 to 360.
float yaw_of(const Vec3& d) { return (kShotPi - std::atan2(d.x, d.z)) * kShotDegrees; }

// The sign is flipped so that looking down is positive: one down for one along gives 45.
float pitch_of(const Vec3& d) { return std::atan2(d.y, std::sqrt(std::fma(d.x, d.x, d.z * d.z))) * -kShotDegrees; }

float wrap360(float a) {
    if (a >= 360) a = a - std::trunc(a / 360) * 360;
    // -30 becomes 330, but an exact negative multiple of 360 becomes 360 rather than 0, so the
    // result can equal 360.
    if (a < 0) a = 360 - ((-a) - 360 * std::trunc(-a / 360));
    return a;
}

// Turns by at most one circle, so both angles should already be wrapped: 10 and 350 give 20.
float difference(float a, float b) {
    float d = a - b;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

float shutter_seconds(int code) {
    // Negative codes are fractions of a second and positive ones hundredths: -250 is 1/250 s, 250
    // is 2.5 s, and 0 is one second. Converting before negating avoids integer overflow.
    if (code < 0) return 1 / -static_cast<float>(code);
    if (code > 0) return static_cast<float>(code) / 100;
    return 1;
}

// The shot camera.
namespace {

constexpr float kRadians = 0.017453292f;

template <std::size_t N>
std::size_t index_in(std::int32_t i) {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(i, 0, static_cast<std::int32_t>(N) - 1));
}

// Index plus delta, clamped to the table, without overflow.
template <std::size_t N>
std::int32_t moved(std::int32_t i, std::int8_t delta) {
    const std::int64_t v = static_cast<std::int64_t>(i) + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(N) - 1));
}

float stick(float v) {
    // std::clamp would let a NaN through, and it would then spread into the shot's angles.
    if (std::isnan(v)) return 0;
    return std::clamp(v, -1.0f, 1.0f);
}

// The point's depth in front of the view, at least 0.1.
float depth_of(const Vec3& p, const Mat4& v) {
    const float z = p.x * v[2] + p.y * v[6] + p.z * v[10] + v[14];
    return z <= -0.1f ? -z : 0.1f;
}

const Shot& fresh_shot() {
    static const Shot s;
    return s;
}

} // namespace

// Falls back to a default Shot, so view and the setting getters work before begin.
const Shot& ShotCamera::current() const { return shot ? *shot : fresh_shot(); }

Pad read_pad(const PadButtons& b) {
    Pad p;
    // Exactly one held button selects a setting to change, none leaves the camera controls, and
    // two or more give a neutral pad.
    const int mask = (b.exposure_held ? 1 : 0) | (b.white_held ? 2 : 0) | (b.aperture_held ? 4 : 0) |
                     (b.shutter_held ? 8 : 0);
    // The sign is reversed: a step of 1 moves the table index down by one.
    const auto delta = static_cast<std::int8_t>(-std::clamp(b.step, -1, 1));
    switch (mask) {
    case 0:
        if (b.switch_step != 0) {
            p.switch_shot = static_cast<std::int8_t>(std::clamp(b.switch_step, -1, 1));
            return p;
        }
        p.height = static_cast<std::int8_t>((b.raise ? 1 : 0) - (b.lower ? 1 : 0));
        p.pan = b.sticks[0];
        p.tilt = b.sticks[1];
        p.roll = b.sticks[2];
        p.zoom = b.sticks[3];
        // A stick in use blocks the buttons below. Otherwise a single action is taken, in the
        // order turn, filter, focus, shoot.
        for (const float s : b.sticks)
            if (s != 0) return p;
        if (b.turn_pressed == 1) p.turn = 1;
        else if (b.filter_pressed == 1) p.filter = 1;
        else if (b.focus_pressed == 1) p.focus = 1;
        else if (b.shoot_pressed == 1) p.shoot = 1;
        return p;
    case 1:
        p.exposure_delta = delta;
        p.mode = Pad::kExposure;
        if (b.step == 0 && b.shoot_pressed == 1) p.shoot_recompose = 1;
        return p;
    case 2:
        p.white_delta = delta;
        p.mode = Pad::kWhite;
        return p;
    case 4:
        p.aperture_delta = delta;
        p.mode = Pad::kAperture;
        return p;
    case 8:
        p.shutter_delta = delta;
        p.mode = Pad::kShutter;
        return p;
    default:
        return p;
    }
}

// The numbers follow their own order, not that of the mask in read_pad; none or several held gives
// -1.
int blinking(const PadButtons& b) {
    const int held = (b.exposure_held ? 1 : 0) + (b.white_held ? 1 : 0) + (b.aperture_held ? 1 : 0) +
                     (b.shutter_held ? 1 : 0);
    if (held != 1) return -1;
    if (b.white_held) return 0;
    if (b.exposure_held) return 1;
    if (b.shutter_held) return 2;
    return 3;
}

float ShotCamera::Ramp::step(bool held, float rate, int sign) {
    if (!held) {
        count = 0;
        return 0;
    }
    // The speed grows evenly to rate over `frames` held steps and drops to zero at once on
    // release: with 20 frames and rate 2, the third step gives 0.3.
    count = std::min(count + 1, frames);
    const float v = frames > 0 ? static_cast<float>(count) * rate / static_cast<float>(frames) : 0.0f;
    return sign < 0 ? -v : v;
}

void ShotCamera::begin(Shot& s, float picture_ratio) {
    // Only the address is kept, so the Shot must stay in place while the camera uses it; a list
    // that reallocates would leave the pointer dangling.
    shot = &s;
    ratio = picture_ratio;
    focus = s.focus_distance;
    s.focus_locked = 0;
    if (s.min_fov_set == 0) {
        // The closest zoom shows 0.7 m at the subject's distance, about 4 degrees at 10 m. It is
        // set once per shot, so a tighter bound found in step survives another begin.
        s.min_fov = std::max(kShotMinFov, 2 * std::atan(1 / (s.distance * 2 / 0.7f)) * kShotDegrees);
        s.min_fov_set = 1;
        s.edges = 0;
    }
    move_ramp.count = roll_ramp.count = zoom_ramp.count = height_ramp.count = 0;
    roll_hold = 0;
    at_zoom_limit = at_roll_limit = at_pan_low = at_pan_high = at_tilt_low = at_tilt_high = 0;
    // Makes the first step apply the pan and tilt limits even without input.
    first_step = 1;
}

std::uint32_t ShotCamera::step(const Pad& pad, const World& world) {
    if (shot == nullptr) return 0;
    Shot& s = *shot;
    std::uint32_t result = 0;
    // Reports a refusal only on the step that newly meets a limit; pushing on stays silent until
    // the limit has been left.
    const auto reach = [&result](std::uint8_t& limit, bool now) {
        if (now && limit == 0) result |= kShotRefused;
        limit = now ? 1 : 0;
    };
    const float pan = stick(pad.pan), tilt = stick(pad.tilt), roll = stick(pad.roll), zoom = stick(pad.zoom);

    if (pad.turn == 1) s.upright = s.upright ? 0 : 1;

    const float rise = height_ramp.step(pad.height != 0, 0.05f, 1);
    s.position.y += rise * static_cast<float>(pad.height);
    if (s.position.y > s.height_max) s.position.y = s.height_max;
    if (s.position.y < s.height_min) s.position.y = s.height_min;

    const float l = s.fov;
    const float z = zoom * 0.05f;
    const float v = zoom_ramp.step(z != 0, std::fabs(z), 1) + 1;
    // Zooming in divides and zooming out multiplies, so equal steps cancel: at full speed 40
    // becomes 38.1 or 42.
    const float w = z < 0 ? l / v : l * v;
    float D = w >= s.min_fov ? w : s.min_fov;
    bool upper = false;
    if (s.max_fov < D) {
        D = s.max_fov;
        upper = true;
    }
    reach(at_zoom_limit, w < s.min_fov || upper);

    if (world.eye_blocked) {
        // The clearance asked for grows as the view narrows: about 0.69 at 40 degrees and 1.3 at
        // 10.
        const float r = 0.07f / std::tan(D / 2 * kRadians) + 0.5f;
        bool blocked = world.eye_blocked(s.position, r);
        if (!blocked) blocked = D < 2 * std::atan(0.35f / s.distance) * kShotDegrees;
        // The first blocked step undoes its own zoom and raises min_fov to the refused angle,
        // which then bounds later steps.
        if (blocked && s.zoom_stopped == 0) {
            s.min_fov = std::max(s.min_fov, D);
            s.zoom_stopped = 1;
            D = l;
        }
    }

    const float G = move_ramp.step(pan != 0 || tilt != 0, 2, 1);
    // Turning slows with the zoom so the picture moves at an even pace: at full speed a 60 degree
    // view turns 2 degrees a step, a 30 degree view 1.
    const float M = D * G / 60;

    float J = s.roll;
    if (roll != 0) {
        J = s.roll + roll * roll_ramp.step(true, 2, 1);
        const bool crossed = (s.roll > 0 && J <= 0) || (s.roll < 0 && J >= 0);
        // A roll that reaches or crosses level stops at 0 and stays there for 30 more steps while
        // the stick is held, making level easy to hit. Releasing the stick ends the wait.
        if (s.roll == 0 && roll_hold > 0) {
            --roll_hold;
            J = 0;
        } else if (s.roll != 0 && crossed) {
            J = 0;
            roll_hold = 30;
        } else {
            roll_hold = 0;
        }
    } else {
        roll_ramp.step(false, 0, 1);
        roll_hold = 0;
    }
    const float unclamped = J;
    J = std::clamp(J, -90.0f, 90.0f);
    reach(at_roll_limit, J != unclamped);

    // Turns the stick movement with the picture: at a roll of 90, pushing pan changes only the
    // tilt.
    const float a = -J * kRadians;
    const float dpan = pan * M * std::cos(a) + tilt * M * std::sin(a);
    const float dtilt = tilt * M * std::cos(a) - pan * M * std::sin(a);

    s.edges = 0;
    if (D != l || dpan != 0 || first_step) {
        // The current view must stay inside the widest one: max_fov 60, ratio 1.5 and a view of 20
        // give e = 45 and h = 15, so pan stays within 30 either way. At the widest view pan is 0
        // and both edges are set.
        const float e = s.max_fov * ratio * 0.5f;
        const float h = D * ratio * 0.5f;
        float c = s.pan + dpan;
        if (c - h <= -e) {
            c = h - e;
            s.edges |= kPanLow;
        }
        if (c + h >= e) {
            if ((e - h) - h <= -e) {
                c = 0;
                s.edges |= kPanLow | kPanHigh;
            } else {
                c = e - h;
                s.edges |= kPanHigh;
            }
        }
        s.pan = c;
    }
    reach(at_pan_low, (s.edges & kPanLow) && dpan < 0);
    reach(at_pan_high, (s.edges & kPanHigh) && dpan > 0);

    // Without movement or zoom the tilt is left alone, so an aim set by recompose may lie outside
    // these limits until the next such input.
    if (dtilt != 0 || D != l || first_step) {
        float t = wrap360(s.tilt);
        if (t > 180) t -= 360;
        t = t + dtilt;
        const float h = D * 0.5f;
        if (t - h <= s.tilt_min) {
            t = h + s.tilt_min;
            s.edges |= kTiltLow;
        }
        if (t + h >= s.tilt_max) {
            // When the view is taller than the tilt range, it is centred on the range; otherwise
            // its upper and lower borders are kept inside.
            if ((s.tilt_max - h) - h <= s.tilt_min) {
                t = (s.tilt_min + s.tilt_max) * 0.5f;
                s.edges |= kTiltLow | kTiltHigh;
            } else {
                t = s.tilt_max - h;
                s.edges |= kTiltHigh;
            }
        }
        s.tilt = t;
    }
    reach(at_tilt_low, (s.edges & kTiltLow) && dtilt < 0);
    reach(at_tilt_high, (s.edges & kTiltHigh) && dtilt > 0);

    s.roll = J;

    s.aperture_index = moved<kApertures.size()>(s.aperture_index, pad.aperture_delta);
    s.shutter_index = moved<kShutters.size()>(s.shutter_index, pad.shutter_delta);
    s.exposure_index = moved<kExposures.size()>(s.exposure_index, pad.exposure_delta);
    s.white_index = moved<kBalances.size()>(s.white_index, pad.white_delta);

    s.fov = D;
    // view reads the stored position, roll, pan and tilt, so these must be written before this
    // line.
    const Mat4 V = view();

    if (pad.focus == 1) {
        float d = world.focus_at ? world.focus_at(s.position, V) : s.distance;
        // A measure that is not finite counts as none.
        if (!std::isfinite(d)) d = s.distance;
        d = d >= 0.1f ? d : 0.1f;
        s.focus_distance = d;
        focus = d;
        s.focus_locked = 1;
        s.focus_point_set = 1;
        // Stores the focus as a world point ahead of the camera. Later steps take its depth again,
        // so the focus plane stays on it: a point 10 m ahead has depth 5 after a turn of 60
        // degrees.
        s.focus_point = {s.position.x - d * V[2], s.position.y - d * V[6], s.position.z - d * V[10]};
        focus = depth_of(s.focus_point, V);
        result |= kShotFocused;
    } else if (s.focus_locked == 0 && world.auto_focus) {
        const std::optional<float> q = world.auto_focus(V, f_number(), D);
        // Like a measured focus: a number, and at least 0.1.
        if (q && std::isfinite(*q)) {
            s.focus_distance = *q >= 0.1f ? *q : 0.1f;
            focus = s.focus_distance;
        }
    } else if (s.focus_locked == 1 && s.focus_point_set == 1) {
        focus = depth_of(s.focus_point, V);
    }

    first_step = 0;
    if (pad.shoot == 1 || pad.shoot_recompose == 1) result |= kShotShutter;
    if (pad.shoot_recompose == 1) result |= kShotRecompose;
    return result;
}

Mat4 ShotCamera::view() const {
    const Shot& s = current();
    using namespace torv::render;
    // Applied from right to left: move the eye to the origin, then yaw, pitch and roll.
    return rotate_z(s.roll * kRadians) * rotate_x((s.pitch + s.tilt) * kRadians) * rotate_y((s.yaw + s.pan) * kRadians) *
           translate({-s.position.x, -s.position.y, -s.position.z});
}

// Carries the camera and its locked focus point through the same motion, then aims straight at the
// point, keeping the roll. It needs a focus locked through step, and a refusal leaves the shot
// unchanged.
bool ShotCamera::recompose(const Mat4& m) {
    if (shot == nullptr) return false;
    Shot& s = *shot;
    if (s.focus_locked != 1 || s.focus_point_set != 1) return false;
    const Vec3 position = m.transform_point(s.position);
    const Vec3 point = m.transform_point(s.focus_point);
    // A motion that is not finite would leave the camera nowhere: refused.
    const Vec3 d{point.x - position.x, point.y - position.y, point.z - position.z};
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || !std::isfinite(position.x) ||
        !std::isfinite(position.y) || !std::isfinite(position.z))
        return false;
    s.position = position;
    s.focus_point = point;
    // view adds pan to yaw and tilt to pitch, so storing the differences makes the sums equal the
    // new aim.
    s.pan = difference(yaw_of(d), s.yaw);
    s.tilt = pitch_of(d) - s.pitch;
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    s.focus_distance = len >= 0.1f ? len : 0.1f;
    focus = s.focus_distance;
    return true;
}

float ShotCamera::f_number() const {
    const Shot& s = current();
    // The table holds hundredths: 750 is f/7.5. The index is clamped, so a Shot with a stray index
    // still reads inside the table.
    return static_cast<float>(kApertures[index_in<kApertures.size()>(s.aperture_index)]) / 100;
}

float ShotCamera::shutter_seconds() const {
    const Shot& s = current();
    // The qualifier is needed because this method's name hides the free function.
    return photo::shutter_seconds(kShutters[index_in<kShutters.size()>(s.shutter_index)]);
}

float ShotCamera::exposure() const {
    const Shot& s = current();
    return kExposures[index_in<kExposures.size()>(s.exposure_index)];
}

float ShotCamera::kelvin() const {
    const Shot& s = current();
    return kBalances[index_in<kBalances.size()>(s.white_index)];
}

unsigned ShotCamera::focal_mm() const {
    const Shot& s = current();
    // Tenths of a millimetre for a picture 24 mm high, cut and then rounded to whole millimetres:
    // a field of view of 20 gives 680, hence 68.
    const float across = std::trunc(240 / (2 * std::tan(s.fov * kShotPi / 180 / 2)));
    return torv::saturate_cast<unsigned>(std::trunc(across / 10 + 0.5f));
}

} // namespace kelv::race::photo
