/*
 * Describes one car as nested plain structs and ties it to the flat image through a single list of
 * visits. fields runs nine visit functions in turn, each handing a name, an index, an image offset
 * and a member reference to the caller's callable, which decides what to do with them. The slot
 * table behind loading, storing and comparing is collected this way, so a member takes part in
 * those only if it has a visit. Offsets are written out in the visits and not taken from the
 * structs: reordering members here leaves the image format alone, while changing a member's type
 * changes the width that is copied.
 */
#pragma once

// The exact per-car state of the car model. Its mirrored members copy, one by one, the fields
// of the earlier game's 5,852-byte console car record (the image, little-endian): each has the
// image field's width and signedness and is copied as raw bytes, never converted. 502 image
// bytes have no member; `later`, `emulation` and `electric` have no place in the image.
//
// `fields` visits the 1,519 mirrored members in one fixed order (not the declaration order);
// every user of the image layout instantiates it, so they all see the same slots.
//
// Threads: the slot table and the covered-bytes vector are built once, on first use, under
// one-time initialisation and are read-only afterwards; every call may run on any thread, one
// car at a time per caller.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace torv::sim::exact {

using torv::ee::F;

// The upper limit for a slot's end. The member that reaches furthest is speedo, at 5848 with four
// bytes, which ends exactly here.
inline constexpr std::uint32_t kImageSize = 5852;
inline constexpr int kSlotCount = 1523;
inline constexpr int kCoveredBytes = 5354;

// A piece-wise curve of at most N points. In the image: n at +0, ten unmirrored bytes, x at
// +12, y at +12 + 4N.
template <int N>
struct Table {
    // Signed and two bytes wide, as in the image. The arrays start at +12 all the same, so the
    // offset of x cannot be worked out from the size of n.
    std::int16_t n{};
    std::array<F, N> x{};
    std::array<F, N> y{};
};

// Twelve bytes in the image wherever it is visited: x at +0, y at +4, z at +8.
struct Vec3 {
    F x, y, z;
};

// A point on the road: across, height, along.
struct RoadPoint {
    F x, h, z;
};

// Occupies image bytes 328 to 519. The torque table takes the first 140 (12 + 2 × 64), which puts
// rev_limit at 468; byte 482, just before power_cap_on, has no member.
struct Engine {
    Table<16> torque;
    std::uint16_t rev_limit{};
    std::uint16_t idle{};
    F friction;
    std::array<std::int16_t, 2> turbo_knee{};
    std::array<std::uint8_t, 2> turbo_shape{};
    std::uint8_t power_cap_on{};
    F power_cap;
    F power_cap_soft;
    std::array<F, 2> turbo_peak;
    std::array<F, 2> turbo_rate;
    std::array<F, 2> turbo_coef;
    F boost_max;
};

// Starts at image byte 520, but not as one run: the tyre radii, their inverses and the widths,
// kept in Params here, lie at 644 to 675 between gear_speed and shift_clutch_torque.
struct Driveline {
    std::uint8_t layout{};
    std::uint8_t unequal{};
    std::uint8_t kind{};
    std::uint8_t gears{};
    std::uint8_t driven_axle{};
    F awd_k;
    F awd_capacity;
    F engine_inertia;
    std::array<std::uint8_t, 2> diff_type{};
    std::array<F, 2> diff_initial;
    std::array<F, 2> diff_accel;
    std::array<F, 2> diff_decel;
    std::uint16_t launch_rpm{};
    std::uint16_t up_rpm{};
    std::array<std::uint16_t, 6> down_rpm{};
    std::array<F, 8> ratio;
    std::array<F, 8> gear_speed;
    F shift_clutch_torque;
    std::array<F, 2> wheel_gain;
    std::array<F, 2> axle_inertia;
    // Both inverses are image fields of their own. Loading copies them beside the inertias and
    // does not recompute them, so code that changes an inertia has to set its inverse as well.
    F inv_axle_inertia;
    F inv_engine_inertia;
};

// Sixteen values here against seventeen four-byte places in the image: the one at +56, between k2
// and preload, has no member. The stride per axle is therefore 68 bytes, not 64.
struct Suspension {
    F knee, bump_limit, droop, offset, x_static, k;
    F bump_t, bump_o, bump_g, reb_t, reb_o, reb_g;
    F anti_roll, k2, preload, bump_damping;
};

// One record takes 436 image bytes, and six of them fill 936 to 3551. The visits of a record are
// spread over two functions: peak_slip and brake_peak come much later in the visit order than the
// rest.
struct TireRecord {
    F grip;
    F wear_rate;
    std::array<F, 16> mu;
    Table<8> curve_a;
    F peak_slip;
    Table<6> curve_b;
    Table<12> curve_c;
    F slip_drive;
    F slip_brake;
    F brake_peak;
    // Plain values without a count or x points of their own, unlike the neighbouring curves, so it
    // is an array and not a Table.
    std::array<F, 12> curve_d;
    Table<4> load_curve;
};

// The car parameters. Two-element arrays hold one value per axle (or steered wheel); `toe`
// and `tire_index` are indexed by wheel / 2.
struct Params {
    F body_front, body_rear, body_width, body_height;
    F dist_front, dist_rear, wheelbase, track, rear_weight;
    std::array<F, 2> half_track;
    std::uint8_t special{}; // 1: later.special[0] counts the car's standstill steps
    std::uint8_t drive_class{};
    F lat_transfer, long_transfer, cog_height;
    std::array<F, 2> ride_height;
    // mass and its two inverses are separate image fields. Nothing here keeps them in step, so a
    // change to mass must be carried into both inverses by the code that makes it.
    F mass, inv_mass, inv_sprung_mass;
    F x54;
    F max_lock;
    Table<6> steer_b;
    Table<6> steer_a;
    Table<6> steer_c;
    std::array<F, 2> steer_ratio;
    // The same pairing as for the masses: yaw_inertia at 296 and its inverse at 300 are loaded
    // independently of each other.
    F yaw_inertia, inv_yaw_inertia;
    std::array<F, 2> pitch_lever;
    std::array<F, 2> roll_lever;
    std::array<F, 2> pitch_tire;
    Engine e;
    Driveline d;
    std::array<F, 2> tire_radius;
    std::array<F, 2> inv_tire_radius;
    std::array<F, 2> width;
    std::array<F, 2> wheel_mass;
    std::array<Suspension, 2> susp;
    // In the image these two do not follow the usual Table layout. Both counts come first (848 and
    // 860), then both x arrays (872 and 888), then both y arrays (904 and 920).
    std::array<Table<4>, 2> camber_grip;
    // Records are picked through tire_index and not by wheel, so several tyre kinds, or both
    // halves of the index, can share one record. A change to a record reaches all of them.
    std::array<TireRecord, 6> tire;
    // 16 tyre kinds for wheels 0-1, then 16 for wheels 2-3: the tyre record (0-5) of each.
    std::array<std::uint8_t, 32> tire_index{};
    std::array<F, 2> axle_grip;
    F top_speed;
    std::array<F, 2> camber;
    std::array<F, 2> camber_gain;
    std::array<F, 2> cam_offset;
    std::array<F, 2> swing_arm;
    F steer_camber;
    std::array<F, 2> toe;
    std::array<F, 2> brake_torque;
    F handbrake_torque;
    F brake_coef;
    std::array<F, 2> abs_gain;
    std::array<F, 2> brake_slip_scale;
    std::array<F, 2> abs_peak_scale;
    F weight;
    F xe54; // wheels 0 and 1
    F xe58; // wheels 2 and 3
    F drag_coef;
    std::array<F, 2> downforce_coef;
    std::array<F, 2> wear_load_offset;
    std::array<F, 2> wear_load_gain;
};

