#pragma once

// The console's parameter block for one car: 4,352 bytes in the console's own layout, then the
// block's console address (u32) and the first down-shift speed (u16), 4,358 bytes in all, held
// as little-endian bytes. Console floats are moved as their bit patterns, never as host floats.
// The conversion writes the block; the parameter load reads it; the online car check digests
// its first 4,352 bytes, so every byte is part of the format.
//
// Offsets and widths live in `kelv::sim::param` below; the typed reads and writes take an
// offset and throw std::out_of_range when the value would not lie wholly inside the block.
//
// Threads: a plain value; one writer at a time, as for any value.

#include "engine/base/ee_float.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace kelv::sim {

namespace param {

// One field (or one array of `count` values) of the block.
struct Field {
    std::uint32_t offset;
    std::uint32_t width; // bytes of one value
    std::uint32_t count = 1;
    constexpr std::uint32_t end() const { return offset + width * count; }
};

inline constexpr std::uint32_t kConsoleSize = 4352;
inline constexpr std::uint32_t kSize = 4358;
inline constexpr std::uint32_t kAddress = 0x01000000; // the block's address when a record is built

// The 12-byte curve descriptor: count (i16, read as signed), 0 (u16), x address, y address.
inline constexpr std::uint32_t kDescriptorSize = 12;
inline constexpr std::uint32_t kDescCount = 0, kDescZero = 2, kDescX = 4, kDescY = 8;

// A curve: its descriptor and its x and y arrays of `points` floats each.
struct Curve {
    std::uint32_t descriptor;
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t points;
};

// Main block.
inline constexpr Field body{0, 4, 8}; // body_front, body_rear, body_width, body_height, dist_front, dist_rear, wheelbase, track
inline constexpr Field rear_weight{32, 4};
inline constexpr Field front_weight{36, 4};
inline constexpr Field half_track{40, 4, 2};
inline constexpr Field wheel_layout{48, 1};
inline constexpr Field drive_class{49, 1};
inline constexpr Field car_category{50, 1};
inline constexpr Field special_index{51, 1};
inline constexpr Field lat_transfer{52, 4};
inline constexpr Field long_transfer{56, 4};
inline constexpr Field cog_height{60, 4};
inline constexpr Field ride_height{64, 4, 2};
inline constexpr Field mass{72, 4};
inline constexpr Field sprung_mass{76, 4};
inline constexpr Field x54{80, 4};
inline constexpr Field max_lock{84, 4};
inline constexpr Curve steer_b{88, 100, 124, 6};
inline constexpr Curve steer_c{148, 160, 184, 6};
inline constexpr Curve steer_a{208, 220, 244, 6};
inline constexpr Field steer_ratio{268, 4, 2};
inline constexpr Field yaw_inertia{276, 4};
inline constexpr Field inv_yaw_inertia{280, 4};
inline constexpr Field pitch_lever{284, 4, 2};
inline constexpr Field roll_lever{292, 4, 2};
inline constexpr Field pitch_tire{300, 4, 2};
inline constexpr Curve e_torque{308, 320, 416, 24};
inline constexpr Field e_rev_limit{512, 2};
inline constexpr Field e_idle{514, 2};
inline constexpr Field e_friction{516, 4};
inline constexpr Field e_turbo_knee{520, 2, 2};
inline constexpr Field e_turbo_shape{524, 1, 2};
inline constexpr Field e_x20e{526, 1};
inline constexpr Field e_power_cap_on{527, 1};
inline constexpr Field e_power_cap{528, 4};
inline constexpr Field e_power_cap_soft{532, 4};
inline constexpr Field e_turbo_peak{536, 4, 2};
inline constexpr Field e_turbo_rate{544, 4, 2};
inline constexpr Field e_turbo_coef{552, 4, 2};
inline constexpr Field e_boost_max{560, 4};
inline constexpr Field d_layout{564, 1};
inline constexpr Field d_unequal{565, 1};
inline constexpr Field d_gears{566, 1};
inline constexpr Field d_driven_axle{567, 1};
inline constexpr Field d_awd_k{568, 4};
inline constexpr Field d_awd_capacity{572, 4};
inline constexpr Field d_engine_inertia{576, 4};
inline constexpr Field d_diff_type{580, 1, 2};
inline constexpr Field d_kind{582, 1};
inline constexpr Field d_x247{583, 1};
inline constexpr Field d_diff_initial{584, 4, 2};
inline constexpr Field d_diff_accel{592, 4, 2};
inline constexpr Field d_diff_decel{600, 4, 2};
inline constexpr Field d_launch_rpm{608, 2};
inline constexpr Field d_up_rpm{610, 2};
inline constexpr Field d_down_rpm{612, 2, 8};
inline constexpr Field d_ratio{628, 4, 10};
inline constexpr Field d_gear_speed{668, 4, 10};
inline constexpr Field tire_radius{708, 4, 2};
inline constexpr Field inv_tire_radius{716, 4, 2};
inline constexpr Field width{724, 4, 2};
inline constexpr Field sidewall{732, 4, 2};
inline constexpr Field d_shift_clutch_torque{740, 4};
inline constexpr Field d_wheel_gain{744, 4, 2};
inline constexpr Field d_axle_inertia{752, 4, 2};
inline constexpr Field d_inv_axle_inertia{760, 4};
inline constexpr Field d_inv_engine_inertia{764, 4};
inline constexpr Field wheel_mass{768, 4, 2};
inline constexpr std::uint32_t kSuspFront = 776, kSuspRear = 864, kSuspSize = 88;
inline constexpr Curve camber_grip_front{952, 976, 1008, 4};
inline constexpr Curve camber_grip_rear{964, 992, 1024, 4};
inline constexpr std::uint32_t kTireFirst = 1040, kTireSize = 492, kTireCount = 6;
inline constexpr Field tire_index_front{3992, 1, 24};
inline constexpr Field tire_index_rear{4016, 1, 24};
inline constexpr Field xfc8{4040, 4, 2};
inline constexpr Field axle_grip{4048, 4, 2};
inline constexpr Field top_speed{4056, 4};
inline constexpr Field xfdc{4060, 4};
inline constexpr Field xfe0{4064, 4};
inline constexpr Field camber{4068, 4, 2};
inline constexpr Field camber_gain{4076, 4, 2};
inline constexpr Field cam_offset{4084, 4, 2};
inline constexpr Field swing_arm{4092, 4, 2};
inline constexpr Field steer_camber{4100, 4};
inline constexpr Field toe{4104, 4, 2};
inline constexpr Field brake_torque{4112, 4, 2};
inline constexpr Field handbrake_torque{4120, 4};
inline constexpr Field brake_coef{4124, 4};
inline constexpr Field x1020{4128, 4};
inline constexpr Field abs_gain{4132, 4, 2};
inline constexpr Field brake_slip_scale{4140, 4, 2};
inline constexpr Field abs_peak_scale{4148, 4, 2};
inline constexpr Field weight{4156, 4};
inline constexpr Field xe54{4160, 4};
inline constexpr Field xe58{4164, 4};
inline constexpr Field weight_kg{4168, 2};
inline constexpr Field grip_differs{4170, 1};
inline constexpr Field x104b{4171, 1};
inline constexpr Field x104c{4172, 4};
inline constexpr Field x1050{4176, 4, 4};
inline constexpr Field x1060{4192, 4};
inline constexpr Field x1064{4196, 4};
inline constexpr Field drag_coef{4200, 4};
inline constexpr Field downforce_coef{4204, 4, 2};
inline constexpr Field x1074{4212, 1, 2};
inline constexpr Field x1076{4214, 1};
inline constexpr Field x1077{4215, 1};
inline constexpr Field x1078{4216, 4, 3};
inline constexpr Field x1084{4228, 4};
inline constexpr Field wear_load_offset{4232, 4, 2};
inline constexpr Field wear_load_gain{4240, 4, 2};
inline constexpr std::uint32_t kAids = 4248, kAidsSize = 52;
inline constexpr Field x10cc{4300, 4};
inline constexpr Field x10d0{4304, 1};
inline constexpr Field x10d1{4305, 1};
inline constexpr Field x10d2{4306, 1};
inline constexpr Field x10d3{4307, 1};
inline constexpr Field x10d4{4308, 4};
inline constexpr Field x10d8{4312, 4};
inline constexpr Field x10dc{4316, 4};
inline constexpr Field x10dc_rest{4320, 1, 32};
inline constexpr Field address{4352, 4};
inline constexpr Field first_down_rpm{4356, 2};

// Suspension block (front at kSuspFront, rear at kSuspRear), offsets within it.
namespace susp {
inline constexpr Field quantities{0, 4, 14}; // knee, bump_limit, droop, offset, x_static, k, bump_t, bump_o, bump_g, reb_t, reb_o, reb_g, anti_roll, k2
inline constexpr Field x38{56, 4};
inline constexpr Field preload{60, 4};
inline constexpr Field bump_damping{64, 4};
inline constexpr Field x44{68, 4};
inline constexpr Field x48{72, 4};
inline constexpr Field x4c{76, 4};
inline constexpr Field x50{80, 4, 2};
} // namespace susp

// Tyre record k at tire(k), offsets within it.
constexpr std::uint32_t tire(std::uint32_t k) { return kTireFirst + kTireSize * k; }
namespace tire_record {
inline constexpr Field grip{0, 4};
inline constexpr Field wear_rate{4, 4};
inline constexpr Field mu{8, 4, 24};
inline constexpr Field x68{104, 4};
inline constexpr Curve curve_a{108, 120, 152, 8};
inline constexpr Field peak_slip{184, 4};
inline constexpr Curve curve_b{188, 200, 224, 6};
inline constexpr Curve curve_c{248, 260, 308, 12};
inline constexpr Field slip_drive{356, 4};
inline constexpr Field slip_brake{360, 4};
inline constexpr Field brake_peak{364, 4};
inline constexpr std::uint32_t kCurveDDescriptor = 368; // x address at +260 (curve_c's x), y at +380
inline constexpr Field curve_d_y{380, 4, 12};
inline constexpr Curve load_curve{428, 440, 456, 4};
inline constexpr Field x1d8{472, 1};
inline constexpr Field x1d9{473, 1};
inline constexpr Field x1da{474, 1};
inline constexpr Field rest{475, 1, 17};
} // namespace tire_record

// The car's own aid block at kAids, offsets within it (the exact car's first aid block).
namespace aids {
inline constexpr Field a_gain{0, 4}, a_thr{4, 4}, d_gain{8, 4};
inline constexpr Field a_wheels{12, 1, 2}, d_wheels{14, 1, 2};
inline constexpr Field c_gain{16, 4}, c_thr{20, 4}, e_gain{24, 4};
inline constexpr Field c_wheels{28, 1, 2}, e_wheels{30, 1, 2};
inline constexpr Field tcs_gain{32, 4}, tcs_lat_a{36, 4}, tcs_lat_b{40, 4}, tcs_scale{44, 4};
inline constexpr Field on{48, 1, 4};
} // namespace aids

} // namespace param

