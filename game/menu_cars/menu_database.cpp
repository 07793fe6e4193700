/*
 * Loads the car and race database in one language and answers lookups by label, keeping indexes
 * and results for repeated questions. Database::get has to run before the lookups can find
 * anything: it builds the database, lets use_mod_makers extend the name tables and drops the
 * pointers cached from the load before. A lookup goes from label to row id through id_of and from
 * there to the row's bytes; code and label pack and unpack that id with its kind. A car's spec is
 * put together from several tables on first request and then kept.
 */
#include "game/menu_cars/menu_database.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "game/db/parts.h"
#include "game/db/race_labels.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/mod_cars.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelv::menu {

namespace {

// Part kinds as they stand in the second word of a DEFAULT_PARTS pair; db::part_table_name turns
// them into table names.
constexpr unsigned kEngineKind = 12;
constexpr unsigned kChassisKind = 6;
constexpr unsigned kDrivetrainKind = 10;
// A DEFAULT_PARTS pair with this id names no part and is passed over.
constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

// A little-endian word of a row; 0 past its end.
std::uint32_t word_at(std::span<const std::uint8_t> row, std::size_t at) {
    // The size test comes first because size() - 4 would wrap to a huge number for a row under 4
    // bytes.
    if (row.size() < 4 || at > row.size() - 4) return 0;
    return torv::ByteView(row).u32(at);
}

std::uint16_t half_at(std::span<const std::uint8_t> row, std::size_t at) {
    if (row.size() < 2 || at > row.size() - 2) return 0;
    return torv::ByteView(row).u16(at);
}

// The database's lookups may meet a malformed file: that answers none here.
db::Table* table_named(db::SpecDb* db, const std::string& name) {
    if (!db) return nullptr;
    try {
        return db->table(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

db::Labels* labels_named(db::SpecDb* db, const std::string& name) {
    if (!db) return nullptr;
    try {
        return db->labels(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

db::Strings* strings_named(db::SpecDb* db, const std::string& name) {
    if (!db) return nullptr;
    try {
        return db->strings(name);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

std::string database_language(std::string_view code) {
    static constexpr std::pair<std::string_view, const char*> kNames[] = {
        {"JP", "japanese"}, {"GB", "british"}, {"PT", "british"}, {"FR", "french"},  {"DE", "german"},
        {"IT", "italian"},  {"ES", "spanish"}, {"KR", "korean"},  {"CN", "big5"},    {"TW", "big5"}};
    for (const auto& [known, name] : kNames)
        if (code == known) return name;
    return "american";
}

db::SpecDb* Database::get(const RuntimeConfig& config) {
    // The runtime's language, when there is a runtime, outranks that of the config passed in.
    const std::string name = database_language(runtime ? runtime->config().language : config.language);
    if (loaded) {
        if (!db || name == language) return db.get();
        car_index.clear();
    }
    // Set ahead of the steps that can fail: with no db, the test above then returns null on later
    // calls.
    loaded = true;
    if (config.program_image || config.read_program) {
        // A failure here is only noted; the database below is still loaded.
        try {
            const auto image = config.image();
            if (image) {
                tables = ProgramTables::find(image->memory, image->load);
                program = sim::Program::from_core(image);
            }
        } catch (const std::exception& e) {
            if (runtime) runtime->note(std::string("the program's tables were not read: ") + e.what());
        }
    }
    if (!config.list_folder || !runtime) return nullptr;
    try {
        language = name;
        const ListFolder list = config.list_folder;
        Runtime* owner = runtime;
        db.reset();
        db = std::make_unique<db::SpecDb>(
            [owner](const std::string& path) { return owner->read_file() ? owner->read_file()(path) : std::nullopt; },
            [list](const std::string& folder) { return list(folder.ends_with('/') ? folder : folder + '/'); }, name,
            mod_builders);
        db->makers = tables.makers;
        db->tuners = tables.tuners;
        db->countries = tables.countries;
        // Has to follow the new db and the program's tables: it asks db for the mod makers and
        // writes them into tables.
        use_mod_makers(*this);
        cars = db->cars();
        car_index.clear();
        // emplace keeps the first position of a label that occurs twice.
        for (std::size_t i = 0; i < cars.size(); ++i) car_index.emplace(cars[i].label, i);
        courses = db->courses();
    } catch (const std::exception& e) {
        runtime->note(std::string("no car database: ") + e.what());
        db.reset();
        cars.clear();
        car_index.clear();
        courses.clear();
    }
    // These caches are keyed by or hold pointers into the database just replaced. A list of the
    // new one could even get an old address and be taken for it.
    label_index_.clear();
    kind_labels_.clear();
    named_.clear();
    return db.get();
}

const db::CarEntry* Database::car(std::string_view label) const {
    const auto it = car_index.find(label);
    return it == car_index.end() || it->second >= cars.size() ? nullptr : &cars[it->second];
}

// Finds the label's position by hash, then compares the entry there with the label. The storage
// address and size show that a list has moved or grown, but not that an entry was exchanged in
// place, hence the comparison.
std::optional<std::uint32_t> Database::id_of(const db::Labels& labels, std::string_view label) {
    LabelIndex& index = label_index_[&labels];
    const auto& entries = labels.entries;
    if (index.storage != entries.data() || index.size != entries.size()) {
        index.positions.clear();
        index.positions.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            index.positions.emplace(entries[i].first, static_cast<std::uint32_t>(i));
        index.storage = entries.data();
        index.size = entries.size();
    }
    // Mod cars change lists in place: a position that no longer holds the label, or a miss,
    // is answered by the list itself and the index is rebuilt next time.
    const auto it = index.positions.find(label);
    if (it != index.positions.end() && it->second < entries.size() && entries[it->second].first == label)
        return entries[it->second].second;
    const auto found = labels.id(label);
    // Only a label that the list does hold proves the index stale. An unknown label leaves it
    // alone, so repeated misses cause no rebuild.
    if (found) index.storage = nullptr;
    return found;
}

// The label list and table are cached only when both exist, so a name that fails is looked up
// again on the next call. An empty row counts as no row. The span does not own its bytes, so don't
// keep it across a reload.
std::optional<std::span<const std::uint8_t>> Database::row(const std::string& table, std::string_view label) {
    if (!db) return std::nullopt;
    auto found = named_.find(table);
    if (found == named_.end()) {
        const db::Labels* list = labels_named(db.get(), table);
        const db::Table* rows = list ? table_named(db.get(), table) : nullptr;
        if (!rows) return std::nullopt;
        found = named_.emplace(table, std::pair{list, rows}).first;
    }
    const auto [list, rows] = found->second;
    const auto id = id_of(*list, label);
    if (!id) return std::nullopt;
    const auto bytes = rows->row(*id);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

const db::Labels* Database::labels_of(std::int64_t kind) {
    if (!db) return nullptr;
    if (const auto it = kind_labels_.find(kind); it != kind_labels_.end()) return it->second;
    const db::Labels* found = list_of(kind);
    // A missing list is asked again next time: mod data may add it.
    if (found) kind_labels_.emplace(kind, found);
    return found;
}

const db::Labels* Database::list_of(std::int64_t kind) {
    switch (kind) {
    case kKindCar: return labels_named(db.get(), "GENERIC_CAR");
    case kKindCourse: return labels_named(db.get(), "COURSE");
    case kKindRace: return labels_named(db.get(), "RACE");
    case kKindEnemyCars: return labels_named(db.get(), "ENEMY_CARS");
    default: break;
    }
    // Turned away before the cast to unsigned, which would cut 0x100000006 down to the valid kind
    // 6.
    if (kind < 0 || kind > 0xFFFFFFFFll) return nullptr;
    const char* name = db::part_table_name(static_cast<unsigned>(kind));
    return name ? labels_named(db.get(), name) : nullptr;
}

std::int64_t Database::code(std::int64_t kind, std::string_view label) {
    // A kind up to 0x7FFFFFFF keeps the shifted value from going negative, so no real code equals
    // -1. COURSE with row id 5 gives 34 × 2^32 + 5 = 146,028,888,069.
    if (label.empty() || kind < 0 || kind > 0x7FFFFFFFll) return -1;
    const db::Labels* list = labels_of(kind);
    if (!list) return -1;
    const auto id = id_of(*list, label);
    return id ? (kind << 32) + static_cast<std::int64_t>(*id) : -1;
}

std::string Database::label(std::int64_t code) {
    if (code == -1) return {};
    // The unsigned shift brings no sign bits into the kind, and the cast below keeps the lower 32
    // bits: 146,028,888,069 splits into kind 34 and row id 5.
    const db::Labels* list = labels_of(static_cast<std::int64_t>(static_cast<std::uint64_t>(code) >> 32));
    if (!list) return {};
    const std::string* text = list->label(static_cast<std::uint32_t>(code));
    return text ? *text : std::string();
}

std::int32_t Database::race_unit(std::string_view label) {
    const db::Labels* list = labels_of(kKindRace);
    const db::Table* races = list ? table_named(db.get(), "RACE") : nullptr;
    if (!races || label.empty()) return -1;
    // The unit is the row's position in the RACE table, not its id. With ids 10, 20 and 30, id 20
    // gives 1, and id 25, which has no row, gives -1. The binary search relies on ids being in
    // ascending order.
    const auto unit = [races](std::uint32_t id) {
        const auto it = std::lower_bound(races->ids.begin(), races->ids.end(), id);
        if (it == races->ids.end() || *it != id) return -1;
        const auto position = static_cast<std::size_t>(it - races->ids.begin());
        return position < kRaceUnits ? static_cast<std::int32_t>(position) : -1;
    };
    // The label itself is the first candidate; the others are built only when it misses.
    if (const auto id = id_of(*list, label)) return unit(*id);
    // The first candidate found in the list decides, even when its row has no unit. One equal to
    // the label is skipped, as it has missed already.
    for (const auto& candidate : db::race_labels(label, runtime ? runtime->config().region : std::string()))
        if (const auto id = candidate != label ? id_of(*list, candidate) : std::nullopt) return unit(*id);
    return -1;
}

sim::Showroom* Database::showroom() {
    if (!db || !program_identified()) return nullptr;
    // Built on first use and kept. A refusal above is not kept, so a call after a later load can
    // still build it.
    if (!showroom_cache) showroom_cache = std::make_unique<sim::Showroom>(*db, program);
    return showroom_cache.get();
}

// An answer of none is kept like any other, so the database and program have to be loaded before a
// label is first asked for.
std::optional<sim::ShowroomFigures> Database::stock_showroom(const std::string& label) {
    if (const auto it = stock.find(label); it != stock.end()) return it->second;
    std::optional<sim::ShowroomFigures> answer;
    if (sim::Showroom* s = showroom()) answer = s->stock(label);
    stock.emplace(label, answer);
    return answer;
}

const db::Table* Database::table_of(const std::string& name) { return table_named(db.get(), name); }

std::string Database::pool_text(const char* pool, std::uint64_t index) {
    const db::Strings* strings = strings_named(db.get(), pool);
    return strings ? strings->text(index) : std::string();
}

const Database::Spec& Database::spec(const std::string& label) {
    if (const auto it = specs.find(label); it != specs.end()) return it->second;
    // The empty entry goes in first and is filled in place. The reference handed out stays valid
    // as more cars are added, since std::map does not move its nodes.
    Spec& spec = specs.emplace(label, Spec{}).first->second;
    if (db) fill_spec(label, spec);
    return spec;
}

// Goes from the car's row to its DEFAULT_PARTS row, from there to the default engine, chassis and
// drivetrain, and last to the paints. A missing part leaves its fields at their defaults; valid
// speaks only for the engine.
void Database::fill_spec(const std::string& label, Spec& spec) {
    std::array<std::uint32_t, 3> wanted{kEngineKind, kChassisKind, kDrivetrainKind};
    std::array<std::optional<std::uint32_t>, 3> parts;
    if (const auto generic = car_row(label); generic && generic->size() >= 4)
        if (const db::Table* defaults = table_named(db.get(), "DEFAULT_PARTS")) {
            const auto pairs = defaults->row(word_at(*generic, 0));
            // A pair is 8 bytes, the part's id and then its kind. The first usable pair of a kind
            // wins, and a tail under 8 bytes is ignored: 20 bytes hold two pairs.
            for (std::size_t at = 0; at + 8 <= pairs.size(); at += 8) {
                const std::uint32_t id = word_at(pairs, at);
                const std::uint32_t kind = word_at(pairs, at + 4);
                for (std::size_t k = 0; k < wanted.size(); ++k)
                    if (kind == wanted[k] && id != kNoId && !parts[k]) parts[k] = id;
            }
        }
    // k follows the order of wanted: 0 engine, 1 chassis, 2 drivetrain. A missing part comes back
    // as an empty span, which the size tests below reject.
    const auto part = [&](std::size_t k) -> std::span<const std::uint8_t> {
        if (!parts[k]) return {};
        const db::Table* table = table_named(db.get(), db::part_table_name(wanted[k]));
        return table ? table->row(*parts[k]) : std::span<const std::uint8_t>();
    };
    // 30 bytes reach the end of the last field read, the half word at 28. Torque is stored in
    // hundredths: 3925 becomes 39.25.
    if (const auto engine = part(0); engine.size() >= 30) {
        spec.valid = true;
        spec.power = half_at(engine, 26);
        spec.torque = static_cast<float>(half_at(engine, 28)) / 100.0f;
        if (strings_named(db.get(), "UnistrDB")) {
            spec.displacement_text = pool_text("UnistrDB", word_at(engine, 0));
            spec.engine_type_text = pool_text("UnistrDB", word_at(engine, 4));
            spec.valve_text = pool_text("UnistrDB", word_at(engine, 8));
            spec.engine_text = pool_text("UnistrDB", word_at(engine, 12));
            spec.power_text = pool_text("UnistrDB", word_at(engine, 16));
            spec.torque_text = pool_text("UnistrDB", word_at(engine, 20));
        }
    }
    if (const auto chassis = part(1); chassis.size() >= 14) {
        spec.chassis_a = half_at(chassis, 8);
        spec.chassis_b = half_at(chassis, 10);
        spec.mass = half_at(chassis, 12);
    }
    // -1 marks a row whose byte 15 is not 1; a missing or shorter row leaves 0.
    if (const auto drivetrain = part(2); drivetrain.size() >= 17) spec.drivetrain = drivetrain[15] == 1 ? drivetrain[16] : -1;

    const db::Labels* car_labels = labels_of(kKindCar);
    const db::Table* variation = table_named(db.get(), "VARIATIONamerican");
    if (!car_labels || !id_of(*car_labels, label) || !variation || !table_named(db.get(), "CAR_VARIATION_american")) return;
    const auto first = row("CAR_VARIATION_american", label);
    if (!first || first->size() < 4) return;
    std::size_t at = 0;
    // The car's word names a run of variation rows: the call returns their count and sets at to
    // the position of the first.
    const std::size_t n = variation->rows(word_at(*first, 0), at);
    spec.paints.assign(n, Paint{});
    const char* pool = db->forelap() ? "UnistrDB" : "american_StrDB";
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = variation->at(at + i);
        const std::uint32_t slot = word_at(r, 4);
        // Slots count from 1. With three rows, slot 3 fills paints[2], while slot 0 or 7 falls
        // back to the row's own position. When two rows name one slot, the later is written over
        // the earlier.
        Paint& paint = spec.paints[slot != 0 && slot <= n ? slot - 1 : i];
        paint.name = pool_text(pool, word_at(r, 12));
        // extra, block and rgb all start at byte 36, and each is copied only when the row reaches
        // its end: a 44-byte row fills extra and rgb but not block.
        if (r.size() >= 44) std::copy_n(r.begin() + 36, 8, paint.extra.begin());
        if (r.size() >= 52) std::copy_n(r.begin() + 36, 16, paint.block.begin());
        if (r.size() >= 39) paint.rgb = {r[36], r[37], r[38]};
        // With bit 0 of byte 3 clear, the first four bytes are made from rgb with 1 on top: hex
        // 10, 20, 30 gives 0x01302010, stored low byte first as 10 20 30 01. The other 12 bytes
        // stay as they are.
        if (!(paint.block[3] & 1)) {
            const std::uint32_t color = 0x01000000u + paint.rgb[2] * 65536u + paint.rgb[1] * 256u + paint.rgb[0];
            for (int b = 0; b < 4; ++b) paint.block[b] = static_cast<std::uint8_t>(color >> (8 * b));
        }
    }
}


bool shown_speed(const std::string& text) { return !text.empty() && text[0] != '-'; }

std::int32_t power_in_unit(float ps, float factor) {
    namespace ee = torv::ee;
    return ee::to_int(ee::mul(ee::from_host(ps), ee::from_host(factor)));
}

std::int32_t torque_in_unit(float torque, float factor) {
    namespace ee = torv::ee;
    // fill_spec divided the stored hundredths by 100, which can leave a float just below the true
    // value. Rounding restores the whole number before the final truncation could lose one.
    const float t = std::round(torque * 100.0f);
    return ee::to_int(ee::mul(ee::from_host(t), ee::from_host(factor)));
}

std::int32_t catalogue_power(const Database::Spec& spec, float factor) {
    // The power was read from 16 bits, so its conversion to float is exact.
    return power_in_unit(static_cast<float>(spec.power), factor);
}

std::int32_t catalogue_torque(const Database::Spec& spec, float factor) { return torque_in_unit(spec.torque, factor); }

std::string speed_text(std::string_view text) {
    std::size_t end = text.size();
    // "6500 rpm" loses the unit and then the space and ends as "6500rpm"; an empty text gives just
    // "rpm".
    if (end >= 3 && text.substr(end - 3) == "rpm") end -= 3;
    while (end > 0 && text[end - 1] == ' ') --end;
    return std::string(text.substr(0, end)) + "rpm";
}

} // namespace kelv::menu
