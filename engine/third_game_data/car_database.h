#pragma once

// The third game's car database, read only: records of its tables, each a byte span under a
// 64-bit id (`torv::db::id_hash` of the record's label), kept in table order; the car and
// car-variant entries by label; the arcade car list; the mod cars. The typed accessors parse
// a record through `torv::ByteView` and throw `torv::FormatError` "read past end of buffer"
// when it is shorter than a field they read; a missing record gives an empty optional. A
// table with two records of one id answers the first.
//
// Threads: built once, then every call may run on any number of threads at once.

#include "engine/third_game_data/car_parts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace torv::data {

struct Record {
    std::uint64_t id = 0;
    std::string label;
    std::vector<std::uint8_t> bytes;
};

struct Car {
    std::string label;
    std::string name;
    Parts parts{}; // stock parts in slot order
};

// A car with other parts and settings; `record` is its raw 272-byte record.
struct CarVariant {
    std::string label;
    std::string base_label;
    Parts parts{}; // 0 = the base car's stock part
    std::vector<std::uint8_t> record;
};

enum class Powertrain : std::uint8_t { engine = 0, electric = 1 };

struct ModCar {
    std::string label;
    Powertrain powertrain = Powertrain::engine;
};

// The racing modify record read as a body.
struct Body {
    float front_length = 0, rear_length = 0, width = 0, height = 0; // floats at 32..44, mm
    std::uint16_t weight_factor = 0;                               // 48, per mille
    std::uint16_t front_track = 0, rear_track = 0;                 // 50, 52, mm
    std::uint16_t track_width = 0;                                 // 54, mm
    float frontal_area = 0;                                        // 68, m²
};

struct Chassis {
    std::uint8_t front_weight_percent = 0; // 16
    std::uint16_t length = 0;              // 20, mm
    std::uint16_t height = 0;              // 22, mm
    std::uint16_t wheelbase = 0;           // 24, mm
    std::uint16_t weight = 0;              // 26, kg
};

struct Drivetrain {
    std::uint8_t drive_type = 0;        // 20: 0 FR, 1 FF, 2 4WD, 3 MR, 4 RR
    std::uint8_t four_wheel_system = 0; // 21
};

struct Engine {
    struct Point {
        std::uint8_t speed = 0;   // hundreds of rpm, byte 71 + i
        std::uint16_t torque = 0; // u16 at 24 + 2i
    };
    std::vector<Point> torque; // byte 87 points, at most 16
    std::uint16_t value58 = 0;
};

struct Gearbox {
    std::uint8_t gear_count = 0; // 17
};

struct Tire {
    std::string size_label; // the label of the tyre-size id at 24
};

class CarDatabase {
public:
    struct Contents {
        std::array<std::vector<Record>, kTableCount> tables;
        std::vector<Car> cars;
        std::vector<CarVariant> variants;
        std::vector<CarVariant> arcade_cars;
        std::vector<ModCar> mod_cars;
    };

    CarDatabase() = default;
    explicit CarDatabase(Contents contents);

    // The raw record, or nothing; never throws.
    std::optional<std::span<const std::uint8_t>> record(TableId table, std::uint64_t id) const;
    // Every record of the table, in table order.
    std::span<const Record> records(TableId table) const;

    const Car* car(const std::string& label) const;
    const CarVariant* variant(const std::string& label) const;
    std::span<const CarVariant> arcade_cars() const { return contents_.arcade_cars; }
    const ModCar* mod_car(const std::string& label) const;

    std::optional<Chassis> chassis(std::uint64_t id) const;
    std::optional<Body> body(std::uint64_t id) const;
    std::optional<Engine> engine(std::uint64_t id) const;
    std::optional<Gearbox> gearbox(std::uint64_t id) const;
    std::optional<Drivetrain> drivetrain(std::uint64_t id) const;
    // A tyre of table 28 or 29 (any other table answers from that table the same way).
    std::optional<Tire> tire(TableId table, std::uint64_t id) const;

private:
    const Record* find(TableId table, std::uint64_t id) const;

    Contents contents_;
    std::array<std::unordered_map<std::uint64_t, std::size_t>, kTableCount> index_;
};

} // namespace torv::data
