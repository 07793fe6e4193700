/*
 * Carries the motion of a car-following camera from frame to frame and turns it into a view. A
 * step reads the car, advances smoothed angles, springs, shakers and random wobble, and is kept
 * only when the result is finite. The pose call changes none of that state: it picks a chase,
 * in-car or mounted view, builds three axes and an eye point, then adds the stored offsets with
 * limits. A reset should precede the first step after a jump, since otherwise the angles swing
 * over from the old heading. The springs and shakers assume sixty steps a second, while the chase
 * angles use the given dt.
 */
#include "game/race/flow/drive_camera.h"

#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

using torv::render::Vec3;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegrees = kPi / 180.0f;
constexpr float kLens = 1.06836f;

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(float s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
Vec3 vec(const CarState::V3& v) { return {v[0], v[1], v[2]}; }
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Into (−π, π]; a huge value is first brought near by one remainder so the loops stay short.
float wrap(float a) {
    // An infinite angle would never leave the loops below, because subtracting a turn from it
    // changes nothing.
    if (!std::isfinite(a)) return a;
    if (std::fabs(a) > 64.0f) a = std::remainder(a, 2.0f * kPi);
    while (a > kPi) a -= 2.0f * kPi;
    while (a <= -kPi) a += 2.0f * kPi;
    return a;
}

// The limit must not be negative, as std::clamp needs its lower bound no higher than its upper
// one.
float clamp(float v, float limit) { return std::clamp(v, -limit, limit); }

// v turned about the unit axis k by angle a (right-hand rule).
Vec3 turn(Vec3 v, Vec3 k, float a) {
    // Rodrigues' rotation formula; an axis that is not of unit length would also scale the vector.
    const float c = std::cos(a), s = std::sin(a);
    return c * v + s * cross(k, v) + ((1.0f - c) * dot(k, v)) * k;
}

// Each turn uses the axes as earlier turns left them, so the order of calls matters. With up equal
// to right cross forward, as in the chase view, a positive yaw swings forward away from right, a
// positive pitch raises it and a positive roll lowers right.
struct Axes {
    Vec3 right, up, forward;
    // Right and forward about up.
    void yaw(float a) {
        right = turn(right, up, a);
        forward = turn(forward, up, a);
    }
    // Up and forward about right.
    void pitch(float a) {
        up = turn(up, right, a);
        forward = turn(forward, right, a);
    }
    // Right and up about forward.
    void roll(float a) {
        right = turn(right, forward, a);
        up = turn(up, forward, a);
    }
};

// Lists the values that carry over between steps. A new field integrated over frames belongs here
// too, or a NaN in it would be stored and stay.
bool finite_camera(const DriveCamera& c) {
    const float values[] = {c.yaw, c.yaw_rate, c.yaw_accel, c.pitch, c.pitch_rate, c.body_pitch, c.body_pitch_rate,
                            c.slope, c.aside, c.look, c.rumble_pitch.position, c.rumble_pitch.velocity,
                            c.rumble_pitch.previous, c.rumble_yaw.position, c.rumble_yaw.velocity,
                            c.rumble_yaw.previous, c.kick_pitch.position, c.kick_pitch.velocity, c.kick_yaw.position,
                            c.kick_yaw.velocity, c.kick_roll.position, c.kick_roll.velocity, c.kick_side.position,
                            c.kick_side.velocity, c.kick_lift.position, c.kick_lift.velocity, c.kick_fore.position,
                            c.kick_fore.velocity, c.wobble_pitch, c.wobble_pitch_target, c.wobble_yaw,
                            c.wobble_yaw_target, c.bump_side.position, c.bump_side.velocity, c.bump_side.previous,
                            c.bump_lift.position, c.bump_lift.velocity, c.bump_lift.previous, c.speed_factor};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}

} // namespace

// Zero along +z and positive towards +x, so a forward of (1, 0, 0) gives π/2. The chase axes in
// pose() rebuild forward by the same convention.
float car_heading(const CarState& car) { return std::atan2(car.forward[0], car.forward[2]); }

// Rounding can push a unit vector's component just past 1, where asin gives NaN, hence the clamp.
float car_pitch(const CarState& car) { return std::asin(std::clamp(car.forward[1], -1.0f, 1.0f)); }

