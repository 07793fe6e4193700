#pragma once

// The tables of the third game's car database and the 27 part slots of a car. A car's fitted
// parts are one record id per slot (0 = none); kCarPartTables says which table holds the part
// of each slot. Slots 0..16 hold tables 0..16 in order; from slot 17 on the slot order is not
// the table order. Tables 25..27 have no slot: the tyre records lead to them.

#include <array>
#include <cstdint>

namespace torv::data {

enum class TableId : std::uint32_t {
    brake = 0,
    brake_controller = 1,
    steer = 2,
    chassis = 3,
    lightweight = 4,
    racing_modify = 5,
    engine = 6,
    port_polish = 7,
    engine_balance = 8,
    displacement = 9,
    computer = 10,
    na_tune = 11,
    turbine_kit = 12,
    drivetrain = 13,
    flywheel = 14,
    clutch = 15,
    propeller_shaft = 16,
    gear = 17,
    suspension = 18,
    intercooler = 19,
    muffler = 20,
    lsd = 21,
    tcsc = 22,
    ascc = 23,
    wheel = 24,
    tire_size = 25,
    tire_force_vol = 26,
    tire_compound = 27,
    front_tire = 28,
    rear_tire = 29,
    car = 30,
    car_variant = 31,
    event = 32,
    regulation = 33,
    course = 34,
    arcade_car = 35,
};

inline constexpr std::uint32_t kTableCount = 36;
inline constexpr std::size_t kPartSlots = 27;

using Parts = std::array<std::uint64_t, kPartSlots>;

// Slot → table.
inline constexpr std::array<TableId, kPartSlots> kCarPartTables = {
    TableId::brake,          TableId::brake_controller, TableId::steer,       TableId::chassis,
    TableId::lightweight,    TableId::racing_modify,    TableId::engine,      TableId::port_polish,
    TableId::engine_balance, TableId::displacement,     TableId::computer,    TableId::na_tune,
    TableId::turbine_kit,    TableId::drivetrain,       TableId::flywheel,    TableId::clutch,
    TableId::propeller_shaft, TableId::lsd,             TableId::gear,        TableId::suspension,
    TableId::intercooler,    TableId::muffler,          TableId::front_tire,  TableId::rear_tire,
    TableId::ascc,           TableId::tcsc,             TableId::wheel,
};

// The slots whose table the exact car code reads by slot number.
namespace slot {
inline constexpr std::size_t brake_controller = 1;
inline constexpr std::size_t chassis = 3;
inline constexpr std::size_t lightweight = 4;
inline constexpr std::size_t racing_modify = 5;
inline constexpr std::size_t engine = 6;
inline constexpr std::size_t port_polish = 7;
inline constexpr std::size_t engine_balance = 8;
inline constexpr std::size_t displacement = 9;
inline constexpr std::size_t computer = 10;
inline constexpr std::size_t na_tune = 11;
inline constexpr std::size_t turbine_kit = 12;
inline constexpr std::size_t drivetrain = 13;
inline constexpr std::size_t lsd = 17;
inline constexpr std::size_t gear = 18;
inline constexpr std::size_t suspension = 19;
inline constexpr std::size_t intercooler = 20;
inline constexpr std::size_t muffler = 21;
inline constexpr std::size_t front_tire = 22;
inline constexpr std::size_t rear_tire = 23;
inline constexpr std::size_t ascc = 24;
inline constexpr std::size_t tcsc = 25;
} // namespace slot

// The table's name in the database ("brake", "front_tire", "arcade_car", ...); "?" for the
// numbers above 35.
const char* table_name(TableId table);

} // namespace torv::data
