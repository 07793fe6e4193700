/*
 * Turns replay shot records into view poses, for a camera that follows a car round the course and
 * for one that plays scenic shots by time. ReplayCamera::pose maps the car's place to a shot,
 * takes the bare view from shot_pose, and adds shifts, roll, lens and aim through springs and
 * dampers kept between calls. ScenicCamera counts frames instead and lets shot_pose apply the
 * shifts and tilt directly. Springs, dampers and scenic frames advance by fixed sixtieths of a
 * second, so each step belongs to one frame. Poses are built in a copy and handed over only when
 * finite.
 */
#include "game/race/flow/replay_camera.h"

#include "engine/base/saturate.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelv::race {

using torv::render::Mat4;
using torv::render::Vec3;

namespace {

constexpr float kRadians = std::numbers::pi_v<float> / 180.0f;

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(float s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v turned about the unit axis k by `angle` radians, right-hand rule.
Vec3 turn(Vec3 v, Vec3 k, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return c * v + s * cross(k, v) + ((1 - c) * dot(k, v)) * k;
}

float curve_or(const ReplayCurve& curve, float x, float fallback) { return curve.empty() ? fallback : curve.at(x); }

std::uint32_t next(std::uint32_t state) { return state * 1664525u + 1013904223u; }
// The top 24 bits scaled by 2^-24 give 0 <= draw < 1, exact because a float holds 24 bits: state
// 0x80000000 shifts to 8388608 and gives 0.5.
float draw_of(std::uint32_t state) { return static_cast<float>(state >> 8) * 0x1p-24f; }

// Brings a difference of angles to the short way round: 190 becomes 370, then 10, then -170. fmod
// keeps the sign of its argument, so a negative remainder is lifted by a full turn first.
float wrap180(float x) {
    float w = std::fmod(x + 180.0f, 360.0f);
    if (w < 0) w += 360.0f;
    return w - 180.0f;
}

float wrap360(float x) {
    const float w = std::fmod(x, 360.0f);
    return w < 0 ? w + 360.0f : w;
}

// A view from heading h, down-pitch b and roll r in degrees.
struct Angles {
    Vec3 right, up, forward;
};

// The roll is applied last and about forward, so it tilts the picture without moving the point
// looked at. Looking straight up or down, the cross product with the world's up all but vanishes,
// and a fixed right axis stands in to avoid dividing by nearly zero.
Angles view_of(float h, float b, float r) {
    h *= kRadians;
    b *= kRadians;
    Angles a;
    a.forward = {std::sin(h) * std::cos(b), -std::sin(b), std::cos(h) * std::cos(b)};
    a.right = cross(a.forward, Vec3{0, 1, 0});
    const float side = std::sqrt(dot(a.right, a.right));
    a.right = side < 1e-4f ? Vec3{1, 0, 0} : (1 / side) * a.right;
    a.up = cross(a.right, a.forward);
    a.right = turn(a.right, a.forward, r * kRadians);
    a.up = turn(a.up, a.forward, r * kRadians);
    return a;
}

// d brought into [start, end) of the shot by whole laps, in one division each way: raised
// until it is not below start, then lowered while at or past end as long as it stays at or
// above start. False when it does not fit.
bool fit_by_laps(float lap, const ReplayRecord& shot, float& d) {
    // With laps of 5000 and a shot over [4800, 5100), d = 50 is raised by ceil(4750 / 5000) = 1
    // lap to 5050 and fits. Without a lap length only the plain range test is left.
    if (lap > 0) {
        if (d < shot.start) d += lap * std::ceil((shot.start - d) / lap);
        for (int i = 0; i < 2 && d < shot.start; ++i) d += lap; // rounding
        if (d >= shot.end) {
            // The first term is the most laps that keep d at or above start, the second the fewest
            // that bring it below end. With laps of 1000 and a shot over [200, 400), d = 3300
            // gives min(3, 3) and becomes 300, while 3100 gives min(2, 3), becomes 1100 and does
            // not fit.
            const float down = std::min(std::floor((d - shot.start) / lap), std::floor((d - shot.end) / lap) + 1);
            if (down > 0) d -= lap * down;
            for (int i = 0; i < 2 && d < shot.start; ++i) d += lap; // rounding
            for (int i = 0; i < 2 && d >= shot.end && d - lap >= shot.start; ++i) d -= lap;
        }
    }
    return shot.start <= d && d < shot.end;
}

} // namespace

// The pieces meet at their borders, so a zoom changes the limit without a jump: 16 at 2 degrees, 4
// at 15, 1 at 30 and 0.1 at 90. A 20 degree lens gives 1 + 10 * 3 / 15 = 3.
float least_focus(float fov) {
    if (fov <= 2) return 16;
    if (fov < 15) return std::clamp(4 + (15 - fov) * 12 / 13, 4.0f, 16.0f);
    if (fov < 30) return std::clamp(1 + (30 - fov) * 3 / 15, 1.0f, 4.0f);
    if (fov < 90) return std::clamp(1 - (fov - 30) * 0.9f / 60, 0.1f, 1.0f);
    return 0.1f;
}

bool shot_pose(const ReplayRecord& shot, float x, const Mat4* body, ViewPose& pose, bool moving) {
    const bool car_frame = body && (shot.kind & kShotFrameMask) == 1;
    Vec3 eye{curve_or(shot.eye_x, x, 0), curve_or(shot.eye_y, x, 0), curve_or(shot.eye_z, x, 0)};
    if (car_frame) eye = body->transform_point(eye);
    Vec3 aim{0, 0.4f, 0};
    // Column 3 of the matrix is the car's origin and column 1 its up axis, so the default aim
    // point sits 0.4 above the origin and leans with the car.
    if (body) aim = Vec3{body->at(0, 3), body->at(1, 3), body->at(2, 3)} + 0.4f * Vec3{body->at(0, 1), body->at(1, 1), body->at(2, 1)};
    // The target curves count only when the shot does not follow the car or there is no car to
    // follow; without such curves the default aim stays.
    if ((!body || (shot.kind & kShotFollows) == 0) && !shot.target_x.empty()) {
        aim = {curve_or(shot.target_x, x, 0), curve_or(shot.target_y, x, 0), curve_or(shot.target_z, x, 0)};
        if (car_frame) aim = body->transform_point(aim);
    }
    const Vec3 d = aim - eye;
    const float length = std::sqrt(dot(d, d));
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 0.001f) || !std::isfinite(length) || !finite(eye)) return false;

    float lens = curve_or(shot.lens, x, 30);
    // Here the curve gives the width to be framed at the aim point, not an angle: a width of 4 at
    // distance 10 makes 2 * atan(0.2), about 22.6 degrees.
    if (shot.kind & kShotLensWidth) lens = 2 * std::atan(lens / (2 * length)) / kRadians;
    const float lo = std::max(shot.min_fov, 0.1f), hi = std::max(shot.min_fov, shot.max_fov);
    // The lower limit wins when a file's limits cross.
    const float fov = std::max(std::min(lens, hi), lo);
    if (!std::isfinite(fov)) return false;

    Vec3 forward = (1 / length) * d;
    Vec3 right = cross(forward, Vec3{0, 1, 0});
    const float side = std::sqrt(dot(right, right));
    right = side < 1e-4f ? Vec3{1, 0, 0} : (1 / side) * right;
    Vec3 up = cross(right, forward);
    // A still caller gets the bare view and adds these offsets itself, smoothed. A shift is
    // counted in half fields of view, so a shift of 1 with a 30 degree lens turns the view by 15
    // degrees. The pitch is negated because a positive turn about right looks up, while a positive
    // shift_y must look further down, as in ReplayCamera::pose.
    if (moving) {
        const float yaw = 0.5f * fov * curve_or(shot.shift_x, x, 0) * kRadians;
        forward = turn(forward, up, yaw);
        right = turn(right, up, yaw);
        const float pitch = -0.5f * fov * curve_or(shot.shift_y, x, 0) * kRadians;
        forward = turn(forward, right, pitch);
        up = turn(up, right, pitch);
        if (!shot.tilt.empty()) {
            const float roll = shot.tilt.at(x) * kRadians;
            right = turn(right, forward, roll);
            up = turn(up, forward, roll);
        }
        if (!finite(forward) || !finite(right) || !finite(up)) return false;
    }
    // Starting from the caller's pose keeps the members not set here, and the late assignment
    // leaves that pose untouched on failure.
    ViewPose out = pose;
    set_view(out, eye, right, up, forward);
    // Eyes near the float range can overflow the translation.
    for (int i = 12; i < 15; ++i)
        if (!std::isfinite(out.view[i])) return false;
    out.fov = fov * kRadians;
    out.inside = false;
    out.haze = shot.haze;
    out.depth_of_field = shot.depth_of_field;
    out.f_number = shot.f_number;
    out.focus = std::max(length, least_focus(fov));
    pose = out;
    return true;
}

