#pragma once

// The parameter converter's shared context and the steps that several of its blocks call:
// the curve lookup, the turbo boost from the image's stages, the engine torque, and the
// engine, driveline and spring blocks. Internal to the converter and its tests.
// Threads: as the converter's.

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/convert_params.h"
#include "engine/third_game_physics/console_ops.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace torv::sim::exact::convert {

// K0..K18; the second set when the release in force for "the soft doubles" is 6 or 7.
using Constants = std::array<F, 19>;
const Constants& constants_for(const Behaviour& behaviour);

// Image offsets of the fields the blocks write.
namespace at {
inline constexpr std::uint32_t torque = 312, torque_x = 324, torque_y = 388;
inline constexpr std::uint32_t rev_limit = 452, idle = 454, friction = 456, turbo_knee = 460, turbo_shape = 464;
inline constexpr std::uint32_t power_cap_on = 467, power_cap = 468, power_cap_soft = 472, turbo_peak = 476;
inline constexpr std::uint32_t turbo_rate = 484, turbo_coef = 492, boost_max = 500;
inline constexpr std::uint32_t layout = 504, unequal = 505, gears = 506, driven_axle = 507, awd_k = 508;
inline constexpr std::uint32_t awd_capacity = 512, engine_inertia = 516, diff_type = 520, kind = 522;
inline constexpr std::uint32_t diff_initial = 524, diff_accel = 532, diff_decel = 540, launch_rpm = 548;
inline constexpr std::uint32_t up_rpm = 550, down_rpm = 552, ratio = 564, gear_speed = 596, tire_radius = 628;
inline constexpr std::uint32_t inv_tire_radius = 636, width = 644, sidewall = 652, shift_clutch_torque = 660;
inline constexpr std::uint32_t wheel_gain = 664, axle_inertia = 672, inv_axle_inertia = 680;
inline constexpr std::uint32_t inv_engine_inertia = 684, wheel_mass = 688, susp_front = 696, susp_rear = 764;
inline constexpr std::uint32_t spec_copy = 51, special = 50;
inline constexpr std::uint32_t body_front = 0, body_rear = 4, body_width = 8, body_height = 12;
inline constexpr std::uint32_t dist_front = 16, dist_rear = 20, wheelbase = 24, track = 28, rear_weight = 32;
inline constexpr std::uint32_t front_share = 36, half_track = 40, drive_class = 49, lat_transfer = 52;
inline constexpr std::uint32_t long_transfer = 56, cog_height = 60, ride_height = 64, mass = 72, inv_mass = 76;
inline constexpr std::uint32_t inv_sprung_mass = 80, x54 = 84, max_lock = 88;
inline constexpr std::uint32_t steer_b = 92, steer_a = 152, steer_c = 212, steer_ratio = 272;
inline constexpr std::uint32_t yaw_inertia = 280, inv_yaw_inertia = 284, pitch_lever = 288, roll_lever = 296;
inline constexpr std::uint32_t pitch_tire = 304, camber_grip = 832, camber_grip_x = 856, camber_grip_y = 888;
inline constexpr std::uint32_t tire = 920, tire_size = 436, tire_index = 3536, axle_grip = 3568, top_speed = 3576;
inline constexpr std::uint32_t camber = 3580, camber_gain = 3588, cam_offset = 3596, swing_arm = 3604;
inline constexpr std::uint32_t steer_camber = 3612, toe = 3616, brake_torque = 3624, handbrake_torque = 3632;
inline constexpr std::uint32_t brake_coef = 3636, abs_gain = 3640, brake_slip_scale = 3648, abs_peak_scale = 3656;
inline constexpr std::uint32_t weight = 3664, xe54 = 3668, xe58 = 3672, drag = 3676, drag_coef = 3680;
inline constexpr std::uint32_t downforce_coef = 3684, wear_load_offset = 3692, wear_load_gain = 3700, aids = 3708;
// Within an axle's suspension block.
inline constexpr std::uint32_t s_knee = 0, s_bump_limit = 4, s_droop = 8, s_offset = 12, s_x_static = 16;
inline constexpr std::uint32_t s_k = 20, s_unsprung = 56, s_preload = 60, susp_size = 68;
// Within a tyre block.
inline constexpr std::uint32_t t_grip = 0, t_wear_rate = 4, t_mu = 8, t_curve_a = 72, t_peak_slip = 148;
inline constexpr std::uint32_t t_curve_b = 152, t_curve_c = 212, t_slip_drive = 320, t_slip_brake = 324;
inline constexpr std::uint32_t t_brake_peak = 328, t_curve_d_head = 332, t_curve_d = 344, t_load_curve = 392;
} // namespace at

