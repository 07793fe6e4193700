#pragma once

// Third-game car databases built in code: records by label or raw id, cars, variants and mod
// cars, and a complete synthetic car with every part slot filled from a seed. The records'
// bytes come from a seeded generator; the bytes the exact car code scales or counts by are
// set to plausible values so that the car's figures stay in range.
//
// The same database can be written as the disc's files: a VXAR archive of 36 VXDT tables,
// the two STDB text pools and the IDDB / STDB label pair. Each record is written under its
// id (bytes 0..7) at its table's record size (the size set, else 264 car and regulation, 272
// variants, 504 event, 16 course, else the table's longest record).

#include "engine/third_game_data/car_database.h"
#include "engine/vfs/mod_wheel.h"
#include "tests/support/byte_writers.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

// The files of a database by path.
using ThirdFiles = std::map<std::string, std::vector<std::uint8_t>>;
// A reader over a copy of the files.
torv::VfsReadFn third_files_reader(ThirdFiles files);

// The disc's file formats.
std::vector<std::uint8_t> stdb_file(const std::vector<std::string>& strings);
std::vector<std::uint8_t> iddb_file(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& entries);
std::vector<std::uint8_t> vxar_file(const std::vector<std::vector<std::uint8_t>>& tables);

// A car record (264 bytes) with its texts in the pools.
struct ThirdCarRecord {
    std::string label;
    torv::data::Parts parts{};
    std::uint16_t maker = 0;
    std::array<std::string, 2> names = {"Car", "Car"};    // 228/230
    std::array<std::string, 2> jp_names = {"JP", "JP"};   // 242/244
    std::array<std::string, 2> br_names = {"BR", "BR"};   // 256/258
    std::string pool_label;                               // str at 232
    std::uint16_t year = 2000;
    std::uint32_t price = 10000;
    std::uint8_t extra = 0;
    std::uint8_t category = 0; // 241
    std::uint8_t region = 0; // 247
    std::string extra_text;
    bool labelled = true; // the id has a label in the label files
};

// An event record (504 bytes); slots past the opponents hold the id of "-".
struct ThirdEventRecord {
    std::string label;
    std::string regulation;
    std::vector<std::string> opponents; // labels; at most 32
    std::vector<std::uint32_t> colors;
    std::string course = "-";
    std::uint8_t laps = 3;
    std::uint8_t field_size = 6;
    std::array<std::uint8_t, 12> medals{};
    std::string race_mode = "RACE_MODE_SINGLE";
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes; // set last, by offset
};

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

    // Pool indexes of texts (each text stored once).
    std::uint16_t str(const std::string& text);
    std::uint16_t unistr(const std::string& text);
    // A label for the label files without a record.
    void label(const std::string& text);
    void set_record_size(torv::data::TableId table, std::uint16_t size);
    // The bytes of the first record of that id in the table, to change in place; null when none.
    std::vector<std::uint8_t>* bytes_of(torv::data::TableId table, std::uint64_t id);

    // Decoded-table records; each also joins the builder's lists. Return the record's id.
    std::uint64_t add_car_record(const ThirdCarRecord& car);
    std::uint64_t add_variant_record(torv::data::TableId table, const std::string& label, const std::string& car,
                                     const torv::data::Parts& parts);
    std::uint64_t add_course_record(const std::string& label, std::uint8_t category, const std::string& name);
    std::uint64_t add_regulation_record(const std::string& label, const std::vector<std::string>& cars);
    std::uint64_t add_event_record(const ThirdEventRecord& event);

    struct FileOptions {
        std::string suffix = "_us";
        bool labels = true;               // write the IDDB / STDB label pair
        std::array<torv::data::TableId, 36> order = identity_order(); // the table at each archive position
        std::uint16_t version = 0x0101;   // the first header word of every table
    };
    static std::array<torv::data::TableId, 36> identity_order();
    ThirdFiles files(const FileOptions& options) const;
    ThirdFiles files() const { return files(FileOptions()); }

private:
    torv::data::CarDatabase::Contents contents_;
    std::vector<std::string> str_, unistr_;
    std::vector<std::string> labels_;
};

// Seeded record bytes: `size` bytes of 1..250.
std::vector<std::uint8_t> third_record_bytes(std::size_t size, std::uint32_t seed);

// A front or rear tyre record: own id, car id, compound, tyre-size id, three compound ids
// and three force ids; `size` bytes (96 for a whole one).
std::vector<std::uint8_t> third_tyre_record(std::uint64_t id, std::uint64_t car, std::uint8_t compound,
                                            std::uint64_t size_id, const std::uint64_t (&compounds)[3],
                                            const std::uint64_t (&forces)[3], std::size_t size = 96);

// A car that can generate its gear ratios, with only the records the generator reads: a gear
// record of 48 bytes (`gears` forward gears, byte 40 = `generate`, slider 25 in 18..30,
// final drive 4100 in 3000..5000, price 0), an engine of 88 bytes with rev limit 80, a
// drivetrain of 34 bytes, and front tyres of size 15 in / 11 / 39 and rear tyres of 17 in / 8 / 49.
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

// A disc car that mod cars can take as donor: the records of add_full_third_car with their own
// id at bytes 0..7 and the car's id at 8..15 (its own part records), a car record (maker 7,
// maker text "Donor Motors", year 1999, price 20000), an arcade car record, and the three
// compounds "normal", "arc_normal" and "arc_d_normal" (grip byte 8 = 100) that its tyres name
// at 32, 40 and 48. Decode the built database before use: the car then comes from its record.
ThirdCar add_donor_third_car(ThirdCarDatabaseBuilder& builder, std::uint32_t seed);

// A disc that mod events can be built on, every event record 504 bytes with the opponents
// car_a..car_d, the regulation "reg_disc" and the course "road", in this order:
//   GE_0001  endurance, 437 = 6, 445 = 9 (no source)
//   GA_0001  single template: 408 = 0x81, 412 + i = 0xB0 + i, 437 = 6, 445 + i = 0x91 + i, u16 498 = 0x00A1
//   GA_0501  championship template: the same with 0x82, 0xC0, 0x92 and 0x00A2
//   GS_0002  standing-start and tyre-wear-off source: 408 = 0x44, 445 = 0, 446 + i = 0x46 + i, 498 = 0x45, 499 = 1
//   ER_0001  endurance, rolling-start and tyre-wear-on source: 408 = 0, 445 + i = 0x71 + i, 498 = 0x55, 499 = 3
//   AEST0001, AEAD0001, APST0001  skill blocks 412 + i = 0xE0 + i, 0xD0 + i, 0xF0 + i
// Courses "road" (kind 0) and "dirt" (kind 2); cars car_a..car_d (stock parts: suspension
// "sus_a0", front tyre "ft_a0", rear tyre "rt_a0" for car_a), car_a's grade-1 suspension
// "sus_a1" and grade-1 tyres "ft_a1" and "rt_a1" (the "sus_sports" and "tir_sports" shop items);
// the regulation "reg_disc" of 264 bytes unless `regulation` is false. Load it from the files:
// the loader names the modes.
void add_third_event_disc(ThirdCarDatabaseBuilder& builder, bool regulation = true);

} // namespace kelv::test