// The target may move by at most max_rate / 60 a step, measured from the last limited target: at a
// rate of 2, a jump from 0 to 1 is spread over 30 steps. The velocity is updated before the
// position uses it; that order keeps the stiff springs stable. From rest, the lens spring with a
// target 6 degrees away gains 100 * 6 / 60 = 10 degrees a second and moves by 1/6 degree.
float CameraSpring::step(float t) {
    if (max_rate > 0) t = target + std::clamp(t - target, -max_rate / 60, max_rate / 60);
    velocity += (stiffness * (t - position) - damping * velocity) / 60;
    target = t;
    velocity = std::clamp(velocity, min_velocity, max_velocity);
    position += velocity / 60;
    return position;
}

// Starts at rest on the angle, with the gain already at its own target. Clearing has_last keeps
// the first step from taking the distance to an old target as movement.
void AimDamper::reset(float a, std::uint32_t seed) {
    angle = last_target = a;
    rate = 0;
    has_last = false;
    random = next(seed <= 1 ? 1u : seed);
    gain = gain_target = draw_of(random) * 256;
    gain_rate = 0;
    frame = 0;
}

float AimDamper::rnd() {
    random = next(random);
    return draw_of(random);
}

float AimDamper::step(float a, float s) {
    if (s > 1) {
        gain_target = 256;
    } else {
        frame += 1;
        // Every third step has a chance of about 16% to pick a new gain target, so the operator's
        // firmness wanders. The generator advances only on those steps.
        if (frame % 3 == 0 && rnd() > 0.8358f) gain_target = 256 * rnd();
    }
    gain_rate += (60 * (gain_target - gain) - 10 * gain_rate) / 60;
    gain += gain_rate / 60;
    // The target's own movement since the last step, the short way round, so 359 to 1 counts as
    // +2.
    const float e = has_last ? wrap180(a - last_target) : 0;
    last_target = a;
    has_last = true;
    // At strengths up to 1, a gain of 0 gives 360 and a gain of 256 gives 900.
    const float k = s > 1 ? 600.0f : 600 * (0.6f + 0.9f * gain / 256);
    // At this step length the damping of 60 cancels the old rate completely, leaving k * (5 * e +
    // gap) * s / 60. With k = 600 and full strength, a still target 6 degrees away is closed by 1
    // degree in a step, and one moving 1 degree a step is met without lag, since (5 + 1) * 600 /
    // 3600 = 1.
    rate += (k * (5 * e + wrap180(a - angle)) * std::clamp(s, 0.0f, 1.0f) - 60 * rate) / 60;
    angle = std::fmod(angle + rate / 60, 360.0f);
    if (angle < 0) angle += 360;
    return angle;
}