// Appears twice in a car: once as its own member and once inside Driver. Both copies have the same
// inner layout, which lets one loop visit them; a member added here needs only one visit there.
struct Aids {
    F a_gain, a_thr, d_gain;
    std::array<std::uint8_t, 2> a_wheels{};
    std::array<std::uint8_t, 2> d_wheels{};
    F c_gain, c_thr, e_gain;
    std::array<std::uint8_t, 2> c_wheels{};
    std::array<std::uint8_t, 2> e_wheels{};
    F tcs_gain, tcs_lat_a, tcs_lat_b, tcs_scale;
    std::array<std::uint8_t, 4> on{};
};

// The computer-driver record.
struct Driver {
    F brake_factor, speed_scale, speed_offset, yaw_gain, sat_throttle, sat_brake;
    F look_speed, look_min, look_max;
    // The driver's own set, separate from the one directly in Car. In the image it begins at 3832,
    // 108 bytes after the car's set.
    Aids aids;
    F front_weight, corner_bonus, steer_rate, pit_speed;
    std::int32_t bonus_ticks{};
    F throttle_scale, downforce;
    std::uint8_t state{}, line{}, next{}, mode{}, next_kind{}, pit_limit{}, prev_line{};
    std::uint16_t arc_ticks{};
    F v_cur, v_next, blend;
    std::int8_t trim{};
    std::uint8_t x99{};
    std::int16_t cooldown{};
    F steer, throttle, brake;
    std::uint8_t reverse{};
    std::uint8_t xa9{};
    std::int16_t shift_lock{};
    std::int8_t gear_hint{};
    std::uint8_t gear_braking{};
    std::int8_t stop{};
    std::int8_t status{};
    F contact;
    // Eight single bytes at 3964 to 3971, directly in front of the car's position at 3972.
    std::array<std::uint8_t, 8> zone{};
};

// One wheel takes 164 image bytes. Three visit functions share its members, so each of them
// computes the same base, 4068 + 164 × i, and a change of stride or start has to reach all three.
struct Wheel {
    F ground0, ground, load, steer, camber, half_track, susp, damper_v, rim_speed;
    std::uint8_t surface{}, x25{}, surface_flags{};
    std::uint8_t x28{}, x29{}, smoke_count{};
    F smoke_emit, slip_intensity, skid_pitch, spin;
    Vec3 hub;
    F slip_gain, hub_vx, hub_vy, peak_force, wear_grip;
    std::uint8_t wear_byte{};
    std::int8_t wear_level{};
    std::uint8_t x94{};
    std::uint8_t flags{};
    F bump, circle, slip_ratio, speed_ramp, spring_f, damper_f, slip_dir, slip_fade;
    F force_a, force_b, fx_drive, fx_brake, brake, brake_heat, flap, flap_v, wear;
};

// One entry per wheel, 36 image bytes each. slip_state and slip_sign are single bytes at +16 and
// +18; the byte after each has no member.
struct TireForce {
    F brake_torque, react_drive, react_brake, torque;
    std::int8_t slip_state{};
    std::int8_t slip_sign{};
    F long_frac, steer_sin, steer_cos, slip_angle;
};

// One entry per wheel, 52 image bytes each, and every byte of them has a member. Entry k belongs
// to wheel k: save_previous reads g[k] and w[k] side by side.
struct Ground {
    F x, h, z;
    std::int32_t seg{};
    F height, attr_a, attr_b;
    Vec3 normal;
    F plane_d;
    // Stored next to attr_a and attr_b as separate image fields, so loading neither derives one
    // pair from the other nor checks that they agree.
    std::uint16_t attr_a_raw{}, attr_b_raw{};
    std::uint8_t miss{}, material{}, x32{}, flags{};
};

// Holds only what save_previous gathers for one hub. The middle member is the wheel's ground
// value, not the height h of the ground contact.
struct PrevHub {
    F x, ground, z;
};

// The previous step's values.
struct Previous {
    F pitch, roll, heading, ground_pitch, ground_roll;
    // Grouped by quantity, not by wheel: each array is 16 bytes in the image, so susp starts at
    // 5588 and steer at 5604. The hubs after them are grouped by wheel instead.
    std::array<F, 4> susp, steer, camber, half_track, spin, brake_heat, attr_a, attr_b;
    std::array<PrevHub, 4> hub;
    std::array<F, 4> flap;
    // save_previous fills the last three of these but does not write steer_view, which keeps its
    // value until other code sets it or an image is loaded.
    F steer_view, lag_heading_diff, lag_pitch_diff, f3e4;
};

// The third game's electric drive; nothing of the fourth game fills or reads it.
struct Electric {
    std::uint8_t on{};
    F max_torque;
    F power;
    std::uint8_t shift_held{}; // a refused shift: no drive and full regeneration this step
};

// Members stand in the order that is handy here; their image places come from the visits. A new
// member that is meant to be loaded, stored and compared needs a visit with its offset, name and
// exact width, or those operations will pass over it in silence.
struct Car {
    Params p;
    Aids aids;
    F dt;
    F flow;
    Driver ai;
    Vec3 pos, fwd, lat, up;
    Vec3 ground_pos, ground_fwd, ground_lat, ground_up;
    // Wheel numbers run 0 to 3 and mean the same in w, t, g, susp_x and the arrays of prev. Data
    // kept per axle is reached with the wheel number divided by 2, so wheels 2 and 3 share entry
    // 1.
    std::array<Wheel, 4> w;
    std::array<TireForce, 4> t;
    std::int8_t reverse_req{};
    std::int8_t shift_req{};
    std::uint8_t throttle_state{};
    std::uint8_t steer_class{};
    std::array<F, 2> drive_torque;
    F clutch_engine, clutch_wheel, inv_mass_eff, rolling, understeer, oversteer, terrain;
    std::array<F, 4> susp_x;
    std::array<F, 4> body_force;
    F f3e4; // distance along the lap
    std::uint8_t index{};
    std::int8_t control{};
    std::uint8_t ghost{};
    std::int8_t wheel_type{};
    std::int32_t road_seg{};
    F dist_total, odo_carry, odometer, engine_wear, oil, dirt;
    std::array<F, 4> x408;
    F clutch_req, steer_cmd, x420, steer_rate, throttle_pedal, brake_pedal, handbrake;
    std::int16_t laps{};
    std::uint8_t gear{};
    std::uint8_t clutch{};
    std::array<std::uint8_t, 2> diff_lock{};
    std::uint8_t shift_lockout{};
    std::uint8_t rev_limiter{};
    F turbo_load_prev, turbo_load;
    std::array<std::int16_t, 2> turbo_lag{};
    F omega;
    Vec3 vel;
    std::array<F, 2> axle_speed;
    std::uint8_t centre_locked{};
    std::uint8_t pedal_style{};
    std::uint16_t antihunt{};
    std::uint8_t kickdown{}, kickdown_timer{}, kickdown_count{}, lap_base{};
    F pitch, roll, heading, lat_g, yaw_accel, yaw_rate, pitch_rate, roll_rate, speed, lat_speed;
    std::int16_t rpm{};
    std::uint8_t sector{};
    std::uint8_t x493{};
    F ground_pitch, ground_roll, countersteer, inv_dt, throttle, lock_lo, lock_hi;
    F torque_wot, torque_friction, drag;
    std::array<F, 2> downforce;
    F a_x, a_y, heave_acc, x4d0, x4d4, drive_sum;
    std::uint8_t race_hold{}, bump_mask{};
    std::int8_t pit_box{};
    std::uint8_t off_count{}, finished{};
    std::int8_t rank{};
    std::uint16_t turbo_pitch{};
    std::uint8_t x4e4{}, x4e5{}, turbo_spool{}, blowoff_state{};
    F blowoff, intake, hit_rumble, clutch_torque;
    F lag_heading_diff, lag_pitch_diff, lag_heading, lag_heading_rate, lag_heading_acc;
    F lag_pitch, lag_pitch_rate, ffb;
    std::int32_t ffb_count{};
    std::uint8_t x51c{}, x51d{}, course_out{}, blip{}, ascc_status{}, tcs_status{}, full_throttle{};
    std::int8_t steer_pct{};
    F time_scale, slip_target, slip_filter;
    std::uint32_t x530{}; // race time at which the current lap began, milliseconds
    std::uint8_t driver_kind{};
    std::uint8_t x535{};
    std::uint16_t hold{};
    std::array<Ground, 4> g;
    RoadPoint draw_pos, draw_ground;
    F steer_view;
    RoadPoint draw_pos_prev, draw_ground_prev;
    Previous prev;
    std::int16_t wheel_pos{};
    std::int16_t wheel_pos_prev{};
    F speed_abs, max_speed;
    std::uint32_t best_lap{}; // milliseconds; 359999999 when there is none
    F feedback;
    std::uint8_t hit_kind{};
    std::uint8_t hit_part{};
    std::uint16_t ai_hold{};
    std::uint8_t x16d0{}, x16d1{}, x16d4{};
    std::uint8_t rumble{};
    std::uint8_t steer_force{};
    F speedo;

