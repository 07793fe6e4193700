#pragma once

// The third game's car database, read only after loading: records of its tables, each a byte
// vector under a 64-bit id (`torv::db::id_hash` of the record's label), kept in table order;
// the decoded cars, variants, arcade cars, courses, regulations and events; the mod content.
// A table with two records of one id answers the first.
//
// Loading reads, with the suffix of the disc's region (empty, "_us", "_eu", ...):
//   database/paramdb<s>.db      a VXAR archive of 36 VXDT tables (required)
//   database/paramstr<s>.db     the STDB pool of "str" texts (required)
//   database/paramunistr<s>.db  the STDB pool of "unistr" texts (required)
//   database/.id_db_idx<s>.db and database/.id_db_str<s>.db   the labels (both or neither)
//   database/paramdb_us.db      the medal times of a European ("_eu") database (optional)
//   disc/.language, disc/.region, mods/.cars, font/jis2uni.dat   (optional)
// A failed load returns false with `error()` set, logs ERROR "CarDatabase: <message>" and
// leaves the database as it was before the call. Messages: "<path> not found", the
// containers' and VXDT's messages, "paramdb: expected 36 tables, found <n>", "car record too
// small", "event record too small", "read past end of buffer". Logged on success: INFO
// "CarDatabase: database/paramdb<s>.db (table version 0x....) keeps its last six tables in
// another order", INFO "CarDatabase: the US medal times for <n> events
// (database/paramdb_us.db)", WARN "CarDatabase: font/jis2uni.dat: <message>".
//
// The typed accessors parse a record through `torv::ByteView` and throw `torv::FormatError`
// "read past end of buffer" when it is shorter than the fields their callers need (each
// type says which); a missing record gives an empty optional. The lookups never throw.
//
// Threads: built and loaded on one thread, then every const call may run on any number of
// threads at once.

#include "engine/base/language.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/car_parts.h"
#include "engine/third_game_data/db_containers.h"
#include "engine/third_game_data/mod_content.h"
#include "engine/vfs/mod_wheel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torv {
class Vfs;
class Volume;
} // namespace torv

namespace torv::data {

// Table i at archive position i: the layout until a database says otherwise.
constexpr std::array<TableId, kTableCount> identity_layout() {
    std::array<TableId, kTableCount> identity{};
    for (std::uint32_t i = 0; i < kTableCount; ++i) identity[i] = static_cast<TableId>(i);
    return identity;
}

struct Record {
    std::uint64_t id = 0;
    std::string label;
    std::vector<std::uint8_t> bytes;
};

// A car table record (264 bytes).
struct Car {
    std::string label;
    std::string name; // the first name text in the database's language
    Parts parts{};    // stock parts in slot order
    std::string second_name;
    std::array<std::string, 2> english_names; // the names at 228/230 for a Japanese database, else the names
    std::string extra_text;                   // unistr at 260
    std::uint16_t maker = 0;                  // 224
    std::uint16_t year = 0;                   // 234
    std::uint32_t price = 0;                  // 236
    std::uint8_t extra = 0;                   // 240
    std::vector<std::uint8_t> record;
};

// A car with other parts and settings; `record` is its raw 272-byte record.
struct CarVariant {
    std::string label;
    std::string base_label; // the label of its car (id at 8)
    Parts parts{};          // 0 = the base car's stock part
    std::vector<std::uint8_t> record;