float ReplayCamera::draw() {
    random = next(random);
    return draw_of(random);
}

bool ReplayCamera::pose(const ReplayScript& script, const CarState& car, const Mat4& body, ViewPose& pose,
                        const std::function<float(const Mat4& view)>& focus) {
    shot_began = false;
    cut_dissolve = 0;
    if (script.records.empty()) return false;
    const ReplayRecord* first = script.records.data();
    if (shot && (shot < first || shot >= first + script.records.size())) shot = nullptr;
    // Distance along the whole run: a crossings count of -1 leaves the plain distance, and 0 adds
    // one lap.
    float d = (static_cast<float>(car.crossings) + 1) * script.lap + car.distance;
    const float p = script.period();
    if (d >= 0 && d >= script.end && p > 0) d -= p * std::trunc(d / p);

    float k = d;
    // The playing shot is kept while the car's place still fits it, so an overlapping shot cannot
    // cut in early.
    if (!shot || !fit_by_laps(script.lap, *shot, k)) {
        const ReplayRecord* found = script.choose(d);
        // A failed fit may have moved k by whole laps, so it starts again from d.
        k = d;
        if (!found || !fit_by_laps(script.lap, *found, k)) {
            shot = nullptr;
            new_shot = true;
            return false;
        }
        // Only a cut from a shot that was playing asks for a dissolve; after a gap the shot
        // pointer is null and the new shot simply appears.
        if (shot && shot != found) cut_dissolve = std::max(shot->transition, 0.0f);
        shot = found;
        new_shot = true;
    }
    const ReplayRecord& s = *shot;
    const float x = s.end > s.start ? std::clamp((k - s.start) / (s.end - s.start), 0.0f, 1.0f) : 0.0f;

    ViewPose fresh;
    // On failure new_shot stays set, so the springs are still placed when the shot first gives a
    // pose.
    if (!shot_pose(s, x, &body, fresh, false)) return false;
    const float fov = fresh.fov / kRadians;
    // The view looks along its negative third axis, so the negated third row is the forward
    // direction; heading and down-pitch then invert the formula in view_of.
    const Vec3 ahead{-fresh.view.at(2, 0), -fresh.view.at(2, 1), -fresh.view.at(2, 2)};
    const float heading = std::atan2(ahead.x, ahead.z) / kRadians;
    const float down = std::asin(std::clamp(-ahead.y, -1.0f, 1.0f)) / kRadians;

    shot_began = new_shot;
    if (new_shot) {
        new_shot = false;
        // Drawn even for a steady roll, so the later draws do not depend on the shot's flags.
        const float u1 = draw();
        roll_scale = (s.kind & kShotSteadyRoll) ? 1.0f : u1;
        // In about 16% of shots the focus starts short, at a factor from -0.5 up to 0.5, and is
        // then pulled out to the car; otherwise it starts at 1, in focus.
        const float f0 = draw() < 0.16f ? draw() - 0.5f : 1.0f;
        // Places a spring at rest on its value, so no movement carries over from the shot before.
        const auto set = [](CameraSpring& spring, float v) {
            spring.position = spring.target = v;
            spring.velocity = 0;
        };
        set(lens, fov);
        set(shift_x, curve_or(s.shift_x, x, 0));
        set(shift_y, curve_or(s.shift_y, x, 0));
        set(roll, curve_or(s.tilt, x, 0) * roll_scale);
        set(focus_pull, f0);
        set(follow_pitch, curve_or(s.follow_pitch, x, 2));
        set(follow_yaw, curve_or(s.follow_yaw, x, 2));
    }
    const bool follows = (s.kind & kShotFollows) != 0;
    const float z = follows ? zoom : 1.0f;
    lens.step(fov);
    shift_x.step(curve_or(s.shift_x, x, 0));
    shift_y.step(curve_or(s.shift_y, x, 0));
    // Shifts are measured in the zoomed picture, so a zoomed-in view turns by fewer degrees for
    // the same offset on screen.
    const float narrow = std::max(fov / z, 1.0f);
    float yaw = heading + 0.5f * narrow * shift_x.position;
    float pitch = 0, tilt = 0;
    if (follows) {
        // Taking 0.15 of the field off the down-pitch looks a little above the aim point, leaving
        // the car low in the picture: 4.5 degrees for a level 30 degree view, fading as the view
        // steepens.
        pitch = down - 0.15f * narrow * std::cos(down * kRadians) + 0.5f * narrow * shift_y.position;
        roll.step(curve_or(s.tilt, x, 0) * roll_scale);
        follow_pitch.step(curve_or(s.follow_pitch, x, 2));
        follow_yaw.step(curve_or(s.follow_yaw, x, 2));
        // Reset onto the shot's own aim, so the first frame is on target. The altered seed gives
        // pitch a different random sequence from yaw.
        if (shot_began) {
            aim_yaw.reset(wrap360(yaw), random);
            aim_pitch.reset(wrap360(pitch), random ^ 0x9E3779B9u);
        }
        yaw = aim_yaw.step(wrap360(yaw), follow_yaw.position);
        pitch = aim_pitch.step(wrap360(pitch), follow_pitch.position);
        tilt = roll.position;
    } else {
        pitch = down + 0.5f * narrow * shift_y.position;
        tilt = curve_or(s.tilt, x, 0) * roll_scale;
    }

    const Angles axes = view_of(yaw, pitch, tilt);
    ViewPose out = pose;
    set_view(out, fresh.eye, axes.right, axes.up, axes.forward);
    out.fov = lens.position / z * kRadians;
    out.inside = false;
    out.haze = s.haze;
    out.depth_of_field = s.depth_of_field;
    out.f_number = s.f_number;
    const Vec3 origin{body.at(0, 3), body.at(1, 3), body.at(2, 3)};
    const Vec3 gap = origin - fresh.eye;
    float f = focus ? focus(out.view) : std::sqrt(dot(gap, gap));
    f += 0.7f;
    // The spring heads for 2 while the factor is clamped to 1, so the focus arrives fully instead
    // of creeping up to it.
    focus_pull.step(2);
    f *= std::clamp(focus_pull.position, 0.0f, 1.0f);
    out.focus = std::max(std::clamp(f, 0.001f, 100000.0f), least_focus(lens.position));
    // The springs have advanced by now even when the pose is refused; only the caller's pose stays
    // as it was.
    if (!finite(axes.forward) || !finite(axes.right) || !finite(axes.up) || !std::isfinite(out.fov) ||
        !std::isfinite(out.focus))
        return false;
    for (int i = 12; i < 15; ++i)
        if (!std::isfinite(out.view[i])) return false;
    pose = out;
    return true;
}

