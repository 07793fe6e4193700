/*
 * Gathers table rows and labels in memory and, on the first request for the database, writes them
 * as plain tables into a file tree and opens a database over it; adding rows or labels after that
 * throws. On top of this it builds a fully equipped car from filler bytes of a fixed sequence with
 * chosen values laid over them, and can list a car's parts as its stock. The last functions return
 * maps from program address to byte, for the tables that the spec and race builds read.
 */
#include "tests/support/spec_fixtures.h"
#include "tests/support/program_fixtures.h"

#include "engine/base/bytes.h"
#include "engine/sim/exact/program_data.h"
#include "game/db/parts.h"
#include "game/sim/record_build.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace kelv::test {

// The other row methods end here. Rows are kept in the order they come, without a check for an id
// used twice, and a table is made on first use. Once the database is open its files are written
// and a later row would not reach it, hence the throw.
PartDb& PartDb::add(const std::string& name, std::uint32_t id, DbBytes bytes) {
    if (db_) throw std::logic_error("PartDb: a row added after the database was opened");
    tables_[name].rows.push_back({id, std::move(bytes)});
    return *this;
}

PartDb& PartDb::row(unsigned kind, std::uint32_t id, DbBytes bytes) {
    const char* name = db::part_table_name(kind);
    if (!name) throw std::logic_error("PartDb: no part table of that number");
    return add(name, id, std::move(bytes));
}

PartDb& PartDb::set_byte(unsigned kind, std::uint32_t id, std::size_t at, std::uint8_t value) {
    const char* name = db::part_table_name(kind);
    if (!name) throw std::logic_error("PartDb: no part table of that number");
    if (db_) throw std::logic_error("PartDb: a row changed after the database was opened");
    for (DbRow& r : tables_[name].rows)
        if (r.id == id) {
            // A byte past the row's end grows the row with zeros up to it: setting byte 30 of a
            // 24-byte row makes it 31 bytes. Only the first row with the id is changed.
            if (r.bytes.size() <= at) r.bytes.resize(at + 1, 0);
            r.bytes[at] = value;
            return *this;
        }
    throw std::logic_error("PartDb: no such row");
}

// Sets a least size: db() still widens the table to its longest row, so 16 here with a 24-byte row
// gives 24. short_rows turns that widening off, and longer rows are then cut.
PartDb& PartDb::row_size(unsigned kind, std::uint32_t size) {
    tables_[db::part_table_name(kind)].size = size;
    return *this;
}

PartDb& PartDb::short_rows(unsigned kind, std::uint32_t size) {
    row_size(kind, size);
    tables_[db::part_table_name(kind)].exact = true;
    return *this;
}

PartDb& PartDb::short_table_rows(const std::string& table, std::uint32_t size) {
    tables_[table].size = size;
    tables_[table].exact = true;
    return *this;
}

// Links three things by id: the car row, whose first four bytes are overwritten with `list_id`,
// the DEFAULT_PARTS row of that id, and the car's label.
PartDb& PartDb::car_parts(const std::string& label, std::uint32_t car_id, DbBytes car_row, std::uint32_t list_id,
                          const std::vector<std::pair<unsigned, std::uint32_t>>& parts) {
    if (car_row.size() < 24) car_row.resize(24);
    torv::put_le32_at(car_row, 0, list_id);
    row(db::PartTable::GenericCar, car_id, std::move(car_row));
    DbBytes list = db_row(208, {});
    // 26 slots of 8 bytes fill the 208-byte row, row id first and kind after it, the reverse of
    // the pair's order. Slots without a part get kNoPart in both words, and parts past the 26th
    // are left out.
    for (std::size_t j = 0; j < 26; ++j) {
        const bool used = j < parts.size();
        poke32(list, 8 * j, used ? parts[j].second : db::kNoPart);
        poke32(list, 8 * j + 4, used ? parts[j].first : db::kNoPart);
    }
    add("DEFAULT_PARTS", list_id, std::move(list));
    car_labels_.emplace_back(label, car_id);
    return *this;
}

PartDb& PartDb::variation(std::uint32_t id, DbBytes bytes) { return add("VARIATIONamerican", id, std::move(bytes)); }

PartDb& PartDb::variation_size(std::uint32_t size) {
    tables_["VARIATIONamerican"].size = size;
    return *this;
}

