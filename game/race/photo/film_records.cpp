/*
 * Turns race data into the records stored inside a film's chunks and back again. Car poses pass
 * through angles_of on the way out and axes_of on the way in, with wheel centres held relative to
 * the ground point under the body. Driver figures pass through quat_of and product, so their bones
 * stand in course coordinates in the payload and return relative to the car. Each writer fixes a
 * byte order that its reader has to follow exactly; no state is kept between calls.
 */
#include "game/race/photo/film_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelv::photo::film {

namespace {

using Quat = std::array<float, 4>; // x, y, z, w

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 neg(const V3& a) { return {-a[0], -a[1], -a[2]}; }

// Hamilton product: the result applies b first and then a, so the order of the arguments matters.
Quat product(const Quat& a, const Quat& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// fmod keeps the sign of its input, so the result lies between -360 and 360 and has the opposite
// sense: 7 radians leave 0.7168 after a full turn and give about -41.07 degrees.
float turns_degrees(float radians) { return std::fmod(radians, kTurn) * -kDegrees; }

// A bounded cursor over a figure payload.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool ok = true;
    float f32() {
        // The first test keeps the unsigned subtraction from wrapping. A short read leaves the
        // cursor in place and gives 0, and ok stays false from then on, so callers can test it
        // once at the end.
        if (at > bytes.size() || bytes.size() - at < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
        at += 4;
        return std::bit_cast<float>(v);
    }
};

} // namespace

// Inverse of axes_of. Pitch and yaw come from forward alone. The two arguments of the roll's atan2
// reduce to the sine and cosine of the roll when the axis formulas are put in, so up is not
// needed.
V3 angles_of(const V3& right, const V3& up, const V3& forward) {
    (void)up;
    // Rounding can leave a unit axis slightly longer than 1, for which asin would give NaN.
    const float p = std::asin(std::clamp(forward[1], -1.0f, 1.0f));
    const float y = std::atan2(-forward[0], -forward[2]);
    const float r = std::atan2(std::cos(p) * right[1] + std::sin(p) * (std::sin(y) * right[0] + std::cos(y) * right[2]),
                               std::cos(y) * right[0] - std::sin(y) * right[2]);
    return {p * kDegrees, y * kDegrees, r * kDegrees};
}

// Zero angles give right +x, up +y and forward -z. A yaw of 90 turns forward to -x and right to
// -z.
void axes_of(const V3& angles, V3& right, V3& up, V3& forward) {
    const float p = angles[0] / kDegrees;
    const float y = angles[1] / kDegrees;
    const float r = angles[2] / kDegrees;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y), sr = std::sin(r),
                cr = std::cos(r);
    right = {cy * cr + sy * sp * sr, cp * sr, cy * sp * sr - sy * cr};
    up = {sy * sp * cr - cy * sr, cp * cr, cy * sp * cr + sy * sr};
    forward = {-sy * cp, sp, -cy * cp};
}

// The columns must be orthonormal and right-handed, which is why callers pass backward and not
// forward as c. Each branch takes the root for a component that is not near zero, so the divisions
// by s stay stable. The identity has t = 3, s = 4 and gives (0, 0, 0, 1).
Quat quat_of(const V3& a, const V3& b, const V3& c) {
    const float t = a[0] + b[1] + c[2];
    if (t > 0) {
        const float s = 2 * std::sqrt(t + 1);
        return {(b[2] - c[1]) / s, (c[0] - a[2]) / s, (a[1] - b[0]) / s, s / 4};
    }
    if (a[0] > b[1] && a[0] > c[2]) {
        const float s = 2 * std::sqrt(1 + a[0] - b[1] - c[2]);
        return {s / 4, (b[0] + a[1]) / s, (c[0] + a[2]) / s, (b[2] - c[1]) / s};
    }
    // A half turn about y has the diagonal -1, 1, -1: s is 4 and the result is (0, 1, 0, 0).
    if (b[1] > c[2]) {
        const float s = 2 * std::sqrt(1 + b[1] - a[0] - c[2]);
        return {(b[0] + a[1]) / s, s / 4, (c[1] + b[2]) / s, (c[0] - a[2]) / s};
    }
    const float s = 2 * std::sqrt(1 + c[2] - a[0] - b[1]);
    return {(c[0] + a[2]) / s, (c[1] + b[2]) / s, s / 4, (a[1] - b[0]) / s};
}

