#pragma once

// The console save's cars: the 460-byte equipment block (car, fitted parts, settings,
// reference final drive), the 516-byte garage car record of the game data and the car
// setting file (a payload of version 1, kind 0x826 for the Japanese region, 0x827 else).
//
// Equipment block: u64 car id at 0; garage record only: u32 colour id at 8, u32 colour index
// at 12, u64 wheel id at 232; u16 category at 16 (written only); 26 u64 part ids at 24 in
// kEqSlotTables order; settings fields at kEqSettingOffsets; i32 ref_final at 428.
// Garage record from 460: owned goods bits at 464..474, u32 half odometer at 476, floats
// engine, oil and dirt at 480/484/488, u32 1 at 508, u32 serial at 512.
//
// Readers throw FormatError "read past end of buffer" for a short block; import_ps2_setting
// also throws open_payload's "setting file: ..." messages and "setting file: payload too
// small". Settings fields 0..7 are 16-bit values; a gear generator of n gears (0..6) makes
// fields n + 1..7 -999 on reading.
//
// Threads: pure functions over read-only career data.

#include "engine/saves/vxmode_save.h"
#include "engine/third_game_data/car_database.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::game {

struct VxData;

inline constexpr std::size_t kEquipmentBytes = 460;
inline constexpr std::size_t kGarageCarBytes = 516;
inline constexpr std::size_t kSettingBodyBytes = 464;
inline constexpr std::uint16_t kSettingVersion = 1;
inline constexpr std::uint16_t kSettingKindJapan = 0x826;
inline constexpr std::uint16_t kSettingKindOther = 0x827;
inline constexpr std::int32_t kNoGear = -999;

inline constexpr std::array<data::TableId, 26> kEqSlotTables = {
    data::TableId::brake,        data::TableId::brake_controller, data::TableId::chassis,
    data::TableId::engine,       data::TableId::drivetrain,       data::TableId::gear,
    data::TableId::suspension,   data::TableId::lsd,              data::TableId::front_tire,
    data::TableId::rear_tire,    data::TableId::steer,            data::TableId::lightweight,
    data::TableId::racing_modify, data::TableId::port_polish,     data::TableId::engine_balance,
    data::TableId::displacement, data::TableId::computer,         data::TableId::na_tune,
    data::TableId::turbine_kit,  data::TableId::flywheel,         data::TableId::clutch,
    data::TableId::propeller_shaft, data::TableId::muffler,       data::TableId::intercooler,
    data::TableId::ascc,         data::TableId::tcsc,
};

inline constexpr std::array<std::size_t, 52> kEqSettingOffsets = [] {
    std::array<std::size_t, 52> out{};
    for (std::size_t i = 0; i < 47; ++i) out[i] = 240 + 4 * i;
    out[47] = 432;
    out[48] = 444;
    out[49] = 448;
    out[50] = 452;
    out[51] = 456;
    return out;
}();

void decode_car_equipments(std::span<const std::uint8_t> bytes, const data::CarDatabase& db, std::string& label,
                           data::Parts& parts, sim::CarSettings& settings, std::int32_t& ref_final);
void encode_eq(std::vector<std::uint8_t>& out, std::size_t offset, const std::string& label, const data::Parts& parts,
               const sim::CarSettings& settings, std::int32_t ref_final, const data::CarDatabase& db);

SettingFile import_ps2_setting(std::span<const std::uint8_t> bytes, const VxData& data);
std::vector<std::uint8_t> export_ps2_setting(const SettingFile& file, const VxData& data);

namespace ps2save {

GarageCar read_garage_car(std::span<const std::uint8_t> bytes, const data::CarDatabase& db);
// The record goes to [offset, offset + 516) of a vector already that long and zero there.
void write_garage_car(std::vector<std::uint8_t>& out, std::size_t offset, const GarageCar& car, const VxData& data);

} // namespace ps2save

} // namespace torv::game
