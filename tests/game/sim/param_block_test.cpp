/*
 * Proves the layout of the parameter block while compiling, then tests its typed access at run
 * time. The field lists name the block and its nested records in order, and static_asserts walk
 * them to show that they leave no gap and no overlap. The tests then write through the typed
 * setters and read single bytes back at literal offsets, so a moved field or a changed byte order
 * shows up. They also cover curve descriptors, the bounds checks and copying.
 */
#include "game/sim/record/param_block.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <type_traits>

namespace {

using namespace kelv::sim;
namespace P = kelv::sim::param;
using P::Field;

// A curve is a descriptor, its x values and its y values in one stretch, here described as single
// bytes. For e_torque that is 416 + 4 * 24 - 308 = 204 bytes from offset 308.
constexpr Field span_of(const P::Curve& c) { return Field{c.descriptor, 1, c.y + 4 * c.points - c.descriptor}; }

// The whole block in order: each field ends where the next begins.
constexpr std::array kMain{
    P::body, P::rear_weight, P::front_weight, P::half_track, P::wheel_layout, P::drive_class, P::car_category,
    P::special_index, P::lat_transfer, P::long_transfer, P::cog_height, P::ride_height, P::mass, P::sprung_mass,
    P::x54, P::max_lock, span_of(P::steer_b), span_of(P::steer_c), span_of(P::steer_a), P::steer_ratio,
    P::yaw_inertia, P::inv_yaw_inertia, P::pitch_lever, P::roll_lever, P::pitch_tire, span_of(P::e_torque),
    P::e_rev_limit, P::e_idle, P::e_friction, P::e_turbo_knee, P::e_turbo_shape, P::e_x20e, P::e_power_cap_on,
    P::e_power_cap, P::e_power_cap_soft, P::e_turbo_peak, P::e_turbo_rate, P::e_turbo_coef, P::e_boost_max,
    P::d_layout, P::d_unequal, P::d_gears, P::d_driven_axle, P::d_awd_k, P::d_awd_capacity, P::d_engine_inertia,
    P::d_diff_type, P::d_kind, P::d_x247, P::d_diff_initial, P::d_diff_accel, P::d_diff_decel, P::d_launch_rpm,
    P::d_up_rpm, P::d_down_rpm, P::d_ratio, P::d_gear_speed, P::tire_radius, P::inv_tire_radius, P::width,
    P::sidewall, P::d_shift_clutch_torque, P::d_wheel_gain, P::d_axle_inertia, P::d_inv_axle_inertia,
    P::d_inv_engine_inertia, P::wheel_mass, Field{P::kSuspFront, 1, P::kSuspSize}, Field{P::kSuspRear, 1, P::kSuspSize},
    Field{P::camber_grip_front.descriptor, 1, 12}, Field{P::camber_grip_rear.descriptor, 1, 12},
    Field{P::camber_grip_front.x, 4, 4}, Field{P::camber_grip_rear.x, 4, 4}, Field{P::camber_grip_front.y, 4, 4},
    Field{P::camber_grip_rear.y, 4, 4}, Field{P::kTireFirst, P::kTireSize, P::kTireCount}, P::tire_index_front,
    P::tire_index_rear, P::xfc8, P::axle_grip, P::top_speed, P::xfdc, P::xfe0, P::camber, P::camber_gain,
    P::cam_offset, P::swing_arm, P::steer_camber, P::toe, P::brake_torque, P::handbrake_torque, P::brake_coef,
    P::x1020, P::abs_gain, P::brake_slip_scale, P::abs_peak_scale, P::weight, P::xe54, P::xe58, P::weight_kg,
    P::grip_differs, P::x104b, P::x104c, P::x1050, P::x1060, P::x1064, P::drag_coef, P::downforce_coef, P::x1074,
    P::x1076, P::x1077, P::x1078, P::x1084, P::wear_load_offset, P::wear_load_gain, Field{P::kAids, 1, P::kAidsSize},
    P::x10cc, P::x10d0, P::x10d1, P::x10d2, P::x10d3, P::x10d4, P::x10d8, P::x10dc, P::x10dc_rest, P::address,
    P::first_down_rpm};

// These offsets count from the start of a suspension record. The main list holds each such record
// as one field, so its inside is checked only through this list; the tyre and aids lists work the
// same way.
constexpr std::array kSusp{P::susp::quantities, P::susp::x38, P::susp::preload, P::susp::bump_damping,
                           P::susp::x44, P::susp::x48, P::susp::x4c, P::susp::x50};

namespace T = P::tire_record;
constexpr std::array kTire{T::grip, T::wear_rate, T::mu, T::x68, span_of(T::curve_a), T::peak_slip,
                           span_of(T::curve_b), span_of(T::curve_c), T::slip_drive, T::slip_brake, T::brake_peak,
                           Field{T::kCurveDDescriptor, 1, 12}, T::curve_d_y, span_of(T::load_curve), T::x1d8,
                           T::x1d9, T::x1da, T::rest};

namespace A = P::aids;
constexpr std::array kAids{A::a_gain, A::a_thr, A::d_gain, A::a_wheels, A::d_wheels, A::c_gain, A::c_thr,
                           A::e_gain, A::c_wheels, A::e_wheels, A::tcs_gain, A::tcs_lat_a, A::tcs_lat_b,
                           A::tcs_scale, A::on};

// Walks the fields with the offset at which the next one must start. A gap, an overlap or a wrong
// order makes the offsets differ: after a field that ends at 4, one at 6 or at 2 fails. The last
// field must end exactly at size, and an empty list tiles only size 0.
template <std::size_t N>
constexpr bool tiles(const std::array<Field, N>& fields, std::uint32_t size) {
    std::uint32_t at = 0;
    for (const Field& f : fields) {
        if (f.offset != at) return false;
        at = f.end();
    }
    return at == size;
}

// The x values follow the 12-byte descriptor and the y values follow x directly: 308 + 12 = 320,
// then 320 + 4 * 24 = 416. span_of relies on this, because it takes everything between descriptor
// and end as the curve's.
constexpr bool curve_ok(const P::Curve& c) { return c.x == c.descriptor + 12 && c.y == c.x + 4 * c.points; }

static_assert(tiles(kMain, P::kSize));
static_assert(tiles(kSusp, P::kSuspSize));
static_assert(tiles(kTire, P::kTireSize));
static_assert(tiles(kAids, P::kAidsSize));
static_assert(curve_ok(P::steer_b) && curve_ok(P::steer_c) && curve_ok(P::steer_a) && curve_ok(P::e_torque));
static_assert(curve_ok(T::curve_a) && curve_ok(T::curve_b) && curve_ok(T::curve_c) && curve_ok(T::load_curve));
static_assert(P::e_torque.descriptor == 308 && P::e_torque.x == 320 && P::e_torque.y == 416);
// Index 6 is one past the last tyre record: 1040 + 6 * 492 = 3992, where the front index table
// starts.
static_assert(P::tire(0) == 1040 && P::tire(5) == 1040 + 492 * 5 && P::tire(6) == P::tire_index_front.offset);
static_assert(P::tire_index_front.offset == 3992 && P::tire_index_rear.offset == 4016);
static_assert(P::kAids == 4248 && P::address.offset == 4352 && P::first_down_rpm.offset == 4356);
static_assert(P::kSuspFront + P::kSuspSize == P::kSuspRear);
// The last field takes the two bytes from 4356, so 4358 also shows that the struct adds no
// padding. Trivial copying is what allows the block to be handled as plain bytes.
static_assert(sizeof(ParamBlock) == 4358 && std::is_trivially_copyable_v<ParamBlock>);

TEST(ParamBlock, NewBlockIsAllZero) {
    const ParamBlock block;
    for (std::uint8_t b : block.bytes) ASSERT_EQ(b, 0);
    EXPECT_EQ(block.address(), 0u);
    EXPECT_EQ(block.first_down_rpm(), 0u);
}

// The writes use named offsets and the checks use literal ones, which ties the two together. The
// mass at 72 is stored as 00 80 BB 44, and -2 becomes FE FF at 522, the second element of its
// field.
TEST(ParamBlock, TypedValuesAreLittleEndianAtTheirOffsets) {
    ParamBlock block;
    block.set_f(P::mass.offset, torv::ee::F{0x44BB8000u});
    block.set<std::int16_t>(P::e_turbo_knee.offset + 2, -2);
    block.set<std::uint16_t>(P::d_down_rpm.offset + 14, 0xBEEF);
    block.set_first_down_rpm(0x1234);
    EXPECT_EQ(block.bytes[72], 0x00);
    EXPECT_EQ(block.bytes[73], 0x80);
    EXPECT_EQ(block.bytes[74], 0xBB);
    EXPECT_EQ(block.bytes[75], 0x44);
    EXPECT_EQ(block.bytes[522], 0xFE);
    EXPECT_EQ(block.bytes[523], 0xFF);
    EXPECT_EQ(block.get<std::int16_t>(522), -2);
    EXPECT_EQ(block.bytes[626], 0xEF);
    EXPECT_EQ(block.bytes[4356], 0x34);
    EXPECT_EQ(block.bytes[4357], 0x12);
    EXPECT_EQ(block.f(72).bits, 0x44BB8000u);
}

TEST(ParamBlock, CurveDescriptorsCarryTheArraysAddresses) {
    ParamBlock block;
    block.set_address(P::kAddress);
    block.set_curve(P::e_torque, 24);
    // The third argument shifts a curve whose offsets count from its tyre record: in record 2 the
    // descriptor lies 248 bytes in, x at 260 and y at 260 + 4 * 12 = 308.
    block.set_curve(T::curve_c, 12, P::tire(2));
    const Descriptor torque = block.descriptor(308);
    EXPECT_EQ(torque.count, 24);
    EXPECT_EQ(torque.zero, 0);
    // The address is the block's own plus the array's offset: 0x01000000 + 320 gives 0x01000140.
    EXPECT_EQ(torque.x_address, 0x01000140u);
    EXPECT_EQ(torque.y_address, 0x010001A0u);
    const Descriptor tire = block.descriptor(P::tire(2) + 248);
    EXPECT_EQ(tire.x_address, P::kAddress + P::tire(2) + 260);
    EXPECT_EQ(tire.y_address, P::kAddress + P::tire(2) + 308);
    // The count is signed, so -3 must come back as -3 and not as 65533.
    block.set_descriptor(88, Descriptor{-3, 0, 1, 2});
    EXPECT_EQ(block.descriptor(88).count, -3);
}

TEST(ParamBlock, AccessOutsideTheBlockThrows) {
    ParamBlock block;
    // Two bytes at 4356 end exactly at the block's size of 4358, while four bytes there would pass
    // it. The offset 0xFFFFFFFF is refused as well, although adding 4 to it in 32 bits would wrap
    // to 3. A 12-byte descriptor at 4350 would end at 4362.
    EXPECT_NO_THROW(block.set<std::uint16_t>(4356, 1));
    EXPECT_THROW(block.set<std::uint32_t>(4356, 1), std::out_of_range);
    EXPECT_THROW((void)block.get<std::uint8_t>(4358), std::out_of_range);
    EXPECT_THROW((void)block.f(0xFFFFFFFFu), std::out_of_range);
    EXPECT_THROW((void)block.descriptor(4350), std::out_of_range);
}

TEST(ParamBlock, CopiesAreIndependent) {
    ParamBlock a;
    a.set_f(P::top_speed.offset, torv::ee::F{0x42C80000u});
    ParamBlock b = a;
    b.set_f(P::top_speed.offset, torv::ee::F{0u});
    EXPECT_EQ(a.f(P::top_speed.offset).bits, 0x42C80000u);
}

} // namespace