void ScenicCamera::reset(const ReplayScript* s) {
    // A script without records is dropped here, which lets step and pose index the records without
    // a check.
    script = s && !s->records.empty() ? s : nullptr;
    index = 0;
    frame = 0;
    dissolve_left = dissolve_length = 0;
}

void ScenicCamera::step() {
    if (!script) return;
    const ReplayRecord& shot = script->records[index];
    // Counted down before a cut can set it again, so a new dissolve shows its full length on the
    // first frame.
    if (dissolve_left > 0) dissolve_left -= 1;
    frame += 1;
    // At least one frame, even for a shot with no length; 4 seconds make 240 frames. The
    // saturating cast copes with lengths beyond an int.
    const int frames = std::max(torv::saturate_cast<int>(std::max(shot.end, 1.0f / 60) * 60), 1);
    if (frame >= frames) {
        dissolve_length = dissolve_left = torv::saturate_cast<int>(std::max(shot.transition, 0.0f) * 60 + 0.5f);
        index = (index + 1) % script->records.size();
        frame = 0;
    }
}

bool ScenicCamera::pose(ViewPose& pose) const {
    if (!script) return false;
    const ReplayRecord& shot = script->records[index];
    // Frame 120 of a 4 second shot gives 0.5. The test x > 0 also turns a NaN into 0.
    float x = static_cast<float>(frame) / std::max(shot.end * 60, 1.0f);
    x = x > 0 ? std::min(x, 1.0f) : 0.0f;
    return shot_pose(shot, x, nullptr, pose, true);
}

float ScenicCamera::dissolve() const {
    return dissolve_length > 0 ? static_cast<float>(dissolve_left) / static_cast<float>(dissolve_length) : 0.0f;
}

} // namespace kelv::race