    // The record's bytes from 232 on.
    std::span<const std::uint8_t> tail() const;
};

struct Course {
    std::string label;
    std::string name; // empty when the pool text is "-"
    std::uint8_t category = 0;
};

struct Regulation {
    std::string label;
    std::vector<std::string> cars;
};

struct Event {
    std::string label;
    std::string regulation;
    std::vector<std::string> opponents; // slot order, empty slots left out, "?" for no label
    std::string course;                 // empty for the "-" course
    std::string race_mode;              // "RACE_MODE_SINGLE", ...
    std::uint8_t laps = 0;
    std::uint8_t field_size = 0;
    std::vector<std::uint8_t> record;
};

// The head of every part value: the labels of the record (id at 0) and its car (id at 8),
// the level byte at 16 and the price.
struct PartInfo {
    std::string label;
    std::string car;
    std::uint8_t level = 0;
    std::uint32_t price = 0;
};

// The racing modify record read as a body; needs 72 bytes.
struct Body : PartInfo {
    float front_length = 0, rear_length = 0, width = 0, height = 0; // floats at 32..44, mm
    std::uint16_t weight_factor = 1000;                            // 48, per mille
    std::uint16_t front_track = 0, rear_track = 0;                 // 50, 52, mm
    std::uint16_t track_width = 0;                                 // 54, mm
    float frontal_area = 0;                                        // 68, m²
    std::string model;                                             // id at 24
    std::uint8_t byte_value = 100;                                 // 56
};

// Needs 28 bytes; the two bytes after are read when the record holds them.
struct Chassis : PartInfo {
    std::uint8_t front_weight_percent = 0; // 16
    std::uint16_t length = 0;              // 20, mm
    std::uint16_t height = 0;              // 22, mm
    std::uint16_t wheelbase = 0;           // 24, mm
    std::uint16_t weight = 0;              // 26, kg
    std::uint8_t yaw_inertia = 0;          // 28
    std::uint8_t tail_byte = 0;            // 29
};

// Needs 22 bytes; the price (last four bytes) and the words are read when the record holds
// them.
struct Drivetrain : PartInfo {
    std::uint8_t drive_type = 0;          // 20: 0 FR, 1 FF, 2 4WD, 3 MR, 4 RR
    std::uint8_t four_wheel_system = 254; // 21; 254 when not four-wheel drive
    std::array<std::uint8_t, 3> front_torque_pct{}; // 17..19
    std::array<std::uint16_t, 6> words{};           // 22..32; the last an inertia × 1000
};

// Needs 88 bytes.
struct Engine : PartInfo {
    struct Point {
        std::uint8_t speed = 0;   // hundreds of rpm, byte 71 + i
        std::uint16_t torque = 0; // hundredths of kgf·m, u16 at 24 + 2i
    };
    std::vector<Point> torque; // byte 87 points, at most 16
    std::uint16_t value58 = 0; // the maximum power in PS
    std::string layout_text;        // unistr at 16
    std::string valve_text;         // unistr at 18
    std::string aspiration_text;    // unistr at 20
    std::string displacement_text;  // str at 56
    std::string power_rpm_text;     // unistr at 60
    float torque_kgfm = 0;          // u16 at 62 ÷ 100
    std::string torque_rpm_text;    // unistr at 64
    std::array<std::uint8_t, 5> bytes{}; // 66..70
    std::uint16_t sound_id = 0;     // 22

    // The largest torque × rpm ÷ 716.2 over the curve, in single precision; 0 for none.
    float curve_peak_ps() const;
    // The curve's points as rpm and as kgf·m, one entry a point.
    std::vector<std::uint16_t> curve_rpms() const;
    std::vector<float> curve_kgfm() const;
};

// Needs 18 bytes; the ratios, final drives, flag and bytes are read where the record holds
// them, the price (u32 at 44) when it holds 48.
struct Gearbox : PartInfo {
    std::uint8_t gear_count = 0;       // 17
    float reverse = 0;                 // s16 at 18 ÷ 1000
    std::vector<float> ratios;         // s16 at 20 + 2i ÷ 1000, at most 7
    std::array<float, 3> final_drives{}; // s16 at 34, 36, 38 ÷ 1000: the ratio, its upper and lower bound
    bool flag = false;                 // 40
    std::array<std::uint8_t, 3> bytes{}; // 41..43
};

// Needs 33 bytes.
struct Turbo : PartInfo {
    std::array<std::uint8_t, 16> raw{}; // bytes 17..32
    std::uint16_t extra_word = 100;     // 28
    std::uint8_t extra_byte = 100;      // 27
};

// Needs 32 bytes; the labels (ids at 32..88) are read where the record holds them.
struct Tire : PartInfo {
    std::string size_label; // the label of the tyre-size id at 24
    std::array<std::string, 8> labels;
};

struct EngineSound {
    std::uint16_t sound_id = 0;
    std::uint8_t variant = 0;
    std::string mod_sound;
};

// The loaders the "mods/.cars" walk calls: makers at once, then each mod's car files, then
// every mod's events. The defaults are the mod loaders; a caller may hand in its own.
struct ModLoaders {
    std::function<void(CarDatabase&, const std::string& path, const std::string& mod, const text::JisTable*)> maker =
        load_mod_maker_file;
    std::function<void(CarDatabase&, const std::vector<std::string>&, const std::string&, const text::JisTable*)> cars =
        load_mod_car_files;
    std::function<void(CarDatabase&, const std::vector<std::string>&, const std::string&)> events = load_mod_event_files;
};

// Builds a tuned variant's record from a base car and its parts; set before the database is
// shared. Empty by default: mod event tunes are then left out.
using VariantRecordBuilder = std::function<std::vector<std::uint8_t>(
    const CarDatabase&, const std::string& label, const std::string& base_label, const Parts& parts)>;

// For each archive position, the table stored there: the first 30 in order, the last six told
// apart by record size and cross-references; the identity when they cannot be. Throws
// "read past end of buffer" for a variant or event record too short for its ids.
std::array<TableId, kTableCount> table_layout(std::span<const db::Table> tables);

class CarDatabase {
public:
    struct Contents {
        std::array<std::vector<Record>, kTableCount> tables;
        std::vector<Car> cars;
        std::vector<CarVariant> variants;
        std::vector<CarVariant> arcade_cars;
        std::vector<ModCar> mod_cars;
        std::vector<Course> courses;
        std::vector<Regulation> regulations;
        std::vector<Event> events;
        // The tables' record sizes from their headers; 0 takes any length.
        std::array<std::uint16_t, kTableCount> record_sizes{};
        std::vector<ModMaker> mod_makers;
        std::vector<ModEvent> mod_events;
        std::vector<std::string> mod_car_errors;
        std::vector<std::string> mod_car_warnings;
    };

