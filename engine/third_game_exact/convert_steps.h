#pragma once

// The parameter converter's shared context and the steps that several of its blocks call:
// the curve lookup, the turbo boost from the image's stages, the engine torque, and the
// engine, driveline and spring blocks. Internal to the converter and its tests.
// Threads: as the converter's.

#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/convert_params.h"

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
} // namespace at

struct Ctx {
    ExactSpec& spec;
    ParamImage& image;
    const ConvertInputs& inputs;
    Condition condition;
    Behaviour behaviour;
    Constants k;

    Ctx(ExactSpec& s, ParamImage& i, const ConvertInputs& in);

    std::uint8_t b(std::uint32_t o) const { return spec[o]; }
    std::uint16_t h(std::uint32_t o) const { return static_cast<std::uint16_t>(spec[o] | spec[o + 1] << 8); }
    std::int16_t sh(std::uint32_t o) const { return static_cast<std::int16_t>(h(o)); }
    F f(std::uint32_t o) const {
        std::uint32_t v;
        std::memcpy(&v, image.data() + o, 4);
        return F{v};
    }
    std::uint16_t h16(std::uint32_t o) const { return static_cast<std::uint16_t>(image[o] | image[o + 1] << 8); }
    void put(std::uint32_t o, F v) { put32(o, v.bits); }
    void put32(std::uint32_t o, std::uint32_t v) { std::memcpy(image.data() + o, &v, 4); }
    void put16(std::uint32_t o, std::uint16_t v) {
        image[o] = static_cast<std::uint8_t>(v);
        image[o + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void put8(std::uint32_t o, std::uint8_t v) { image[o] = v; }
    int rule(Rule r) const { return static_cast<int>(behaviour.follows(r)); }
};

// The curve whose header lies at image offset `header`, read at x; bisection or linear scan.
// A count below 1, or arrays outside the image, give +0 without reading them.
F p_lookup(const Ctx& ctx, std::uint32_t header, F x, bool bisect);
// 1.0 plus the image's turbo stages at speeds a (stage 0) and b (stage 1); parts gets each.
F boost(const Ctx& ctx, std::int32_t a, std::int32_t b, std::array<F, 2>& parts);
// The image's torque curve at engine speed w (rad/s) times the condition factor.
F torque_at(const Ctx& ctx, F w);

void engine(Ctx& ctx, std::uint32_t power_limit);

void tyre_size(const Ctx& ctx, int axle, F& radius, F& width, F& sidewall);
void layout(Ctx& ctx);
void driveline(Ctx& ctx);

void damper_fit(Ctx& ctx, std::uint32_t t_at, std::uint32_t o_at, std::uint32_t g_at, F u1, F r1, F u2, F r2);
void spring_block(Ctx& ctx, std::uint32_t block, std::uint32_t record, std::uint8_t lever);

} // namespace torv::sim::exact::convert