using torv::ee::constants::kHundredth;

inline F fl(std::int32_t v) { return torv::ee::from_int(v); }
// float(b) x 0.01.
inline F percent(std::uint8_t b) { return torv::ee::mul(fl(b), kHundredth); }
// The zero of a's sign.
constexpr F signed_zero(F a) { return a.bits & 0x80000000u; }
// a x 0.5, or the zero of a's sign when a has a zero exponent.
inline F halved(F a) { return torv::ee::is_zero(a) ? signed_zero(a) : torv::ee::mul(a, kHalf); }

struct Ctx {
    ExactSpec& spec;
    ParamImage& image;
    const ConvertInputs& inputs;
    Condition condition;
    Behaviour behaviour;
    Constants k;

    Ctx(ExactSpec& s, ParamImage& i, const ConvertInputs& in);

    std::uint8_t b(std::uint32_t o) const { return spec[o]; }
    std::uint16_t h(std::uint32_t o) const { return torv::ByteView(spec).u16(o); }
    std::int16_t sh(std::uint32_t o) const { return static_cast<std::int16_t>(h(o)); }
    F f(std::uint32_t o) const {
        std::uint32_t v;
        std::memcpy(&v, image.data() + o, 4);
        return F{v};
    }
    std::uint16_t h16(std::uint32_t o) const { return torv::ByteView(image).u16(o); }
    void put(std::uint32_t o, F v) { put32(o, v.bits); }
    void put32(std::uint32_t o, std::uint32_t v) { std::memcpy(image.data() + o, &v, 4); }
    void put16(std::uint32_t o, std::uint16_t v) { torv::put_le16_at(image, o, v); }
    void put8(std::uint32_t o, std::uint8_t v) { image[o] = v; }
    // A curve header: the count, two zero bytes, then the x and y arrays' console addresses.
    void curve_header(std::uint32_t o, std::uint16_t n, std::uint32_t x_at, std::uint32_t y_at) {
        put16(o, n);
        put32(o + 4, inputs.image_address + x_at);
        put32(o + 8, inputs.image_address + y_at);
    }
    int rule(Rule r) const { return static_cast<int>(behaviour.follows(r)); }
    // Byte o of the static physics block; 0 without program data.
    std::uint8_t statics_byte(std::uint32_t o) const {
        return inputs.program ? inputs.program->b(ProgramData::Table::static_block, o) : 0;
    }
};

// The curve whose header lies at image offset `header`, read at x; bisection or linear scan.
// A count below 1, or arrays outside the image, give +0 without reading them.
F p_lookup(const Ctx& ctx, std::uint32_t header, F x, bool bisect);
// 1.0 plus the image's turbo stages at speeds a (stage 0) and b (stage 1); parts gets each.
F boost(const Ctx& ctx, std::int32_t a, std::int32_t b, std::array<F, 2>& parts);
// The image's torque curve at engine speed w (rad/s) times the condition factor.
F torque_at(const Ctx& ctx, F w);

// The torque after the image's power cap at engine speed omega; unchanged without one.
F capped_torque(const Ctx& ctx, F torque, F omega);
// The peak power and torque of the image's engine curve, searched every 100 rpm.
EnginePeak engine_peak_of(const Ctx& ctx);

void engine(Ctx& ctx, std::uint32_t power_limit);

void tyre_size(const Ctx& ctx, int axle, F& radius, F& width, F& sidewall);
void layout(Ctx& ctx);
void driveline(Ctx& ctx);

void damper_fit(Ctx& ctx, std::uint32_t t_at, std::uint32_t o_at, std::uint32_t g_at, F u1, F r1, F u2, F r2);
void spring_block(Ctx& ctx, std::uint32_t block, std::uint32_t record, std::uint8_t lever);

// Body dimensions, axle distances and track.
void body(Ctx& ctx);
void drive_class(Ctx& ctx);
// Yaw inertia and the pitch and roll levers.
void inertia(Ctx& ctx);
// Ride heights, centre of gravity, load transfer, then the mass and the pitch terms.
void ride_heights(Ctx& ctx);
void mass(Ctx& ctx);
void pitch_terms(Ctx& ctx);
// Tyre kinds and blocks; the camber grip curves, wear load and axle grips.
void tyres(Ctx& ctx);
void tyre_axles(Ctx& ctx);
void aero_brakes_aids(Ctx& ctx);
// Maximum lock, the three steering curves and the wheel alignment.
void steering(Ctx& ctx);
// Static deflection and travel limits of both axles.
void travel(Ctx& ctx);
// Braking coefficient, the stepless shift point and the top speed search.
void top_speed(Ctx& ctx);

} // namespace torv::sim::exact::convert
