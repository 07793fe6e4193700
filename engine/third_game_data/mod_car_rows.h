#pragma once

// The working state of adding one mod car from a donor, and the stages that fit the copied
// records: body, suspension, brakes and tyres; engine, drivetrain and gearbox. Internal to
// the mod content; reads throw torv::FormatError "read past end of buffer" where a field must
// be read, writes past a record's end are skipped.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/mod_content.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace torv::data::rows {

struct NewRecord {
    TableId table = TableId::brake;
    std::vector<std::uint8_t> bytes;
};

// Metric horsepower (PS) of one kilowatt.
inline constexpr float kPsPerKw = 1.35962F;

// The UTF-8 text in the game's encoding, through the mod's JIS table when there is one.
std::string game_text(const std::string& text, const text::JisTable* jis);

struct Work {
    CarDatabase& db;
    const ModCarDef& def;
    const text::JisTable* jis = nullptr;
    const Car* donor = nullptr;
    std::uint64_t car_id = 0;
    std::uint64_t donor_id = 0;
    std::vector<NewRecord> records;
    std::unordered_map<std::uint64_t, std::size_t> donor_map; // donor id → position of its copy
    Parts slots{};

    // Results of the fitting for the later steps.
    std::uint16_t weight = 0; // M1, kg
    float peak_kw = 0;        // PK
    float peak_nm = 0;        // TK
    std::uint8_t output_pct = 0;
    float low_ratio = 0;
    std::uint8_t drive = 0;
    std::array<float, 4> fit_from{}, fit_to{};

    // The first new record of that id; throws on a new record shorter than 8 bytes.
    NewRecord* find(std::uint64_t id);
    std::string game_text(const std::string& text) const;
};

// Reads that give 0 past the end, writes that are skipped there.
std::uint8_t get8(std::span<const std::uint8_t> r, std::size_t at);
std::uint16_t get16(std::span<const std::uint8_t> r, std::size_t at);
float getf(std::span<const std::uint8_t> r, std::size_t at);
void set8(std::vector<std::uint8_t>& r, std::size_t at, std::uint8_t v);
void set16(std::vector<std::uint8_t>& r, std::size_t at, std::uint16_t v);
void set32(std::vector<std::uint8_t>& r, std::size_t at, std::uint32_t v);
void set64(std::vector<std::uint8_t>& r, std::size_t at, std::uint64_t v);
void setf(std::vector<std::uint8_t>& r, std::size_t at, float v);

// Body, suspension, tyre size, tyre compounds and brakes. Puts tyre-size and compound records.
void fit_body(Work& w);
// The curve, engine, drivetrain and gearbox fields and the regeneration values; false with
// `error` set when the curve has fewer than two usable points.
bool fit_powertrain(Work& w, ModCar& car, std::string& error);
// The tyre-size record of that size, made and put when the disc has none.
std::uint64_t tire_size_record(CarDatabase& db, const ModCarDef::TireSize& size);

} // namespace torv::data::rows