Params params_of(const race::CarState& state, const race::CarState* previous) {
    Params p;
    p.angles = angles_of(state.side, state.up, state.forward);
    p.position = state.position;
    p.velocity = state.velocity;
    p.body_angles = p.angles;
    // The position lowered by the ride height along the body's own up axis; state_of gets the
    // height back by projecting on the same axis.
    for (int i = 0; i < 3; ++i) p.base[i] = state.position[i] - state.up[i] * state.ride_height;
    p.state_flag = state.no_gear;
    // The fraction of the engine speed is lost here, so a round trip gives whole values.
    p.engine = std::round(state.engine_rpm);
    for (std::size_t k = 0; k < 4; ++k) {
        const race::CarState::Wheel& w = state.wheels[k];
        WheelParams& out = p.wheels[k];
        out.spin = turns_degrees(w.spin_angle);
        out.steer = w.steer * -kDegrees;
        // Measured from the ground point, not from the car's position. The third component is
        // negated because the record counts it backward.
        const V3 d = sub(w.position, p.base);
        out.offset = {dot(d, state.side), dot(d, state.up), -dot(d, state.forward)};
        // Both branches give this frame's spin minus the other frame's, wrapped to at most half a
        // turn: -5 now and -355 before differ by 350, which becomes -10. Without an earlier state
        // the rate stands in for one frame of 1/60, so a spin_rate of 60 gives about -57.3.
        if (previous)
            out.spin_step = std::remainder(out.spin - turns_degrees(previous->wheels[k].spin_angle), 360.0f);
        else
            out.spin_step = std::remainder(out.spin - std::fma(w.spin_rate / 60.0f, kDegrees, out.spin), 360.0f);
        out.spin_back = -out.spin_step;
    }
    return p;
}

// Rebuilds the axes from body_angles, not angles; params_of stores the same values in both. Fields
// not set here keep the defaults of CarState.
race::CarState state_of(const Params& params) {
    race::CarState s;
    axes_of(params.body_angles, s.side, s.up, s.forward);
    s.position = params.position;
    s.velocity = params.velocity;
    // Signed speed along the nose, so a car rolling backward gets a negative value.
    s.speed = dot(params.velocity, s.forward);
    s.engine_rpm = params.engine;
    s.gear = 1;
    s.clutch_engaged = 1;
    s.no_gear = params.state_flag;
    s.flags = 1; // the body stands where the film put it
    s.road_index = -1;
    s.layout_wheels = 1;
    s.ride_height = dot(sub(params.position, params.base), s.up);
    for (std::size_t k = 0; k < 4; ++k) {
        const WheelParams& w = params.wheels[k];
        race::CarState::Wheel& out = s.wheels[k];
        // Undoes the projection in params_of; the axes must already be set, and the minus sign
        // matches the backward third component.
        for (int i = 0; i < 3; ++i)
            out.position[i] = params.base[i] + s.side[i] * w.offset[0] + s.up[i] * w.offset[1] - s.forward[i] * w.offset[2];
        out.steer = w.steer / -kDegrees;
        out.spin_angle = w.spin / -kDegrees;
        // Reverses the step taken without a previous state: -57.29578 degrees a frame gives 60.
        out.spin_rate = w.spin_step / -kDegrees * 60.0f;
        out.contact = 1;
    }
    return s;
}