// Velocity is updated before position, so the new velocity already moves this step. From rest with
// target 1, velocity becomes 12.5 and position about 0.208.
void DriveCamera::Spring::step(float target) {
    velocity += (750.0f * (target - position) - 17.0f * velocity) / 60.0f;
    position += velocity / 60.0f;
}

// Reacts to the change of input, not its level. A jump of d from rest adds d/60 to velocity, which
// then keeps 0.8 of itself per step, so position settles at d/720 and returns once the input does.
void DriveCamera::Shaker::step(float input) {
    velocity += (input - previous - 12.0f * velocity) / 60.0f;
    position += velocity / 60.0f;
    previous = input;
}

// One generator feeds tyre noise, impacts and wobble, so an added or reordered draw shifts the
// values that follow. Dropping the low 8 bits of a 32-bit state leaves 24, which a float holds
// exactly; the result is at least 0 and below 1.
float DriveCamera::draw() {
    random = random * 1664525u + 1013904223u;
    return static_cast<float>(random >> 8) * 0x1p-24f;
}

// The two limits differ in unit: aside is in degrees, look in radians (0.35 is about 20 degrees).
bool DriveCamera::looking_aside() const { return std::fabs(aside) > 5.0f || std::fabs(look) > 0.35f; }

// Input, shake setting, speed factor and random state survive; the rest returns to its defaults.
// Starting yaw, pitch and slope at the car's own angles avoids a swing on the first frame.
void DriveCamera::reset(const CarState& car) {
    DriveCamera fresh;
    fresh.aside_target = aside_target;
    fresh.look_x = look_x;
    fresh.look_y = look_y;
    fresh.speed_factor = speed_factor;
    fresh.shake = shake;
    fresh.random = random;
    fresh.yaw = car_heading(car);
    fresh.pitch = fresh.slope = car_pitch(car);
    *this = fresh;
}

// Works on a copy, so a bad car value drops the whole frame, random draws included, and the next
// step starts from the last good state.
void DriveCamera::step(const CarState& car, float dt) {
    DriveCamera next = *this;
    next.step_plain(car, dt);
    if (finite_camera(next)) *this = next;
}

