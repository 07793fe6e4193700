#pragma once

// Third-game car databases built in code: records by label or raw id, cars, variants and mod
// cars, and a complete synthetic car with every part slot filled from a seed. The records'
// bytes come from a seeded generator; the bytes the exact car code scales or counts by are
// set to plausible values so that the car's figures stay in range.

#include "engine/third_game_data/car_database.h"
#include "tests/support/byte_writers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

class ThirdCarDatabaseBuilder {
public:
    // A record under id_hash(label); returns the id.
    std::uint64_t add(torv::data::TableId table, const std::string& label, std::vector<std::uint8_t> bytes);
    // A record under a raw id, without a label.
    void add_id(torv::data::TableId table, std::uint64_t id, std::vector<std::uint8_t> bytes);
    void add_car(const std::string& label, const std::string& name, const torv::data::Parts& parts);
    void add_variant(torv::data::CarVariant variant);
    void add_arcade_car(torv::data::CarVariant variant);
    void add_mod_car(const std::string& label, torv::data::Powertrain powertrain);

    torv::data::CarDatabase build() const { return torv::data::CarDatabase(contents_); }
    const torv::data::CarDatabase::Contents& contents() const { return contents_; }

private:
    torv::data::CarDatabase::Contents contents_;
};

// Seeded record bytes: `size` bytes of 1..250.
std::vector<std::uint8_t> third_record_bytes(std::size_t size, std::uint32_t seed);

// A front or rear tyre record: own id, car id, compound, tyre-size id, three compound ids
// and three force ids; `size` bytes (88 for a whole one).
std::vector<std::uint8_t> third_tyre_record(std::uint64_t id, std::uint64_t car, std::uint8_t compound,
                                            std::uint64_t size_id, const std::uint64_t (&compounds)[3],
                                            const std::uint64_t (&forces)[3], std::size_t size = 88);

// A car that can generate its gear ratios, with only the records the generator reads: a gear
// record of 44 bytes (`gears` forward gears, byte 40 = `generate`, slider 25 in 18..30,
// final drive 4100 in 3000..5000), an engine of 88 bytes with rev limit 80, a drivetrain of
// 22 bytes, and front tyres of size 15 in / 11 / 39 and rear tyres of 17 in / 8 / 49.
struct GearCar {
    torv::data::Parts parts{};
    std::vector<std::uint8_t> gear; // the gear record's bytes, to change and add again
};
GearCar add_gear_car(ThirdCarDatabaseBuilder& builder, std::uint8_t gears = 5, std::uint8_t generate = 1,
                     std::uint8_t drive_type = 0, std::uint8_t four_wheel_system = 0);

// A car with every part slot filled, its records and the tyre records' compound, force and
// size records in the builder. `generated` asks for generated gear ratios.
struct ThirdCar {
    std::string label;
    torv::data::Parts parts{};
};
ThirdCar add_full_third_car(ThirdCarDatabaseBuilder& builder, std::uint32_t seed, bool generated = true);

// Gives a full car the parts a car that drives needs beyond it: a chassis with 55 % of the
// weight in front, a suspension with a camber grip curve peaking at zero camber, and front
// and rear tyres whose compounds have rising, then falling friction curves over ascending
// points and whose force records give every surface full grip.
void make_drivable(ThirdCarDatabaseBuilder& builder, ThirdCar& car);

} // namespace kelv::test