struct Descriptor {
    std::int16_t count = 0;
    std::uint16_t zero = 0;
    std::uint32_t x_address = 0;
    std::uint32_t y_address = 0;
};

struct ParamBlock {
    std::array<std::uint8_t, param::kSize> bytes{};

    // Typed little-endian reads and writes; T is torv::ee::F or an integer of 8, 16 or 32 bits.
    template <class T>
    T get(std::uint32_t offset) const {
        check(offset, sizeof(T));
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < sizeof(T); ++k) v |= std::uint32_t{bytes[offset + k]} << (8 * k);
        if constexpr (std::is_same_v<T, torv::ee::F>) {
            return torv::ee::F{v};
        } else {
            return static_cast<T>(v);
        }
    }
    template <class T>
    void set(std::uint32_t offset, T value) {
        check(offset, sizeof(T));
        std::uint32_t v;
        if constexpr (std::is_same_v<T, torv::ee::F>) {
            v = value.bits;
        } else {
            v = static_cast<std::uint32_t>(value);
        }
        for (std::size_t k = 0; k < sizeof(T); ++k) bytes[offset + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }

    torv::ee::F f(std::uint32_t offset) const { return get<torv::ee::F>(offset); }
    void set_f(std::uint32_t offset, torv::ee::F value) { set(offset, value); }

    Descriptor descriptor(std::uint32_t offset) const;
    void set_descriptor(std::uint32_t offset, const Descriptor& d);
    // Writes a curve's descriptor with its arrays' console addresses taken from `address()`;
    // `within` is the offset of the sub-record (a tyre record) that the curve's offsets count from.
    void set_curve(const param::Curve& curve, std::int16_t count, std::uint32_t within = 0);

    std::uint32_t address() const { return get<std::uint32_t>(param::address.offset); }
    void set_address(std::uint32_t a) { set(param::address.offset, a); }
    std::uint16_t first_down_rpm() const { return get<std::uint16_t>(param::first_down_rpm.offset); }
    void set_first_down_rpm(std::uint16_t v) { set(param::first_down_rpm.offset, v); }

private:
    static void check(std::uint32_t offset, std::size_t width) {
        if (std::uint64_t{offset} + width > param::kSize) throw std::out_of_range("param block: read or write outside the block");
    }
};

static_assert(sizeof(ParamBlock) == param::kSize);

// The 64-bit FNV-1a digest of the console block (bytes 0 to 4351) that online play compares.
std::uint64_t console_digest(const ParamBlock& block);
static_assert(std::is_trivially_copyable_v<ParamBlock>);

} // namespace kelv::sim
