#pragma once

// A car's specification: one 1,536-byte little-endian record in the byte layout that the
// console program's parameter conversion reads, built from the car's fitted parts and
// settings, the database's part rows and a few bytes of the program's tables. Only
// integers: no console float arithmetic happens here, and the one host float step (the
// body sizes of the car's colour variation) converts through torv::saturate_cast.
//
// build_spec reads part rows as raw bytes into a zeroed 208-byte buffer (longer rows are
// cut, missing bytes read 0) and never fails on their content: any rows, any settings and
// any program bytes give a Spec. It throws only what the database throws for a malformed
// table file. A car without a RACINGMODIFY part gets `weight` 0 and one without a TURBINEKIT
// part both torque scales 0; the simulation session refuses such a Spec.
//
// Threads: both functions keep nothing between calls. The SpecDb is used by one thread at a
// time (its own rule); Program reads may run anywhere.

#include "game/sim/record/equipment.h"

#include "engine/base/bytes.h"
#include <array>
#include <cstddef>
#include <cstdint>

namespace kelv::db {
class SpecDb;
}

namespace kelv::sim {

struct Program;

// Offsets of the Spec's fields; several name the first of a run (the width beside).
namespace spec_at {
inline constexpr std::uint32_t spec_kind = 0;
inline constexpr std::uint32_t car_category = 1;
inline constexpr std::uint32_t wheel_layout = 2;
inline constexpr std::uint32_t car_20 = 4;
inline constexpr std::uint32_t ballast = 5;
inline constexpr std::uint32_t ballast_place = 6; // i8
inline constexpr std::uint32_t power_percent = 7;
inline constexpr std::uint32_t weight_percent = 8;
inline constexpr std::uint32_t body_length = 16; // u16
inline constexpr std::uint32_t body_front = 18; // u16
inline constexpr std::uint32_t body_rear = 20; // u16
inline constexpr std::uint32_t body_width = 22; // u16
inline constexpr std::uint32_t body_height = 24; // u16
inline constexpr std::uint32_t wheelbase = 26; // u16
inline constexpr std::uint32_t track_front = 28; // u16
inline constexpr std::uint32_t track_rear = 30; // u16
inline constexpr std::uint32_t weight = 32; // i16
inline constexpr std::uint32_t front_weight = 34;
inline constexpr std::uint32_t chassis_29 = 36;
inline constexpr std::uint32_t chassis_29_a = 37;
inline constexpr std::uint32_t chassis_29_b = 38;
inline constexpr std::uint32_t chassis_30 = 39;
inline constexpr std::uint32_t max_lock = 40;
inline constexpr std::uint32_t chassis_14 = 42;
inline constexpr std::uint32_t chassis_16 = 43;
inline constexpr std::uint32_t chassis_18 = 48; // 4 x i16
inline constexpr std::uint32_t chassis_34 = 56;
inline constexpr std::uint32_t chassis_35 = 57;
inline constexpr std::uint32_t base_weight = 58; // i16
inline constexpr std::uint32_t variation_32 = 64; // i16
inline constexpr std::uint32_t racing_12 = 66;
inline constexpr std::uint32_t downforce_front = 67;
inline constexpr std::uint32_t downforce_rear = 68;
inline constexpr std::uint32_t racing_24 = 76; // 4 bytes
inline constexpr std::uint32_t racing_28 = 80;
inline constexpr std::uint32_t front_axle = 88; // 24-byte axle block
inline constexpr std::uint32_t rear_axle = 112; // 24-byte axle block
inline constexpr std::uint32_t camber_front = 136;
inline constexpr std::uint32_t camber_rear = 137;
inline constexpr std::uint32_t susp_setting_front = 140;
inline constexpr std::uint32_t susp_setting_rear = 141;
inline constexpr std::uint32_t toe_front = 142;
inline constexpr std::uint32_t toe_rear = 143;
inline constexpr std::uint32_t susp_21 = 144; // 2 x i8
inline constexpr std::uint32_t susp_45 = 146; // 2 bytes
inline constexpr std::uint32_t susp_49 = 148; // 2 bytes
inline constexpr std::uint32_t track_offset_front = 150; // i8
inline constexpr std::uint32_t track_offset_rear = 151; // i8
inline constexpr std::uint32_t racing_21 = 152; // 2 bytes
inline constexpr std::uint32_t ride_height_front = 154; // u16
inline constexpr std::uint32_t ride_height_rear = 156; // u16
inline constexpr std::uint32_t susp_110 = 168;
inline constexpr std::uint32_t drive_0 = 184; // u16
inline constexpr std::uint32_t friction = 186; // u16
inline constexpr std::uint32_t idle = 188;
inline constexpr std::uint32_t rev_limit = 189;
inline constexpr std::uint32_t power_rev = 190;
inline constexpr std::uint32_t curve_points = 191;
inline constexpr std::uint32_t curve_rpm = 192; // 24 bytes
inline constexpr std::uint32_t curve_torque = 216; // 24 x u16
inline constexpr std::uint32_t torque_scale = 264; // u16
inline constexpr std::uint32_t torque_scale_top = 266; // u16
inline constexpr std::uint32_t torque_scale_base = 268;
inline constexpr std::uint32_t engine_109 = 272; // 2 bytes
inline constexpr std::uint32_t default_274 = 274;
inline constexpr std::uint32_t turbo_9 = 275;
inline constexpr std::uint32_t turbo_set_308 = 278;
inline constexpr std::uint32_t turbo_set_311 = 279;
inline constexpr std::uint32_t turbo_set_307 = 280;
inline constexpr std::uint32_t turbo_set_310 = 281;
inline constexpr std::uint32_t turbo_set_309 = 282;
inline constexpr std::uint32_t turbo_set_312 = 283;
inline constexpr std::uint32_t default_284 = 284;
inline constexpr std::uint32_t nitro_setting = 285;
inline constexpr std::uint32_t nitro_0 = 286; // i16
inline constexpr std::uint32_t car_drive_code = 288;
inline constexpr std::uint32_t drive_layout = 296; // 2 bytes
inline constexpr std::uint32_t torque_split = 298;
inline constexpr std::uint32_t gear_settings = 312; // 13 x u16
inline constexpr std::uint32_t second_final = 338; // i16
inline constexpr std::uint32_t second_final_mode = 340;
inline constexpr std::uint32_t gear_count = 341;
inline constexpr std::uint32_t gear_zero = 342;
inline constexpr std::uint32_t top_speed_setting = 343;
inline constexpr std::uint32_t gearbox_kind = 344;
inline constexpr std::uint32_t engine_83 = 352;
inline constexpr std::uint32_t clutch_7 = 353;
inline constexpr std::uint32_t drive_8 = 356; // i16
inline constexpr std::uint32_t drive_10 = 358; // i16
inline constexpr std::uint32_t diff_type_front = 360;
inline constexpr std::uint32_t diff_type_rear = 361;
inline constexpr std::uint32_t diff_settings = 362; // 6 bytes
inline constexpr std::uint32_t drive_4 = 372; // i16
inline constexpr std::uint32_t drive_6 = 374; // i16
inline constexpr std::uint32_t brake_3 = 376;
inline constexpr std::uint32_t brake_4 = 377; // 2 bytes
inline constexpr std::uint32_t steer_curve0_count = 384;
inline constexpr std::uint32_t steer_curve1_count = 385;
inline constexpr std::uint32_t steer_curve2_count = 386;
inline constexpr std::uint32_t steer_curve0 = 388; // 6 x bytes, 6 y bytes
inline constexpr std::uint32_t steer_curve1 = 400;
inline constexpr std::uint32_t steer_curve2 = 412;
inline constexpr std::uint32_t brake_level_front = 424;
inline constexpr std::uint32_t brake_level_rear = 425;
inline constexpr std::uint32_t spec_426 = 426;
inline constexpr std::uint32_t spec_427 = 427;
inline constexpr std::uint32_t asm_flags = 440;
inline constexpr std::uint32_t asm_level_1 = 442;
inline constexpr std::uint32_t ascc_8 = 443;
inline constexpr std::uint32_t asm_level_2 = 444;
inline constexpr std::uint32_t asm_level_3 = 445;
inline constexpr std::uint32_t ascc_19 = 446;
inline constexpr std::uint32_t asm_level_4 = 447;
inline constexpr std::uint32_t tcs_3 = 448; // 2 bytes
inline constexpr std::uint32_t tcs_on = 450;
inline constexpr std::uint32_t tcs_level = 451;
inline constexpr std::uint32_t tire_size_3 = 456; // front, rear
inline constexpr std::uint32_t tire_size_2 = 458;
inline constexpr std::uint32_t tire_size_0 = 460;
inline constexpr std::uint32_t tire_size_count = 462;
inline constexpr std::uint32_t susp_23 = 464; // 16 bytes
inline constexpr std::uint32_t tire_hdr_480 = 480;
inline constexpr std::uint32_t chassis_32 = 482; // 2 x i8
inline constexpr std::uint32_t chassis_33 = 484; // 2 bytes
inline constexpr std::uint32_t surface_tires = 496; // 24 bytes, one per road surface
inline constexpr std::uint32_t tire_hdr_498 = 498;
inline constexpr std::uint32_t tire_hdr_502 = 502;
inline constexpr std::uint32_t tire_hdr_509 = 509;
inline constexpr std::uint32_t tire_hdr_516 = 516;
inline constexpr std::uint32_t tire_set = 528; // 6 x 168-byte tyre records
inline constexpr std::uint32_t tire_record_size = 168;
} // namespace spec_at

// Offsets inside an axle block (spec_at::front_axle, spec_at::rear_axle).
namespace axle_at {
inline constexpr std::uint32_t spring = 0;
inline constexpr std::uint32_t antiroll = 1;
inline constexpr std::uint32_t susp_60 = 2;
inline constexpr std::uint32_t susp_100 = 3;
inline constexpr std::uint32_t susp_64 = 4;
inline constexpr std::uint32_t damper_1a = 5;
inline constexpr std::uint32_t susp_66 = 6;
inline constexpr std::uint32_t damper_1b = 7;
inline constexpr std::uint32_t susp_68 = 8;
inline constexpr std::uint32_t damper_2a = 9;
inline constexpr std::uint32_t susp_70 = 10;
inline constexpr std::uint32_t damper_2b = 11;
inline constexpr std::uint32_t susp_62 = 13;
inline constexpr std::uint32_t susp_47 = 14; // i16
} // namespace axle_at

struct Spec {
    static constexpr std::size_t kSize = 1536;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint8_t u8(std::uint32_t at) const { return bytes[at]; }
    std::int8_t i8(std::uint32_t at) const { return static_cast<std::int8_t>(bytes[at]); }
    std::uint16_t u16(std::uint32_t at) const {
        return torv::ByteView(bytes).u16(at);
    }
    std::int16_t i16(std::uint32_t at) const { return static_cast<std::int16_t>(u16(at)); }
    void set8(std::uint32_t at, std::uint32_t value) { bytes[at] = static_cast<std::uint8_t>(value); }
    // The low 16 bits of the value.
    void set16(std::uint32_t at, std::uint32_t value) { torv::put_le16_at(bytes, at, static_cast<std::uint16_t>(value)); }

