#pragma once

// What the two collision forms share: the outline records (templated over the width of their
// hit flags), the body fields both forms hold in the same order, the constants whose bits
// follow a Behaviour's rules, and the form policy that the operations of body_ops.h are
// written over. The core form is in body.h; the full form lives in the game layer and
// instantiates the same operations. Plain values and pure functions; any thread.
//
// A form policy M names:
//   Flag       the hit flags' type (std::int32_t full, std::uint8_t core)
//   Body       the body record, deriving from BodyCommon<Flag>
//   Input      where a body's per-step inputs come from (the full form's CarIn; the core
//              form's own fields)
//   Report     the record the responses append (Hit full, Response core)
//   kReach     the entries of the body's reach_sq table (6 full, 32 core)
//   rules(b)   the Behaviour whose rules choose the constants below (the full form's is
//              fixed at release 7, 60 steps a second)
//   clear(b)   zero the body (the core form keeps its behaviour)
//   keep_shape(b, front, rear, half_width, cut, inertia)   the sizes only the full form keeps
//   clear_jolt(b)   zero the jolt and mark its kind and other car none (full form only)
//   dt(b, in), ghost(b, in), rumble_out(b, in)   the step time, the ghost switch and the
//              rumble target of one step
//
// and for the responses, the push-out and the pairs (ResponseForm):
//   on(flag)   a flag word is set (non-zero full; the byte 1 core)
//   wall_impulse(v), pair_impulse(v), friction_cap(root)   the three products whose operand
//              order the forms give the other way round: (-1.05) v, (-1.5) v and 0.5 root
//              in the full form, v (-1.05), v (-1.5) and root 0.5 in the core form
//   plain_friction(b)   the wall friction skips its zero tests (core, "the wall friction" at
//              release 2)
//   open_zero_lsq(b)    a push along a wall of no length takes 1 / sqrt(0) (core, "the wall
//              push-out" at release 2)
//   level(a, b)         the pair gate beyond both being enabled: heights within 4 (full), a
//              linked road section (core)
//   wall_hit, wall_answered, pair_hit, pair_answered   the reports, at the points where each
//              form makes them: the full form's Hit and jolt after the strength, the core
//              form's Response last

#include "engine/base/ee_float.h"
#include "engine/sim/exact/program.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <vector>