void DriveCamera::step_plain(const CarState& car, float dt) {
    // Yaw and pitch of the chase views.
    const float yaw_error = wrap(car_heading(car) - yaw);
    // Wrapping the error makes the camera take the short way round: heading 3.1 and yaw -3.1 give
    // about -0.083, not 6.2. The rate then uses the mean of the previous and current acceleration.
    const float a = 120.0f * yaw_error - 15.0f * yaw_rate;
    yaw_rate += 0.5f * (yaw_accel + a) * dt;
    yaw_accel = a;
    yaw = wrap(yaw + yaw_rate * dt);
    const float pitch_error = wrap(car_pitch(car) - pitch);
    pitch_rate += (20.0f * pitch_error - 10.0f * pitch_rate) * dt;
    pitch = wrap(pitch + pitch_rate * dt);

    // The line from the rear wheels to the front ones, and the body's pitch against it.
    const auto& w = car.wheels;
    const Vec3 front = 0.5f * (vec(w[0].position) + vec(w[1].position));
    const Vec3 rear = 0.5f * (vec(w[2].position) + vec(w[3].position));
    const Vec3 v = front - rear;
    const float length = std::sqrt(dot(v, v));
    // With both axle midpoints in one place there is no direction, so the previous slope stays.
    if (length != 0) slope = std::asin(std::clamp(v.y / length, -1.0f, 1.0f));
    const float lean = wrap(car_pitch(car) - slope);
    // The lean is limited to 3.5 degrees before tripling, so the target stays within 10.5 degrees
    // either way.
    const float target = 3.0f * clamp(lean, 0.061086528f);
    body_pitch_rate += (100.0f * (target - body_pitch) - 20.0f * body_pitch_rate) * dt;
    body_pitch += body_pitch_rate * dt;

    // Tyre noise.
    float nx = 0, ny = 0;
    if (draw() < 0.5f) {
        float sum = 0;
        for (const auto& wheel : w) sum += 0.3f * std::fabs(wheel.wheel_value) + std::fabs(wheel.tyre_value) / (kPi / 2);
        // Separate statements fix which draw goes to which axis; inside one expression the order
        // would be up to the compiler.
        const float u1 = draw(), u2 = draw();
        nx = (u1 - 0.5f) * sum * 250.0f;
        ny = (u2 - 0.5f) * sum * 250.0f;
    }
    rumble_yaw.step(nx);
    rumble_pitch.step(ny);

    // Impacts.
    float targets[6] = {};
    if (car.extra_flag != 0) {
        // Squaring with the sign kept makes hard hits count far more than light ones. For extra_a
        // 0.5 and extra_b 0, r is 0.25 and m lies between 1 and 2, applied against the sign of r.
        const float r = car.extra_a * std::fabs(car.extra_a);
        const float q = car.extra_b * std::fabs(car.extra_b);
        const float u1 = draw(), u2 = draw();
        const float m = 10.0f * std::fabs(r) * (0.4f + 0.4f * u1) + 10.0f * std::fabs(q) * (0.1f + 0.4f * u2);
        targets[0] = r > 0 ? -m : m;
        targets[1] = -10.0f * q;
        const float y = std::sqrt(std::fabs(r) + std::fabs(q));
        constexpr float gain[4] = {0.7f, 0.4f, 0.15f, 0.27f};
        constexpr float bias[4] = {0.1f, 0.4f, 0.05f, 0.03f};
        for (int i = 0; i < 4; ++i) {
            const float u = draw();
            const float s = 2.0f * (u - 0.5f);
            // The bias takes the sign of the draw, so a kick is never close to zero: for i = 0, k
            // has a size from 0.1 to 0.8.
            const float k = s * gain[i] + (u < 0.5f ? -bias[i] : bias[i]);
            targets[2 + i] = (i == 0 ? 5.0f * y : y) * k;
        }
    }
    // Stepped without an impact too, with targets of 0, so that earlier kicks die away.
    kick_pitch.step(targets[0]);
    kick_yaw.step(targets[1]);
    kick_roll.step(targets[2]);
    kick_side.step(targets[3]);
    kick_lift.step(targets[4]);
    kick_fore.step(targets[5]);

    // Hand-held wobble, stronger with speed.
    const Vec3 velocity = vec(car.velocity);
    // Works on squared speed: 15 gives (225 - 7.716) / 493.83, about 0.44. At a share of 0 the
    // wobble holds its last value.
    const float share = std::clamp((dot(velocity, velocity) - 7.716f) / 493.83f, 0.0f, 1.0f);
    if (draw() < 0.3f) wobble_pitch_target = 2.0f * draw() - 1.0f;
    wobble_pitch += 0.4f * share * (wobble_pitch_target - wobble_pitch);
    if (draw() < 0.3f) wobble_yaw_target = 2.0f * draw() - 1.0f;
    wobble_yaw += 0.4f * share * (wobble_yaw_target - wobble_yaw);

    bump_side.step(0.5f * car.lateral_accel);
    bump_lift.step(2.0f * car.heave_accel);

    // The floor equals 2.777778 / 33.333332, so the factor does not jump at the threshold.
    speed_factor = car.speed < 2.777778f ? 0.08333334f : std::min(car.speed, 33.333332f) / 33.333332f;
    aside += 0.2f * (aside_target - aside);

    const float stick = std::sqrt(look_x * look_x + look_y * look_y);
    // Deflection up to 0.2 is ignored and 0.5 gives the full angle. With look_x 0.35 and look_y 0
    // the target is half of π/2.
    const float look_target = stick > 0.2f ? std::atan2(look_x, look_y) * std::min((stick - 0.2f) / 0.3f, 1.0f) : 0.0f;
    look += (look_target - look) * (1.0f - std::exp(-14.0f * dt));
}