    struct Summary {
        std::string name, extra_text, model, drive, aspiration, engine_type, displacement;
        std::uint16_t year = 0;
        std::uint32_t price = 0;
        std::uint16_t power_ps = 0;
        float torque_kgfm = 0;
        std::string power_rpm, torque_rpm;
        std::uint16_t weight_kg = 0, length_mm = 0, height_mm = 0, width_mm = 0, wheelbase_mm = 0;
        std::uint8_t front_weight_pct = 0;
        std::uint8_t gear_count = 0;
        float final_drive = 0;
        std::vector<float> ratios;
        std::string front_tire, rear_tire;
    };

    CarDatabase() = default;
    // Lists and indexes as given; the id maps and label indexes are built from them.
    explicit CarDatabase(Contents contents, text::Language language = text::Language::EnglishUs);

    // Loads the disc's database; `suffix` defaults to the region data's. The volume form
    // defaults to the volume's region.
    bool load(const VfsReadFn& read, std::optional<std::string> suffix = std::nullopt,
              const ModLoaders& loaders = ModLoaders());
    bool load(const Vfs& vfs, std::optional<std::string> suffix = std::nullopt);
    bool load(const Volume& volume, std::optional<std::string> suffix = std::nullopt);

    // Rebuilds the six lists and four indexes from the tables; throws what a short record gives.
    void decode();
    // Adds or replaces a record: cut or zero-padded to the table's record size, ignored when
    // shorter than 8 bytes; a replaced id keeps its position. Call decode to follow.
    void put_record(TableId table, std::vector<std::uint8_t> bytes);

    const std::string& error() const { return error_; }
    // The last failed load met a malformed or incomplete file after reading the archive.
    bool format_error() const { return format_error_; }
    text::Language language() const { return language_; }
    const db::IdNames& names() const { return names_; }
    db::IdNames& names() { return names_; }
    const db::StringTable& strings() const { return strings_; }
    const db::StringTable& unistrings() const { return unistrings_; }
    // The pools mod cars add their texts to.
    db::StringTable& strings() { return strings_; }
    db::StringTable& unistrings() { return unistrings_; }
    const std::array<TableId, kTableCount>& layout() const { return layout_; }
    // The first archive position holding the table; the table's own number when none does.
    std::uint32_t place_of(TableId table) const;
    std::uint16_t record_size(TableId table) const;
    // Maker numbers to country codes; filled by the career data loader.
    const std::map<std::uint16_t, std::string>& maker_countries() const { return maker_countries_; }
    std::map<std::uint16_t, std::string>& maker_countries() { return maker_countries_; }

    // The raw record, or nothing; never throws.
    std::optional<std::span<const std::uint8_t>> record(TableId table, std::uint64_t id) const;
    // Every record of the table, in table order.
    std::span<const Record> records(TableId table) const;

    std::span<const Car> cars() const { return contents_.cars; }
    std::span<const CarVariant> variants() const { return contents_.variants; }
    std::span<const CarVariant> arcade_cars() const { return contents_.arcade_cars; }
    std::span<const Course> courses() const { return contents_.courses; }
    std::span<const Regulation> regulations() const { return contents_.regulations; }
    std::span<const Event> events() const { return contents_.events; }

    // By label (the last of equal labels); valid until the next decode.
    const Car* car(const std::string& label) const;
    // The first car whose body has that model.
    const Car* car_by_model(const std::string& model) const;
    // Only the car_variant table, never arcade cars.
    const CarVariant* variant(const std::string& label) const;
    const Event* event(const std::string& label) const;
    // The model label of the car's body; empty without a body record.
    std::string model_of(const Car& car) const;

    // The texts of the u16 pool index at offset of a record: unistrings (pu) or strings (ps);
    // empty for an index out of range; throws when the record does not hold the index.
    std::string pu(std::span<const std::uint8_t> record, std::size_t offset) const;
    std::string ps(std::span<const std::uint8_t> record, std::size_t offset) const;

