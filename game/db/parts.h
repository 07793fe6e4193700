#pragma once

// A car's parts and the typed rows of the part tables.
//
// A car is its "GENERIC_CAR" row (whose first u32 is its "DEFAULT_PARTS" row id) plus the
// rows of its parts, one table per part kind (kNames). A "DEFAULT_PARTS" row is 26 entries
// of 8 bytes: u32 row id (all bits set = none), u32 part kind.
//
// Typed readers take a row and give nothing when it is shorter than their minimum:
//   CHASSIS 37 bytes: u16 x4 at 0 (the one at 4 the wheelbase, mm), u16 x4 at 14 (18 and 20
//     the front and rear track, mm), tyre diameters u16 at 22 and 24 (mm), front weight
//     share byte 28 (%), bytes 29 and 30.
//   ENGINE 113 bytes: 4 bytes at 26; curve points byte 84 (at most 24); torques u16 x24 at
//     30 (1/100 kgf.m); rpms byte x24 at 85 (100 rpm); speed bytes 82, 81 (rev limit), 80,
//     83; torque scale byte 111 (%, 0 = 100).
//   GEAR 45 bytes: count byte 36; ratios u16 x11 at 0 (1/1000); u16 at 22, 24, 26, 28 (the
//     last the final drive); cvt byte 35; flag byte 37; u16 at 38; byte 40.
//   TIRESIZE 4 bytes: width byte 3 x 5 mm, profile byte 0 x 5 %, rim byte 2 inches up to 60,
//     tenths of an inch above.
//
// Lookups never throw except through the database's table loading.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::db {

class SpecDb;

struct PartTable {
    enum Kind : unsigned {
        GenericCar, Brake, BrakeController, Suspension, Ascc, Tcsc, Chassis, RacingModify, Lightweight,
        Steer, Drivetrain, Gear, Engine, Natune, TurbineKit, PortPolish, EngineBalance, Displacement,
        Computer, Intercooler, Muffler, Clutch, Flywheel, PropellerShaft, Lsd, FrontTire, RearTire, Nos,
        Supercharger, Wheel, Wing, TireSize, TireCompound, TireForceVol,
    };
    static constexpr std::array<const char*, 34> kNames = {
        "GENERIC_CAR", "BRAKE",       "BRAKECONTROLLER", "SUSPENSION",   "ASCC",           "TCSC",
        "CHASSIS",     "RACINGMODIFY", "LIGHTWEIGHT",    "STEER",        "DRIVETRAIN",     "GEAR",
        "ENGINE",      "NATUNE",       "TURBINEKIT",     "PORTPOLISH",   "ENGINEBALANCE",  "DISPLACEMENT",
        "COMPUTER",    "INTERCOOLER",  "MUFFLER",        "CLUTCH",       "FLYWHEEL",       "PROPELLERSHAFT",
        "LSD",         "FRONTTIRE",    "REARTIRE",       "NOS",          "SUPERCHARGER",   "WHEEL",
        "WING",        "TIRESIZE",     "TIRECOMPOUND",   "TIREFORCEVOL",
    };
};

inline constexpr std::uint32_t kNoPart = 0xFFFFFFFF;

struct PartRef {
    std::uint32_t id = kNoPart;
    std::uint32_t kind = kNoPart;
    bool operator==(const PartRef&) const = default;
};

struct CarParts {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> generic_row;
    // Slot k: the part of kind k + 1 (BRAKE to REARTIRE).
    std::array<PartRef, 26> parts;
};

// Null for a kind above 33.
const char* part_table_name(unsigned kind);
// Empty for a kind above 33, a missing table or row.
std::span<const std::uint8_t> part_row(SpecDb& db, unsigned kind, std::uint32_t id);
// The last entry of each kind of the car's default-parts row wins.
std::optional<CarParts> car_parts(SpecDb& db, const std::string& label);

struct Chassis {
    std::array<std::uint16_t, 4> dimensions{};
    std::array<std::uint16_t, 4> tracks{};
    std::array<std::uint16_t, 2> tyre_diameters{};
    std::uint8_t front_weight_pct = 0;
    std::array<std::uint8_t, 2> more{};

    std::uint16_t wheelbase_mm() const { return dimensions[2]; }
    std::uint16_t front_track_mm() const { return tracks[2]; }
    std::uint16_t rear_track_mm() const { return tracks[3]; }

    static std::optional<Chassis> read(std::span<const std::uint8_t> row);
};

struct EnginePeak {
    float power_ps = 0;
    float torque_kgfm = 0;
    std::int32_t power_rpm = 0;
    std::int32_t torque_rpm = 0;
    bool operator==(const EnginePeak&) const = default;
};

struct Engine {
    std::array<std::uint8_t, 4> first{};
    std::int32_t points = 0;
    std::array<std::uint16_t, 24> torques{};
    std::array<std::uint8_t, 24> rpms{};
    // Row bytes 82, 81, 80, 83: the second is the rev limit in 100 rpm.
    std::array<std::uint8_t, 4> speeds{};
    std::uint8_t torque_pct = 0;

    std::uint8_t rev_limit() const { return speeds[1]; }

    static std::optional<Engine> read(std::span<const std::uint8_t> row);
    // Single precision throughout; ties keep the earlier point.
    EnginePeak peak() const;
};

struct Gear {
    std::uint32_t count = 0;
    std::array<std::uint16_t, 11> ratios{};
    // Row u16 at 22, 24, 26, 28: the last is the final drive in 1/1000.
    std::array<std::uint16_t, 4> values{};
    std::uint8_t cvt = 0;
    bool flag = false;
    std::uint16_t value38 = 0;
    std::uint8_t value40 = 0;

    std::uint16_t final_drive() const { return values[3]; }

    static std::optional<Gear> read(std::span<const std::uint8_t> row);
};

struct TireSize {
    std::uint32_t width_mm = 0;
    std::uint32_t profile_pct = 0;
    float rim_inches = 0;

    static std::optional<TireSize> read(std::span<const std::uint8_t> row);
};

} // namespace kelv::db