ViewPose DriveCamera::pose(const CarState& car, const torv::render::Mat4& body, std::span<const CameraMount> mounts,
                           int kind, bool back) const {
    ViewPose pose;
    pose.fixed_near = true;
    const int slot = kind == kInCarSlotView ? 0 : kind == kFarChaseView ? 1 : kind;
    const float stretch = kind == kFarChaseView ? 1.45f : 1.0f;
    // The sign is tested before the cast, which would turn a negative slot into a huge index. A
    // mount with flags 0 counts as absent.
    const bool present = slot >= 0 && static_cast<std::size_t>(slot) < mounts.size() &&
                         mounts[static_cast<std::size_t>(slot)].flags != 0;
    const Vec3 origin{body[12], body[13], body[14]};
    Axes axes;
    Vec3 eye;

    if (slot == 1) {
        const Vec3 o = present ? mounts[1].offset : Vec3{0, 1.7f, 6.0f};
        // Looking round by π turns the tilt into its opposite, which matches the back view below.
        float heading = yaw - look, tilt = pitch * std::cos(look);
        if (back) {
            heading = yaw + kPi;
            tilt = -pitch;
        }
        const float cw = std::cos(heading), sw = std::sin(heading), cp = std::cos(tilt), sp = std::sin(tilt);
        axes = {{-cw, 0, sw}, {-sw * sp, cp, -cw * sp}, {sw * cp, sp, cw * cp}};
        eye = origin + (stretch * o.x) * axes.right + (stretch * o.y) * axes.up - (stretch * o.z) * axes.forward;
        pose.fov = kLens;
        pose.inside = false;
    } else {
        CameraMount m;
        if (present) {
            m = mounts[static_cast<std::size_t>(slot)];
        } else {
            m.offset = {0, 1.0f, 0.2f};
            m.focal = 2.0503f;
            m.flags = 5;
        }
        axes = {vec(car.side), vec(car.up), vec(car.forward)};
        const bool steady = (m.flags & kMountSteady) != 0;
        float x = m.offset.x, y = m.offset.y;
        if (slot != 0 && !steady) {
            x += 2.0f * clamp(bump_side.position, 1.0f);
            y -= 2.0f * clamp(bump_lift.position, 1.0f);
        }
        eye = origin + x * axes.right + y * axes.up - m.offset.z * axes.forward;
        if (slot != 0) {
            // A half turn reverses right and forward, so pitch and roll change sign to keep the
            // backward sight line on the same straight line as the forward one.
            axes.yaw(-(m.yaw + (back ? 180.0f : 0.0f)) * kDegrees);
            axes.pitch((back ? m.pitch : -m.pitch) * kDegrees);
            axes.roll((back ? -m.roll : m.roll) * kDegrees);
            if (!steady) {
                axes.yaw(-0.7f * clamp(wobble_yaw, 1.0f) * kDegrees);
                axes.pitch(-0.7f * clamp(wobble_pitch, 1.0f) * kDegrees);
            }
            // A focal value of 1 gives a field of view of 90 degrees; tiny or non-finite values
            // fall back to the standard lens.
            pose.fov = m.focal > 0.1f && std::isfinite(m.focal) ? 2.0f * std::atan(1.0f / m.focal) : kLens;
        } else {
            axes.pitch(car.extra_on != 0 ? car.extra_c : body_pitch);
            float stick = look;
            if (back) {
                axes.right = -1.0f * axes.right;
                axes.forward = -1.0f * axes.forward;
                stick = 0;
            }
            axes.yaw(stick + aside * kPi / 180.0f);
            // Shifts run along the axes after the look and back turns; the kick rotations that
            // follow turn the view without moving the eye.
            eye = eye + clamp(kick_side.position, 0.6f) * axes.right - clamp(kick_lift.position, 0.1f) * axes.up +
                  clamp(kick_fore.position, 0.3f) * axes.forward;
            axes.yaw(-clamp(kick_yaw.position, 90.0f) * kDegrees);
            axes.pitch(-clamp(kick_pitch.position, 90.0f) * kDegrees);
            axes.roll(clamp(kick_roll.position, 90.0f) * kDegrees);
            if (shake) {
                axes.yaw(-2.0f * speed_factor * clamp(rumble_yaw.position, 1.0f) * kDegrees);
                axes.pitch(-8.0f * speed_factor * clamp(rumble_pitch.position, 1.0f) * kDegrees);
            }
            pose.fov = kLens;
        }
        pose.inside = (m.flags & kMountNotInside) == 0;
    }
    if (!finite(eye) || !finite(axes.right) || !finite(axes.up) || !finite(axes.forward)) {
        ViewPose fresh;
        fresh.fixed_near = true;
        return fresh;
    }
    set_view(pose, eye, axes.right, axes.up, axes.forward);
    return pose;
}

} // namespace kelv::race
