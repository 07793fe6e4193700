/*
 * Turns mod car and maker definition files into database records and ModCar or ModMaker entries. A
 * car takes one of two roads: copying a donor disc car's records and fitting them to the
 * definition, or reading a file of exported records. Both then apply raw edits, check that the car
 * owns its stock parts, build an arcade record, put everything in the database and choose an
 * arcade class. Record ids are hashes of names, so a renamed copy needs a new id and each
 * reference to it has to follow. Refusals return false with a message, which the loader logs and
 * stores before going on.
 */
#include "engine/third_game_data/mod_content.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/base/text.h"
#include "engine/base/vxdt_table.h"
#include "engine/car_visuals/glb.h"
#include "engine/gs/game_text.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_data/car_record_file.h"
#include "engine/third_game_data/mod_car_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace torv::data {

namespace {

using rows::game_text;
using rows::get16;
using rows::get8;
using rows::kPsPerKw;
using rows::NewRecord;
using rows::set16;
using rows::set32;
using rows::set64;
using rows::set8;

// One bit per table number; a set bit means an electric car has no part from that table. The
// lowest set bit is 7, so tables 0 to 6 are kept.
constexpr std::uint32_t kElectricExclusions = 0x19DF80;
constexpr std::size_t kCarRecordSize = 264;
// The parts a mod car must own: chassis, body, engine, drivetrain and gearbox.
constexpr std::array<std::size_t, 5> kStockSlots = {slot::chassis, slot::racing_modify, slot::engine, slot::drivetrain,
                                                    slot::gear};

std::uint32_t number(TableId t) { return static_cast<std::uint32_t>(t); }

bool electric_excluded(TableId table) { return number(table) <= 20 && ((kElectricExclusions >> number(table)) & 1); }

// Tables whose records carry the owning car's id at byte 8: 0 to 21 except 2, and also 28 and 29.
bool is_part_table(std::uint32_t t) { return (t < 22 && t != 2) || t == 28 || t == 29; }

// Resolves a file name against the mod's root, not the definition's folder: "m/cars/x.ini" with
// "a.png" gives "m/a.png". Empty names and absolute paths come back unchanged, so an unset file
// stays unset.
std::string mod_path(const std::string& definition, const std::string& name) {
    if (name.empty() || name.front() == '/') return name;
    const std::size_t slash = definition.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : definition.substr(0, slash + 1);
    const auto ends_with = [&](std::string_view tail) {
        return folder.size() >= tail.size() && folder.compare(folder.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends_with("/cars/")) folder.resize(folder.size() - 5);
    else if (ends_with("/makers/")) folder.resize(folder.size() - 7);
    return folder + name;
}

// Upper case fails here, so a caller has to lower the text first.
bool label_ok(const std::string& key) {
    if (key.empty() || key.size() > kModCarLabelLength) return false;
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// A value cut at a comment that follows a blank after its first character, then trimmed.
std::string cut_comment(std::string_view value) {
    // Starting at 1 keeps a value that itself begins with '#' or ';'. "Foo ; note" becomes "Foo",
    // while "A#1" stays whole because no blank precedes the mark.
    for (std::size_t i = 1; i < value.size(); ++i)
        if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
            value = value.substr(0, i);
            break;
        }
    return std::string(trim(value));
}

// The maker id of the first disc car whose maker text matches, ignoring ASCII case.
std::optional<std::uint16_t> maker_of(const CarDatabase& db, const std::string& maker_text) {
    const std::string wanted = to_lower(maker_text);
    for (const Car& car : db.cars())
        if (db.mod_car(car.label) == nullptr && to_lower(car.extra_text) == wanted) return car.maker;
    return std::nullopt;
}

// A raw edit on the car's own record; the message when it cannot be made.
std::optional<std::string> apply_poke(std::vector<std::uint8_t>* record, const ModCarDef::Poke& poke) {
    const std::string table = std::string("[raw.") + table_name(poke.table) + "]";
    if (record == nullptr) return table + ": the car has no own record in that table";
    const std::size_t width = poke.kind == 'b' ? 1 : poke.kind == 'h' ? 2 : 4;
    // The first 16 bytes hold the record's id and its owner's id, which a raw edit must not break.
    // The width is compared with what is left after the offset, so a large offset cannot wrap
    // round.
    if (poke.offset < 16 || poke.offset > record->size() || width > record->size() - poke.offset)
        return table + ": offset out of range";
    const std::size_t at = static_cast<std::size_t>(poke.offset);
    switch (poke.kind) {
    case 'b': set8(*record, at, saturate_round<std::uint8_t>(poke.value)); break;
    // Words and integers keep their low bits and do not saturate, so both signed and unsigned
    // values can be written: -1 becomes 0xFFFF. A byte is held to its range instead, so 300
    // becomes 255.
    case 'h': set16(*record, at, static_cast<std::uint16_t>(saturate_round<std::int64_t>(poke.value))); break;
    case 'i': set32(*record, at, static_cast<std::uint32_t>(saturate_round<std::int64_t>(poke.value))); break;
    default: {
        // Converting a double beyond float's range is undefined in C++, so such values are turned
        // into infinities by hand.
        constexpr double kMax = std::numeric_limits<float>::max();
        const double v = poke.value;
        const float f = std::isnan(v)  ? std::numeric_limits<float>::quiet_NaN()
                        : v > kMax    ? std::numeric_limits<float>::infinity()
                        : v < -kMax   ? -std::numeric_limits<float>::infinity()
                                      : static_cast<float>(v);
        rows::setf(*record, at, f);
    }
    }
    return std::nullopt;
}

// Fields of the car record shared by both roads.
void write_car_fields(CarDatabase& db, std::vector<std::uint8_t>& r, const ModCarDef& def, const std::string& name,
                      const std::string& maker_text, std::uint16_t maker_id) {
    // Records refer to text by its index in the string pools, so each text is added first and its
    // index stored. Year and price are left to the callers, whose fallbacks differ.
    const auto name_index = static_cast<std::uint16_t>(db.unistrings().add(name));
    const auto blank_index = static_cast<std::uint16_t>(db.unistrings().add(" "));
    set16(r, 224, maker_id);
    set16(r, 226, maker_id);
    for (std::size_t at : {228, 242, 256}) set16(r, at, name_index);
    for (std::size_t at : {230, 244, 258}) set16(r, at, blank_index);
    set16(r, 232, static_cast<std::uint16_t>(db.strings().add(def.label)));
    set8(r, 240, 0);
    if (def.category) set8(r, 241, *def.category);
    set8(r, 247, 0);
    set16(r, 260, static_cast<std::uint16_t>(db.unistrings().add(maker_text)));
    db.names().add(def.label);
}

// The parts of ModCar both roads fill the same way.
ModCar mod_car_base(const ModCarDef& def, const text::JisTable* jis) {
    ModCar car;
    car.label = def.label;
    car.mod = def.mod;
    car.path = def.path;
    car.wheel_model = def.wheel_model;
    if (def.right_hand_drive) car.driver_side = *def.right_hand_drive ? DriverSide::right : DriverSide::left;
    // The paint is taken by value because its name is converted to the game's encoding while the
    // definition stays const.
    for (ModCarDef::Paint paint : def.paints) {
        paint.name = game_text(paint.name, jis);
        car.paints.push_back(std::move(paint));
    }
    car.for_sale = def.for_sale;
    car.description = game_text(def.description, jis);
    car.picture = mod_path(def.path, def.picture);
    car.thumb = mod_path(def.path, def.thumb);
    car.logo = mod_path(def.path, def.logo);
    return car;
}

// Lets a caller set the message and return false in one statement; the error pointer may be null.
bool refuse(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool add_donor_car(CarDatabase& db, const ModCarDef& def, std::string* error, const text::JisTable* jis) {
    const Car* donor = db.car(def.donor);
    if (donor == nullptr) return refuse(error, "donor '" + def.donor + "' is not a car on this disc");
    // A mod car is also found by db.car, so it needs its own test.
    if (db.mod_car(def.donor) != nullptr) return refuse(error, "donor '" + def.donor + "' is a mod car; use a disc car");
    // The decoded cars move on the next decode; keep what is needed of the donor.
    const Car donor_car = *donor;

    rows::Work w{db, def, jis};
    w.donor = &donor_car;
    w.car_id = db::id_hash(def.label);
    w.donor_id = db::id_hash(def.donor);
    const std::unordered_set<std::uint64_t> donor_slots(donor_car.parts.begin(), donor_car.parts.end());

    // Copies a record under a new name: the id at 0 becomes the hash of that name and the owner at
    // 8 this car. donor_map keeps the position and not a pointer, because the vector moves as it
    // grows.
    const auto clone = [&](TableId table, std::span<const std::uint8_t> bytes, const std::string& name) {
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        if (copy.size() < 8) throw FormatError(kReadPastEnd);
        const std::uint64_t source = ByteView(copy).u64(0);
        set64(copy, 0, db::id_hash(name));
        set64(copy, 8, w.car_id);
        db.names().add(name);
        w.donor_map[source] = w.records.size();
        w.records.push_back({table, std::move(copy)});
    };

    for (std::uint32_t t = 0; t < 30; ++t) {
        const auto table = static_cast<TableId>(t);
        if (!is_part_table(t) || (def.electric && electric_excluded(table))) continue;
        // For these tables only the record fitted in a donor slot is copied, not the donor's other
        // variants. Electric cars extend this to drivetrain and gearbox.
        const bool stock_only = table == TableId::racing_modify || table == TableId::engine ||
                                (def.electric && (table == TableId::drivetrain || table == TableId::gear));
        // Copies go to the working list, so the table's records stay put meanwhile.
        for (const Record& r : db.records(table)) {
            if (r.bytes.size() < 16 || ByteView(r.bytes).u64(8) != w.donor_id) continue;
            const std::uint64_t id = ByteView(r.bytes).u64(0);
            if (stock_only && !donor_slots.count(id)) continue;
            std::string name = db.names().name(id);
            // The new name is the old one with the donor's label replaced at its first occurrence.
            // A record whose name lacks the label is passed over here, and the slot loop below may
            // still copy it.
            const std::size_t at = name.find(def.donor);
            if (at == std::string::npos) continue;
            name.replace(at, def.donor.size(), def.label);
            clone(table, r.bytes, name);
        }
    }

    // Moves each slot from the donor's id to its copy's. Slots holding a part that was not copied
    // keep the donor's id and share that record.
    w.slots = donor_car.parts;
    for (std::size_t k = 0; k < kPartSlots; ++k) {
        const TableId table = kCarPartTables[k];
        if (def.electric && electric_excluded(table)) {
            w.slots[k] = 0;
            continue;
        }
        const std::uint64_t id = w.slots[k];
        // The stages after this rewrite parts from these tables. If the donor's slot points to a
        // record not yet copied, such as one owned by another car, it gets its own copy here, so
        // the fitting does not alter the shared one.
        const bool stock = table == TableId::chassis || table == TableId::racing_modify || table == TableId::engine ||
                           table == TableId::drivetrain || table == TableId::gear || table == TableId::front_tire ||
                           table == TableId::rear_tire;
        if (id != 0 && !w.donor_map.count(id) && stock)
            if (const auto found = db.record(table, id)) clone(table, *found, std::string(table_name(table)) + "_" + def.label);
        if (const auto it = w.donor_map.find(id); it != w.donor_map.end())
            w.slots[k] = ByteView(w.records[it->second].bytes).u64(0);
    }

    // The fitting stages skip missing records silently, so a donor without these parts has to be
    // refused before they run.
    for (std::size_t k : kStockSlots)
        if (w.find(w.slots[k]) == nullptr)
            return refuse(error, "donor '" + def.donor + "' lacks a stock chassis/body/engine/drivetrain/gear record");

    ModCar car = mod_car_base(def, jis);
    // The order matters: the powertrain stage reads the weight set by the body stage and writes
    // regeneration values into the ModCar made just above.
    rows::fit_body(w);
    std::string message;
    if (!rows::fit_powertrain(w, car, message)) return refuse(error, message);

    // Raw edits come after the fitting and so have the last word on the bytes. The class choice
    // below still uses the figures the fitting left in Work.
    for (const ModCarDef::Poke& poke : def.pokes) {
        std::vector<std::uint8_t>* own = nullptr;
        // Only the first slot of that table is considered; if its part is not the car's own, the
        // edit is refused.
        for (std::size_t k = 0; k < kPartSlots; ++k)
            if (kCarPartTables[k] == poke.table) {
                if (NewRecord* r = w.find(w.slots[k])) own = &r->bytes;
                break;
            }
        if (auto failed = apply_poke(own, poke)) return refuse(error, *failed);
    }

    // The donor's whole car record is the base, so fields not written below stay as the donor had
    // them.
    std::vector<std::uint8_t> record = donor_car.record;
    const std::string maker_text = def.maker.empty() ? donor_car.extra_text : game_text(def.maker, jis);
    set64(record, 0, w.car_id);
    for (std::size_t k = 0; k < kPartSlots; ++k) set64(record, 8 + 8 * k, w.slots[k]);
    write_car_fields(db, record, def, game_text(def.name, jis), maker_text,
                     maker_of(db, maker_text).value_or(donor_car.maker));
    set16(record, 234, def.year.value_or(donor_car.year));
    set32(record, 236, def.price.value_or(donor_car.price));

    std::vector<std::uint8_t> arcade;
    const auto arcade_records = db.records(TableId::arcade_car);
    // The donor's own arcade record is the best base, then the first of the table. With an empty
    // table the car gets no arcade record.
    for (const Record& r : arcade_records)
        if (r.bytes.size() >= 16 && ByteView(r.bytes).u64(8) == w.donor_id) {
            arcade = r.bytes;
            break;
        }
    if (arcade.empty() && !arcade_records.empty()) arcade = arcade_records.front().bytes;
    if (!arcade.empty()) {
        set64(arcade, 0, w.car_id);
        set64(arcade, 8, w.car_id);
        for (std::size_t k = 0; k < kPartSlots; ++k) set64(arcade, 16 + 8 * k, w.slots[k]);
        detail::stock_arcade_settings(arcade, [&](std::size_t k) -> std::optional<std::span<const std::uint8_t>> {
            // The new parts are not in the database yet, so the working list is searched first and
            // the database serves the shared ones. This has to run before the records are moved
            // out below.
            if (NewRecord* r = w.find(w.slots[k])) return std::span<const std::uint8_t>(r->bytes);
            if (w.slots[k] != 0) return db.record(kCarPartTables[k], w.slots[k]);
            return std::nullopt;
        });
    }

    // Part, car and arcade records go in only now, after the last possible refusal. The bytes are
    // moved, so nothing below may read w.records.
    for (NewRecord& r : w.records) db.put_record(r.table, std::move(r.bytes));
    db.put_record(TableId::car, std::move(record));
    if (!arcade.empty()) db.put_record(TableId::arcade_car, std::move(arcade));

    car.donor = def.donor;
    car.powertrain = def.electric ? Powertrain::electric : Powertrain::engine;
    if (def.electric) {
        car.whine_order = def.whine_order.value_or(1.0F);
        car.whine_level = def.whine_level.value_or(1.0F);
        car.inverter_level = def.inverter_level.value_or(1.0F);
    }
    const ModelFiles models = resolve_model_files(def);
    car.menu_model = mod_path(def.path, models.menu);
    car.day_model = mod_path(def.path, models.day);
    car.eve_model = mod_path(def.path, models.eve);
    car.night_model = mod_path(def.path, models.night);
    car.lower_m = def.lower_mm * 0.001F;
    car.fit_from = w.fit_from;
    car.fit_to = w.fit_to;
    // Metric horsepower after the output percentage: 100 kW at 90 % gives about 122.4.
    const float power = w.peak_kw * kPsPerKw * float(w.output_pct) / 100.0F;
    detail::choose_arcade_class(def, float(w.weight), power, car);
    db.add_mod_car(std::move(car));
    return true;
}

bool add_exported_car(CarDatabase& db, const ModCarDef& def, std::string* error, const text::JisTable* jis) {
    const std::string& records = def.records;
    const auto bytes = read_host_file(mod_path(def.path, records));
    if (!bytes) return refuse(error, "cannot read its records file " + records);
    std::string parse_error;
    auto file = parse_car_records(*bytes, &parse_error);
    if (!file) return refuse(error, records + ": " + parse_error);

    const std::uint64_t car_id = db::id_hash(def.label);
    std::optional<CarRecordFile::Record> car_record;
    std::vector<CarRecordFile::Record> own;
    // Old id to new id for shared records that had to be renamed; references are corrected once
    // the whole file has been read.
    std::unordered_map<std::uint64_t, std::uint64_t> relabel;
    for (CarRecordFile::Record& r : file->records) {
        const ByteView v(r.data);
        // The rest of the code finds records by the hash of their label, so a stored id that
        // differs from it is refused.
        if (v.u64(0) != db::id_hash(r.label)) return refuse(error, records + ": record " + r.label + " has another id");
        const std::uint32_t t = number(r.table);
        if (r.table == TableId::car) {
            if (car_record || r.label != def.label) return refuse(error, records + ": its car record is not " + def.label);
            car_record = std::move(r);
            continue;
        }
        // Records owned by this car are held back until their ids and texts are corrected. If the
        // disc has the same id under another owner, putting the part would overwrite that car's
        // record, so the file is refused.
        if (is_part_table(t) && v.u64(8) == car_id) {
            const auto disc = db.record(r.table, v.u64(0));
            if (disc && ByteView(*disc).u64(8) != car_id)
                return refuse(error, "its part " + r.label + " is a record of another car on this disc");
            own.push_back(std::move(r));
            continue;
        }
        if (const auto disc = db.record(r.table, v.u64(0))) {
            // The rest are records shared between cars. If the disc has one with equal bytes over
            // the shorter length, that one is used. If the bytes differ, the record is put under a
            // new name, such as "normal_abc" for "normal" and label "abc", so the disc's own stays
            // as it is.
            const std::size_t n = std::min(disc->size(), r.data.size());
            if (std::equal(r.data.begin(), r.data.begin() + static_cast<std::ptrdiff_t>(n), disc->begin())) continue;
            r.label += "_" + def.label;
            const std::uint64_t id = db::id_hash(r.label);
            relabel[v.u64(0)] = id;
            set64(r.data, 0, id);
        }
        db.names().add(r.label);
        db.put_record(r.table, r.data);
    }
    if (!car_record) return refuse(error, records + ": no car record");

    std::vector<std::uint8_t>& car = car_record->data;
    // Replaces renamed ids in each 8-byte field from the given offset on. It runs after the loop
    // because a shared record can come later in the file than the part that refers to it. The car
    // starts at 8, past its id, and parts at 16, past id and owner.
    const auto remap = [&](std::vector<std::uint8_t>& data, std::size_t from) {
        for (std::size_t at = from; at + 8 <= data.size(); at += 8)
            if (const auto it = relabel.find(ByteView(data).u64(at)); it != relabel.end()) set64(data, at, it->second);
    };
    remap(car, 8);
    for (CarRecordFile::Record& part : own) {
        remap(part.data, 16);
        // String indexes from the exporting database mean nothing here, so each text is added to
        // this one's pools and its new index written. Kind 2 is a reference by name and is stored
        // as the 8-byte hash.
        for (const CarRecordFile::Text& text : part.texts) {
            if (text.kind == 2) {
                db.names().add(text.text);
                set64(part.data, text.field, db::id_hash(text.text));
            } else {
                db::StringTable& pool = text.kind == 1 ? db.unistrings() : db.strings();
                const auto index = static_cast<std::uint16_t>(pool.add(text.text));
                set16(part.data, text.field, index);
            }
        }
        db.names().add(part.label);
    }
    // Writes past the end are skipped, so a short record is padded with zeros first, or the fields
    // near its end would be lost.
    if (car.size() < kCarRecordSize) car.resize(kCarRecordSize, 0);

    // The own part of a slot: its table and the car record's id there.
    const auto own_part = [&](std::size_t k) -> CarRecordFile::Record* {
        const std::uint64_t id = ByteView(car).u64(8 + 8 * k);
        for (CarRecordFile::Record& part : own)
            if (part.table == kCarPartTables[k] && ByteView(part.data).u64(0) == id) return &part;
        return nullptr;
    };
    for (const ModCarDef::Poke& poke : def.pokes) {
        std::vector<std::uint8_t>* record = nullptr;
        for (std::size_t k = 0; k < kPartSlots; ++k)
            if (kCarPartTables[k] == poke.table) {
                if (CarRecordFile::Record* part = own_part(k)) record = &part->data;
                break;
            }
        if (auto failed = apply_poke(record, poke)) return refuse(error, *failed);
    }
    for (std::size_t k : kStockSlots)
        if (own_part(k) == nullptr)
            return refuse(error, records + ": no stock chassis, body, engine, drivetrain and gearbox of its own");

    const std::string maker_text = game_text(def.maker, jis);
    // Without a matching disc maker the id is 0, and 0xFFFF is also turned into 0.
    std::uint16_t maker_id = maker_of(db, maker_text).value_or(0);
    if (maker_id == 0xFFFF) maker_id = 0;
    write_car_fields(db, car, def, game_text(def.name, jis), maker_text, maker_id);
    if (def.year) set16(car, 234, *def.year);
    if (def.price) set32(car, 236, *def.price);

    std::vector<std::uint8_t> arcade;
    if (const auto arcade_records = db.records(TableId::arcade_car); !arcade_records.empty()) {
        // This road has no donor, so the first arcade record serves as the base.
        arcade = arcade_records.front().bytes;
        set64(arcade, 0, car_id);
        set64(arcade, 8, car_id);
        for (std::size_t k = 0; k < kPartSlots; ++k) set64(arcade, 16 + 8 * k, ByteView(car).u64(8 + 8 * k));
        detail::stock_arcade_settings(arcade, [&](std::size_t k) -> std::optional<std::span<const std::uint8_t>> {
            if (CarRecordFile::Record* part = own_part(k)) return std::span<const std::uint8_t>(part->data);
            const std::uint64_t id = ByteView(car).u64(8 + 8 * k);
            if (id == 0) return std::nullopt;
            return db.record(kCarPartTables[k], id);
        });
    }

    // The stock check above covers the chassis, so the pointer is used without a test. Weight and
    // engine id are read now because the moves below empty these records.
    const CarRecordFile::Record* chassis = own_part(3);
    const float weight = chassis->data.size() >= 28 ? float(ByteView(chassis->data).u16(26)) : 0.0F;
    const std::uint64_t engine_id = ByteView(car).u64(8 + 8 * slot::engine);
    for (CarRecordFile::Record& part : own) db.put_record(part.table, std::move(part.data));
    db.put_record(TableId::car, std::move(car));
    if (!arcade.empty()) db.put_record(TableId::arcade_car, std::move(arcade));

    ModCar mod = mod_car_base(def, jis);
    mod.exported = true;
    if (!def.sound_bank.empty()) mod.sound = mod_path(def.path, def.sound_bank);
    float power = 0;
    try {
        // Read back through the database, so it must follow the put above. Peak horsepower is
        // reduced by the engine's output percentage.
        if (const auto engine = db.engine(engine_id)) power = engine->curve_peak_ps() * float(engine->bytes[0]) / 100.0F;
    } catch (const FormatError&) {
        power = 0; // an engine too short to decode counts as no power
    }
    detail::choose_arcade_class(def, weight, power, mod);
    db.add_mod_car(std::move(mod));
    return true;
}

} // namespace

namespace detail {

// Fills an arcade record with the stock settings of the car's parts, each held between the limits
// stored beside it. A slot without a record gives an empty span, whose fields read as 0. Offsets
// not written here keep what the base record had.
void stock_arcade_settings(std::vector<std::uint8_t>& record, const SlotLookup& lookup) {
    const auto source = [&](std::size_t slot) {
        const auto found = lookup(slot);
        return found ? *found : std::span<const std::uint8_t>();
    };
    const auto l = source(slot::lsd), g = source(slot::gear), s = source(slot::suspension),
               b = source(slot::racing_modify), a = source(slot::ascc), t = source(slot::tcsc);
    // Not std::clamp, which is undefined when low exceeds high. That happens here: a missing
    // suspension gives within(0, 1, 0), and the upper limit wins with 0.
    const auto within = [](unsigned v, unsigned low, unsigned high) { return std::min(std::max(v, low), high); };
    const auto byte = [&](std::size_t at, unsigned v) { set8(record, at, static_cast<std::uint8_t>(v)); };
    const auto word = [&](std::size_t at, unsigned v) { set16(record, at, static_cast<std::uint16_t>(v)); };
    // Each offset starts a run of three bytes: the setting, its lower limit and its upper limit.
    const std::size_t lsd[6] = {18, 21, 24, 28, 31, 34};
    for (std::size_t i = 0; i < 6; ++i)
        byte(232 + i, within(get8(l, lsd[i]), get8(l, lsd[i] + 1), get8(l, lsd[i] + 2)));
    byte(238, within(get8(g, 41), get8(g, 42), get8(g, 43)));
    // Pairs of setting and upper limit; two settings share each limit, and the lower limit is 1.
    const std::size_t springs[8][2] = {{46, 43}, {49, 43}, {53, 50}, {56, 50}, {60, 57}, {63, 57}, {67, 64}, {70, 64}};
    for (std::size_t i = 0; i < 8; ++i) byte(240 + i, within(get8(s, springs[i][0]), 1, get8(s, springs[i][1])));
    byte(248, within(get8(b, 17), get8(b, 19), get8(b, 18)));
    byte(249, within(get8(b, 58), get8(b, 60), get8(b, 59)));
    byte(250, within(get8(s, 17), get8(s, 19), get8(s, 18)));
    byte(251, within(get8(s, 20), get8(s, 22), get8(s, 21)));
    byte(252, get8(s, 25));
    byte(253, get8(s, 28));
    byte(254, within(get8(s, 74), 1, get8(s, 71)));
    byte(255, within(get8(s, 78), 1, get8(s, 75)));
    word(256, within(get16(s, 80), get16(s, 84), get16(s, 82)));
    word(258, within(get16(s, 86), get16(s, 90), get16(s, 88)));
    word(260, within(get8(s, 33), get8(s, 35), get8(s, 34)));
    word(262, within(get8(s, 36), get8(s, 38), get8(s, 37)));
    byte(264, within(get8(t, 17), 1, get8(t, 18)));
    byte(265, within(get8(a, 18), 1, get8(a, 17)));
    word(266, 0);
    // Final drive, with the lower limit at 38 and the upper at 36. A stock gearbox given a new
    // final drive has all three equal, so the new value passes unchanged.
    word(268, within(get16(g, 34), get16(g, 38), get16(g, 36)));
}

void choose_arcade_class(const ModCarDef& def, float weight, float power, ModCar& car) {
    struct Row {
        float below;
        int index;
        int variant;
    };
    static constexpr Row kTable[] = {{2.1F, 4, 0}, {3.0F, 4, 1}, {3.5F, 3, 0}, {5.0F, 3, 1},
                                     {5.8F, 2, 0}, {6.3F, 2, 1}, {9.0F, 1, 0}};
    // Weight per horsepower; power below 1 counts as 1, which avoids dividing by zero.
    const float ratio = weight / (power < 1.0F ? 1.0F : power);
    Row row{0, 1, 1};
    // The rows rise, so the first limit above the ratio decides. 1200 kg and 300 PS give 4.0,
    // which lands on the 5.0 row: class a, variant 1. A ratio exactly on a limit goes to the next
    // row, and 9.0 or more keeps the preset class c, variant 1.
    for (const Row& r : kTable)
        if (r.below > ratio) {
            row = r;
            break;
        }
    const std::string letter(1, "?cbas"[row.index]);
    const std::string q = def.arcade_class == "auto" ? letter : def.arcade_class;
    int variant = def.race_variant;
    // A negative variant means choose one. The table's variant belongs to the table's class, so a
    // different class set by the definition gets 0.
    if (variant < 0) variant = q == letter ? row.variant : 0;
    if (q != "none" && q != "auto") {
        std::string upper = q;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        car.arcade_class = "CLASS_" + upper;
    }
    car.race_variant = static_cast<std::uint32_t>(std::max(variant, 0));
    car.arcade_level = static_cast<std::uint32_t>(std::max(def.arcade_level, 0));
}

} // namespace detail

bool add_mod_car(CarDatabase& db, const ModCarDef& def, std::string* error, const text::JisTable* jis) {
    // Only disc cars block a label; one already used by a mod car passes this test.
    if (db.car(def.label) != nullptr && db.mod_car(def.label) == nullptr)
        return refuse(error, "label '" + def.label + "' is already a disc car");
    if (!def.records.empty()) return add_exported_car(db, def, error, jis);
    return add_donor_car(db, def, error, jis);
}

void load_mod_car_files(CarDatabase& db, const std::vector<std::string>& paths, const std::string& mod,
                        const text::JisTable* jis) {
    bool added = false;
    for (const std::string& path : paths) {
        const auto bytes = read_host_file(path);
        if (!bytes) {
            db.add_mod_car_error(path + ": cannot read");
            continue;
        }
        std::string error;
        std::vector<std::string> warnings;
        auto def = parse_mod_car(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), &error,
                                 &warnings);
        for (const std::string& warning : warnings)
            log_message(LogLevel::Warn, "Mod car %s: %s", path.c_str(), warning.c_str());
        if (def) {
            def->mod = mod;
            def->path = path;
        }
        // When parsing failed, the call is skipped and the error still holds the parser's message,
        // so both kinds of failure share the branch below.
        if (def && add_mod_car(db, *def, &error, jis)) {
            log_message(LogLevel::Info, "Mod car '%s' (%s) from %s", def->label.c_str(), def->name.c_str(),
                        (mod.empty() ? path : mod).c_str());
            // The model is read here only to report image problems. They are warnings: the car is
            // already added and stays so, even if the file cannot be read.
            if (!def->model_file.empty())
                if (const auto model = read_host_file(mod_path(path, def->model_file)))
                    for (const std::string& warning : glb_image_warnings(*model)) {
                        log_message(LogLevel::Warn, "Mod car %s: %s: %s", path.c_str(), def->model_file.c_str(),
                                    warning.c_str());
                        db.add_mod_car_warning(path + ": " + warning);
                    }
            added = true;
        } else {
            log_message(LogLevel::Warn, "Mod car %s: %s", path.c_str(), error.c_str());
            db.add_mod_car_error(path + ": " + error);
        }
    }
    // Decoding once after the whole list is enough, and a list that added no car leaves the
    // decoded cars where they are.
    if (added) db.decode();
}

void load_mod_maker_file(CarDatabase& db, const std::string& path, const std::string& mod, const text::JisTable* jis) {
    const auto doc = IniDocument::load(path);
    if (!doc) {
        db.add_mod_car_error(path + ": cannot read");
        return;
    }
    const auto value = [&](const char* key) { return cut_comment(doc->get("maker", key).value_or(std::string())); };
    ModMaker maker;
    const std::size_t slash = path.rfind('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    // The label is the file name without its last four characters, in lower case: "Foo.ini" gives
    // "foo". A shorter name gives an empty label, which the test below refuses.
    maker.label = to_lower(file.size() >= 4 ? file.substr(0, file.size() - 4) : std::string());
    maker.name = value("name");
    maker.region = to_lower(value("region"));
    maker.description = value("description");
    maker.icon = mod_path(path, value("icon"));
    maker.background = mod_path(path, value("background"));
    maker.logo = mod_path(path, value("logo"));
    maker.mod = mod;
    maker.path = path;
    static constexpr const char* kRegions[] = {"jp", "us", "gr", "fr", "it", "uk", "bel", "aus"};
    const bool region_ok = std::find(std::begin(kRegions), std::end(kRegions), maker.region) != std::end(kRegions);
    if (maker.name.empty() || !label_ok(maker.label) || !region_ok) {
        db.add_mod_car_error(path + ": [maker] needs a name and a region (jp, us, gr, fr, it, uk, bel or aus)");
        return;
    }
    log_message(LogLevel::Info, "Mod maker '%s' (%s, region %s) from %s", maker.label.c_str(), maker.name.c_str(),
                maker.region.c_str(), mod.c_str());
    // Converted only after the checks and the log line, which work on the text as written in the
    // file.
    maker.name = game_text(maker.name, jis);
    maker.description = game_text(maker.description, jis);
    db.add_mod_maker(std::move(maker));
}

} // namespace torv::data
