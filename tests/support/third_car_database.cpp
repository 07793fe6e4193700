/*
 * Builds third-game car databases in memory for tests and writes them out as the binary files a
 * disc would hold. Raw rows go into the builder's per-table lists, and the add_..._record methods
 * also append a decoded counterpart, so a test can compare what a loader reads with what was put
 * in. Texts become indexes into two string pools at the moment a record is added, while labels are
 * gathered for the label files. files() then turns tables, pools and labels into a path-to-bytes
 * map, which third_files_reader can serve. The functions after the builder use it to assemble
 * ready-made cars, donors and an event disc from seeded bytes.
 */
#include "tests/support/third_car_database.h"

#include "engine/base/bytes.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/vxdt_builder.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <unordered_set>

namespace kelv::test {

using torv::data::TableId;

namespace {

std::size_t number(TableId table) { return static_cast<std::size_t>(table); }

// Returns the position of the text in the pool and appends it when it is new. With a pool of "Car"
// and "JP", "JP" gives 1 and "BR" is appended and gives 2. Positions never change afterwards, so
// an index already written into a record stays valid. Records store 16-bit indexes, which limits a
// pool to 65536 texts.
std::uint16_t pool_index(std::vector<std::string>& pool, const std::string& text) {
    const auto it = std::find(pool.begin(), pool.end(), text);
    if (it != pool.end()) return static_cast<std::uint16_t>(it - pool.begin());
    pool.push_back(text);
    return static_cast<std::uint16_t>(pool.size() - 1);
}

} // namespace

// The map is moved behind a shared pointer to const, so copies of the returned reader share one
// unchanging set of files. A read hands out its own copy of the bytes, and a path that is not in
// the map gives nullopt instead of an empty file.
torv::VfsReadFn third_files_reader(ThirdFiles files) {
    auto shared = std::make_shared<const ThirdFiles>(std::move(files));
    return [shared](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = shared->find(path);
        if (it == shared->end()) return std::nullopt;
        return it->second;
    };
}

// Layout: a 16-byte header (magic, count, eight zero bytes), one 32-bit offset per string, then
// each string as a 16-bit length and its bytes with no terminator. Offsets count from the start of
// the file. For "ab" and "c" the offsets are 16 + 4 * 2 = 24 and 24 + 2 + 2 = 28, and the file
// ends at 31.
std::vector<std::uint8_t> stdb_file(const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> out = {'S', 'T', 'D', 'B'};
    torv::put_u32(out, static_cast<std::uint32_t>(strings.size()));
    torv::put_u64(out, 0);
    std::uint32_t at = static_cast<std::uint32_t>(16 + 4 * strings.size());
    for (const std::string& s : strings) {
        torv::put_u32(out, at);
        at += static_cast<std::uint32_t>(2 + s.size());
    }
    // Must visit the strings in the same order as the offset loop, since the offsets were computed
    // ahead from these sizes.
    for (const std::string& s : strings) {
        torv::put_u16(out, static_cast<std::uint16_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// An 8-byte header is followed by 16 bytes per entry: the id, its value and a constant last word
// that carries nothing from the entry. Entries are written in the order given; nothing here sorts
// them by id.
std::vector<std::uint8_t> iddb_file(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& entries) {
    std::vector<std::uint8_t> out = {'I', 'D', 'D', 'B'};
    torv::put_u32(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [id, value] : entries) {
        torv::put_u64(out, id);
        torv::put_u32(out, value);
        torv::put_u32(out, 0xDEADBEEF);
    }
    return out;
}

// Table offsets are relative to the first data byte, whose file position is stored in the header.
// There is one more offset than there are tables, so the length of table i is offset i + 1 minus
// offset i, even for the last. Two tables of 10 and 20 bytes give a base of 16 + 4 * 3 = 28 and
// the offsets 0, 10 and 30.
std::vector<std::uint8_t> vxar_file(const std::vector<std::vector<std::uint8_t>>& tables) {
    std::vector<std::uint8_t> out = {'V', 'X', 'A', 'R'};
    torv::put_u32(out, static_cast<std::uint32_t>(tables.size()));
    const std::uint32_t base = static_cast<std::uint32_t>(16 + 4 * (tables.size() + 1));
    torv::put_u32(out, base);
    torv::put_u32(out, 0);
    std::uint32_t at = 0;
    torv::put_u32(out, at);
    for (const auto& t : tables) {
        at += static_cast<std::uint32_t>(t.size());
        torv::put_u32(out, at);
    }
    for (const auto& t : tables) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// The two pools are independent, so one text can have different indexes in str and unistr. A
// record field must use the pool its reader looks in.
std::uint16_t ThirdCarDatabaseBuilder::str(const std::string& text) { return pool_index(str_, text); }
std::uint16_t ThirdCarDatabaseBuilder::unistr(const std::string& text) { return pool_index(unistr_, text); }
void ThirdCarDatabaseBuilder::label(const std::string& text) { labels_.push_back(text); }
// A size of 0 counts as not set and makes files() choose the default again.
void ThirdCarDatabaseBuilder::set_record_size(TableId table, std::uint16_t size) {
    contents_.record_sizes[number(table)] = size;
}

// The pointer refers into the table's own storage, so use it before adding another record to that
// table, which may move the rows. Changes reach the raw row only; the decoded entries hold copies
// of the record made when it was added.
std::vector<std::uint8_t>* ThirdCarDatabaseBuilder::bytes_of(TableId table, std::uint64_t id) {
    for (auto& r : contents_.tables[number(table)])
        if (r.id == id) return &r.bytes;
    return nullptr;
}

// Writes the raw 264-byte row and the decoded car side by side, so a new field has to be set in
// both. The 27 part ids fill bytes 8 to 223, right up to the maker at 224. Bytes that are not
// assigned stay 0.
std::uint64_t ThirdCarDatabaseBuilder::add_car_record(const ThirdCarRecord& car) {
    std::vector<std::uint8_t> r(264);
    const std::uint64_t id = torv::db::id_hash(car.label);
    put64(r, 0, id);
    for (std::size_t s = 0; s < car.parts.size(); ++s) put64(r, 8 + 8 * s, car.parts[s]);
    put16(r, 224, car.maker);
    put16(r, 228, unistr(car.names[0]));
    put16(r, 230, unistr(car.names[1]));
    put16(r, 232, str(car.pool_label));
    put16(r, 234, car.year);
    // The 32-bit price is stored as two 16-bit halves, low half first. A price of 70000 (0x11170)
    // puts 0x1170 at 236 and 1 at 238.
    put16(r, 236, static_cast<std::uint16_t>(car.price));
    put16(r, 238, static_cast<std::uint16_t>(car.price >> 16));
    r[240] = car.extra;
    r[241] = car.category;
    put16(r, 242, unistr(car.jp_names[0]));
    put16(r, 244, unistr(car.jp_names[1]));
    r[247] = car.region;
    put16(r, 256, unistr(car.br_names[0]));
    put16(r, 258, unistr(car.br_names[1]));
    put16(r, 260, unistr(car.extra_text));
    // An unlabelled car keeps the id hashed from its label, but the row carries no label, so
    // files() gets none from it. The decoded car then goes by the pool label, the one name still
    // stored in the row. A regulation or event that names the car would still put its label into
    // the label files.
    const std::string label = car.labelled ? car.label : std::string();
    contents_.tables[number(TableId::car)].push_back({id, label, r});
    torv::data::Car c;
    c.label = car.labelled ? car.label : car.pool_label;
    c.name = car.names[0];
    c.second_name = car.names[1];
    c.english_names = car.names;
    c.parts = car.parts;
    c.extra_text = car.extra_text;
    c.maker = car.maker;
    c.year = car.year;
    c.price = car.price;
    c.extra = car.extra;
    c.record = r;
    contents_.cars.push_back(std::move(c));
    return id;
}

// Same layout idea as a car row, but the id of the base car sits at 8 and moves the part ids to 16
// through 231.
std::uint64_t ThirdCarDatabaseBuilder::add_variant_record(TableId table, const std::string& label,
                                                          const std::string& car, const torv::data::Parts& parts) {
    std::vector<std::uint8_t> r(272);
    const std::uint64_t id = torv::db::id_hash(label);
    put64(r, 0, id);
    put64(r, 8, torv::db::id_hash(car));
    for (std::size_t s = 0; s < parts.size(); ++s) put64(r, 16 + 8 * s, parts[s]);
    // Fills the tail with the low byte of each offset: 232 at byte 232, 255 at byte 255, then 0 at
    // 256 up to 15 at 271. The 40 values are all different, so a byte taken from the wrong place
    // shows.
    for (std::size_t i = 232; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i);
    contents_.tables[number(table)].push_back({id, label, r});
    torv::data::CarVariant v{label, car, parts, r};
    (table == TableId::arcade_car ? contents_.arcade_cars : contents_.variants).push_back(std::move(v));
    return id;
}

// A name of "-" is stored in the pool as it stands but becomes an empty name in the decoded
// course.
std::uint64_t ThirdCarDatabaseBuilder::add_course_record(const std::string& label, std::uint8_t category,
                                                         const std::string& name) {
    std::vector<std::uint8_t> r(16);
    const std::uint64_t id = torv::db::id_hash(label);
    put64(r, 0, id);
    r[8] = category;
    put16(r, 10, str(label));
    put16(r, 12, unistr(name));
    contents_.tables[number(TableId::course)].push_back({id, label, r});
    contents_.courses.push_back({label, name == "-" ? std::string() : name, category});
    return id;
}

// The row has room for 32 car ids, from byte 8 to its end at 264; slots past the given cars stay
// 0, unlike event rows, which put the id of "-" there. The car labels are noted too, so the ids
// can be named even when no such car record is added. Empty and "-----" entries take up a slot in
// the row but are left out of the decoded list.
std::uint64_t ThirdCarDatabaseBuilder::add_regulation_record(const std::string& label,
                                                             const std::vector<std::string>& cars) {
    std::vector<std::uint8_t> r(264);
    const std::uint64_t id = torv::db::id_hash(label);
    put64(r, 0, id);
    for (std::size_t i = 0; i < cars.size() && i < 32; ++i) {
        put64(r, 8 + 8 * i, torv::db::id_hash(cars[i]));
        labels_.push_back(cars[i]);
    }
    contents_.tables[number(TableId::regulation)].push_back({id, label, r});
    torv::data::Regulation reg{label, {}};
    for (const std::string& c : cars)
        if (!c.empty() && c != "-----") reg.cars.push_back(c);
    contents_.regulations.push_back(std::move(reg));
    return id;
}

// Fills the raw row field by field, applies the caller's byte overrides last, then builds the
// decoded event from the named fields. The label of the race mode is not noted here, although its
// id is written at 488.
std::uint64_t ThirdCarDatabaseBuilder::add_event_record(const ThirdEventRecord& event) {
    std::vector<std::uint8_t> r(504);
    const std::uint64_t id = torv::db::id_hash(event.label);
    const std::uint64_t dash = torv::db::id_hash("-");
    put64(r, 0, id);
    put64(r, 8, torv::db::id_hash(event.regulation));
    labels_.push_back(event.regulation);
    // Opponent ids take bytes 16 to 271 and colours 272 to 399, four bytes per slot with the low
    // half first. The two lists may differ in length: an opponent without a colour gets 0.
    for (std::size_t i = 0; i < 32; ++i) {
        const bool used = i < event.opponents.size();
        put64(r, 16 + 8 * i, used ? torv::db::id_hash(event.opponents[i]) : dash);
        if (used) labels_.push_back(event.opponents[i]);
        const std::uint32_t color = i < event.colors.size() ? event.colors[i] : 0;
        put16(r, 272 + 4 * i, static_cast<std::uint16_t>(color));
        put16(r, 274 + 4 * i, static_cast<std::uint16_t>(color >> 16));
    }
    put64(r, 400, torv::db::id_hash(event.course));
    if (event.course != "-") labels_.push_back(event.course);
    r[409] = event.laps;
    r[437] = event.field_size;
    std::copy(event.medals.begin(), event.medals.end(), r.begin() + 452);
    put64(r, 488, torv::db::id_hash(event.race_mode));
    // Runs after the named fields so that an override wins over them in the row. The decoded event
    // does not see it: an override at 409 changes the record's lap byte but not e.laps. An offset
    // of 504 or more throws, because at() checks the range.
    for (const auto& [at, value] : event.bytes) r.at(at) = value;
    contents_.tables[number(TableId::event)].push_back({id, event.label, r});
    torv::data::Event e;
    e.label = event.label;
    e.regulation = event.regulation;
    // Leaving out "-" closes the gaps, so a position in this list need not be the slot number.
    // Opponents "a", "-", "b" fill slots 0, 1 and 2 of the row but give a list of two.
    for (const std::string& o : event.opponents)
        if (o != "-") e.opponents.push_back(o);
    e.course = event.course == "-" ? std::string() : event.course;
    e.race_mode = event.race_mode;
    e.laps = event.laps;
    e.field_size = event.field_size;
    e.record = r;
    contents_.events.push_back(std::move(e));
    return id;
}

std::array<TableId, 36> ThirdCarDatabaseBuilder::identity_order() {
    std::array<TableId, 36> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<TableId>(i);
    return order;
}

// Tables are written in the order of options.order, and labels are collected on the way, so
// another order also changes the label indexes. The builder itself is not modified, and files()
// can be called repeatedly with different options.
ThirdFiles ThirdCarDatabaseBuilder::files(const FileOptions& options) const {
    std::vector<std::vector<std::uint8_t>> tables;
    std::vector<std::string> labels;
    std::unordered_set<std::string> seen;
    // Keeps the first occurrence of each label and drops empty ones. The position in the list
    // becomes the label's index in both label files, which is why duplicates must not get a second
    // place.
    const auto note = [&](const std::string& l) {
        if (!l.empty() && seen.insert(l).second) labels.push_back(l);
    };
    for (TableId table : options.order) {
        const auto& records = contents_.tables[number(table)];
        std::uint16_t size = contents_.record_sizes[number(table)];
        if (size == 0) {
            switch (table) {
            case TableId::car:
            case TableId::regulation: size = 264; break;
            case TableId::car_variant:
            case TableId::arcade_car: size = 272; break;
            case TableId::event: size = 504; break;
            case TableId::course: size = 16; break;
            default:
                // Starting from 8 leaves room for the id even when the table has no records or
                // only shorter ones.
                size = 8;
                for (const auto& r : records) size = std::max<std::uint16_t>(size, static_cast<std::uint16_t>(r.bytes.size()));
            }
        }
        std::vector<std::vector<std::uint8_t>> rows;
        for (const auto& r : records) {
            // Works on a copy, since the stored bytes may hold seeded values where the id belongs.
            // A row shorter than 8 bytes is padded first so that writing the id stays in bounds.
            std::vector<std::uint8_t> row = r.bytes;
            row.resize(std::max<std::size_t>(row.size(), 8));
            put64(row, 0, r.id);
            rows.push_back(std::move(row));
            note(r.label);
        }
        tables.push_back(vxdt_file(rows, size, options.version));
    }
    // Labels without a record of their own come after the record labels, and ones already seen are
    // skipped.
    for (const std::string& l : labels_) note(l);

    ThirdFiles out;
    const std::string& s = options.suffix;
    out["database/paramdb" + s + ".db"] = vxar_file(tables);
    out["database/paramstr" + s + ".db"] = stdb_file(str_);
    out["database/paramunistr" + s + ".db"] = stdb_file(unistr_);
    if (options.labels) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
        // The value stored with each id is the label's position in the string file written from
        // the same list, so both files must come from one unchanged list.
        for (std::size_t i = 0; i < labels.size(); ++i)
            entries.emplace_back(torv::db::id_hash(labels[i]), static_cast<std::uint32_t>(i));
        out["database/.id_db_idx" + s + ".db"] = iddb_file(entries);
        out["database/.id_db_str" + s + ".db"] = stdb_file(labels);
    }
    return out;
}

// Stores the bytes as given, without writing the id into them; that happens in files(). Adding the
// same label twice to a table keeps both rows under one id, and bytes_of then finds the first.
std::uint64_t ThirdCarDatabaseBuilder::add(TableId table, const std::string& label, std::vector<std::uint8_t> bytes) {
    const std::uint64_t id = torv::db::id_hash(label);
    contents_.tables[static_cast<std::size_t>(table)].push_back({id, label, std::move(bytes)});
    return id;
}

// The empty label makes files() pass over this record when it collects labels.
void ThirdCarDatabaseBuilder::add_id(TableId table, std::uint64_t id, std::vector<std::uint8_t> bytes) {
    contents_.tables[static_cast<std::size_t>(table)].push_back({id, std::string(), std::move(bytes)});
}

// Adds to the decoded list only. No row is made in the car table, so files() does not write such a
// car; add_car_record does both. The same holds for the variant, arcade car and mod car methods
// below.
void ThirdCarDatabaseBuilder::add_car(const std::string& label, const std::string& name, const torv::data::Parts& parts) {
    contents_.cars.push_back({label, name, parts});
}

void ThirdCarDatabaseBuilder::add_variant(torv::data::CarVariant variant) { contents_.variants.push_back(std::move(variant)); }
void ThirdCarDatabaseBuilder::add_arcade_car(torv::data::CarVariant variant) {
    contents_.arcade_cars.push_back(std::move(variant));
}
void ThirdCarDatabaseBuilder::add_mod_car(const std::string& label, torv::data::Powertrain powertrain) {
    contents_.mod_cars.push_back({label, powertrain});
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform, and
// a longer record starts with the bytes of a shorter one from the same seed. No byte is ever 0, so
// a field that needs 0 has to be set by the caller.
std::vector<std::uint8_t> third_record_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(1 + rng() % 250);
    return bytes;
}

std::vector<std::uint8_t> third_tyre_record(std::uint64_t id, std::uint64_t car, std::uint8_t compound,
                                            std::uint64_t size_id, const std::uint64_t (&compounds)[3],
                                            const std::uint64_t (&forces)[3], std::size_t size) {
    // Built at 96 bytes or more and cut afterwards, so the writes up to byte 87 stay in bounds for
    // a short record. A size of 40 keeps everything through the first compound id at 32 to 39.
    std::vector<std::uint8_t> r(std::max<std::size_t>(size, 96));
    put64(r, 0, id);
    put64(r, 8, car);
    r[16] = compound;
    put64(r, 24, size_id);
    for (int i = 0; i < 3; ++i) {
        put64(r, 32 + 8 * i, compounds[i]);
        put64(r, 64 + 8 * i, forces[i]);
    }
    r.resize(size);
    return r;
}

// The labels are fixed, so a second gear car in the same builder gets the same part ids as the
// first. Use a fresh builder for each one.
GearCar add_gear_car(ThirdCarDatabaseBuilder& b, std::uint8_t gears, std::uint8_t generate, std::uint8_t drive_type,
                     std::uint8_t four_wheel_system) {
    GearCar car;
    car.gear = third_record_bytes(44, 1);
    car.gear.resize(48); // the price, 0
    car.gear[17] = gears;
    car.gear[40] = generate;
    car.gear[41] = 25, car.gear[42] = 18, car.gear[43] = 30;
    // The limits are not in byte order: 34 holds the final drive, 38 its lower limit and 36 its
    // upper limit.
    put16(car.gear, 34, 4100), put16(car.gear, 38, 3000), put16(car.gear, 36, 5000);
    car.parts[18] = b.add(TableId::gear, "gear car gear", car.gear);
    auto engine = third_record_bytes(88, 2);
    engine[69] = 80;
    car.parts[6] = b.add(TableId::engine, "gear car engine", engine);
    auto drive = third_record_bytes(22, 3);
    // The 22 seeded bytes are extended with zeros, so bytes 22 to 33 are known to be 0.
    drive.resize(34);
    drive[20] = drive_type;
    drive[21] = four_wheel_system;
    car.parts[13] = b.add(TableId::drivetrain, "gear car drive", drive);
    auto front_size = third_record_bytes(11, 4);
    front_size[8] = 15, front_size[9] = 11, front_size[10] = 39;
    auto rear_size = third_record_bytes(11, 5);
    rear_size[8] = 17, rear_size[9] = 8, rear_size[10] = 49;
    const std::uint64_t f = b.add(TableId::tire_size, "gear car front size", front_size);
    const std::uint64_t r = b.add(TableId::tire_size, "gear car rear size", rear_size);
    // The ids 1 and 2 inside the tyre rows are fillers; the parts refer to the ids hashed from the
    // labels. Compound and force ids are 0, and just the tyre size is a real link.
    car.parts[22] = b.add(TableId::front_tire, "gear car front", third_tyre_record(1, 2, 0, f, {0, 0, 0}, {0, 0, 0}));
    car.parts[23] = b.add(TableId::rear_tire, "gear car rear", third_tyre_record(1, 2, 0, r, {0, 0, 0}, {0, 0, 0}));
    return car;
}

// Two sources of values are in play. The filler of each record has its own generator, so resizing
// one record leaves the others alone. The chosen fields share one generator, so adding, removing
// or moving a draw changes every later chosen value for the same seed.
ThirdCar add_full_third_car(ThirdCarDatabaseBuilder& b, std::uint32_t seed, bool generated) {
    std::mt19937 rng(seed * 7919u + 1);
    // Both ends are included: in(2, 10) adds a remainder of 0 to 8 to 2.
    const auto in = [&](int lo, int hi) { return static_cast<std::uint8_t>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
    ThirdCar car;
    car.label = "car" + std::to_string(seed);
    // The factor 131 keeps the filler seeds of neighbouring cars apart as long as k stays below
    // it. Car 1 uses 131 to 186 here and 191 to 193 for donor compounds, and car 2 starts at 262.
    const auto record = [&](std::size_t size, std::uint32_t k) { return third_record_bytes(size, seed * 131u + k); };
    const auto name = [&](const char* part) { return car.label + "_" + part; };
    auto& p = car.parts;

    auto brake = record(24, 0);
    p[0] = b.add(TableId::brake, name("brake"), brake);
    auto controller = record(24, 1);
    controller[17] = in(2, 10), controller[21] = in(2, 10), controller[20] = in(1, 12);
    p[1] = b.add(TableId::brake_controller, name("controller"), controller);
    p[2] = b.add(TableId::steer, name("steer"), record(56, 2));
    auto chassis = record(32, 3);
    put16(chassis, 20, static_cast<std::uint16_t>(3800 + rng() % 1000));
    put16(chassis, 24, static_cast<std::uint16_t>(2300 + rng() % 500));
    put16(chassis, 26, static_cast<std::uint16_t>(900 + rng() % 800));
    p[3] = b.add(TableId::chassis, name("chassis"), chassis);
    auto light = record(20, 4);
    put16(light, 18, static_cast<std::uint16_t>(850 + rng() % 140));
    light[17] = in(80, 99);
    p[4] = b.add(TableId::lightweight, name("light"), light);
    auto modify = record(72, 5);
    put_float(modify, 32, 900.0f + static_cast<float>(rng() % 400));
    put_float(modify, 36, 800.0f + static_cast<float>(rng() % 400));
    put_float(modify, 40, 1600.0f + static_cast<float>(rng() % 300));
    put_float(modify, 44, 1100.0f + static_cast<float>(rng() % 300));
    put16(modify, 48, static_cast<std::uint16_t>(900 + rng() % 150));
    put_float(modify, 68, 1.7f + static_cast<float>(rng() % 50) / 100.0f);
    modify[56] = in(90, 110);
    // The first two bytes come from separate ranges, so 17 is always below 18, while 19 can land
    // on either side of them. Bytes 58 to 60 follow the same pattern.
    modify[17] = in(1, 5), modify[18] = in(6, 12), modify[19] = in(1, 15);
    modify[58] = in(1, 5), modify[59] = in(6, 12), modify[60] = in(1, 15);
    p[5] = b.add(TableId::racing_modify, name("modify"), modify);
    auto engine = record(96, 6);
    engine[87] = in(8, 16);
    engine[69] = in(60, 90);
    engine[66] = in(20, 60);
    // Writes 10, 15, 20 up to 85 into bytes 71 to 86, a strictly rising run. Byte 87, drawn from 8
    // to 16, never exceeds the 16 entries of that run.
    for (int i = 0; i < 16; ++i) engine[71 + i] = static_cast<std::uint8_t>(10 + 5 * i);
    p[6] = b.add(TableId::engine, name("engine"), engine);
    // Sets bytes 17 to 20 as far as the record reaches: a 20-byte part gets three factors, a
    // 22-byte part four. The size therefore also decides how many values are drawn from the shared
    // generator.
    const auto factor_part = [&](TableId table, const char* what, std::size_t size, std::uint32_t k) {
        auto r = record(size, k);
        for (std::size_t i = 17; i < size && i < 21; ++i) r[i] = in(95, 125);
        return b.add(table, name(what), r);
    };
    p[7] = factor_part(TableId::port_polish, "polish", 20, 7);
    auto balance = record(22, 8);
    balance[17] = in(0, 10), balance[18] = in(0, 10), balance[19] = in(95, 110), balance[20] = in(95, 110);
    p[8] = b.add(TableId::engine_balance, name("balance"), balance);
    p[9] = factor_part(TableId::displacement, "displacement", 20, 9);
    p[10] = factor_part(TableId::computer, "computer", 20, 10);
    auto na = record(22, 11);
    na[17] = in(0, 10), na[18] = in(0, 10), na[19] = in(95, 110), na[20] = in(95, 110);
    p[11] = b.add(TableId::na_tune, name("na"), na);
    auto turbo = record(30, 12);
    put16(turbo, 28, static_cast<std::uint16_t>(100 + rng() % 60));
    turbo[27] = in(90, 130), turbo[24] = in(0, 10), turbo[25] = in(0, 10);
    p[12] = b.add(TableId::turbine_kit, name("turbo"), turbo);
    auto drive = record(34, 13);
    drive[20] = in(0, 4), drive[21] = in(0, 3);
    p[13] = b.add(TableId::drivetrain, name("drive"), drive);
    p[14] = factor_part(TableId::flywheel, "flywheel", 22, 14);
    p[15] = factor_part(TableId::clutch, "clutch", 22, 15);
    auto shaft = record(22, 16);
    for (int i = 17; i <= 21; ++i) shaft[i] = in(90, 110);
    p[16] = b.add(TableId::propeller_shaft, name("shaft"), shaft);
    auto lsd = record(40, 17);
    // In each group the byte after the base is at most 10 and the next at least 11, so the first
    // stays below the second. The base byte itself keeps its seeded value.
    for (int base : {18, 21, 24, 28, 31, 34}) lsd[base + 1] = in(1, 10), lsd[base + 2] = in(11, 40);
    p[17] = b.add(TableId::lsd, name("lsd"), lsd);
    auto gear = record(50, 18);
    gear[17] = in(4, 7);
    gear[40] = generated ? 1 : 0;
    // Byte 42 ends at 25 and byte 43 starts at 26, so the lower slider limit is below the upper
    // one for every seed. The final drive of 3000 to 4999 likewise stays inside its limits of 2500
    // and 5500.
    gear[41] = in(20, 35), gear[42] = in(15, 25), gear[43] = in(26, 40);
    put16(gear, 34, static_cast<std::uint16_t>(3000 + rng() % 2000));
    put16(gear, 38, 2500), put16(gear, 36, 5500);
    // Eight falling 16-bit values at 18 to 33, ending just before the final drive at 34: 3200 for
    // index 0, then 3150, 2800 and so on, 350 less each time, to 1050 for index 7.
    for (int i = 0; i < 8; ++i) put16(gear, 18 + 2 * i, static_cast<std::uint16_t>(i == 0 ? 3200 : 3500 - 350 * i));
    p[18] = b.add(TableId::gear, name("gear"), gear);
    auto susp = record(124, 19);
    for (int c : {43, 50, 57, 64, 71, 75}) susp[c] = in(2, 16);
    p[19] = b.add(TableId::suspension, name("susp"), susp);
    p[20] = factor_part(TableId::intercooler, "intercooler", 20, 20);
    p[21] = factor_part(TableId::muffler, "muffler", 20, 21);
    const std::uint64_t car_id = torv::db::id_hash(car.label);
    // Axle 0 is the front and 1 the rear, matching part slots 22 and 23. Sizes, compounds and
    // forces are added first because the tyre row needs their ids.
    for (int axle = 0; axle < 2; ++axle) {
        auto size = record(12, 30 + axle);
        size[8] = in(14, 19), size[9] = in(7, 11), size[10] = in(37, 55);
        const std::uint64_t size_id = b.add(TableId::tire_size, name(axle ? "size_r" : "size_f"), size);
        std::uint64_t compounds[3], forces[3];
        for (int i = 0; i < 3; ++i) {
            // Axle then index keeps the labels apart: the rear tyre's first compound for car5 is
            // "car5_compound10".
            const std::string suffix = std::to_string(axle) + std::to_string(i);
            compounds[i] = b.add(TableId::tire_compound, name("compound") + suffix, record(84, 40 + 3 * axle + i));
            forces[i] = b.add(TableId::tire_force_vol, name("force") + suffix, record(21, 50 + 3 * axle + i));
        }
        const std::string tyre = name(axle ? "rear" : "front");
        // Hashing the tyre label beforehand lets the row carry the same id it is stored under,
        // which the seeded part records above do not.
        const std::uint64_t id = torv::db::id_hash(tyre);
        p[22 + axle] = b.add(axle ? TableId::rear_tire : TableId::front_tire, tyre,
                             third_tyre_record(id, car_id, 0, size_id, compounds, forces));
    }
    auto ascc = record(40, 24);
    for (int c : {17, 24, 30, 35}) ascc[c] = in(2, 9);
    p[24] = b.add(TableId::ascc, name("ascc"), ascc);
    auto tcsc = record(24, 25);
    tcsc[18] = in(2, 9);
    p[25] = b.add(TableId::tcsc, name("tcsc"), tcsc);
    p[26] = b.add(TableId::wheel, name("wheel"), record(24, 26));
    // Lists the car in decoded form without a row in the car table. The list takes the parts as
    // they are now, so later changes to the returned car do not reach it.
    b.add_car(car.label, "Car " + std::to_string(seed), p);
    return car;
}

// Adds new records under "_drivable_" labels and points slots 3, 19, 22 and 23 of the passed car
// at them. The earlier records stay in the builder, and the car entry already listed there keeps
// its old part ids, so use the parts of the passed car. The seeds are fixed, so cars get the same
// values here whatever their own seed.
void make_drivable(ThirdCarDatabaseBuilder& b, ThirdCar& car) {
    const auto name = [&](const char* part) { return car.label + "_drivable_" + part; };
    // Writes the values to consecutive bytes from the given offset without a range check, so the
    // list has to fit the record.
    const auto bytes = [](std::vector<std::uint8_t>& r, std::size_t at, std::initializer_list<int> values) {
        for (int v : values) r[at++] = static_cast<std::uint8_t>(v);
    };
    auto chassis = third_record_bytes(32, 901);
    put16(chassis, 20, 4300);
    put16(chassis, 24, 2600);
    put16(chassis, 26, 1250);
    chassis[16] = 55;
    chassis[18] = 232, chassis[30] = 232; // (232 + 124) mod 256 + 900: axle grips of 1.0
    chassis[28] = 20, chassis[29] = 120;
    car.parts[3] = b.add(TableId::chassis, name("chassis"), chassis);
    auto susp = third_record_bytes(124, 902);
    for (int c : {43, 50, 57, 64, 71, 75}) susp[c] = 8;
    // Bytes 96 to 111 hold the same run of eight twice. The second copy starts at 104, and the
    // next call supplies its last four values from 108.
    bytes(susp, 96, {96, 120, 136, 160, 180, 200, 200, 180, 96, 120, 136, 160});
    bytes(susp, 108, {180, 200, 200, 180});
    car.parts[19] = b.add(TableId::suspension, name("susp"), susp);
    const std::uint64_t car_id = torv::db::id_hash(car.label);
    for (int axle = 0; axle < 2; ++axle) {
        auto size = third_record_bytes(12, 903 + axle);
        size[8] = 16, size[9] = 9, size[10] = 45;
        const std::uint64_t size_id = b.add(TableId::tire_size, name(axle ? "size_r" : "size_f"), size);
        std::uint64_t compounds[3], forces[3];
        for (int i = 0; i < 3; ++i) {
            // Starts from zeros rather than seeded bytes, so a byte not set below is 0. The blocks
            // join without gaps: 8 bytes from 10, 16 from 18, 18 from 34, 18 from 52 and 12 from
            // 70, ending at 82. A list of another length would spill into the next block or leave
            // zeros before it.
            std::vector<std::uint8_t> c(84, 0);
            c[8] = 100, c[9] = 12;
            bytes(c, 10, {0, 40, 100, 200, 220, 200, 180, 150});                // load curve
            // Eight ascending points come first, then the eight friction values for them, which
            // rise to 200 at the fifth and fall to 185.
            bytes(c, 18, {0, 30, 60, 100, 140, 180, 220, 255, 0, 80, 140, 180, 200, 195, 190, 185}); // side force
            // Six ascending points are followed by two runs of six values, the first peaking at
            // its third value and the second falling from its start. The brake block has the same
            // shape and numbers.
            bytes(c, 34, {0, 10, 25, 50, 120, 255, 0, 150, 200, 180, 160, 150, 240, 230, 200, 180, 170, 160}); // drive
            bytes(c, 52, {0, 10, 25, 50, 120, 255, 0, 150, 200, 180, 160, 150, 240, 230, 200, 180, 170, 160}); // brake
            bytes(c, 70, {0, 20, 50, 100, 180, 255, 0, 10, 20, 30, 40, 50});    // second force
            c[82] = 10;
            const std::string suffix = std::to_string(axle) + std::to_string(i);
            compounds[i] = b.add(TableId::tire_compound, name("compound") + suffix, c);
            std::vector<std::uint8_t> f(21, 100);
            forces[i] = b.add(TableId::tire_force_vol, name("force") + suffix, f);
        }
        const std::string tyre = name(axle ? "rear" : "front");
        car.parts[22 + axle] = b.add(axle ? TableId::rear_tire : TableId::front_tire, tyre,
                                     third_tyre_record(torv::db::id_hash(tyre), car_id, 0, size_id, compounds, forces));
    }
}

} // namespace kelv::test

namespace kelv::test {

// Turns a full synthetic car into one whose records refer to each other, as reading it back from
// files requires. The part rows are patched in place first, then the shared compounds are added
// and linked, and finally the car and arcade rows are written with the finished part ids.
ThirdCar add_donor_third_car(ThirdCarDatabaseBuilder& b, std::uint32_t seed) {
    ThirdCar car = add_full_third_car(b, seed);
    const std::uint64_t car_id = torv::db::id_hash(car.label);
    for (std::size_t k = 0; k < car.parts.size(); ++k) {
        std::vector<std::uint8_t>* r = b.bytes_of(torv::data::kCarPartTables[k], car.parts[k]);
        // Only rows with room for both ids are patched; a missing or shorter one is left as it is.
        if (r == nullptr || r->size() < 16) continue;
        put64(*r, 0, car.parts[k]);
        put64(*r, 8, car_id);
    }
    // These labels are the same for every donor, so a builder with several donors shares one set.
    // The first donor's bytes stay, because a compound that already exists is not added again.
    static const char* kCompounds[] = {"normal", "arc_normal", "arc_d_normal"};
    std::uint64_t compounds[3];
    for (int i = 0; i < 3; ++i) {
        auto compound = third_record_bytes(84, seed * 131u + 60 + std::uint32_t(i));
        compound[8] = 100;
        compounds[i] = torv::db::id_hash(kCompounds[i]);
        put64(compound, 0, compounds[i]);
        if (b.bytes_of(TableId::tire_compound, compounds[i]) == nullptr) b.add(TableId::tire_compound, kCompounds[i], compound);
    }
    for (std::size_t k : {std::size_t{22}, std::size_t{23}}) {
        std::vector<std::uint8_t>* r = b.bytes_of(torv::data::kCarPartTables[k], car.parts[k]);
        // Replaces the compound ids of the car's own compounds, whose records remain in the table
        // but are no longer named by these tyres. The pointer is used unchecked because
        // add_full_third_car has filled both slots.
        for (int i = 0; i < 3; ++i) put64(*r, 32 + 8 * i, compounds[i]);
    }
    ThirdCarRecord record;
    record.label = car.label;
    record.parts = car.parts;
    record.maker = 7;
    record.names = {"Donor " + std::to_string(seed), "Coupe"};
    record.pool_label = car.label;
    record.year = 1999;
    record.price = 20000;
    record.extra_text = "Donor Motors";
    // The car was already listed by add_full_third_car, so the builder's list now holds two
    // entries with this label, and only this one carries a record.
    b.add_car_record(record);
    b.add_variant_record(TableId::arcade_car, "arcade_" + car.label, car.label, car.parts);
    return car;
}

// Courses, cars and the regulation are added before the events that refer to them by label. The
// events differ from one another mainly in the marker bytes at 408 to 451 and 498 to 499, which
// show the event a copied block came from.
void add_third_event_disc(ThirdCarDatabaseBuilder& b, bool regulation) {
    b.add_course_record("road", 0, "Road");
    b.add_course_record("dirt", 2, "Dirt");
    // A minimal part row: its own id, the car's id at 8 and the grade at 16, with zeros up to 32
    // bytes.
    const auto part = [&](TableId table, const std::string& label, const std::string& car, std::uint8_t grade) {
        std::vector<std::uint8_t> row(32, 0);
        put64(row, 0, torv::db::id_hash(label));
        put64(row, 8, torv::db::id_hash(car));
        row[16] = grade;
        return b.add(table, label, std::move(row));
    };
    const std::vector<std::string> cars = {"car_a", "car_b", "car_c", "car_d"};
    for (const std::string& label : cars) {
        ThirdCarRecord car;
        car.label = label;
        car.pool_label = label;
        // The other three cars keep part ids of 0. For car_a the grade-0 parts go into its slots,
        // while the grade-1 parts exist in the tables only and are tied to it by the car id in
        // their rows.
        if (label == "car_a") {
            car.parts[19] = part(TableId::suspension, "sus_a0", label, 0);
            car.parts[22] = part(TableId::front_tire, "ft_a0", label, 0);
            car.parts[23] = part(TableId::rear_tire, "rt_a0", label, 0);
            part(TableId::suspension, "sus_a1", label, 1);
            part(TableId::front_tire, "ft_a1", label, 1);
            part(TableId::rear_tire, "rt_a1", label, 1);
        }
        b.add_car_record(car);
    }
    // The events name "reg_disc" in either case. Without the record its id still has a label but
    // leads to no row.
    if (regulation) b.add_regulation_record("reg_disc", cars);
    else b.label("reg_disc");

    const auto event = [&](const std::string& label, const std::string& mode,
                           std::vector<std::pair<std::size_t, std::uint8_t>> bytes) {
        ThirdEventRecord e;
        e.label = label;
        e.regulation = "reg_disc";
        e.opponents = cars;
        e.course = "road";
        e.race_mode = mode;
        e.bytes = std::move(bytes);
        b.add_event_record(e);
    };
    // Appends n overrides with rising values: 6 bytes from 446 starting at 0x46 give 0x46 to 0x4B
    // at 446 to 451.
    const auto block = [](std::vector<std::pair<std::size_t, std::uint8_t>>& bytes, std::size_t at, std::size_t n,
                          std::uint8_t first) {
        for (std::size_t i = 0; i < n; ++i) bytes.emplace_back(at + i, static_cast<std::uint8_t>(first + i));
    };
    const std::string single = "RACE_MODE_SINGLE", endurance = "RACE_MODE_ENDULANCE";
    event("GE_0001", endurance, {{445, 9}, {499, 0}});
    for (const auto& [label, k] : {std::pair<std::string, std::uint8_t>{"GA_0001", 1}, {"GA_0501", 2}}) {
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes = {{408, std::uint8_t(0x80 + k)},
                                                                   {498, std::uint8_t(0xA0 + k)}, {499, 0}};
        // Covers 412 to 435 and so leaves the field size at 437 alone; the block after it runs
        // from 445 to 451 and stops short of the medals at 452.
        block(bytes, 412, 24, k == 1 ? 0xB0 : 0xC0);
        block(bytes, 445, 7, std::uint8_t(0x90 + k));
        event(label, single, bytes);
    }
    std::vector<std::pair<std::size_t, std::uint8_t>> standing = {{408, 0x44}, {445, 0}, {498, 0x45}, {499, 1}};
    block(standing, 446, 6, 0x46);
    event("GS_0002", single, standing);
    std::vector<std::pair<std::size_t, std::uint8_t>> rolling = {{408, 0}, {498, 0x55}, {499, 3}};
    block(rolling, 445, 7, 0x71);
    event("ER_0001", endurance, rolling);
    // The values wrap at a byte. For APST0001 they run from 0xF0 to 0xFF at 412 to 427 and go on
    // with 0x00 to 0x07 at 428 to 435, so a comparison has to reduce 0xF0 + i to 8 bits.
    for (const auto& [label, first] :
         {std::pair<std::string, std::uint8_t>{"AEST0001", 0xE0}, {"AEAD0001", 0xD0}, {"APST0001", 0xF0}}) {
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes = {{445, 0}, {499, 0}};
        block(bytes, 412, 24, first);
        event(label, "RACE_MODE_LICENSE", bytes);
    }
}

} // namespace kelv::test