    // Has no image place, so load_image leaves it alone: a car that is reused for another image
    // carries its old values along unless the caller resets them. first_difference does look at
    // it, after all the mirrored members.
    struct Later {
        F ratio; // the stepless transmission's current ratio
        std::array<std::uint8_t, 8> special{}; // [0] counts a special car's standstill steps
    };
    Later later;
    // The image does not say which release it belongs to. Loading keeps whatever is set here, so
    // the caller picks the behaviour separately from the data.
    Behaviour emulation = own_behaviour(Program::ntsc_u);
    Electric electric;
};

// The image copies write members through byte pointers and memcpy, which is defined only for
// trivially copyable types. A std::string or a virtual function anywhere in the car would break
// that rule, and stops the build here.
static_assert(std::is_trivially_copyable_v<Car>);

// The release the car follows under a rule.
inline int release(const Car& car, Rule rule) { return static_cast<int>(car.emulation.follows(rule)); }

namespace detail {

// The visits of one table: n with index t, then x[k] and y[k] in pairs, each with index k for
// a single table (t < 0) and t·N + k for a table of an array.
template <int N, class T, class V>
void table_visits(const char* n_name, const char* x_name, const char* y_name, int t, std::uint32_t n_at,
                  std::uint32_t x_at, std::uint32_t y_at, T& table, V& visit) {
    // The count is reported with the index of the table itself, so a single table's count has −1
    // and prints without brackets.
    visit(n_name, t, n_at, table.n);
    for (int k = 0; k < N; ++k) {
        // The points of an array of tables are numbered straight through. For table 1 with N = 4,
        // point 2 gets index 1 × 4 + 2 = 6.
        const int index = t < 0 ? k : t * N + k;
        const auto step = static_cast<std::uint32_t>(4 * k);
        visit(x_name, index, x_at + step, table.x[k]);
        visit(y_name, index, y_at + step, table.y[k]);
    }
}

// Items of the visit order, in order; split so that no one function grows too large for
// the compilers' instrumented builds.
template <class C, class V>
[[gnu::noinline]] void visits_1(C& car, V& visit) {
    using U = std::uint32_t;
    // The nine visit functions open with the same two aliases whether they use them or not; the
    // attribute keeps the unused ones from raising warnings.
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    // The visit order has an effect only where slots are searched: first_difference reports the
    // earliest one that differs. The image copies give the same result in any order, since each
    // visit carries its own offset.
    for (int i = 0; i < 2; ++i) {
        visit("p.steer_ratio", i, 288 + 4 * U(i), p.steer_ratio[i]);
        visit("p.toe", i, 3632 + 4 * U(i), p.toe[i]);
    }

    visit("steer_cmd", -1, 5024u, car.steer_cmd);
    visit("pitch", -1, 5100u, car.pitch);
    visit("roll", -1, 5104u, car.roll);
    visit("heading", -1, 5108u, car.heading);
    visit("ground_pitch", -1, 5144u, car.ground_pitch);
    visit("ground_roll", -1, 5148u, car.ground_roll);
    visit("f3e4", -1, 4968u, car.f3e4);
    visit("lag_heading_diff", -1, 5244u, car.lag_heading_diff);
    visit("lag_pitch_diff", -1, 5248u, car.lag_pitch_diff);

    for (int i = 0; i < 4; ++i) {
        // Base of wheel i: for i = 2 it is 4068 + 328 = 4396, so w.ground of that wheel lies at
        // 4400. The wheel members visited here are those that have a counterpart in prev; the
        // others follow in visits_6 and visits_9.
        const U wi = 4068 + 164 * U(i);
        auto& w = car.w[i];
        visit("w.ground", i, wi + 4, w.ground);
        visit("w.steer", i, wi + 12, w.steer);
        visit("w.camber", i, wi + 16, w.camber);
        visit("w.half_track", i, wi + 20, w.half_track);
        visit("w.susp", i, wi + 24, w.susp);
        visit("w.spin", i, wi + 56, w.spin);
        visit("w.brake_heat", i, wi + 148, w.brake_heat);
        visit("w.flap", i, wi + 152, w.flap);
        // Base of contact i. For i = 3 it is 5464, and flags at +51 is byte 5515, the last one
        // before draw_pos at 5516.
        const U gi = 5308 + 52 * U(i);
        auto& g = car.g[i];
        visit("g.x", i, gi + 0, g.x);
        visit("g.h", i, gi + 4, g.h);
        visit("g.z", i, gi + 8, g.z);
        visit("g.seg", i, gi + 12, g.seg);
        visit("g.height", i, gi + 16, g.height);
        visit("g.attr_a", i, gi + 20, g.attr_a);
        visit("g.attr_b", i, gi + 24, g.attr_b);
        visit("g.normal.x", i, gi + 28, g.normal.x);
        visit("g.normal.y", i, gi + 32, g.normal.y);
        visit("g.normal.z", i, gi + 36, g.normal.z);
        visit("g.plane_d", i, gi + 40, g.plane_d);
        visit("g.attr_a_raw", i, gi + 44, g.attr_a_raw);
        visit("g.attr_b_raw", i, gi + 46, g.attr_b_raw);
        visit("g.miss", i, gi + 48, g.miss);
        visit("g.material", i, gi + 49, g.material);
        visit("g.x32", i, gi + 50, g.x32);
        visit("g.flags", i, gi + 51, g.flags);
        // Only the sine and cosine are visited at this point. visits_6 forms the same base again
        // for the other members, so the two expressions must stay alike.
        const U ti = 4724 + 36 * U(i);
        visit("t.steer_sin", i, ti + 24, car.t[i].steer_sin);
        visit("t.steer_cos", i, ti + 28, car.t[i].steer_cos);
        auto& pv = car.prev;
        // Steps four bytes per wheel inside arrays that hold one quantity each: for i = 3,
        // prev.susp is at 5600 and prev.steer at 5616.
        const U e = 4 * U(i);
        visit("prev.susp", i, 5588 + e, pv.susp[i]);
        visit("prev.steer", i, 5604 + e, pv.steer[i]);
        visit("prev.camber", i, 5620 + e, pv.camber[i]);
        visit("prev.half_track", i, 5636 + e, pv.half_track[i]);
        visit("prev.spin", i, 5652 + e, pv.spin[i]);
        visit("prev.brake_heat", i, 5668 + e, pv.brake_heat[i]);
        visit("prev.attr_a", i, 5684 + e, pv.attr_a[i]);
        visit("prev.attr_b", i, 5700 + e, pv.attr_b[i]);
        // Hubs step by twelve bytes. The last one starts at 5752 and ends at 5764, where prev.flap
        // begins.
        const U hi = 5716 + 12 * U(i);
        visit("prev.hub.x", i, hi + 0, pv.hub[i].x);
        visit("prev.hub.ground", i, hi + 4, pv.hub[i].ground);
        visit("prev.hub.z", i, hi + 8, pv.hub[i].z);
        visit("prev.flap", i, 5764 + e, pv.flap[i]);
    }
}

template <class C, class V>
[[gnu::noinline]] void visits_2(C& car, V& visit) {
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    // The single values of the block whose wheel arrays visits_1 has handled. These five fill 5568
    // to 5587, right before prev.susp; the four after them fill 5780 to 5795, right after
    // prev.flap.
    visit("prev.pitch", -1, 5568u, car.prev.pitch);
    visit("prev.roll", -1, 5572u, car.prev.roll);
    visit("prev.heading", -1, 5576u, car.prev.heading);
    visit("prev.ground_pitch", -1, 5580u, car.prev.ground_pitch);
    visit("prev.ground_roll", -1, 5584u, car.prev.ground_roll);
    visit("prev.steer_view", -1, 5780u, car.prev.steer_view);
    visit("prev.lag_heading_diff", -1, 5784u, car.prev.lag_heading_diff);
    visit("prev.lag_pitch_diff", -1, 5788u, car.prev.lag_pitch_diff);
    visit("prev.f3e4", -1, 5792u, car.prev.f3e4);

    // The two current points take 5516 to 5539 and the two previous ones 5544 to 5567, with
    // steer_view between them at 5540. The run therefore cannot be treated as four points in a
    // row.
    visit("draw_pos.x", -1, 5516u, car.draw_pos.x);
    visit("draw_pos.h", -1, 5520u, car.draw_pos.h);
    visit("draw_pos.z", -1, 5524u, car.draw_pos.z);
    visit("draw_ground.x", -1, 5528u, car.draw_ground.x);
    visit("draw_ground.h", -1, 5532u, car.draw_ground.h);
    visit("draw_ground.z", -1, 5536u, car.draw_ground.z);
    visit("steer_view", -1, 5540u, car.steer_view);
    visit("draw_pos_prev.x", -1, 5544u, car.draw_pos_prev.x);
    visit("draw_pos_prev.h", -1, 5548u, car.draw_pos_prev.h);
    visit("draw_pos_prev.z", -1, 5552u, car.draw_pos_prev.z);
    visit("draw_ground_prev.x", -1, 5556u, car.draw_ground_prev.x);
    visit("draw_ground_prev.h", -1, 5560u, car.draw_ground_prev.h);
    visit("draw_ground_prev.z", -1, 5564u, car.draw_ground_prev.z);

    // Two bytes each, at 5796 and 5798, and signed; the widths follow from the member types, so
    // changing one of them to a four-byte type would make the two slots overlap.
    visit("wheel_pos", -1, 5796u, car.wheel_pos);
    visit("wheel_pos_prev", -1, 5798u, car.wheel_pos_prev);
    visit("speed_abs", -1, 5800u, car.speed_abs);
    visit("max_speed", -1, 5804u, car.max_speed);
    visit("feedback", -1, 5832u, car.feedback);
    visit("rumble", -1, 5845u, car.rumble);
    visit("steer_force", -1, 5846u, car.steer_force);
    visit("speedo", -1, 5848u, car.speedo);
}

template <class C, class V>
[[gnu::noinline]] void visits_3(C& car, V& visit) {
    using U = std::uint32_t;
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    auto single = [&](const char* n, const char* x, const char* y, U n_at, auto& table) {
        // The capacity is read from the table's type, so a caller gives only the offset of the
        // count. For the torque table N is 16: count at 328, x at 328 + 12 = 340, y at 340 + 64 =
        // 404, and the end at 468.
        constexpr int N = static_cast<int>(std::tuple_size_v<std::remove_cvref_t<decltype(table.x)>>);
        detail::table_visits<N>(n, x, y, -1, n_at, n_at + 12, n_at + 12 + 4 * N, table, visit);
    };
    visit("p.body_front", -1, 16u, p.body_front);
    visit("p.body_rear", -1, 20u, p.body_rear);
    visit("p.body_width", -1, 24u, p.body_width);
    visit("p.body_height", -1, 28u, p.body_height);
    visit("p.dist_front", -1, 32u, p.dist_front);
    visit("p.dist_rear", -1, 36u, p.dist_rear);
    visit("p.wheelbase", -1, 40u, p.wheelbase);
    visit("p.track", -1, 44u, p.track);
    visit("p.rear_weight", -1, 48u, p.rear_weight);
    visit("p.x54", -1, 100u, p.x54);
    visit("p.max_lock", -1, 104u, p.max_lock);
    visit("p.xe54", -1, 3684u, p.xe54);

    // Six-point tables take 12 + 24 + 24 = 60 bytes, hence the starts 108, 168 and 228. The third
    // ends at 288, where steer_ratio begins.
    single("p.steer_b.n", "p.steer_b.x", "p.steer_b.y", 108, p.steer_b);
    single("p.steer_a.n", "p.steer_a.x", "p.steer_a.y", 168, p.steer_a);
    single("p.steer_c.n", "p.steer_c.x", "p.steer_c.y", 228, p.steer_c);
    single("p.e.torque.n", "p.e.torque.x", "p.e.torque.y", 328, p.e.torque);

    visit("p.e.friction", -1, 472u, p.e.friction);
    visit("p.e.rev_limit", -1, 468u, p.e.rev_limit);
    visit("p.e.idle", -1, 470u, p.e.idle);
    visit("p.e.power_cap_on", -1, 483u, p.e.power_cap_on);
    visit("p.e.power_cap", -1, 484u, p.e.power_cap);
    visit("p.e.power_cap_soft", -1, 488u, p.e.power_cap_soft);
    visit("p.e.boost_max", -1, 516u, p.e.boost_max);

    // From here on neighbouring visits often jump about in the image. That is harmless for the
    // copies, but a gap or an overlap is not visible from the sequence of lines; the offsets have
    // to be compared.
    visit("p.d.unequal", -1, 521u, p.d.unequal);
    visit("p.d.kind", -1, 538u, p.d.kind);
    visit("p.d.layout", -1, 520u, p.d.layout);
    visit("p.d.gears", -1, 522u, p.d.gears);
    visit("p.d.driven_axle", -1, 523u, p.d.driven_axle);
    visit("p.d.awd_k", -1, 524u, p.d.awd_k);
    visit("p.d.awd_capacity", -1, 528u, p.d.awd_capacity);
    visit("p.d.engine_inertia", -1, 532u, p.d.engine_inertia);
    visit("p.d.launch_rpm", -1, 564u, p.d.launch_rpm);
    visit("p.d.up_rpm", -1, 566u, p.d.up_rpm);
    visit("p.d.shift_clutch_torque", -1, 676u, p.d.shift_clutch_torque);
    visit("p.d.inv_axle_inertia", -1, 696u, p.d.inv_axle_inertia);
    visit("p.d.inv_engine_inertia", -1, 700u, p.d.inv_engine_inertia);

    for (int i = 0; i < 2; ++i) {
        const U u = U(i);
        // Each array steps by its own element size. For i = 1 the knee is at 478 (two bytes each),
        // the shape at 481 (one byte) and the peak at 496 (four bytes).
        visit("p.e.turbo_knee", i, 476 + 2 * u, p.e.turbo_knee[i]);
        visit("p.e.turbo_shape", i, 480 + u, p.e.turbo_shape[i]);
        visit("p.e.turbo_peak", i, 492 + 4 * u, p.e.turbo_peak[i]);
        visit("p.e.turbo_rate", i, 500 + 4 * u, p.e.turbo_rate[i]);
        visit("p.e.turbo_coef", i, 508 + 4 * u, p.e.turbo_coef[i]);
        visit("p.d.diff_type", i, 536 + u, p.d.diff_type[i]);
        visit("p.d.diff_initial", i, 540 + 4 * u, p.d.diff_initial[i]);
        visit("p.d.diff_accel", i, 548 + 4 * u, p.d.diff_accel[i]);
        visit("p.d.diff_decel", i, 556 + 4 * u, p.d.diff_decel[i]);
        visit("p.d.wheel_gain", i, 680 + 4 * u, p.d.wheel_gain[i]);
        visit("p.d.axle_inertia", i, 688 + 4 * u, p.d.axle_inertia[i]);
    }

    // The sixth entry is at 578 and ends at 580, where the ratios start.
    for (int k = 0; k < 6; ++k) visit("p.d.down_rpm", k, 568 + 2 * U(k), p.d.down_rpm[k]);
    // Two arrays of eight, visited in pairs by gear but stored one after the other: ratio fills
    // 580 to 611 and gear_speed 612 to 643.
    for (int k = 0; k < 8; ++k) {
        visit("p.d.ratio", k, 580 + 4 * U(k), p.d.ratio[k]);
        visit("p.d.gear_speed", k, 612 + 4 * U(k), p.d.gear_speed[k]);
    }

    visit("p.handbrake_torque", -1, 3648u, p.handbrake_torque);
    visit("p.drag_coef", -1, 3696u, p.drag_coef);
    visit("p.lat_transfer", -1, 68u, p.lat_transfer);
    visit("p.long_transfer", -1, 72u, p.long_transfer);
    visit("p.mass", -1, 88u, p.mass);
    visit("p.inv_mass", -1, 92u, p.inv_mass);
    visit("p.inv_sprung_mass", -1, 96u, p.inv_sprung_mass);
    visit("p.steer_camber", -1, 3628u, p.steer_camber);
    visit("p.inv_yaw_inertia", -1, 300u, p.inv_yaw_inertia);
}

template <class C, class V>
[[gnu::noinline]] void visits_4(C& car, V& visit) {
    using U = std::uint32_t;
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    // a is the axle. The whole set for axle 0 is visited before that for axle 1, so in a
    // comparison a differing spring on axle 0 is reported ahead of a differing track on axle 1.
    for (int a = 0; a < 2; ++a) {
        const U e = 4 * U(a);
        visit("p.half_track", a, 56 + e, p.half_track[a]);
        visit("p.pitch_lever", a, 304 + e, p.pitch_lever[a]);
        visit("p.roll_lever", a, 312 + e, p.roll_lever[a]);
        visit("p.pitch_tire", a, 320 + e, p.pitch_tire[a]);
        visit("p.tire_radius", a, 644 + e, p.tire_radius[a]);
        visit("p.inv_tire_radius", a, 652 + e, p.inv_tire_radius[a]);
        visit("p.width", a, 660 + e, p.width[a]);
        visit("p.wheel_mass", a, 704 + e, p.wheel_mass[a]);
        visit("p.camber", a, 3596 + e, p.camber[a]);
        visit("p.camber_gain", a, 3604 + e, p.camber_gain[a]);
        visit("p.swing_arm", a, 3620 + e, p.swing_arm[a]);
        visit("p.brake_torque", a, 3640 + e, p.brake_torque[a]);
        visit("p.wear_load_offset", a, 3708 + e, p.wear_load_offset[a]);
        visit("p.wear_load_gain", a, 3716 + e, p.wear_load_gain[a]);
        visit("p.axle_grip", a, 3584 + e, p.axle_grip[a]);
        visit("p.downforce_coef", a, 3700 + e, p.downforce_coef[a]);
        // The two camber-grip tables keep both counts first, then the points of both.
        detail::table_visits<4>("p.camber_grip.n", "p.camber_grip.x", "p.camber_grip.y", a, 848 + 12 * U(a),
                                872 + 16 * U(a), 904 + 16 * U(a), p.camber_grip[a], visit);
        visit("p.abs_gain", a, 3656 + e, p.abs_gain[a]);
        visit("p.brake_slip_scale", a, 3664 + e, p.brake_slip_scale[a]);
        visit("p.abs_peak_scale", a, 3672 + e, p.abs_peak_scale[a]);
        for (int k = 0; k < 16; ++k) {
            // Sixteen entries belong to each axle. Axle 1 with kind 3 gives j = 19 and byte 3571;
            // the largest j is 31, at 3583, right before axle_grip.
            const int j = 16 * a + k;
            visit("p.tire_index", j, 3552 + U(j), p.tire_index[j]);
        }
        // 712 for axle 0 and 780 for axle 1, ending at 848 where the camber-grip counts begin.
        const U s = 712 + 68 * U(a);
        auto& su = p.susp[a];
        visit("p.susp.knee", a, s + 0, su.knee);
        visit("p.susp.bump_limit", a, s + 4, su.bump_limit);
        visit("p.susp.droop", a, s + 8, su.droop);
        visit("p.susp.offset", a, s + 12, su.offset);
        visit("p.susp.x_static", a, s + 16, su.x_static);
        visit("p.susp.k", a, s + 20, su.k);
        visit("p.susp.bump_t", a, s + 24, su.bump_t);
        visit("p.susp.bump_o", a, s + 28, su.bump_o);
        visit("p.susp.bump_g", a, s + 32, su.bump_g);
        visit("p.susp.reb_t", a, s + 36, su.reb_t);
        visit("p.susp.reb_o", a, s + 40, su.reb_o);
        visit("p.susp.reb_g", a, s + 44, su.reb_g);
        visit("p.susp.anti_roll", a, s + 48, su.anti_roll);
        visit("p.susp.k2", a, s + 52, su.k2);
        visit("p.susp.preload", a, s + 60, su.preload);
        visit("p.susp.bump_damping", a, s + 64, su.bump_damping);
    }
}

template <class C, class V>
[[gnu::noinline]] void visits_5(C& car, V& visit) {
    using U = std::uint32_t;
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    for (int r = 0; r < 6; ++r) {
        // Base of record r: for r = 2 it is 936 + 872 = 1808. visits_9 writes the same expression
        // out for its two members, so a change here belongs there as well.
        const U b = 936 + 436 * U(r);
        auto& tr = p.tire[r];
        visit("p.tire.grip", r, b + 0, tr.grip);
        visit("p.tire.wear_rate", r, b + 4, tr.wear_rate);
        visit("p.tire.slip_drive", r, b + 320, tr.slip_drive);
        visit("p.tire.slip_brake", r, b + 324, tr.slip_brake);
        // All sixteen values carry the record number as index, so name and index alone do not tell
        // them apart; the image offset does. The same holds for curve_a to curve_d below.
        for (int k = 0; k < 16; ++k) visit("p.tire.mu", r, b + 8 + 4 * U(k), tr.mu[k]);
        visit("p.tire.curve_a.n", r, b + 72, tr.curve_a.n);
        visit("p.tire.curve_b.n", r, b + 152, tr.curve_b.n);
        visit("p.tire.curve_c.n", r, b + 212, tr.curve_c.n);
        // With the count at +72, x starts at +84 and y 32 bytes on at +116. The table ends at
        // +148, where peak_slip lies.
        for (int k = 0; k < 8; ++k) {
            visit("p.tire.curve_a.x", r, b + 84 + 4 * U(k), tr.curve_a.x[k]);
            visit("p.tire.curve_a.y", r, b + 116 + 4 * U(k), tr.curve_a.y[k]);
        }
        for (int k = 0; k < 6; ++k) {
            visit("p.tire.curve_b.x", r, b + 164 + 4 * U(k), tr.curve_b.x[k]);
            visit("p.tire.curve_b.y", r, b + 188 + 4 * U(k), tr.curve_b.y[k]);
        }
        // One loop serves curve_c and curve_d because both hold twelve values. If either gets
        // another length, the loop has to be split.
        for (int k = 0; k < 12; ++k) {
            visit("p.tire.curve_c.x", r, b + 224 + 4 * U(k), tr.curve_c.x[k]);
            visit("p.tire.curve_c.y", r, b + 272 + 4 * U(k), tr.curve_c.y[k]);
            visit("p.tire.curve_d", r, b + 344 + 4 * U(k), tr.curve_d[k]);
        }
        // This table goes through table_visits, so its points are numbered 4 × r + k, unlike the
        // other curves of the record. It ends at b + 436, exactly where the next record begins.
        detail::table_visits<4>("p.tire.load_curve.n", "p.tire.load_curve.x", "p.tire.load_curve.y", r, b + 392, b + 404,
                                b + 420, tr.load_curve, visit);
    }
}

template <class C, class V>
[[gnu::noinline]] void visits_6(C& car, V& visit) {
    using U = std::uint32_t;
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    for (int i = 0; i < 4; ++i) {
        // The same wheel base as in visits_1. The offsets used there are left out below: visiting
        // one twice would put two slots on the same bytes.
        const U wi = 4068 + 164 * U(i);
        auto& w = car.w[i];
        visit("w.ground0", i, wi + 0, w.ground0);
        visit("w.load", i, wi + 8, w.load);
        visit("w.damper_v", i, wi + 28, w.damper_v);
        visit("w.rim_speed", i, wi + 32, w.rim_speed);
        visit("w.surface", i, wi + 36, w.surface);
        visit("w.x25", i, wi + 37, w.x25);
        visit("w.surface_flags", i, wi + 38, w.surface_flags);
        visit("w.x28", i, wi + 40, w.x28);
        visit("w.smoke_count", i, wi + 42, w.smoke_count);
        visit("w.smoke_emit", i, wi + 44, w.smoke_emit);
        visit("w.slip_intensity", i, wi + 48, w.slip_intensity);
        visit("w.skid_pitch", i, wi + 52, w.skid_pitch);
        visit("w.hub.x", i, wi + 60, w.hub.x);
        visit("w.hub.y", i, wi + 64, w.hub.y);
        visit("w.hub.z", i, wi + 68, w.hub.z);
        visit("w.slip_gain", i, wi + 72, w.slip_gain);
        visit("w.hub_vx", i, wi + 76, w.hub_vx);
        visit("w.hub_vy", i, wi + 80, w.hub_vy);
        visit("w.peak_force", i, wi + 84, w.peak_force);
        visit("w.wear_grip", i, wi + 88, w.wear_grip);
        visit("w.wear_byte", i, wi + 92, w.wear_byte);
        visit("w.wear_level", i, wi + 93, w.wear_level);
        visit("w.x94", i, wi + 94, w.x94);
        visit("w.flags", i, wi + 95, w.flags);
        visit("w.bump", i, wi + 96, w.bump);
        visit("w.circle", i, wi + 100, w.circle);
        visit("w.slip_ratio", i, wi + 104, w.slip_ratio);
        visit("w.speed_ramp", i, wi + 108, w.speed_ramp);
        visit("w.spring_f", i, wi + 112, w.spring_f);
        visit("w.damper_f", i, wi + 116, w.damper_f);
        visit("w.slip_dir", i, wi + 120, w.slip_dir);
        visit("w.slip_fade", i, wi + 124, w.slip_fade);
        visit("w.force_a", i, wi + 128, w.force_a);
        visit("w.force_b", i, wi + 132, w.force_b);
        visit("w.fx_drive", i, wi + 136, w.fx_drive);
        visit("w.fx_brake", i, wi + 140, w.fx_brake);
        visit("w.brake", i, wi + 144, w.brake);
        visit("w.flap_v", i, wi + 156, w.flap_v);
        visit("w.wear", i, wi + 160, w.wear);
        // The same tyre-force base as in visits_1, which has already visited +24 and +28. That is
        // why slip_angle at +32 follows long_frac at +20 directly here.
        const U ti = 4724 + 36 * U(i);
        auto& t = car.t[i];
        visit("t.brake_torque", i, ti + 0, t.brake_torque);
        visit("t.react_drive", i, ti + 4, t.react_drive);
        visit("t.react_brake", i, ti + 8, t.react_brake);
        visit("t.torque", i, ti + 12, t.torque);
        visit("t.slip_state", i, ti + 16, t.slip_state);
        visit("t.slip_sign", i, ti + 18, t.slip_sign);
        visit("t.long_frac", i, ti + 20, t.long_frac);
        visit("t.slip_angle", i, ti + 32, t.slip_angle);
        // Two arrays of four kept outside the wheel blocks: susp_x fills 4920 to 4935 and
        // body_force 4936 to 4951.
        visit("susp_x", i, 4920 + 4 * U(i), car.susp_x[i]);
        visit("body_force", i, 4936 + 4 * U(i), car.body_force[i]);
    }
}

template <class C, class V>
[[gnu::noinline]] void visits_7(C& car, V& visit) {
    using U = std::uint32_t;
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    for (int j = 0; j < 2; ++j) {
        // Index 0 is the car's own set and index 1 the driver's. Both have the same type, so one
        // list of offsets serves the two.
        auto& ad = j == 0 ? car.aids : car.ai.aids;
        // Gives 3724 and 3832. Only the first 52 of the 108 bytes are visited as aids: the car's
        // set ends at 3776, where dt lies, and the driver's at 3884, where front_weight lies.
        const U b = 3724 + 108 * U(j);
        visit("aids.a_gain", j, b + 0, ad.a_gain);
        visit("aids.a_thr", j, b + 4, ad.a_thr);
        visit("aids.d_gain", j, b + 8, ad.d_gain);
        visit("aids.c_gain", j, b + 16, ad.c_gain);
        visit("aids.c_thr", j, b + 20, ad.c_thr);
        visit("aids.e_gain", j, b + 24, ad.e_gain);
        // The element is written into the name because the index is already taken by the set. For
        // j = 1 this reads "aids[1].a_wheels[0]".
        visit("aids.a_wheels[0]", j, b + 12, ad.a_wheels[0]);
        visit("aids.a_wheels[1]", j, b + 13, ad.a_wheels[1]);
        visit("aids.d_wheels[0]", j, b + 14, ad.d_wheels[0]);
        visit("aids.d_wheels[1]", j, b + 15, ad.d_wheels[1]);
        visit("aids.c_wheels[0]", j, b + 28, ad.c_wheels[0]);
        visit("aids.c_wheels[1]", j, b + 29, ad.c_wheels[1]);
        visit("aids.e_wheels[0]", j, b + 30, ad.e_wheels[0]);
        visit("aids.e_wheels[1]", j, b + 31, ad.e_wheels[1]);
        visit("aids.tcs_gain", j, b + 32, ad.tcs_gain);
        visit("aids.tcs_lat_a", j, b + 36, ad.tcs_lat_a);
        visit("aids.tcs_lat_b", j, b + 40, ad.tcs_lat_b);
        visit("aids.tcs_scale", j, b + 44, ad.tcs_scale);
        visit("aids.on[0]", j, b + 48, ad.on[0]);
        visit("aids.on[1]", j, b + 49, ad.on[1]);
        visit("aids.on[2]", j, b + 50, ad.on[2]);
        visit("aids.on[3]", j, b + 51, ad.on[3]);
    }

    visit("dt", -1, 3776u, car.dt);
    visit("ai.mode", -1, 3915u, ai.mode);
    visit("ai.steer", -1, 3940u, ai.steer);
    visit("ai.throttle", -1, 3944u, ai.throttle);
    visit("ai.brake", -1, 3948u, ai.brake);
    visit("ai.reverse", -1, 3952u, ai.reverse);
    visit("ai.shift_lock", -1, 3954u, ai.shift_lock);
    visit("ai.contact", -1, 3960u, ai.contact);
    for (int k = 0; k < 8; ++k) visit("ai.zone", k, 3964 + U(k), ai.zone[k]);

    visit("reverse_req", -1, 4868u, car.reverse_req);
    visit("shift_req", -1, 4869u, car.shift_req);
    visit("throttle_state", -1, 4870u, car.throttle_state);
    visit("steer_class", -1, 4871u, car.steer_class);
    // Four arrays from different places, each with its own step. For i = 1 the offsets are 4876,
    // 5053, 5066 and 5088.
    for (int i = 0; i < 2; ++i) {
        visit("drive_torque", i, 4872 + 4 * U(i), car.drive_torque[i]);
        visit("diff_lock", i, 5052 + U(i), car.diff_lock[i]);
        visit("turbo_lag", i, 5064 + 2 * U(i), car.turbo_lag[i]);
        visit("axle_speed", i, 5084 + 4 * U(i), car.axle_speed[i]);
    }
    visit("clutch_engine", -1, 4880u, car.clutch_engine);
    visit("clutch_wheel", -1, 4884u, car.clutch_wheel);

    // Takes the three names as whole literals, because a slot keeps the pointer it is given: a
    // name assembled in a local buffer would no longer exist when the slot is read.
    auto vec = [&](const char* x, const char* y, const char* z, U at, auto& v) {
        visit(x, -1, at, v.x);
        visit(y, -1, at + 4, v.y);
        visit(z, -1, at + 8, v.z);
    };
    // Eight vectors of twelve bytes follow each other from 3972. The last ends at 3972 + 96 =
    // 4068, the base of wheel 0.
    vec("pos.x", "pos.y", "pos.z", 3972, car.pos);
    vec("fwd.x", "fwd.y", "fwd.z", 3984, car.fwd);
    vec("lat.x", "lat.y", "lat.z", 3996, car.lat);
    vec("up.x", "up.y", "up.z", 4008, car.up);
    vec("ground_pos.x", "ground_pos.y", "ground_pos.z", 4020, car.ground_pos);
    vec("ground_fwd.x", "ground_fwd.y", "ground_fwd.z", 4032, car.ground_fwd);
    vec("ground_lat.x", "ground_lat.y", "ground_lat.z", 4044, car.ground_lat);
    vec("ground_up.x", "ground_up.y", "ground_up.z", 4056, car.ground_up);
}

template <class C, class V>
[[gnu::noinline]] void visits_8(C& car, V& visit) {
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    // Single members, each with index −1 and a literal offset. There is no formula to check these
    // against, so a moved field has to be corrected line by line.
    visit("inv_mass_eff", -1, 4888u, car.inv_mass_eff);
    visit("rolling", -1, 4892u, car.rolling);
    visit("terrain", -1, 4904u, car.terrain);
    visit("understeer", -1, 4896u, car.understeer);
    visit("oversteer", -1, 4900u, car.oversteer);
    // Three neighbouring single bytes, the first and last signed and the middle one not. The
    // signedness does not alter the copy; it matters when a difference is printed.
    visit("control", -1, 4973u, car.control);
    visit("ghost", -1, 4974u, car.ghost);
    visit("wheel_type", -1, 4975u, car.wheel_type);
    visit("clutch_req", -1, 5020u, car.clutch_req);
    visit("x420", -1, 5028u, car.x420);
    visit("steer_rate", -1, 5032u, car.steer_rate);
    visit("gear", -1, 5050u, car.gear);
    visit("clutch", -1, 5051u, car.clutch);
    visit("shift_lockout", -1, 5054u, car.shift_lockout);
    visit("rev_limiter", -1, 5055u, car.rev_limiter);
    visit("turbo_load_prev", -1, 5056u, car.turbo_load_prev);
    visit("turbo_load", -1, 5060u, car.turbo_load);
    visit("omega", -1, 5068u, car.omega);
    visit("centre_locked", -1, 5092u, car.centre_locked);
    visit("pedal_style", -1, 5093u, car.pedal_style);
    visit("antihunt", -1, 5094u, car.antihunt);
    visit("kickdown", -1, 5096u, car.kickdown);
    visit("kickdown_timer", -1, 5097u, car.kickdown_timer);
    visit("kickdown_count", -1, 5098u, car.kickdown_count);
    visit("road_seg", -1, 4976u, car.road_seg);
    visit("dist_total", -1, 4980u, car.dist_total);
    visit("odo_carry", -1, 4984u, car.odo_carry);
    visit("odometer", -1, 4988u, car.odometer);
    visit("engine_wear", -1, 4992u, car.engine_wear);
    visit("oil", -1, 4996u, car.oil);
    visit("dirt", -1, 5000u, car.dirt);
    visit("throttle_pedal", -1, 5036u, car.throttle_pedal);
    visit("brake_pedal", -1, 5040u, car.brake_pedal);
    visit("handbrake", -1, 5044u, car.handbrake);
    // Written out because the vec helper is local to visits_7. The three values fill 5072 to 5083,
    // between omega and axle_speed.
    visit("vel.x", -1, 5072u, car.vel.x);
    visit("vel.y", -1, 5076u, car.vel.y);
    visit("vel.z", -1, 5080u, car.vel.z);
    visit("lat_g", -1, 5112u, car.lat_g);
    visit("yaw_accel", -1, 5116u, car.yaw_accel);
    visit("yaw_rate", -1, 5120u, car.yaw_rate);
    visit("pitch_rate", -1, 5124u, car.pitch_rate);
    visit("roll_rate", -1, 5128u, car.roll_rate);
    visit("speed", -1, 5132u, car.speed);
    visit("lat_speed", -1, 5136u, car.lat_speed);
    visit("inv_dt", -1, 5156u, car.inv_dt);
    visit("drag", -1, 5180u, car.drag);
    visit("rpm", -1, 5140u, car.rpm);
    visit("countersteer", -1, 5152u, car.countersteer);
    visit("throttle", -1, 5160u, car.throttle);
    visit("torque_wot", -1, 5172u, car.torque_wot);
    visit("torque_friction", -1, 5176u, car.torque_friction);
    visit("lock_lo", -1, 5164u, car.lock_lo);
    visit("lock_hi", -1, 5168u, car.lock_hi);
    // The brackets are part of the name and the index is −1, so the name prints as it stands. The
    // text is the same as "downforce" with index 0 would give.
    visit("downforce[0]", -1, 5184u, car.downforce[0]);
    visit("downforce[1]", -1, 5188u, car.downforce[1]);
    visit("a_x", -1, 5192u, car.a_x);
    visit("a_y", -1, 5196u, car.a_y);
    visit("heave_acc", -1, 5200u, car.heave_acc);
    visit("x4d0", -1, 5204u, car.x4d0);
    visit("x4d4", -1, 5208u, car.x4d4);
    visit("drive_sum", -1, 5212u, car.drive_sum);
    visit("race_hold", -1, 5216u, car.race_hold);
    visit("bump_mask", -1, 5217u, car.bump_mask);
    visit("pit_box", -1, 5218u, car.pit_box);
    visit("finished", -1, 5220u, car.finished);
    visit("turbo_pitch", -1, 5222u, car.turbo_pitch);
    visit("x4e4", -1, 5224u, car.x4e4);
    visit("x4e5", -1, 5225u, car.x4e5);
    visit("turbo_spool", -1, 5226u, car.turbo_spool);
    visit("blowoff_state", -1, 5227u, car.blowoff_state);
    visit("blowoff", -1, 5228u, car.blowoff);
    visit("intake", -1, 5232u, car.intake);
    visit("hit_rumble", -1, 5236u, car.hit_rumble);
    visit("clutch_torque", -1, 5240u, car.clutch_torque);
    visit("lag_heading", -1, 5252u, car.lag_heading);
    visit("lag_heading_rate", -1, 5256u, car.lag_heading_rate);
    visit("lag_heading_acc", -1, 5260u, car.lag_heading_acc);
    visit("lag_pitch", -1, 5264u, car.lag_pitch);
    visit("lag_pitch_rate", -1, 5268u, car.lag_pitch_rate);
    visit("ffb", -1, 5272u, car.ffb);
    visit("ffb_count", -1, 5276u, car.ffb_count);
    visit("x51d", -1, 5281u, car.x51d);
    visit("ascc_status", -1, 5284u, car.ascc_status);
    visit("tcs_status", -1, 5285u, car.tcs_status);
    visit("full_throttle", -1, 5286u, car.full_throttle);
    visit("steer_pct", -1, 5287u, car.steer_pct);
    visit("time_scale", -1, 5288u, car.time_scale);
    visit("slip_target", -1, 5292u, car.slip_target);
    visit("slip_filter", -1, 5296u, car.slip_filter);
    visit("driver_kind", -1, 5304u, car.driver_kind);
    visit("x535", -1, 5305u, car.x535);
    visit("hold", -1, 5306u, car.hold);
}

template <class C, class V>
[[gnu::noinline]] void visits_9(C& car, V& visit) {
    using U = std::uint32_t;
    [[maybe_unused]] auto& p = car.p;
    [[maybe_unused]] auto& ai = car.ai;
    // These sit apart from their record in the visit order, so the base is written out again. For
    // r = 5 the offset is 936 + 2180 + 148 = 3264.
    for (int r = 0; r < 6; ++r) visit("p.tire.peak_slip", r, 936 + 436 * U(r) + 148, p.tire[r].peak_slip);

    // The rest of the driver block; visits_7 has taken mode, steer, throttle, brake, reverse,
    // shift_lock, contact, the zones and the driver's aids. A member added to Driver goes into one
    // of the two functions, not both.
    visit("ai.brake_factor", -1, 3796u, ai.brake_factor);
    visit("ai.speed_scale", -1, 3800u, ai.speed_scale);
    visit("ai.speed_offset", -1, 3804u, ai.speed_offset);
    visit("ai.yaw_gain", -1, 3808u, ai.yaw_gain);
    visit("ai.sat_throttle", -1, 3812u, ai.sat_throttle);
    visit("ai.sat_brake", -1, 3816u, ai.sat_brake);
    visit("ai.look_speed", -1, 3820u, ai.look_speed);
    visit("ai.look_min", -1, 3824u, ai.look_min);
    visit("ai.look_max", -1, 3828u, ai.look_max);
    visit("ai.front_weight", -1, 3884u, ai.front_weight);
    visit("ai.corner_bonus", -1, 3888u, ai.corner_bonus);
    visit("ai.steer_rate", -1, 3892u, ai.steer_rate);
    visit("ai.pit_speed", -1, 3896u, ai.pit_speed);
    visit("ai.bonus_ticks", -1, 3900u, ai.bonus_ticks);
    visit("ai.throttle_scale", -1, 3904u, ai.throttle_scale);
    visit("ai.downforce", -1, 3908u, ai.downforce);
    visit("ai.state", -1, 3912u, ai.state);
    visit("ai.line", -1, 3913u, ai.line);
    visit("ai.next", -1, 3914u, ai.next);
    visit("ai.next_kind", -1, 3916u, ai.next_kind);
    visit("ai.pit_limit", -1, 3917u, ai.pit_limit);
    visit("ai.prev_line", -1, 3918u, ai.prev_line);
    visit("ai.arc_ticks", -1, 3920u, ai.arc_ticks);
    visit("ai.v_cur", -1, 3924u, ai.v_cur);
    visit("ai.v_next", -1, 3928u, ai.v_next);
    visit("ai.blend", -1, 3932u, ai.blend);
    visit("ai.trim", -1, 3936u, ai.trim);
    visit("ai.x99", -1, 3937u, ai.x99);
    visit("ai.cooldown", -1, 3938u, ai.cooldown);
    visit("ai.xa9", -1, 3953u, ai.xa9);
    visit("ai.gear_hint", -1, 3956u, ai.gear_hint);
    visit("ai.gear_braking", -1, 3957u, ai.gear_braking);
    visit("ai.stop", -1, 3958u, ai.stop);
    visit("ai.status", -1, 3959u, ai.status);

    visit("index", -1, 4972u, car.index);
    visit("blip", -1, 5283u, car.blip);
    visit("p.top_speed", -1, 3592u, p.top_speed);
    visit("p.brake_coef", -1, 3652u, p.brake_coef);
    visit("p.weight", -1, 3680u, p.weight);
    // Two literal indices in place of a loop. The slots look just like those of a looped array, so
    // a difference prints with [0] or [1] as usual.
    visit("p.cam_offset", 0, 3612u, p.cam_offset[0]);
    visit("p.cam_offset", 1, 3616u, p.cam_offset[1]);
    for (int r = 0; r < 6; ++r) visit("p.tire.brake_peak", r, 936 + 436 * U(r) + 328, p.tire[r].brake_peak);
    visit("p.drive_class", -1, 65u, p.drive_class);
    visit("p.special", -1, 66u, p.special);
    visit("p.cog_height", -1, 76u, p.cog_height);
    visit("p.xe58", -1, 3688u, p.xe58);
    visit("p.ride_height", 0, 80u, p.ride_height[0]);
    visit("p.ride_height", 1, 84u, p.ride_height[1]);

    for (int i = 0; i < 4; ++i) {
        // The one wheel member that visits_6 leaves out, at +41 between x28 and smoke_count. For i
        // = 3 it lies at 4068 + 492 + 41 = 4601.
        visit("w.x29", i, 4068 + 164 * U(i) + 41, car.w[i].x29);
        visit("x408", i, 5004 + 4 * U(i), car.x408[i]);
    }

    visit("sector", -1, 5142u, car.sector);
    visit("x493", -1, 5143u, car.x493);
    visit("x51c", -1, 5280u, car.x51c);
    visit("x530", -1, 5300u, car.x530);
    // Sits alone in its part of the image: the bytes from 5808 to 5827, between the end of
    // max_speed and this field, have no member.
    visit("best_lap", -1, 5828u, car.best_lap);
    visit("ai_hold", -1, 5838u, car.ai_hold);
    visit("x16d0", -1, 5840u, car.x16d0);
    visit("x16d1", -1, 5841u, car.x16d1);
    visit("x16d4", -1, 5844u, car.x16d4);
    visit("laps", -1, 5048u, car.laps);
    visit("lap_base", -1, 5099u, car.lap_base);
    visit("off_count", -1, 5219u, car.off_count);
    visit("rank", -1, 5221u, car.rank);
    visit("course_out", -1, 5282u, car.course_out);
    visit("flow", -1, 3780u, car.flow);
    // Visited long after its inverse, which visits_3 takes at 300, although the two are neighbours
    // in the image.
    visit("p.yaw_inertia", -1, 296u, p.yaw_inertia);
    visit("hit_kind", -1, 5836u, car.hit_kind);
    visit("hit_part", -1, 5837u, car.hit_part);
}

} // namespace detail