PartDb& PartDb::table_row(const std::string& table, std::uint32_t id, DbBytes bytes) {
    return add(table, id, std::move(bytes));
}

PartDb& PartDb::labels(const std::string& table, const std::vector<std::pair<std::string, std::uint32_t>>& entries,
                       std::uint32_t table_id) {
    if (db_) throw std::logic_error("PartDb: labels added after the database was opened");
    // These join the labels from car_parts, as both end up in the one GENERIC_CAR.idi, which db()
    // writes with table id 0; `table_id` is not used here.
    if (table == "GENERIC_CAR") {
        car_labels_.insert(car_labels_.end(), entries.begin(), entries.end());
        return *this;
    }
    LabelList& list = label_lists_[table];
    list.table_id = table_id;
    list.entries.insert(list.entries.end(), entries.begin(), entries.end());
    return *this;
}

// Writes the files and opens the database on the first call; later calls return the same object.
// The callbacks point to `tree_`, which therefore has to stay in place while the database is in
// use.
db::SpecDb& PartDb::db() {
    if (db_) return *db_;
    tree_.add_folder(kPartDbFolder);
    for (auto& [name, table] : tables_) {
        std::uint32_t size = table.size;
        if (!table.exact)
            for (const DbRow& r : table.rows) size = std::max(size, static_cast<std::uint32_t>(r.bytes.size()));
        // Sorted in a copy, so rows() still gives the order of adding. Rows that share an id keep
        // their order among themselves.
        std::vector<DbRow> rows = table.rows;
        std::stable_sort(rows.begin(), rows.end(), [](const DbRow& a, const DbRow& b) { return a.id < b.id; });
        tree_.add(std::string(kPartDbFolder) + name + ".dbt", plain_table(std::max<std::uint32_t>(size, 1), rows));
    }
    if (!car_labels_.empty()) tree_.add(std::string(kPartDbFolder) + "GENERIC_CAR.idi", label_list(car_labels_, 0));
    for (const auto& [name, list] : label_lists_)
        tree_.add(std::string(kPartDbFolder) + name + ".idi", label_list(list.entries, list.table_id));
    db_ = std::make_unique<db::SpecDb>(tree_.reader(), tree_.lister(), "american", db::ModBuilders{});
    return *db_;
}

std::vector<PartDb::Entry> PartDb::rows() const {
    std::vector<Entry> out;
    for (const auto& [name, table] : tables_)
        for (const DbRow& r : table.rows) out.push_back({name, r.id, r.bytes});
    return out;
}

sim::Program spec_program(const std::map<std::uint32_t, std::uint8_t>& bytes, const ProgramFlags& flags) {
    FakeProgram fake;
    fake.bytes = bytes;
    // Past every table the spec build reads, so that all of them are in the store.
    return test_program(fake.image(0x620000, 0x6A8000), flags);
}

namespace {

using kelv::db::PartTable;

// A fixed sequence, so the car is the same in every build.
struct Fill {
    std::uint32_t state = 0x2545F491;
    // Each call carries on from where the last one stopped, so adding, removing or moving a call
    // changes the bytes of the rows that follow.
    DbBytes row(std::size_t size) {
        DbBytes out(size);
        for (auto& b : out) {
            state = state * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after a few
            // steps.
            b = static_cast<std::uint8_t>(state >> 24);
        }
        return out;
    }
};

} // namespace

// Walks the part places from brake to supercharger, 8 bytes apart, and packs the parts it finds
// without gaps, unlike full_stock_car, which keeps a slot for a missing part. The kind is the
// upper 32 bits of a part id and the row id the lower 32.
void list_stock(PartDb& db, const std::string& label, std::uint32_t car_id, std::uint32_t list_id,
                const sim::Equipment& car) {
    std::vector<std::pair<unsigned, std::uint32_t>> parts;
    for (std::uint32_t at = sim::place::brake; at <= sim::place::supercharger; at += 8)
        if (const std::int64_t id = car.part(at); id != sim::kNoPart)
            parts.emplace_back(static_cast<unsigned>(static_cast<std::uint64_t>(id) >> 32),
                               static_cast<std::uint32_t>(id));
    DbBytes row(24, 0);
    put8(row, 19, 1);
    put8(row, 20, 7);
    db.car_parts(label, car_id, row, list_id, parts);
}