    // The part head of a record: price at 20 when asked, else at price_offset when not 0, else
    // in the last four bytes. Throws for a record too short for the ids or the price.
    PartInfo part_info(std::span<const std::uint8_t> record, bool price_at_20, std::size_t price_offset) const;
    // Only the tables brake, brake_controller, lightweight, port_polish..lsd, front_tire and
    // rear_tire have part information; nothing otherwise.
    std::optional<PartInfo> part(TableId table, std::uint64_t id) const;
    // The car's parts of the table, by level (stable).
    std::vector<PartInfo> parts_for(TableId table, const std::string& car_label) const;

    std::optional<Chassis> chassis(std::uint64_t id) const;
    std::optional<Body> body(std::uint64_t id) const;
    std::optional<Engine> engine(std::uint64_t id) const;
    std::optional<Gearbox> gearbox(std::uint64_t id) const;
    std::optional<Drivetrain> drivetrain(std::uint64_t id) const;
    std::optional<Turbo> turbo(std::uint64_t id) const;
    // A tyre of table 28 or 29 (any other table answers from that table the same way).
    std::optional<Tire> tire(TableId table, std::uint64_t id) const;

    EngineSound engine_sound(std::uint64_t engine_id, std::uint64_t muffler_id, std::uint64_t turbo_id) const;
    Summary summarize(const Car& car) const;
    // A mod car's own side, else the preferred one unless unset, else the maker country's.
    DriverSide driver_side(const Car& car, DriverSide preferred) const;
    std::string maker_country(const Car& car) const;

    // The registries: a repeated key replaces the entry in place.
    void add_mod_car(ModCar car);
    const ModCar* mod_car(const std::string& label) const;
    // In registration order: a mod car's position is the index its paint ids carry.
    std::span<const ModCar> mod_cars() const { return contents_.mod_cars; }
    void add_mod_maker(ModMaker maker);
    std::span<const ModMaker> mod_makers() const { return contents_.mod_makers; }
    void add_mod_event(ModEvent event);
    // Only labels beginning with 'X': by event label or one of its race labels.
    const ModEvent* mod_event(const std::string& label) const;
    std::span<const ModEvent> mod_events() const { return contents_.mod_events; }
    void add_mod_car_error(std::string text) { contents_.mod_car_errors.push_back(std::move(text)); }
    void add_mod_car_warning(std::string text) { contents_.mod_car_warnings.push_back(std::move(text)); }
    std::span<const std::string> mod_car_errors() const { return contents_.mod_car_errors; }
    std::span<const std::string> mod_car_warnings() const { return contents_.mod_car_warnings; }
    void set_variant_builder(VariantRecordBuilder builder) { variant_builder_ = std::move(builder); }
    const VariantRecordBuilder& variant_builder() const { return variant_builder_; }

private:
    const Record* find(TableId table, std::uint64_t id) const;
    void index_ids();
    // strict: a body record too short for its model throws, as decode needs.
    void index_lists(bool strict);
    void load_files(const VfsReadFn& read, const std::string& suffix, const ModLoaders& loaders, bool& archive_read);
    void merge_us_medal_times(const VfsReadFn& read);
    void load_mods(const VfsReadFn& read, const ModLoaders& loaders);

    Contents contents_;
    text::Language language_ = text::Language::EnglishUs;
    db::StringTable strings_;
    db::StringTable unistrings_;
    db::IdNames names_;
    std::array<TableId, kTableCount> layout_ = identity_layout();
    std::map<std::uint16_t, std::string> maker_countries_;
    std::array<std::unordered_map<std::uint64_t, std::size_t>, kTableCount> index_;
    std::map<std::string, std::size_t> car_index_;
    std::map<std::string, std::size_t> variant_index_;
    std::map<std::string, std::size_t> event_index_;
    std::map<std::string, std::size_t> model_index_;
    std::string error_;
    bool format_error_ = false;
    VariantRecordBuilder variant_builder_;
};

// "FR", "FF", "4WD", "MR", "RR" for 0..4; "?" otherwise.
const char* drive_type_name(std::uint8_t type);
// Whether a car of the region code is offered in the language.
bool car_region_offered(std::uint8_t code, text::Language language);
// The record offsets of a car's two names: JP 242/244, BR 256/258, others 228/230.
std::pair<std::size_t, std::size_t> car_name_fields(text::Language language);
bool country_drives_on_left(const std::string& country);
// unset for an empty country; right for "jp", "uk", "aus"; left otherwise.
DriverSide country_driver_side(const std::string& country);

} // namespace torv::data
