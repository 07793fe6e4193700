#pragma once

// How a car is built for a race or a figure: one 392-byte little-endian record, named by byte
// place. Places 0, 8, 16 and 32 to 264 (in steps of 8) and 376, 384 hold 64-bit values:
// part ids (database table number in the high 32 bits, row id in the low 32 bits) or -1 for
// none. The settings are bytes 272 to 375. The layout is binding: other code (the garage's
// stored setting sheets, the script car object) addresses the same places.
//
// A plain value; safe to copy and share read-only.

#include "engine/base/bytes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelv::sim {

// Byte places of the record.
namespace place {
inline constexpr std::uint32_t car = 0;
inline constexpr std::uint32_t opponent = 8;
inline constexpr std::uint32_t variation = 16;
inline constexpr std::uint32_t paint = 24;
inline constexpr std::uint32_t brake = 32;
inline constexpr std::uint32_t brake_controller = 40;
inline constexpr std::uint32_t chassis = 48;
inline constexpr std::uint32_t engine = 56;
inline constexpr std::uint32_t drivetrain = 64;
inline constexpr std::uint32_t gear = 72;
inline constexpr std::uint32_t suspension = 80;
inline constexpr std::uint32_t lsd = 88;
inline constexpr std::uint32_t front_tire = 96;
inline constexpr std::uint32_t rear_tire = 104;
inline constexpr std::uint32_t steer = 112;
inline constexpr std::uint32_t lightweight = 120;
inline constexpr std::uint32_t racing_modify = 128;
inline constexpr std::uint32_t port_polish = 136;
inline constexpr std::uint32_t engine_balance = 144;
inline constexpr std::uint32_t displacement = 152;
inline constexpr std::uint32_t computer = 160;
inline constexpr std::uint32_t natune = 168;
inline constexpr std::uint32_t turbine_kit = 176;
inline constexpr std::uint32_t flywheel = 184;
inline constexpr std::uint32_t clutch = 192;
inline constexpr std::uint32_t propeller_shaft = 200;
inline constexpr std::uint32_t muffler = 208;
inline constexpr std::uint32_t intercooler = 216;
inline constexpr std::uint32_t ascc = 224;
inline constexpr std::uint32_t tcsc = 232;
inline constexpr std::uint32_t wheel = 240;
inline constexpr std::uint32_t nos = 248;
inline constexpr std::uint32_t wing = 256;
inline constexpr std::uint32_t supercharger = 264;
// Settings.
inline constexpr std::uint32_t gear_values = 272; // 12 x u16
inline constexpr std::uint32_t gear_setting = 296; // u16
inline constexpr std::uint32_t gear_slider = 298;
inline constexpr std::uint32_t gear_setting_copy = 300; // u16
inline constexpr std::uint32_t drivetrain_setting = 302;
inline constexpr std::uint32_t brake_controller_settings = 303; // 2 bytes
inline constexpr std::uint32_t racing_modify_settings = 305; // 2 bytes
inline constexpr std::uint32_t turbine_settings = 307; // 6 bytes
inline constexpr std::uint32_t suspension_settings = 313; // to 335
inline constexpr std::uint32_t ride_height_front = 316; // u16
inline constexpr std::uint32_t ride_height_rear = 318; // u16
inline constexpr std::uint32_t lsd_settings = 336; // 6 bytes
inline constexpr std::uint32_t tcsc_setting = 342;
inline constexpr std::uint32_t ascc_settings = 343; // 4 bytes
inline constexpr std::uint32_t ballast = 347; // mass, then position
inline constexpr std::uint32_t spec_pair = 350; // 2 bytes, read together as a u16
inline constexpr std::uint32_t front_tire_kind = 352;
inline constexpr std::uint32_t rear_tire_kind = 353;
inline constexpr std::uint32_t weight_level = 354;
inline constexpr std::uint32_t power_level = 355;
inline constexpr std::uint32_t nos_setting = 359;
inline constexpr std::uint32_t spec_offset = 360;
inline constexpr std::uint32_t grip_front_tire = 376;
inline constexpr std::uint32_t grip_rear_tire = 384;
} // namespace place

inline constexpr std::int64_t kNoPart = -1;

// A part id from its table number and row id.
constexpr std::int64_t part_id(std::uint32_t table, std::uint32_t row) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(table) << 32 | row);
}

struct Equipment {
    static constexpr std::size_t kSize = 392;
    // The part the garage stores three times per car.
    static constexpr std::size_t kSheetSize = 376;

    std::array<std::uint8_t, kSize> bytes;

    // The creation values: every 64-bit field -1, paint and both tyre kinds 255, bytes 354
    // to 356 100, byte 358 1, everything else 0.
    Equipment();

    // The 64-bit value at a byte place (at most kSize - 8; not checked, as callers pass the
    // places above).
    std::int64_t part(std::uint32_t at) const {
        std::int64_t v;
        std::memcpy(&v, bytes.data() + at, 8);
        return v;
    }
    void set_part(std::uint32_t at, std::int64_t id) { std::memcpy(bytes.data() + at, &id, 8); }

    std::uint8_t u8(std::uint32_t at) const { return bytes[at]; }
    std::uint16_t u16(std::uint32_t at) const {
        return torv::ByteView(bytes).u16(at);
    }
    void set_u8(std::uint32_t at, std::uint8_t value) { bytes[at] = value; }
    void set_u16(std::uint32_t at, std::uint16_t value) { torv::put_le16_at(bytes, at, value); }
};
static_assert(sizeof(Equipment) == Equipment::kSize);
static_assert(std::endian::native == std::endian::little, "Equipment stores its ids in host order");

} // namespace kelv::sim