// Adds a row for each part and sets the matching part id in the equipment in one step, so the two
// agree. The order of the fill.row calls is part of the result. `db` must not be open yet, nor
// already hold these ids, because rows are added without looking for duplicates.
sim::Equipment full_car(PartDb& db) {
    namespace place = sim::place;
    Fill fill;
    sim::Equipment e;
    auto part = [&](std::uint32_t at, unsigned kind, std::uint32_t id, DbBytes row) {
        db.row(kind, id, std::move(row));
        e.set_part(at, sim::part_id(kind, id));
    };

    DbBytes car = fill.row(24);
    put8(car, 17, 0); // power class from the muffler
    put8(car, 19, 1);
    put8(car, 20, 7);
    part(place::car, PartTable::GenericCar, 1, car);
    e.set_part(place::variation, 300);
    DbBytes variation = fill.row(52);
    put_float(variation, 16, 1310.6f);
    put_float(variation, 20, 1795.2f);
    put_float(variation, 24, 2150.9f);
    put_float(variation, 28, 2290.0f);
    put_float(variation, 32, 2.0125f);
    db.variation(300, variation);

    DbBytes brake = fill.row(16);
    part(place::brake, PartTable::Brake, 10, brake);
    DbBytes controller = fill.row(16);
    // The three bytes are set together to keep the order lo 5, c 10, hi 50, which filler bytes
    // would not ensure.
    for (auto [c, lo, hi] : {std::array<std::size_t, 3>{3, 4, 5}, {7, 8, 9}}) {
        put8(controller, c, 10);
        put8(controller, lo, 5);
        put8(controller, hi, 50);
    }
    part(place::brake_controller, PartTable::BrakeController, 11, controller);

    DbBytes chassis = fill.row(40);
    put16(chassis, 0, 4460);
    put16(chassis, 4, 2560);
    put16(chassis, 6, 1280);
    put8(chassis, 28, 55);
    put8(chassis, 29, 160);
    part(place::chassis, PartTable::Chassis, 12, chassis);

    DbBytes engine = fill.row(120);
    put8(engine, 84, 13);
    put8(engine, 111, 100);
    for (std::size_t k = 0; k < 24; ++k) put8(engine, 85 + k, static_cast<std::uint8_t>(10 + 3 * k));
    part(place::engine, PartTable::Engine, 13, engine);
    part(place::drivetrain, PartTable::Drivetrain, 14, fill.row(24));
    DbBytes gear = fill.row(48);
    put8(gear, 36, 6);
    part(place::gear, PartTable::Gear, 15, gear);

    DbBytes susp = fill.row(111);
    for (std::size_t c : {72, 79, 86, 93, 102, 106}) put8(susp, c, 15);
    part(place::suspension, PartTable::Suspension, 16, susp);
    part(place::lsd, PartTable::Lsd, 17, fill.row(28));

    // Tyres: sizes, three compounds and three force rows a side, and override rows whose
    // compounds differ.
    auto tire_row = [&](std::uint32_t base, std::size_t kind_at, std::uint8_t kind) {
        // Adds the rows a tyre refers to, then returns the tyre row itself. With base 20 the size
        // is row 20, and the compounds and force rows are 21 to 23. Their ids take bytes 0 to 55,
        // so the kind byte at 56 or 58 overwrites only filler.
        DbBytes row = fill.row(64);
        put64(row, 0, sim::part_id(PartTable::TireSize, base));
        for (std::uint32_t i = 0; i < 3; ++i) {
            put64(row, 8 + 8 * i, sim::part_id(PartTable::TireCompound, base + 1 + i));
            put64(row, 32 + 8 * i, sim::part_id(PartTable::TireForceVol, base + 1 + i));
            DbBytes force = fill.row(18);
            put8(force, 13 + i, 0); // one surface grip filled in by default
            db.row(PartTable::TireCompound, base + 1 + i, fill.row(90));
            db.row(PartTable::TireForceVol, base + 1 + i, force);
        }
        db.row(PartTable::TireSize, base, fill.row(4));
        put8(row, kind_at, kind);
        return row;
    };
    part(place::front_tire, PartTable::FrontTire, 20, tire_row(20, 58, 7));
    part(place::rear_tire, PartTable::RearTire, 30, tire_row(30, 56, 5));
    // Only the three compound ids are set on top of the filler. Compounds 40 to 42 and 50 to 52
    // keep clear of 21 to 23 and 31 to 33, which tire_row has used.
    auto override_row = [&](unsigned kind, std::uint32_t id, std::uint32_t compounds) {
        DbBytes row = fill.row(64);
        for (std::uint32_t i = 0; i < 3; ++i) {
            put64(row, 8 + 8 * i, sim::part_id(PartTable::TireCompound, compounds + i));
            db.row(PartTable::TireCompound, compounds + i, fill.row(90));
        }
        db.row(kind, id, row);
        e.set_part(kind == PartTable::FrontTire ? place::grip_front_tire : place::grip_rear_tire, sim::part_id(kind, id));
    };
    override_row(PartTable::FrontTire, 21, 40);
    override_row(PartTable::RearTire, 31, 50);

    DbBytes steer = fill.row(40);
    part(place::steer, PartTable::Steer, 18, steer);
    DbBytes light = fill.row(8);
    put16(light, 0, 950);
    put8(light, 5, 95);
    part(place::lightweight, PartTable::Lightweight, 19, light);
    DbBytes racing = fill.row(30);
    put16(racing, 0, 990);
    put8(racing, 23, 97);
    part(place::racing_modify, PartTable::RacingModify, 22, racing);

    // Writes two 16-bit values over filler, at offsets that vary by table: 4 and 6 for natune and
    // the turbine kit, 0 and 2 for the others.
    auto factors = [&](std::size_t a, std::size_t b, std::uint16_t top, std::uint16_t base, std::size_t size) {
        DbBytes row = fill.row(size);
        put16(row, a, top);
        put16(row, b, base);
        return row;
    };
    part(place::port_polish, PartTable::PortPolish, 23, factors(0, 2, 105, 102, 8));
    part(place::engine_balance, PartTable::EngineBalance, 24, factors(0, 2, 103, 101, 12));
    part(place::displacement, PartTable::Displacement, 25, factors(0, 2, 110, 108, 8));
    part(place::computer, PartTable::Computer, 26, factors(0, 2, 107, 104, 8));
    part(place::natune, PartTable::Natune, 27, factors(4, 6, 112, 106, 16));
    part(place::turbine_kit, PartTable::TurbineKit, 28, factors(4, 6, 125, 90, 20));
    for (auto [at, kind, id] : {std::array<std::uint32_t, 3>{place::flywheel, PartTable::Flywheel, 29},
                                {place::clutch, PartTable::Clutch, 32},
                                {place::propeller_shaft, PartTable::PropellerShaft, 33}}) {
        DbBytes row = fill.row(8);
        for (std::size_t k = 3; k < 8; ++k) put8(row, k, static_cast<std::uint8_t>(80 + 3 * k));
        part(at, kind, id, row);
    }
    DbBytes muffler = factors(0, 2, 104, 103, 8);
    put8(muffler, 6, 1);
    part(place::muffler, PartTable::Muffler, 34, muffler);
    part(place::intercooler, PartTable::Intercooler, 35, factors(0, 2, 106, 102, 8));
    part(place::supercharger, PartTable::Supercharger, 36, factors(0, 2, 115, 109, 8));

    DbBytes ascc = fill.row(25);
    // As with the brake controller, lo and hi are fixed so that a range does not come out
    // reversed; the four sets share their values.
    for (auto [c, lo, hi] : {std::array<std::size_t, 3>{4, 5, 6}, {10, 11, 12}, {15, 16, 17}, {21, 22, 23}}) {
        put8(ascc, c, 5);
        put8(ascc, lo, 20);
        put8(ascc, hi, 80);
    }
    part(place::ascc, PartTable::Ascc, 37, ascc);
    DbBytes tcs = fill.row(10);
    put8(tcs, 5, 1);
    put8(tcs, 6, 10);
    put8(tcs, 7, 10);
    put8(tcs, 8, 90);
    part(place::tcsc, PartTable::Tcsc, 38, tcs);
    DbBytes nos = fill.row(4);
    put16(nos, 0, 250);
    part(place::nos, PartTable::Nos, 39, nos);
    part(place::wheel, PartTable::Wheel, 41, fill.row(8));
    part(place::wing, PartTable::Wing, 42, fill.row(8));

    static constexpr std::uint16_t kGears[13] = {3200, 3300, 2100, 1550, 1200, 1000, 850, 0, 0, 0, 0, 0, 4100};
    for (std::uint32_t g = 0; g < 13; ++g) e.set_u16(place::gear_values + 2 * g, kGears[g]);
    e.set_u8(place::gear_slider, 28);
    e.set_u8(303, 6);
    e.set_u8(304, 4);
    e.set_u8(305, 3);
    e.set_u8(306, 5);
    const std::uint8_t turbo[6] = {12, 40, 7, 15, 55, 9};
    // The six values all differ, so taking one setting for another gives a different number.
    for (std::uint32_t k = 0; k < 6; ++k) e.set_u8(place::turbine_settings + k, turbo[k]);
    e.set_u8(313, 2);
    e.set_u8(314, 3);
    e.set_u16(place::ride_height_front, 120);
    e.set_u16(place::ride_height_rear, 125);
    e.set_u8(320, 1);
    e.set_u8(321, 2);
    e.set_u8(322, 9);
    e.set_u8(323, 8);
    e.set_u8(324, 1);
    e.set_u8(325, 1);
    for (std::uint32_t k = 0; k < 10; ++k) e.set_u8(326 + k, static_cast<std::uint8_t>(3 + k));
    for (std::uint32_t k = 0; k < 6; ++k) e.set_u8(place::lsd_settings + k, static_cast<std::uint8_t>(10 + 5 * k));
    e.set_u8(place::tcsc_setting, 4);
    for (std::uint32_t k = 0; k < 4; ++k) e.set_u8(place::ascc_settings + k, static_cast<std::uint8_t>(2 + k));
    e.set_u8(place::ballast, 30);
    e.set_u8(place::ballast + 1, 60);
    e.set_u8(place::weight_level, 98);
    e.set_u8(place::power_level, 103);
    e.set_u8(place::nos_setting, 40);
    e.set_u8(place::spec_offset, 2);
    return e;
}