// Calls visit(name, index, image_offset, member) once per mirrored member, 1,519 times in the
// fixed visit order: name is static text, index an int (-1 for none), image_offset a
// std::uint32_t and member a reference (const when the car is) to an F, u32, i32, u16, i16, u8
// or i8. Checks nothing.
template <class C, class V>
    requires std::is_same_v<std::remove_const_t<C>, Car>
void fields(C& car, V&& visit) {
    // The sequence of these calls is the visit order. visit is a named reference and is passed on
    // as an lvalue, so the nine functions call the same object and a callable can gather state,
    // such as a growing vector, across all of them.
    detail::visits_1(car, visit);
    detail::visits_2(car, visit);
    detail::visits_3(car, visit);
    detail::visits_4(car, visit);
    detail::visits_5(car, visit);
    detail::visits_6(car, visit);
    detail::visits_7(car, visit);
    detail::visits_8(car, visit);
    detail::visits_9(car, visit);
}

// Image to car: every mirrored member from its image bytes; nothing else of the car changes.
// Throws std::length_error when the image is shorter than kImageSize bytes.
void load_image(Car& car, std::span<const std::uint8_t> image);
// Car to image: every mirrored member into its image bytes; the 502 others keep their values.
// Throws std::length_error when the image is shorter than kImageSize bytes.
void store_image(const Car& car, std::span<std::uint8_t> image);

// The first mirrored member in visit order whose bits differ, as "w[2].ground 0x3F800000 vs
// 0x40000000 (1 vs 2)" or "p.e.torque.n 6 vs 5"; then later.ratio and later.special. Empty
// when none differs; emulation and electric are not compared.
std::string first_difference(const Car& a, const Car& b);

// Into target, every mirrored member whose first image byte lies in [from, to) and whose bits
// differ between before and after, with after's value.
void copy_changed(Car& target, const Car& before, const Car& after, std::uint32_t from, std::uint32_t to);

// kImageSize bytes: 1 for each image byte that a mirrored member covers, else 0.
const std::vector<std::uint8_t>& covered_bytes();

// The current attitude, lag values and those of the first `wheels` wheels (at most 4) into
// the previous-state block; the other wheels' previous values stay.
void save_previous(Car& car, int wheels);
inline void save_previous(Car& car) { save_previous(car, 4); }

} // namespace torv::sim::exact