namespace torv::sim::collide {

using torv::ee::F;

// One corner of the outline; eight per body.
template <class Flag>
struct Point {
    F x{}, y{};           // car frame: x to the right, y to the front
    F dir_x{}, dir_y{};   // unit vector from the centre
    F from_x{}, from_y{}; // world position at the start of the remaining sweep
    F to_x{}, to_y{};     // and at its end
    std::uint32_t flags = 0; // bit 0 rests on a wall, bit 1 touches another car
    Flag hit = 0;
    F hit_time{};
    std::int32_t wall = 0;
    F wall_dir_x{}, wall_dir_y{};
    std::int32_t other = 0;
    std::int32_t other_edge = 0;
};

// Edge k runs from corner k to corner (k + 1) mod 8.
template <class Flag>
struct Edge {
    F x0{}, y0{}, x1{}, y1{};
    F nx{}, ny{}; // outward unit normal
    F d{};        // (-nx) x0 - ny y0
    Flag hit = 0;
    F hit_time{};
    std::int32_t wall = 0;
};

inline constexpr std::uint32_t kCornerOnWall = 1u;
inline constexpr std::uint32_t kCornerOnCar = 2u;

// The fields of both forms' bodies from inv_mass to in_yaw_rate, in this order. A value-
// initialised body is all zero; build gives the fields that mean none their -1.
template <class Flag>
struct BodyCommon {
    F inv_mass{};
    F inv_inertia{};
    std::array<Point<Flag>, 8> points{};
    std::array<Edge<Flag>, 8> edges{};
    F radius{};
    F t_done{};
    F from_x{}, from_y{}, from_z{}, from_heading{};
    F t_end{};
    F to_x{}, to_y{}, to_z{}, to_heading{};
    F move_x{}, move_y{}, move_z{}, move_heading{};
    F vel_x{}, vel_y{}, vel_z{}, yaw_rate{};
    F box_min_x{}, box_min_y{}, box_max_x{}, box_max_y{}, box_w{}, box_h{};
    Flag placed = 0;
    Flag hit_pair = 0, hit_point = 0, hit_corner = 0;
    F hit_time{};
    Flag sensor_hit = 0;
    F sensor_time{};
    std::int32_t pair_edge = 0, pair_other = 0, pair_corner = 0;
    F pair_x{}, pair_y{};
    std::int32_t hit_corner_index = 0;
    F hit_dir_x{}, hit_dir_y{};
    std::int32_t hit_wall = 0;
    std::int32_t hit_edge = 0;
    Flag enabled = 0;
    Flag hit_front = 0, hit_rear = 0;
    Flag wall_contact = 0, car_contact = 0;
    Flag sensor_before_hit = 0;
    F impact{};
    std::int32_t index = 0;
    F pos_x{}, pos_y{}, pos_z{};
    F in_vel_x{}, in_vel_y{}, in_vel_z{};
    F heading{};
    F in_yaw_rate{};
};

// Constants of both forms.
namespace k {
inline constexpr std::uint32_t half = 0x3F000000u;
inline constexpr std::uint32_t one = 0x3F800000u;
inline constexpr std::uint32_t two = 0x40000000u; // a time of none
inline constexpr std::uint32_t ten = 0x41200000u;
inline constexpr std::int32_t peak_hold = 60;
} // namespace k

// The release a rule follows, as a number (an override above 7 counts as that number).
constexpr int release_of(const Behaviour& b, Rule rule) { return static_cast<int>(b.follows(rule)); }

// The corner cut is the width times this.
constexpr F outline_cut(const Behaviour& b) {
    return release_of(b, Rule::collision_outline) <= 5 ? F(0x3E4CCCCDu) : F(0x3E4CCCCCu);
}

// The heading wrap's half turn and turn.
constexpr F wrap_pi(const Behaviour& b) {
    return release_of(b, Rule::soft_doubles) <= 5 ? F(0x40490FDBu) : F(0x40490FDAu);
}
constexpr F wrap_two_pi(const Behaviour& b) {
    return release_of(b, Rule::soft_doubles) <= 5 ? F(0x40C90FDBu) : F(0x40C90FDAu);
}

// The largest committed yaw rate, about 20 pi.
constexpr F yaw_limit(const Behaviour& b) {
    return release_of(b, Rule::soft_doubles) <= 5 ? F(0x427B53D2u) : F(0x427B53D0u);
}

// The peak's decay a step without a stronger hit, about 0.98.
constexpr F peak_decay(const Behaviour& b) {
    return release_of(b, Rule::soft_doubles) <= 5 ? F(0x3F7AE148u) : F(0x3F7AE147u);
}

// The steps a hit's rumble is held for.
constexpr std::int32_t rumble_reload(const Behaviour& b) {
    return (b.steps_per_second == 50 ? 20 : 24) - (release_of(b, Rule::soft_doubles) > 5 ? 1 : 0);
}

// Release 2 of the collision commit copies heading and yaw rate unwrapped and unclamped.
constexpr bool plain_commit(const Behaviour& b) { return release_of(b, Rule::collision_commit) == 2; }

template <class M>
concept Form = requires(typename M::Body& b, const typename M::Body& cb, const typename M::Input& in, F f) {
    typename M::Flag;
    typename M::Report;
    requires std::derived_from<typename M::Body, BodyCommon<typename M::Flag>>;
    { M::kReach } -> std::convertible_to<int>;
    { M::rules(cb) } -> std::same_as<const Behaviour&>;
    M::clear(b);
    M::keep_shape(b, f, f, f, f, f);
    M::clear_jolt(b);
    { M::dt(cb, in) } -> std::same_as<F>;
    { M::ghost(cb, in) } -> std::same_as<bool>;
    { M::rumble_out(cb, in) } -> std::same_as<F*>;
};

// The responses' constants.
namespace k {
inline constexpr std::uint32_t wall_impulse = 0xBF866666u; // -1.05, a restitution of 0.05
inline constexpr std::uint32_t pair_impulse = 0xBFC00000u; // -1.5, a restitution of 0.5
inline constexpr std::uint32_t wall_strength = 0x47C35000u; // 100000
inline constexpr std::uint32_t pair_strength = 0x466A6000u; // 15000
inline constexpr std::uint32_t wall_jolt = 0x47435000u;     // 50000
inline constexpr std::uint32_t jolt_floor = 0x3E4CCCCCu;    // one unit below 0.2
inline constexpr std::uint32_t quarter = 0x3E800000u;
inline constexpr std::uint32_t level_gap = 0x40800000u;     // 4.0
} // namespace k

// Release 2 of the wall friction runs its divisions without the zero tests.
constexpr bool plain_friction(const Behaviour& b) { return release_of(b, Rule::wall_friction) == 2; }
// Release 2 of the wall push-out takes 1 / sqrt(0) along a wall of no length.
constexpr bool open_zero_lsq(const Behaviour& b) { return release_of(b, Rule::wall_push_out) == 2; }

template <class M>
concept ResponseForm = Form<M> && requires(typename M::Body& b, const typename M::Body& cb, F f,
                                           std::vector<typename M::Body>& bodies,
                                           std::vector<typename M::Report>* out) {
    { M::on(typename M::Flag{}) } -> std::same_as<bool>;
    { M::wall_impulse(f) } -> std::same_as<F>;
    { M::pair_impulse(f) } -> std::same_as<F>;
    { M::friction_cap(f) } -> std::same_as<F>;
    { M::plain_friction(cb) } -> std::same_as<bool>;
    { M::open_zero_lsq(cb) } -> std::same_as<bool>;
    { M::level(cb, cb) } -> std::same_as<bool>;
    M::wall_hit(b, 0, f, out);
    M::wall_answered(cb, std::uint8_t{}, 0, f, f, f, f, f, out);
    M::pair_hit(bodies, 0, f, f, f, f, f, out);
    M::pair_answered(bodies, 0, f, f, f, f, f, f, f, out);
};

} // namespace torv::sim::collide