sim::Equipment full_stock_car(PartDb& db, const std::string& label, std::uint32_t car_id, std::uint8_t category,
                              std::uint8_t flags) {
    // This adds the rows of all the parts and car row 1. `car_id` must therefore be another
    // number, or the table would hold two rows with id 1.
    const sim::Equipment e = full_car(db);
    DbBytes car;
    // The new car starts as a copy of row 1 and differs from it in category, flags and, through
    // car_parts, the list id in bytes 0 to 3.
    for (const PartDb::Entry& entry : db.rows())
        if (entry.table == "GENERIC_CAR" && entry.id == 1) car = entry.bytes;
    put8(car, 17, category);
    put8(car, 18, flags);
    // The byte place of each part kind 1 to 26.
    static constexpr std::uint32_t kPlaces[26] = {
        sim::place::brake,        sim::place::brake_controller, sim::place::suspension,   sim::place::ascc,
        sim::place::tcsc,         sim::place::chassis,          sim::place::racing_modify, sim::place::lightweight,
        sim::place::steer,        sim::place::drivetrain,       sim::place::gear,         sim::place::engine,
        sim::place::natune,       sim::place::turbine_kit,      sim::place::port_polish,  sim::place::engine_balance,
        sim::place::displacement, sim::place::computer,         sim::place::intercooler,  sim::place::muffler,
        sim::place::clutch,       sim::place::flywheel,         sim::place::propeller_shaft, sim::place::lsd,
        sim::place::front_tire,   sim::place::rear_tire};
    std::vector<std::pair<unsigned, std::uint32_t>> parts;
    // Slot k - 1 holds kind k, and an empty place keeps its slot with kNoPart, so later kinds do
    // not move up.
    for (unsigned k = 1; k <= 26; ++k) {
        const std::int64_t id = e.part(kPlaces[k - 1]);
        if (id == sim::kNoPart) {
            parts.emplace_back(db::kNoPart, db::kNoPart);
        } else {
            parts.emplace_back(k, static_cast<std::uint32_t>(id));
        }
    }
    db.car_parts(label, car_id, car, 900 + car_id, parts);
    // The equipment still names car row 1 in its car place; `car_id` is used only for the rows and
    // label in the database.
    return e;
}