// Writes a version byte, ten floats a bone (sixteen for bones 0 and 9) and a fixed tail of 103
// bytes that figure_of does not read.
std::vector<std::uint8_t> figure_payload(const race::posture::Skeleton& skeleton, const V3& position, const V3& right,
                                         const V3& up, const V3& forward) {
    Writer w;
    w.bytes.reserve(kFigureBytes);
    const Quat q = quat_of(right, up, neg(forward));
    w.u8_(1);
    for (std::size_t i = 0; i < race::posture::kSkeletonBones; ++i) {
        const race::posture::Bone& bone = skeleton.values[i];
        float v[race::posture::kBoneValues];
        for (std::size_t j = 0; j < race::posture::kBoneValues; ++j) v[j] = torv::ee::to_host(bone[j]);
        V3 world;
        for (int c = 0; c < 3; ++c) world[c] = position[c] + right[c] * v[0] + up[c] * v[1] - forward[c] * v[2];
        w.vec(world);
        // The car's rotation goes on the left, so the bone's own rotation is applied first and the
        // product is in course axes.
        for (float f : product(q, {v[3], v[4], v[5], v[6]})) w.f32_(f);
        for (int j = 7; j < 10; ++j) w.f32_(v[j]);
        // Values 10 and 11 are not written for any bone, nor 12 to 17 for the others; figure_of
        // takes those from its model.
        if (i == 0 || i == 9)
            for (int j = 12; j < 18; ++j) w.f32_(v[j]);
    }
    for (float f : {1.0f, 1.0f, 0.0f, 0.5f}) w.f32_(f);
    w.u8_(1);
    w.u32_(0);
    w.u8_(1);
    for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                    1.0f})
        w.f32_(f);
    w.bytes.resize(w.bytes.size() + 9, 0);
    // bytes is a member, so without the move the return would copy it.
    return std::move(w.bytes);
}

std::optional<race::posture::Skeleton> figure_of(std::span<const std::uint8_t> bytes, const V3& position,
                                                 const V3& right, const V3& up, const V3& forward,
                                                 const race::posture::Skeleton& model) {
    if (bytes.size() < kFigureBytes || bytes[0] != 1) return std::nullopt;
    race::posture::Skeleton out = model;
    const Quat q = quat_of(right, up, neg(forward));
    // For a unit quaternion the conjugate is the inverse, so product(inverse, r) takes the car's
    // rotation off again.
    const Quat inverse{-q[0], -q[1], -q[2], q[3]};
    const V3 back = neg(forward);
    Cursor in{bytes, 1};
    for (std::size_t i = 0; i < race::posture::kSkeletonBones; ++i) {
        race::posture::Bone& bone = out.values[i];
        auto put = [&](std::size_t j, float v) { bone[j] = torv::ee::from_host(v); };
        V3 world;
        for (float& f : world) f = in.f32();
        const V3 d = sub(world, position);
        put(0, dot(d, right));
        put(1, dot(d, up));
        put(2, dot(d, back));
        Quat r;
        for (float& f : r) f = in.f32();
        const Quat local = product(inverse, r);
        for (std::size_t j = 0; j < 4; ++j) put(3 + j, local[j]);
        // These reads must follow the order in figure_payload, including the six extra values of
        // bones 0 and 9; a change on one side shifts every later bone.
        for (std::size_t j = 7; j < 10; ++j) put(j, in.f32());
        if (i == 0 || i == 9)
            for (std::size_t j = 12; j < 18; ++j) put(j, in.f32());
    }
    if (!in.ok) return std::nullopt;
    return out;
}

// Works in console arithmetic, not host floats, so that the byte matches the console's. An angle
// near -π/2 scales to about -64, which the mask turns into 192.
std::uint8_t gadget_angle_byte(float radians) {
    const torv::ee::F angle = torv::ee::from_host(radians);
    if (torv::ee::is_zero(angle)) return 0;
    const torv::ee::F scaled = torv::ee::mul(angle, torv::ee::from_host(128.0f));
    const torv::ee::F units = torv::ee::div(scaled, torv::ee::F(0x40490FDAu));
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(torv::ee::to_int(units)) & 0xFFu);
}

std::vector<std::uint8_t> gadgets_payload(std::span<const GadgetSlot> slots) {
    Writer w;
    w.u8_(0);
    // The count and the loop below are cut at the same 65535, so the head agrees with the slots
    // that follow.
    w.u16_(static_cast<std::uint16_t>(std::min<std::size_t>(slots.size(), 0xFFFF)));
    for (const GadgetSlot& s : slots.first(std::min<std::size_t>(slots.size(), 0xFFFF))) {
        w.u8_(s.present);
        // Slots vary in length: one byte when bit 0 is clear, two when the gadget is not loose,
        // eighteen otherwise. A reader has to test the same two bytes to find the next slot.
        if ((s.present & 1) == 0) continue;
        w.u8_(s.moved);
        if (s.moved != 1) continue;
        w.u8_(s.kind);
        for (float a : s.rotation) w.u8_(gadget_angle_byte(a));
        w.vec(s.position);
    }
    return std::move(w.bytes);
}

std::vector<std::uint8_t> no_particles() { return {0, 0}; }

} // namespace kelv::photo::film