    // Tyre record k (0 to 2 the front tyre's compounds, 3 to 5 the rear's), byte r.
    static constexpr std::uint32_t tire(std::uint32_t k, std::uint32_t r) {
        return spec_at::tire_set + spec_at::tire_record_size * k + r;
    }
};
static_assert(sizeof(Spec) == Spec::kSize);

// A level value: lo + (hi - lo) x (setting - 1) / (count - 1) for count 2 or more, lo
// otherwise; signed 32-bit, division truncating, low 8 bits kept.
std::uint8_t level_value(std::uint8_t count, std::uint8_t lo, std::uint8_t hi, std::uint32_t setting);

// Fills `spec` completely. `surface` is the race's surface class: 0 paved (menus, showroom,
// online play and the gear calculation pass 0), 2 or 3 loose (only these change the result).
void build_spec(db::SpecDb& db, const Program& program, const Equipment& equipment, int surface, Spec& spec);

// Aid bits of the car (bits 0 to 4): 0 TCS, 1 by the program's byte at 0x620E09, 2 ASM,
// 3 `extra_switch`, 4 by the byte at 0x620E0B. May clear `asm_flags` and `tcs_on`.
// `aids_off` (the race's switch, set on loose surfaces) turns both aids off.
unsigned aid_switches(Spec& spec, const Program& program, bool asm_wanted, bool tcs_wanted, bool extra_switch,
                      bool aids_off);

} // namespace kelv::sim