std::map<std::uint32_t, std::uint8_t> full_car_program_bytes() {
    std::map<std::uint32_t, std::uint8_t> bytes;
    bytes[0x620E09] = 2;
    bytes[0x620E0B] = 1;
    bytes[0x620E15] = 120;
    bytes[0x620E16] = 70;
    bytes[0x620E22] = 33;
    bytes[0x620E23] = 44;
    bytes[0x620E2B] = 200;
    bytes[0x620E2C] = 20;
    bytes[0x620E2D] = 210;
    for (std::uint32_t k = 0; k < 9; ++k) bytes[0x6224A0 + k] = static_cast<std::uint8_t>(5 + k);
    for (std::uint32_t k = 0; k < 16; ++k) bytes[0x6A4028 + k] = static_cast<std::uint8_t>(0x40 + k);
    return bytes;
}

std::map<std::uint32_t, std::uint8_t> race_program_bytes() {
    using Table = torv::sim::exact::ProgramData::Table;
    const auto built = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    std::map<std::uint32_t, std::uint8_t> bytes;
    auto put = [&](std::uint32_t address, Table table, std::uint32_t index) { bytes[address] = built.b(table, index); };
    for (std::uint32_t j = 0; j < 28; ++j) put(0x620CD8 + j, Table::static_block, j);
    for (std::uint32_t i = 0; i < 16; ++i) {
        // The core's rows and the program's surfaces are numbered separately, so each row is
        // written at its surface's number. Row 3 takes its pair from entries 44 + 6 = 50 and 51
        // and stores it at 0x620D0C + 2 * s.
        const auto s = static_cast<std::uint32_t>(sim::surface_of_core_row(static_cast<int>(i)));
        put(0x620CF4 + s, Table::static_block, 28 + i);
        put(0x620D0C + 2 * s, Table::static_block, 44 + 2 * i);
        put(0x620D0D + 2 * s, Table::static_block, 45 + 2 * i);
        put(0x620D3C + s, Table::static_block, 76 + i);
        put(0x620D54 + s, Table::static_block, 92 + i);
        put(0x620D6C + s, Table::static_block, 108 + i);
        for (std::uint32_t k = 0; k < 4; ++k) put(0x622430 + 4 * s + k, Table::soft_materials, 4 * i + k);
    }
    for (std::uint32_t j = 0; j < 8; ++j) put(0x620D84 + j, Table::static_block, 124 + j);
    // Entries 132 to 139 are not copied; this run covers 140 to 287 and ends at address 0x620E27.
    for (std::uint32_t j = 0; j < 148; ++j) put(0x620D94 + j, Table::static_block, 140 + j);
    // Four rolling-resistance points (the built-in block holds none).
    bytes[0x620CD8 + 11] = 4;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Replaces entries copied by the first loop, so it has to run after it: 20, 40, 60, 80 at
        // offsets 12 to 15, and 10, 12, 14, 16 at 20 to 23.
        bytes[0x620CD8 + 12 + i] = static_cast<std::uint8_t>(20 * (i + 1));
        bytes[0x620CD8 + 20 + i] = static_cast<std::uint8_t>(10 + 2 * i);
    }
    // emplace leaves an address that already has a byte, so the copied block wins where the two
    // overlap, as at 0x620E09, while 0x620E2B and 0x6A4028 are added.
    for (const auto& [address, value] : full_car_program_bytes()) bytes.emplace(address, value);
    return bytes;
}

std::map<std::uint32_t, std::uint8_t> forelap_race_program_bytes() {
    using Table = torv::sim::exact::ProgramData::Table;
    const auto built = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    constexpr std::uint32_t kStatic = 0x503208;
    std::map<std::uint32_t, std::uint8_t> bytes;
    // This program's block takes all 288 entries in the core's own order, without the move by
    // surface that race_program_bytes makes.
    for (std::uint32_t j = 0; j < 288; ++j) bytes[kStatic + j] = built.b(Table::static_block, j);
    bytes[kStatic + 11] = 4;
    for (std::uint32_t i = 0; i < 4; ++i) {
        bytes[kStatic + 12 + i] = static_cast<std::uint8_t>(20 * (i + 1));
        bytes[kStatic + 20 + i] = static_cast<std::uint8_t>(10 + 2 * i);
    }
    // The car build takes each car's wheels from these rows: without them a car has none.
    for (const auto& [at, v] : forelap_wheel_layout_bytes()) bytes[at] = v;
    return bytes;
}

} // namespace kelv::test
