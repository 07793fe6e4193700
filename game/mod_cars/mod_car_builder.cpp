/*
 * Builds a new car as a set of added table rows, labels, pool strings and car files, collected in
 * `cars` beside the disc's own data. ModCarBuilder::add checks the definition and then takes one
 * of two ways: CarAdd clones the rows of a donor the disc has, while import converts a records
 * file when the disc lacks the donor. CarAdd::run first copies the donor's parts, then rewrites
 * figures inside those copies, and adds the rows at the end, so its steps depend on their order.
 * Both ways draw ids from new_id and text indices from pool_index, which keep rows and strings of
 * several cars apart. References between rows are plain ids, so whatever gets a new id must also
 * be changed where it is named.
 */
#include "game/mod_cars/mod_car_builder.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "engine/base/text.h"
#include "engine/base/file.h"
#include "game/db/car_records.h"
#include "game/db/parts.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>
#include <vector>

namespace kelv::db {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Marks a reference to nothing. Slots that hold it are passed over when parts are cloned or ids
// remapped, and a race that is not found by label is mapped to it.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kDefaultPartsTable = 36;
constexpr std::uint32_t kEnemyCarsTable = 38;
// A set row is 26 slots of 8 bytes, each a part id followed by its table number: 26 * 8 = 208. The
// two constants must change together.
constexpr std::size_t kSetRowSize = 208;
constexpr std::size_t kSetSlots = 26;
// The least length accepted for a car row or an enemy row. set_maker writes bytes 14 to 16 of the
// car without testing, which holds because add has checked this length.
constexpr std::size_t kCarRowSize = 24;

// BRAKE, SUSPENSION, CHASSIS, RACINGMODIFY, DRIVETRAIN, GEAR, ENGINE, FRONTTIRE, REARTIRE.
constexpr std::array<std::uint32_t, 9> kCloned = {1, 3, 6, 7, 10, 11, 12, 25, 26};
// Car-file entries of these tables are cloned; engine, drivetrain and gearbox keep the donor's.
constexpr std::array<std::uint32_t, 6> kCarFileCloned = {1, 3, 6, 7, 25, 26};
// Each prefix followed by the donor's label names a possible set of default parts. Labels the disc
// does not have are skipped.
constexpr std::array<const char*, 4> kSetPrefixes = {"df_pt_", "df_pt_sim_", "df_pt_d_", "df_pt_s_"};

constexpr const char* kElectric = "[powertrain] type = electric: this game has no electric drive (a hybrid donor "
                                  "keeps its own motor; one gear and a curve of your own come closest)";

std::uint32_t get32(const Bytes& bytes, std::size_t offset) {
    // The length test comes first because size() - 4 is unsigned and would wrap to a huge number
    // for a shorter row.
    if (bytes.size() < 4 || offset > bytes.size() - 4) return 0;
    return torv::ByteView(bytes).u32(offset);
}

// Reads give 0 and writes do nothing where the row does not hold the whole field.
bool fits(const Bytes& bytes, std::size_t offset, std::size_t width) {
    // Written without offset + width, which could overflow. A 6-byte row holds a 4-byte field at
    // offset 2 but not at 3.
    return bytes.size() >= width && offset <= bytes.size() - width;
}
std::uint32_t get16(const Bytes& bytes, std::size_t offset) {
    return fits(bytes, offset, 2) ? torv::ByteView(bytes).u16(offset) : 0;
}
std::uint32_t get8(const Bytes& bytes, std::size_t offset) { return offset < bytes.size() ? bytes[offset] : 0; }
std::int32_t get_signed8(const Bytes& bytes, std::size_t offset) {
    return offset < bytes.size() ? static_cast<std::int8_t>(bytes[offset]) : 0;
}
float get_float(const Bytes& bytes, std::size_t offset) {
    return fits(bytes, offset, 4) ? std::bit_cast<float>(get32(bytes, offset)) : 0.0f;
}
// A field of 1, 2, 4 or 8 bytes.
void put(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
    if (!fits(bytes, offset, width)) return;
    if (width == 1) bytes[offset] = static_cast<std::uint8_t>(value);
    else if (width == 2) torv::put_le16_at(bytes, offset, static_cast<std::uint16_t>(value));
    else if (width == 4) torv::put_le32_at(bytes, offset, static_cast<std::uint32_t>(value));
    else torv::put_le64_at(bytes, offset, value);
}
void put32(Bytes& bytes, std::size_t offset, std::uint32_t value) { put(bytes, offset, value, 4); }
// An integer field takes the value rounded half away from zero and clamped to its range.
void put_rounded(Bytes& bytes, std::size_t offset, double value, std::size_t width) {
    // Any width other than 1 is clamped to the 16-bit range, so a 4-byte field must go through
    // put32 instead.
    const std::uint64_t field =
        width == 1 ? torv::saturate_round<std::uint8_t>(value) : torv::saturate_round<std::uint16_t>(value);
    put(bytes, offset, field, width);
}

template <class C> bool holds(const C& c, std::uint32_t v) { return std::find(c.begin(), c.end(), v) != c.end(); }

std::string part_name(std::uint32_t table) {
    const char* name = part_table_name(table);
    return name ? name : "";
}

// The most frequent value, ties to the smallest; none for no values.
std::optional<std::uint8_t> most_frequent(const std::array<std::uint32_t, 256>& counts) {
    std::optional<std::uint8_t> best;
    for (std::size_t v = 0; v < counts.size(); ++v)
        if (counts[v] > 0 && (!best || counts[v] > counts[*best])) best = static_cast<std::uint8_t>(v);
    return best;
}

// The first row the set added to the table under the id.
const Bytes* added_row(const ModCars& cars, const std::string& table, std::uint32_t id) {
    if (auto it = cars.added_rows.find(table); it != cars.added_rows.end())
        for (const auto& [row_id, bytes] : it->second)
            if (row_id == id) return &bytes;
    return nullptr;
}

// A star counts only as the last character, where it matches any ending: "cup_*" takes "cup_a" and
// "cup_b", and "*" alone takes every label. Other words must equal the whole label.
bool race_matches(const std::string& label, const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (!w.empty() && w.back() == '*') {
            if (label.starts_with(std::string_view(w).substr(0, w.size() - 1))) return true;
        } else if (label == w) {
            return true;
        }
    }
    return false;
}

// Price, year, category and the dealer flag of a car row, where the row holds them.
void put_dealer_fields(Bytes& car, const ModCarDef& def) {
    if (def.price) put32(car, 8, *def.price);
    if (def.year) put(car, 12, *def.year, 2);
    // The category replaces the last two decimal digits and leaves the hundreds: 123 with category
    // 5 becomes 123 - 23 + 5 = 105.
    if (def.category && car.size() > 17) car[17] = static_cast<std::uint8_t>(car[17] - car[17] % 100 + *def.category);
    // Bit 0 set means not for sale. The other bits keep the donor's values.
    if (car.size() > 18) car[18] = static_cast<std::uint8_t>(def.for_sale ? car[18] & ~1u : car[18] | 1u);
}

// A records file's table names become database paths: only a plain file name is looked up.
bool plain_table_name(const std::string& table) {
    return !table.empty() && table.find_first_of("/\\") == std::string::npos && table.find("..") == std::string::npos;
}

// "CAR_NAME_", "CAR_VARIATION_" or "VARIATION" for the per-language tables; empty otherwise.
std::string language_prefix(const std::string& table) {
    for (const char* prefix : {"CAR_NAME_", "CAR_VARIATION_", "VARIATION"})
        if (table.starts_with(prefix)) return prefix;
    return {};
}

} // namespace

// Hashes owner, table and number with 32-bit FNV-1a, so the same car gets the same ids from run to
// run unless another id is in the way. Each call also claims its id: a second call with the same
// arguments returns a different one, so callers keep the result rather than ask again.
std::uint32_t ModCarBuilder::new_id(const std::string& owner, const std::string& table, std::uint32_t n) {
    std::uint32_t hash = 0x811C9DC5u;
    auto mix = [&](std::uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (char c : owner) mix(static_cast<std::uint8_t>(c));
    // The zero byte keeps the texts apart; without it "ab" with "c" would hash like "a" with "bc".
    mix(0);
    for (char c : table) mix(static_cast<std::uint8_t>(c));
    mix(0);
    for (int b = 0; b < 4; ++b) mix(static_cast<std::uint8_t>(n >> (8 * b)));
    std::set<std::uint32_t>& used = used_ids[table];
    // Ids lie from 0x40000000 to 0x7FFFFFFF. A taken id moves on to the next one, and the mask
    // wraps the last back to the first.
    std::uint32_t candidate = 0x40000000u | (hash & 0x3FFFFFFFu);
    // One tree walk when the candidate is free. At most 2^30 ids fit: a full table could not
    // end the walk.
    for (std::uint32_t steps = 0; !used.insert(candidate).second && steps < 0x40000000u; ++steps)
        candidate = 0x40000000u | ((candidate + 1) & 0x3FFFFFFFu);
    return candidate;
}

std::string ModCarBuilder::relabel(const std::string& label, const ModCarDef& def, const std::string& table,
                                   std::uint32_t n) {
    // The first place where the donor's label occurs is replaced: donor "abc" and new label "xyz"
    // turn "df_pt_abc" into "df_pt_xyz". A label without it gives way to a made-up one such as
    // "engine_xyz_0", where n keeps the rows of one table apart.
    const std::size_t at = label.find(def.donor);
    if (at != std::string::npos) return label.substr(0, at) + def.label + label.substr(at + def.donor.size());
    std::string lower;
    for (char c : table) lower += torv::to_lower(c);
    return lower + "_" + def.label + "_" + std::to_string(n);
}

std::string ModCarBuilder::label_of(const std::string& table, std::uint32_t id) {
    const Labels* labels = db.labels(table);
    if (!labels) return {};
    const std::string* label = labels->label(id);
    return label ? *label : std::string();
}

std::optional<std::uint32_t> ModCarBuilder::id_of(const std::string& table, const std::string& label) {
    const Labels* labels = db.labels(table);
    if (!labels) return std::nullopt;
    return labels->id(label);
}

// Rows added by mods are looked up before the disc's, so a later car can build on an earlier one.
// The result is a view, empty when there is no such row; callers that change a row copy it first.
std::span<const std::uint8_t> ModCarBuilder::disc_row(const std::string& table, std::uint32_t id) {
    if (const Bytes* added = added_row(cars, table, id)) return *added;
    const Table* t = db.table(table);
    if (!t) return {};
    return t->row(id);
}

// Gives the index of a text, adding it if needed. Disc strings come first and added ones are
// numbered after them: with 100 on the disc, the first new text is 100 and the next 101. Equal
// texts share one index. A missing pool gives 0.
std::uint32_t ModCarBuilder::pool_index(const std::string& pool, const std::string& text) {
    const Strings* strings = db.strings(pool);
    if (!strings) return 0;
    // The disc's count is recorded on first use and then kept, since the indices already handed
    // out are counted from it.
    const std::uint64_t disc_size = cars.pool_sizes.emplace(pool, strings->texts.size()).first->second;
    for (std::size_t i = 0; i < strings->texts.size() && i < disc_size; ++i)
        if (strings->texts[i] == text) return static_cast<std::uint32_t>(i);
    std::vector<std::string>& added = cars.added_strings[pool];
    for (std::size_t i = 0; i < added.size(); ++i)
        if (added[i] == text) return static_cast<std::uint32_t>(disc_size + i);
    added.push_back(text);
    return static_cast<std::uint32_t>(disc_size + added.size() - 1);
}

// Makes the car from rows exported with their ids and texts. It first decides a new id for each
// row of the file, then copies the rows with their references rewritten, then fills the language
// tables this disc has, and last converts the car file. The map must be complete before the first
// copy, because a row may refer to one that comes later in the file.
bool ModCarBuilder::import(const ModCarDef& def, ModCarStatus& status) {
    auto fail = [&](std::string text) {
        status.error = std::move(text);
        return false;
    };
    if (def.records.starts_with('/') || def.records.find("..") != std::string::npos)
        return fail("[car] records: a file beside the car file");
    const std::size_t name_at = def.path.find_last_of("/\\");
    // The separator stays on the folder so the file name can simply be appended: "mods/a.txt"
    // gives "mods/". A path without a folder gives an empty string.
    const std::string folder = name_at == std::string::npos ? std::string() : def.path.substr(0, name_at + 1);
    const auto bytes = torv::read_host_file(folder + def.records);
    if (!bytes)
        return fail("the donor '" + def.donor + "' is not a car of this disc, and its records file " + def.records +
                    " is not read");
    std::string message;
    const std::optional<CarRecords> file = CarRecords::parse(*bytes, &message);
    if (!file) return fail(def.records + ": " + message);

    // Both ids are claimed once, up front, because several rows in several tables have to share
    // them.
    const std::uint32_t car_id = new_id(def.label, "GENERIC_CAR", 0);
    const std::uint32_t variation_id = new_id(def.label, "VARIATION", 0);
    const std::string model_name = def.model_name.empty() ? def.label : def.model_name;

    // The file's texts by (pool, index), the first of each.
    std::map<std::pair<std::string_view, std::uint32_t>, const std::string*> texts;
    // The keys view the pool names inside `file`, so the map is valid only while that object
    // lives. emplace leaves the first text in place when an index comes twice.
    for (const CarRecords::Text& t : file->texts) texts.emplace(std::pair<std::string_view, std::uint32_t>{t.pool, t.id}, &t.text);
    auto text = [&](const std::string& pool, std::uint32_t index) -> const std::string* {
        auto it = texts.find({pool, index});
        return it == texts.end() ? nullptr : it->second;
    };

    using Key = std::pair<std::string, std::uint32_t>;
    // `ids` leads from a table and an id in the file to the id used here. `keep` marks the rows
    // that this disc already has, or that are races: references to them are remapped but the rows
    // are not copied.
    std::map<Key, std::uint32_t> ids;
    std::set<Key> keep;
    std::map<std::string, std::uint32_t> counts;
    for (const CarRecords::Row& row : file->rows) {
        Key key{row.table, row.id};
        // Several rows may share one id. The first decides, so the group stays together under one
        // new id.
        if (ids.count(key)) continue;
        const std::string prefix = language_prefix(row.table);
        std::uint32_t mapped = 0;
        if (row.table == "GENERIC_CAR" && row.id == file->id) {
            mapped = car_id;
        } else if (prefix == "CAR_VARIATION_" || prefix == "CAR_NAME_") {
            mapped = car_id;
        } else if (prefix == "VARIATION") {
            mapped = variation_id;
        } else if (row.table == "RACE") {
            mapped = kNone;
            if (!row.label.empty())
                if (auto race = id_of("RACE", row.label)) mapped = *race;
            keep.insert(key);
        } else if (auto disc = !row.label.empty() && row.table != "ARCADEINFO_NORMAL" && row.table != "TUNER_LIST" &&
                                       plain_table_name(row.table)
                                   ? id_of(row.table, row.label)
                                   : std::nullopt) {
            // A part with a label this disc knows is taken from the disc, and the file's own bytes
            // for it are not used.
            mapped = *disc;
            keep.insert(key);
        } else {
            // Numbered per table in the order of the file, which makes the ids repeatable for the
            // same file.
            mapped = new_id(def.label, row.table, counts[row.table]++);
        }
        ids.emplace(std::move(key), mapped);
    }
    // An id that the file has no row for is passed through unchanged.
    auto remap = [&](const std::string& table, std::uint32_t id) {
        auto it = ids.find({table, id});
        return it == ids.end() ? id : it->second;
    };
    auto remap_at = [&](Bytes& row, std::size_t at, const std::string& table) {
        if (!fits(row, at, 4) || get32(row, at) == kNone) return;
        put32(row, at, remap(table, get32(row, at)));
    };
    // A slot is an id and, 4 bytes on, the number of its table. All 8 bytes must be there, since
    // the number decides which map entry applies.
    auto remap_slot = [&](Bytes& row, std::size_t at) {
        if (fits(row, at, 8)) remap_at(row, at, named_table(get32(row, at + 4)));
    };

    // Label entries already given, per table, so a group of rows under one id gets one label.
    std::map<std::string, std::set<std::uint32_t>> labelled;
    // Copies one row under its new id, after changing what the table is known to refer to: part
    // ids, the car's id and string indices. `source` and `target` are the language endings of the
    // pools read from and written to, and stay empty for tables without a language.
    auto copy_row = [&](const CarRecords::Row& from, const std::string& table, std::uint32_t id,
                        const std::string& source, const std::string& target) {
        // Worked on as a copy, because one row of the file may be written to several language
        // tables.
        Bytes row = from.bytes;
        const std::string prefix = language_prefix(table);
        const std::string source_pool = source + "_StrDB";
        const std::string target_pool = target + "_StrDB";
        auto file_text = [&](const std::string& pool, std::size_t at) {
            const std::string* t = fits(row, at, 4) ? text(pool, get32(row, at)) : nullptr;
            return t ? *t : std::string();
        };
        if (table == "ENGINE") {
            // These six fields are string indices. An index from the file means nothing in this
            // disc's pool, so each goes by way of its text.
            for (std::size_t at = 0; at <= 20; at += 4)
                if (fits(row, at, 4)) put32(row, at, pool_index("UnistrDB", file_text("UnistrDB", at)));
        } else if (table == "FRONTTIRE" || table == "REARTIRE") {
            // The tyre's size id stands alone at byte 0, without a table number, so its table is
            // given here; the six slots from byte 8 on name their own.
            remap_at(row, 0, "TIRESIZE");
            for (std::size_t at = 8; at <= 48; at += 8) remap_slot(row, at);
        } else if (table == "ENEMY_CARS") {
            put32(row, 0, car_id);
            if (fits(row, 8, 4)) put32(row, 8, remap("DEFAULT_PARTS", get32(row, 8)));
            // The id at byte 16 is remapped only when the number beside it is 37; with another
            // number it belongs to a different table.
            if (fits(row, 16, 4) && get32(row, 20) == 37) put32(row, 16, remap("DEFAULT_PARAM", get32(row, 16)));
        } else if (table == "GENERIC_CAR") {
            remap_at(row, 0, "DEFAULT_PARTS");
            put_dealer_fields(row, def);
            if (!def.maker.empty() && !makers.empty() && row.size() > 15) {
                const std::string key = maker_match_key(def.maker);
                for (const auto& [number, name] : makers)
                    if (!key.empty() && maker_match_key(name) == key) row[15] = static_cast<std::uint8_t>(number);
            }
            if (const ModMakerDef* mod = !def.maker.empty() && mod_makers ? mod_makers->named(def.maker) : nullptr) {
                put(row, 15, static_cast<std::uint8_t>(mod->maker_number), 1);
                put(row, 16, static_cast<std::uint8_t>(mod->second_number), 1);
                // A negative country number means that the mod maker names none, and the row's own
                // country stays.
                if (mod->country_number >= 0) put(row, 14, static_cast<std::uint8_t>(mod->country_number), 1);
            }
        } else if (table == "DEFAULT_PARTS") {
            for (std::size_t s = 0; s < kSetSlots; ++s) remap_slot(row, 8 * s);
        } else if (table == "ARCADEINFO_NORMAL") {
            for (std::size_t s = 0; s < 8; ++s) remap_slot(row, 8 * s);
        } else if (prefix == "CAR_NAME_") {
            // The definition's name replaces the first text when given. The three indices after it
            // carry over the file's texts, and fall back to the definition's name where the file
            // lacks one.
            if (fits(row, 0, 4))
                put32(row, 0, pool_index(target_pool, def.name.empty() ? file_text(source_pool, 0) : def.name));
            for (std::size_t at : {4u, 8u, 12u}) {
                if (!fits(row, at, 4)) continue;
                const std::string* t = text(source_pool, get32(row, at));
                put32(row, at, pool_index(target_pool, t ? *t : def.name));
            }
        } else if (prefix == "CAR_VARIATION_") {
            put32(row, 0, variation_id);
        } else if (prefix == "VARIATION") {
            if (fits(row, 12, 4)) put32(row, 12, pool_index(target_pool, file_text(source_pool, 12)));
        }

        std::string label;
        if (table == "GENERIC_CAR" || table == "TUNER_LIST" || table == "ARCADEINFO_NORMAL" ||
            prefix == "CAR_VARIATION_" || prefix == "CAR_NAME_") {
            label = def.label;
        } else if (prefix == "VARIATION") {
            // The ending from the last underscore is kept, so variations stay apart: "abc_02" with
            // model name "xyz" becomes "xyz_02".
            const std::size_t cut = from.label.rfind('_');
            label = model_name + (cut == std::string::npos ? std::string() : from.label.substr(cut));
        } else if (!from.label.empty()) {
            // The file's car label inside a part label is swapped for the new one; where it does
            // not occur, the new label is appended, which still sets the part apart from the
            // original.
            const std::size_t at = from.label.find(file->label);
            label = at == std::string::npos
                        ? from.label + "_" + def.label
                        : from.label.substr(0, at) + def.label + from.label.substr(at + file->label.size());
        }
        cars.added_rows[table].emplace_back(id, std::move(row));
        if (label.empty()) return;
        // On first use of a table the ids that already have labels are read in. Rows are added
        // without such a test, so a group under one id keeps all its rows but gets a single label.
        auto [done, fresh] = labelled.try_emplace(table);
        if (fresh)
            if (auto it = cars.added_labels.find(table); it != cars.added_labels.end())
                for (const auto& entry : it->second) done->second.insert(entry.second);
        if (done->second.insert(id).second) cars.added_labels[table].emplace_back(std::move(label), id);
    };

    std::map<std::string, std::vector<const CarRecords::Row*>> by_table;
    for (const CarRecords::Row& row : file->rows) by_table[row.table].push_back(&row);
    for (const CarRecords::Row& row : file->rows) {
        // Language tables wait for the loop below, and rows of tables this disc does not have are
        // dropped.
        if (row.bytes.empty() || !language_prefix(row.table).empty() || keep.count({row.table, row.id}) ||
            !plain_table_name(row.table) || !db.table(row.table))
            continue;
        copy_row(row, row.table, remap(row.table, row.id), "", "");
    }
    for (const std::string& table : db.table_names()) {
        const std::string prefix = language_prefix(table);
        if (prefix.empty()) continue;
        auto source = by_table.find(table);
        // A language the file lacks is filled from its american table, and failing that from the
        // first table of the same kind in name order. So a disc with CAR_NAME_french still gets a
        // name from a file with CAR_NAME_american alone.
        if (source == by_table.end()) source = by_table.find(prefix + "american");
        if (source == by_table.end())
            for (auto it = by_table.lower_bound(prefix); it != by_table.end() && it->first.starts_with(prefix); ++it)
                if (language_prefix(it->first) == prefix) {
                    source = it;
                    break;
                }
        if (source == by_table.end()) continue;
        const std::string from_language = source->first.substr(prefix.size());
        const std::string to_language = table.substr(prefix.size());
        for (const CarRecords::Row* row : source->second)
            if (!row->bytes.empty()) copy_row(*row, table, remap(source->first, row->id), from_language, to_language);
    }

    if (file->car_file.size() > 7) {
        Bytes parts = file->car_file;
        // The car file is an 8-byte count and then entries of 16 bytes, each starting with a slot.
        // The loop also stops where the bytes end: 40 bytes hold two entries, whatever the count
        // says.
        const std::uint64_t count = std::uint64_t(get32(parts, 0)) | std::uint64_t(get32(parts, 4)) << 32;
        for (std::uint64_t i = 0; i < count && 8 + 16 * (i + 1) <= parts.size(); ++i)
            remap_slot(parts, static_cast<std::size_t>(8 + 16 * i));
        cars.car_files[car_id] = std::move(parts);
    }

    // The copy loop may have skipped the car's row, for example when its bytes are empty, so the
    // result is tested rather than the input.
    if (!added_row(cars, "GENERIC_CAR", car_id)) return fail(def.records + ": no car row");
    status.warnings.push_back("made from its records (this disc has no " + def.donor + ")");
    return true;
}

namespace {

// One set of default parts: the donor's id and label, and a copy of its row in which cloned parts
// have their new ids.
struct Set {
    std::uint32_t id = 0;
    std::string label;
    Bytes row;
};

// A copied part. `id` is its new id, and the donor's id lives on only as the key in `cloned`.
// `in_set` tells that a default-part set names it, not just the car file; raw overrides are
// limited to those.
struct Clone {
    std::uint32_t table = 0;
    std::uint32_t id = 0;
    Bytes row;
    bool in_set = false;
};

// One car's add, a step a function: the donor's sets and the rows cloned from them, and the
// figures later steps take from earlier ones. A step that fails sets the status's error and
// returns false.
struct CarAdd {
    CarAdd(ModCarBuilder& builder, const ModCarDef& def, ModCarStatus& status, std::uint32_t donor,
           std::uint32_t body, Bytes donor_row)
        : b(builder), db(builder.db), cars(builder.cars), def(def), status(status), donor(donor), body(body),
          donor_row(std::move(donor_row)) {}

    bool run();

    bool fail(std::string text) {
        status.error = std::move(text);
        return false;
    }
    std::optional<std::uint32_t> clone(std::uint32_t table, std::uint32_t id, bool in_set);
    Clone* as_sold(std::uint32_t table);

    void find_sets();
    void read_car_file();
    bool clone_parts();
    void read_donor_sizes();
    bool set_tyre_sizes();
    void scale_grip();
    void read_body();
    void set_chassis();
    void set_racing_body();
    void set_axle_loads();
    bool set_engine();
    void set_drivetrain();
    void set_gearbox();
    bool apply_pokes();
    void emit_parts();
    void emit_car();
    void set_maker(Bytes& car);
    void emit_names();
    void emit_arcade();
    bool emit_opponent();
    void emit_tuner();

    ModCarBuilder& b;
    SpecDb& db;
    ModCars& cars;
    const ModCarDef& def;
    ModCarStatus& status;
    // `donor` gives the parts and the car file. `body` gives the variation row, with its width and
    // frontal area, and is the same car unless the definition names a model.
    const std::uint32_t donor;
    const std::uint32_t body;
    const Bytes donor_row;

    std::vector<Set> sets;
    std::vector<Bytes> entries;
    // `cloned` holds positions in this vector, not pointers, because the vector grows while parts
    // are cloned. Pointers from as_sold are good only once clone_parts is done, as nothing is
    // appended after that.
    std::vector<Clone> clones;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> cloned;
    std::map<std::uint32_t, std::uint32_t> counts;
    // The donor's first set as the disc has it.
    Bytes first_set;

    std::array<std::optional<TireSize>, 2> donor_sizes;
    // Millimetres the width and the diameter of each axle's tyre change by.
    std::array<float, 2> width_change{}, diameter_change{};

    // The donor's figures are kept beside the wanted ones, since the later steps scale by the
    // ratio of the two.
    std::uint32_t donor_length = 0, donor_height = 0, donor_weight = 0, donor_front = 0;
    std::uint32_t length = 0, height = 0, wheelbase = 0, weight = 0, front_pct = 0;
    float donor_width = 0, width = 0;
    ModCars::PaintGroup group;
    // Points into `clones` and may be null. racing_row is a copy from before any change, so
    // scaling can still refer to the old figures after the clone is rewritten.
    const Clone* racing = nullptr;
    Bytes racing_row;
    std::array<std::optional<std::uint16_t>, 2> tracks;
    std::array<std::int64_t, 2> racing_change{};

    // Runs parallel to `sets`: set_ids[i] is the new id of sets[i].
    std::vector<std::uint32_t> set_ids;
    std::uint32_t car_id = 0;
};

// Keeps the steps in the order their inputs need. Donor tyre sizes are read before the size ids
// are replaced, and body figures before the chassis is rewritten. Raw overrides come after the
// computed figures so that they have the last word. emit_parts provides the set ids for emit_car,
// which provides the car id for the steps after it.
bool CarAdd::run() {
    find_sets();
    read_car_file();
    if (!clone_parts()) return false;
    // Read afresh, because the rows in `sets` now hold new ids while as_sold searches by the
    // donor's.
    first_set = [&] {
        auto row = b.disc_row("DEFAULT_PARTS", sets.front().id);
        return Bytes(row.begin(), row.end());
    }();
    // Later steps use some of these parts without testing for null, so a donor that lacks one is
    // turned down here. The racing body, suspension and brakes may be missing.
    for (std::uint32_t table : {6u, 12u, 10u, 11u, 25u, 26u})
        if (!as_sold(table)) return fail("the donor has no chassis, engine, drivetrain, gearbox or tires as sold");
    read_donor_sizes();
    if (!set_tyre_sizes()) return false;
    scale_grip();
    read_body();
    set_chassis();
    set_racing_body();
    set_axle_loads();
    if (!set_engine()) return false;
    set_drivetrain();
    set_gearbox();
    if (!apply_pokes()) return false;
    emit_parts();
    emit_car();
    emit_names();
    emit_arcade();
    if (!emit_opponent()) return false;
    emit_tuner();
    return true;
}

// Returns the new id for a donor part, copying it on first request. A part shared by three sets is
// cloned once and all three point to the copy. With no such table or row there is no result, and
// the caller leaves the donor's id in place.
std::optional<std::uint32_t> CarAdd::clone(std::uint32_t table, std::uint32_t id, bool in_set) {
    if (auto it = cloned.find({table, id}); it != cloned.end()) {
        // Once set, the mark stays: a later request from the car file does not clear it.
        clones[it->second].in_set = clones[it->second].in_set || in_set;
        return clones[it->second].id;
    }
    const std::string name = part_name(table);
    if (name.empty() || !db.table(name)) return std::nullopt;
    const auto row = b.disc_row(name, id);
    if (row.empty()) return std::nullopt;
    const std::uint32_t n = counts[table]++;
    const std::uint32_t new_row = b.new_id(def.label, name, n);
    // The label is recorded at once, but the row waits for emit_parts, because later steps still
    // change its bytes.
    cars.added_labels[name].emplace_back(ModCarBuilder::relabel(b.label_of(name, id), def, name, n), new_row);
    // Must come before the push_back: the size now is the position the clone is about to take.
    cloned[{table, id}] = clones.size();
    clones.push_back({table, new_row, Bytes(row.begin(), row.end()), in_set});
    return new_row;
}

// The as-sold part of the table: the first slot of it in the donor's first set that was cloned.
Clone* CarAdd::as_sold(std::uint32_t table) {
    for (std::size_t s = 0; s < kSetSlots; ++s) {
        if (get32(first_set, 8 * s + 4) != table) continue;
        if (auto it = cloned.find({table, get32(first_set, 8 * s)}); it != cloned.end()) return &clones[it->second];
    }
    return nullptr;
}

void CarAdd::find_sets() {
    // The set named in the car row always comes first, and later steps rely on `sets` not being
    // empty. A prefixed label that leads to the same id is not taken again.
    sets.push_back({get32(donor_row, 0), b.label_of("DEFAULT_PARTS", get32(donor_row, 0)), {}});
    for (const char* prefix : kSetPrefixes) {
        const std::string label = prefix + def.donor;
        const auto id = b.id_of("DEFAULT_PARTS", label);
        if (id && *id != sets.front().id) sets.push_back({*id, label, {}});
    }
}

void CarAdd::read_car_file() {
    // A donor without a car file is accepted; the new car then gets a file with no entries.
    if (auto file = db.car_file(donor); file && file->size() >= 8) {
        const Bytes& f = *file;
        const std::uint64_t count = std::uint64_t(get32(f, 0)) | std::uint64_t(get32(f, 4)) << 32;
        for (std::uint64_t i = 0; i < count && 8 + 16 * (i + 1) <= f.size(); ++i) {
            const auto at = f.begin() + static_cast<std::ptrdiff_t>(8 + 16 * i);
            entries.emplace_back(at, at + 16);
        }
    }
}

bool CarAdd::clone_parts() {
    for (Set& set : sets) {
        const auto row = b.disc_row("DEFAULT_PARTS", set.id);
        // A full row is required, so all 26 slots below are really there and none reads as zero
        // for want of bytes.
        if (row.size() < kSetRowSize) return fail("the donor's parts are not read");
        set.row.assign(row.begin(), row.end());
        for (std::size_t s = 0; s < kSetSlots; ++s) {
            const std::uint32_t id = get32(set.row, 8 * s);
            const std::uint32_t table = get32(set.row, 8 * s + 4);
            // Parts of other tables are not copied. Their slots keep the donor's ids and go on
            // naming the disc's rows.
            if (id == kNone || !holds(kCloned, table)) continue;
            if (auto made = clone(table, id, true)) put32(set.row, 8 * s, *made);
        }
    }
    // Entries come after the sets, so a part found in both is the same clone and a change to it
    // shows in both places.
    for (Bytes& entry : entries) {
        const std::uint32_t table = get32(entry, 4);
        if (!holds(kCarFileCloned, table)) continue;
        if (auto made = clone(table, get32(entry, 0), false)) put32(entry, 0, *made);
    }
    return true;
}

// The donor's tyre sizes, front then rear: the disc's row of the as-sold tyre's size id, else
// one the set made.
void CarAdd::read_donor_sizes() {
    for (std::size_t axle = 0; axle < 2; ++axle) {
        // The pointer is used untested; run has made sure that both tyres were cloned.
        const Bytes& tyre = as_sold(axle == 0 ? 25 : 26)->row;
        if (!fits(tyre, 0, 4)) continue;
        const std::uint32_t id = get32(tyre, 0);
        std::span<const std::uint8_t> size;
        if (const Table* sizes = db.table("TIRESIZE")) size = sizes->row(id);
        if (const Bytes* added = size.empty() ? added_row(cars, "TIRESIZE", id) : nullptr) size = *added;
        donor_sizes[axle] = TireSize::read(size);
    }
}

// Tyre sizes: a disc row of the size, else one the set made, else a new row.
bool CarAdd::set_tyre_sizes() {
    // The code counts width and aspect in steps of 5 and the rim in tenths of an inch: width 45,
    // aspect 9 and rim 170 stand for 225 mm, 45 percent and 17 inches.
    for (const auto& [table, code] : {std::pair{25u, def.front_tire}, std::pair{26u, def.rear_tire}}) {
        if (!code) continue;
        const Table* sizes = db.table("TIRESIZE");
        if (!sizes || sizes->size() == 0) return fail("[tires] the disc has no tire sizes");
        std::optional<std::uint32_t> size_id;
        for (std::size_t i = 0; i < sizes->size() && !size_id; ++i) {
            // Disc rows are compared by their decoded sizes, with a small tolerance because the
            // rim is a float. Rows made here are compared by the raw bytes 0, 2 and 3 that were
            // written to them.
            const auto size = TireSize::read(sizes->at(i));
            if (size && size->width_mm == code->width * 5u && size->profile_pct == code->aspect * 5u &&
                std::fabs(size->rim_inches - static_cast<float>(code->rim) / 10.0f) <= 0.01f)
                size_id = sizes->ids[i];
        }
        if (auto it = cars.added_rows.find("TIRESIZE"); !size_id && it != cars.added_rows.end())
            for (const auto& [id, row] : it->second)
                if (row.size() >= 4 && row[0] == code->aspect && row[2] == code->rim && row[3] == code->width) {
                    size_id = id;
                    break;
                }
        if (!size_id) {
            const std::string label = "ts_mod_" + std::to_string(code->width * 5) + "_" +
                                      std::to_string(code->aspect * 5) + "r" + std::to_string(code->rim);
            // The size's label is the owner here, not the car's, so the id depends on the size
            // alone and a later car with the same tyre finds this row.
            size_id = b.new_id(label, "TIRESIZE", 0);
            const auto first_row = sizes->at(0);
            // The first disc row serves as a pattern; bytes other than the three size codes stay
            // as they are in it.
            Bytes row(first_row.begin(), first_row.end());
            put(row, 0, code->aspect, 1);
            put(row, 2, code->rim, 1);
            put(row, 3, code->width, 1);
            cars.added_rows["TIRESIZE"].emplace_back(*size_id, std::move(row));
            cars.added_labels["TIRESIZE"].emplace_back(label, *size_id);
        }
        // Every cloned tyre of this axle gets the size, not just the one fitted as sold.
        for (Clone& c : clones)
            if (c.table == table) put32(c.row, 0, *size_id);
        if (const auto& donor_size = donor_sizes[table - 25]) {
            const float width = static_cast<float>(code->width * 5);
            const float aspect = static_cast<float>(code->aspect * 5);
            const float donor_width = static_cast<float>(donor_size->width_mm);
            const float donor_profile = static_cast<float>(donor_size->profile_pct);
            width_change[table - 25] = width - donor_width;
            // Rim in millimetres plus two sidewalls: 225/45 on 17 inches gives 17 * 25.4 + 2 * 225
            // * 0.45 = 431.8 + 202.5 = 634.3. The donor's diameter below is the same sum computed
            // in metres and doubled, so the difference is in millimetres.
            const float diameter = static_cast<float>(code->rim) / 10.0f * 25.4f + 2.0f * width * aspect * 0.01f;
            const float donor_diameter =
                2000.0f * (donor_width * donor_profile * 0.00001f + donor_size->rim_inches * 0.0127f);
            diameter_change[table - 25] = diameter - donor_diameter;
        }
    }
    return true;
}

// Grip: each compound of the as-sold tyres is copied once with its grip scaled.
void CarAdd::scale_grip() {
    if (def.grip_pct && std::fabs(*def.grip_pct - 100.0f) > 0.01f) {
        // Leads from a donor compound to its copy. Without it, a compound used by both axles would
        // be copied twice.
        std::map<std::uint32_t, std::uint32_t> replaced;
        std::uint32_t k = 0;
        for (Clone* tyre : {as_sold(25), as_sold(26)}) {
            if (!tyre) continue;
            for (std::size_t at : {8u, 16u, 24u}) {
                // A slot counts as a compound only with 32 as its table number; others are left
                // alone.
                if (tyre->row.size() < at + 8 || get32(tyre->row, at + 4) != 32) continue;
                const std::uint32_t old = get32(tyre->row, at);
                if (auto it = replaced.find(old); it != replaced.end()) {
                    put32(tyre->row, at, it->second);
                    continue;
                }
                const auto found = b.disc_row("TIRECOMPOUND", old);
                if (found.size() < 2) continue;
                Bytes row(found.begin(), found.end());
                // Grip is one byte and saturates: 200 at 110 percent becomes 220, but 250 stops at
                // 255.
                row[1] = torv::saturate_round<std::uint8_t>(*def.grip_pct * static_cast<float>(row[1]) / 100.0f);
                const std::uint32_t id = b.new_id(def.label, "TIRECOMPOUND", k++);
                cars.added_rows["TIRECOMPOUND"].emplace_back(id, std::move(row));
                cars.added_labels["TIRECOMPOUND"].emplace_back(def.label + "_" + b.label_of("TIRECOMPOUND", old), id);
                replaced[old] = id;
                put32(tyre->row, at, id);
            }
        }
    }
}

// Body figures: the as-sold chassis as cloned, and the width and frontal area of the body
// car's first american variation row; then the racing body as cloned, against which a given
// track is measured (its track less its widening).
void CarAdd::read_body() {
    // A copy of the chassis before set_chassis changes it. Wherever the definition gives no
    // figure, the donor's is the wanted one and the ratios below come to 1.
    const Bytes donor_chassis = as_sold(6)->row;
    donor_length = get16(donor_chassis, 0);
    donor_height = get16(donor_chassis, 2);
    donor_weight = get16(donor_chassis, 6);
    donor_front = get8(donor_chassis, 28);
    length = def.length_mm.value_or(donor_length);
    height = def.height_mm.value_or(donor_height);
    wheelbase = def.wheelbase_mm.value_or(get16(donor_chassis, 4));
    weight = def.weight_kg.value_or(donor_weight);
    front_pct = def.front_weight_pct.value_or(donor_front);
    {
        const auto variation = b.disc_row("CAR_VARIATION_american", body);
        // The row's first field is the index of the variation. A missing row reads as 0.
        group.variation_index = get32(Bytes(variation.begin(), variation.end()), 0);
    }
    const Bytes body_row = [&] {
        const auto row = b.disc_row("VARIATIONamerican", group.variation_index);
        return Bytes(row.begin(), row.end());
    }();
    donor_width = get_float(body_row, 20);
    const float body_area = get_float(body_row, 32);
    width = def.width_mm ? static_cast<float>(*def.width_mm) : donor_width;
    {
        // A donor figure of zero cannot be divided by, so its ratio is taken as 1.
        const float height_ratio = donor_height ? static_cast<float>(height) / static_cast<float>(donor_height) : 1.0f;
        const float length_ratio = donor_length ? static_cast<float>(length) / static_cast<float>(donor_length) : 1.0f;
        const float width_ratio = donor_width > 0 ? width / donor_width : 1.0f;
        group.scale = {height_ratio, width_ratio, length_ratio, length_ratio};
        if (def.frontal_area_m2) {
            group.frontal_area = *def.frontal_area_m2;
            group.has_frontal_area = true;
        } else if (body_area > 0) {
            // Without a given area, the body's is scaled by height and width: 2.0 with a height
            // ratio of 1.05 and a width ratio of 1.1 becomes 2.31. Length has no part in it.
            group.frontal_area = body_area * height_ratio * width_ratio;
            group.has_frontal_area = true;
        }
    }
    racing = as_sold(7);
    racing_row = racing ? racing->row : Bytes{};
    tracks = {def.front_track_mm, def.rear_track_mm};
    // The widening counts once per side, hence twice. A given track of 1500 against a racing body
    // of 1510 with widening 10 gives 1500 + 20 - 1510 = 10 mm to add.
    for (std::size_t axle = 0; axle < 2; ++axle)
        if (tracks[axle])
            racing_change[axle] = std::int64_t{*tracks[axle]} + 2 * get_signed8(racing_row, 19 + axle) -
                                  get16(racing_row, 2 + 2 * axle);
}

void CarAdd::set_chassis() {
    for (Clone& c : clones) {
        if (c.table != 6 || c.row.size() < 2) continue;
        Bytes& row = c.row;
        // Read before the weight is overwritten, because the test on byte 12 below needs the old
        // value.
        const std::uint32_t own_weight = get16(row, 6);
        put(row, 0, length, 2);
        put(row, 2, height, 2);
        put(row, 4, wheelbase, 2);
        put(row, 6, weight, 2);
        // Bytes 8, 10 and 12 repeat the length, height and weight. They follow the change only
        // where they equalled the old figure; a value of their own is kept.
        if (get16(row, 8) == donor_length) put(row, 8, length, 2);
        if (get16(row, 10) == donor_height) put(row, 10, height, 2);
        if (get16(row, 12) == own_weight) put(row, 12, weight, 2);
        put(row, 28, front_pct, 1);
        // The yaw figure goes with mass x (length^2 + width^2).
        if (donor_weight && donor_length) {
            const double divisor = double(donor_length) * donor_length + double(donor_width) * donor_width;
            const double e = divisor != 0 ? (double(length) * length + double(width) * width) / divisor : 1.0;
            // With the size unchanged, a car going from 1000 to 1100 kg turns a stored 100 into
            // 110. The result is one byte and stops at 255.
            put_rounded(row, 29, double(get8(row, 29)) * weight / donor_weight * e, 1);
        }
        if (donor_height) put_rounded(row, 30, double(get8(row, 30)) * height / donor_height, 1);
        for (std::size_t axle = 0; axle < 2; ++axle) {
            // Tracks are at bytes 18 and 20, tyre diameters 4 bytes after each. Both take the
            // change in millimetres instead of a new value, so differences between the chassis
            // clones remain.
            const std::size_t at = 18 + 2 * axle;
            if (!fits(row, at, 2)) continue;
            double track = double(get16(row, at)) + width_change[axle];
            // The test for a racing body matters: without one, racing_change was measured against
            // zeros and would hold the whole track.
            if (tracks[axle] && racing) track += double(racing_change[axle]);
            put_rounded(row, at, track, 2);
            put_rounded(row, at + 4, double(get16(row, at + 4)) + diameter_change[axle], 2);
        }
    }
}

void CarAdd::set_racing_body() {
    if (racing) {
        // Taken from the untouched copy, so the ratio stays the same while the clones are
        // rewritten one by one. With cd 0.30 and an as-sold figure of 33, a clone at 35 becomes 30
        // * 35 / 33, rounded to 32, and the as-sold one becomes 30.
        const std::uint32_t drag = get8(racing_row, 12);
        for (Clone& c : clones) {
            if (c.table != 7) continue;
            for (std::size_t axle = 0; axle < 2; ++axle)
                put_rounded(c.row, 2 + 2 * axle, double(get16(c.row, 2 + 2 * axle)) + double(racing_change[axle]), 2);
            if (def.cd && drag) put_rounded(c.row, 12, double(*def.cd) * 100.0 * get8(c.row, 12) / drag, 1);
        }
    }
}

// Axle loads follow the weight and its split; a ride height moves every ride figure.
void CarAdd::set_axle_loads() {
    if (donor_weight && (weight != donor_weight || front_pct != donor_front || def.ride_height_mm)) {
        // The load on an axle is the weight times its share. From 1000 kg at 50 percent front to
        // 1100 kg at 55, the front factor is 1.21 and the rear 0.99. The floor of 1 prevents a
        // division by zero.
        const double front_factor =
            double(weight) * front_pct / std::max(double(donor_front) * donor_weight, 1.0);
        const double rear_factor =
            double(weight) * (100.0 - front_pct) / std::max((100.0 - donor_front) * donor_weight, 1.0);
        // The distance from the as-sold ride height, taken before the loop rewrites that row.
        // Asking for 120 where byte 4 holds 140 lowers all six figures by 20 and keeps the steps
        // between them.
        std::optional<std::int64_t> ride;
        if (const Clone* suspension = as_sold(3); suspension && def.ride_height_mm)
            ride = std::int64_t{*def.ride_height_mm} - get16(suspension->row, 4);
        for (Clone& c : clones) {
            if (c.table != 3) continue;
            if (def.scale_suspension && c.row.size() >= 53)
                for (std::size_t at = 52; at < 58; ++at)
                    put_rounded(c.row, at, double(get8(c.row, at)) * (at < 55 ? front_factor : rear_factor), 1);
            if (ride)
                for (std::size_t at = 0; at < 12; at += 2)
                    put_rounded(c.row, at, double(get16(c.row, at)) + double(*ride), 2);
        }
        // Brake figures follow the total weight and ignore its split between the axles.
        if (def.scale_brakes && weight != donor_weight)
            for (Clone& c : clones)
                if (c.table == 1)
                    for (std::size_t at = 3; at < 6; ++at)
                        put_rounded(c.row, at, double(get8(c.row, at)) * weight / donor_weight, 1);
    }
}

// Engine: the curve (given, or the donor's scaled to a given peak), then its figures.
bool CarAdd::set_engine() {
    if (Clone* engine = as_sold(12)) {
        Bytes& row = engine->row;
        const std::optional<Engine> donor_engine = Engine::read(row);
        // A curve from the definition is used as it stands. Otherwise, if a peak is given, the
        // donor's curve is scaled to it; with neither, the donor's curve and its figures remain.
        std::vector<std::pair<float, float>> curve = def.curve;
        const bool own_curve = !curve.empty();
        if (curve.empty() && donor_engine && (def.power_kw || def.torque_nm)) {
            const EnginePeak peak = donor_engine->peak();
            // Converts to the units of the donor's peak, PS or kgfm: 147.1 kW is 200 PS. When both
            // peaks are given, the power sets the scale.
            const float target = def.power_kw ? *def.power_kw / 0.7354987f : *def.torque_nm / 9.80665f;
            const float floor = def.power_kw ? 1.0f : 0.1f;
            const float scale = target / std::max(def.power_kw ? peak.power_ps : peak.torque_kgfm, floor);
            // The donor's output percentage is worked into the points, so the row's own percentage
            // is reset to 100 below; otherwise it would count twice.
            const float output = donor_engine->torque_pct ? donor_engine->torque_pct : 100.0f;
            for (std::int32_t i = 0; i < donor_engine->points && i < 24; ++i) {
                const auto k = static_cast<std::size_t>(i);
                curve.emplace_back(donor_engine->rpms[k] * 100.0f,
                                   scale * output / 100.0f * donor_engine->torques[k] / 100.0f * 9.80665f);
            }
            if (!def.output_pct) put(row, 111, 100, 1);
        }
        if (!curve.empty()) {
            // Sorted by rpm, because the loop takes points in rising order and drops one that does
            // not go up.
            std::stable_sort(curve.begin(), curve.end());
            std::size_t n = 0;
            std::int64_t last = -1;
            float best_torque = 0, best_power = 0;
            std::int64_t torque_rpm = 0, power_rpm = 0;
            bool any = false;
            for (const auto& [rpm, nm] : curve) {
                // The row stores rpm in hundreds, one byte a point and at most 24 points. 3010 and
                // 3040 both round to 30, so the second is dropped, as is anything above 25500.
                const std::int64_t k = torv::saturate_round<std::int32_t>(rpm / 100.0f);
                if (k <= last || k > 255 || n >= 24) continue;
                put(row, 85 + n, static_cast<std::uint64_t>(k), 1);
                const float torque = nm / 9.80665f;
                put(row, 30 + 2 * n, torv::saturate_round<std::uint16_t>(torque * 100.0f), 2);
                // PS from kgfm and rpm: 20 kgfm at 6000 gives 20 * 6000 / 716.2, about 167.5.
                const float power = torque * static_cast<float>(k) * 100.0f / 716.2f;
                if (!any || torque > best_torque) best_torque = torque, torque_rpm = k * 100;
                if (!any || power > best_power) best_power = power, power_rpm = k * 100;
                any = true;
                last = k;
                ++n;
            }
            if (n < 2) return fail("[powertrain] the curve needs two points 100 rpm apart or more");
            // Clears what a longer donor curve left behind the new end.
            for (std::size_t i = n; i < 24; ++i) {
                put(row, 85 + i, 0, 1);
                put(row, 30 + 2 * i, 0, 2);
            }
            put(row, 84, n, 1);
            if (own_curve && !def.output_pct) put(row, 111, 100, 1);
            const float factor = (row.size() > 111 && row[111] ? row[111] : 100) / 100.0f;
            put(row, 26,
                torv::saturate_round<std::uint16_t>(def.rated_kw ? *def.rated_kw / 0.7354987f : best_power * factor), 2);
            put(row, 28,
                torv::saturate_round<std::uint16_t>(100.0f * (def.torque_nm ? *def.torque_nm / 9.80665f
                                                                            : best_torque * factor)),
                2);
            // The row refers to these speeds as text, so each is written out and stored as a pool
            // index.
            put32(row, 16, b.pool_index("UnistrDB", std::to_string(power_rpm)));
            put32(row, 20, b.pool_index("UnistrDB", std::to_string(torque_rpm)));
            // A new curve may end elsewhere, so bytes 81 and 80 keep the donor's distance from the
            // last point. If the donor's curve ends at 70 with speeds 75 and 72, a curve ending at
            // 80 gives 85 and 82. A given max_rpm is handled by the next block instead.
            if (!def.max_rpm && own_curve) {
                std::int64_t limit_gap = 0, keep_gap = 0;
                if (donor_engine) {
                    const std::size_t at = donor_engine->points >= 2 ? static_cast<std::size_t>(donor_engine->points - 1) : 0;
                    const std::int64_t donor_last = donor_engine->rpms[std::min<std::size_t>(at, 23)];
                    limit_gap = std::max<std::int64_t>(donor_engine->speeds[1] - donor_last, 0);
                    keep_gap = std::int64_t(donor_engine->speeds[2]) - donor_last;
                }
                put(row, 81, static_cast<std::uint64_t>(std::clamp<std::int64_t>(last + limit_gap, 0, 255)), 1);
                put(row, 80, static_cast<std::uint64_t>(std::clamp<std::int64_t>(last + keep_gap, 0, 255)), 1);
            }
        }
        if (def.max_rpm) {
            const std::uint8_t m = torv::saturate_round<std::uint8_t>(*def.max_rpm / 100.0f);
            if (row.size() >= 82) {
                // Byte 80 follows byte 81 at the old distance: 75 and 72 with a maximum of 8000
                // become 80 and 77.
                const int gap = std::max(int(row[81]) - int(row[80]), 0);
                row[81] = m;
                row[80] = static_cast<std::uint8_t>(std::max(int(m) - gap, 0));
            } else if (row.size() == 81) {
                row[80] = m;
            }
        }
        if (def.output_pct) put(row, 111, *def.output_pct, 1);
        // Stored in tens, unlike the other speeds: 850 rpm is 85, and the byte ends at 2550.
        if (def.idle_rpm) put(row, 82, torv::saturate_round<std::uint8_t>(*def.idle_rpm / 10.0f), 1);
        if (def.sound_id) put(row, 24, *def.sound_id, 2);
        if (!def.displacement.empty()) put32(row, 0, b.pool_index("UnistrDB", def.displacement));
        if (!def.layout.empty()) put32(row, 4, b.pool_index("UnistrDB", def.layout));
        if (!def.aspiration.empty()) put32(row, 12, b.pool_index("UnistrDB", def.aspiration));
    }
    return true;
}

// Drivetrain: a new all-wheel drive takes the disc's most common kind.
void CarAdd::set_drivetrain() {
    if (Clone* drive = as_sold(10)) {
        Bytes& row = drive->row;
        if (def.drive) {
            const std::uint8_t old = row.size() > 16 ? row[16] : 0;
            put(row, 16, *def.drive, 1);
            // A donor that already drives all wheels keeps its own kind. Otherwise byte 17 is
            // taken from the disc's rows with drive 2, and the torque split starts at 50 unless
            // one is given.
            if (*def.drive == 2 && old != 2) {
                std::array<std::uint32_t, 256> kinds{};
                if (const Table* t = db.table("DRIVETRAIN"))
                    for (std::size_t i = 0; i < t->size(); ++i) {
                        const auto r = t->at(i);
                        if (r.size() >= 21 && r[16] == 2) ++kinds[r[17]];
                    }
                put(row, 17, most_frequent(kinds).value_or(0), 1);
                if (!def.front_torque_pct)
                    for (std::size_t at : {18u, 19u, 20u}) put(row, at, 50, 1);
            } else if (*def.drive != 2) {
                put(row, 17, 254, 1);
            }
        }
        // Byte 16 is read after the change above, so a split has an effect on a car that has just
        // become all-wheel drive and none on other drives.
        if (def.front_torque_pct && row.size() > 16 && row[16] == 2) {
            const std::uint8_t p = std::clamp<std::uint8_t>(*def.front_torque_pct, 1, 99);
            // Bytes 18 and 19 are the ends of a range that must contain the split. A range of 40
            // to 60 with a split of 30 becomes 30 to 60.
            if (row.size() > 18) put(row, 18, std::min(row[18], p), 1);
            if (row.size() > 19) put(row, 19, std::max(row[19], p), 1);
            put(row, 20, p, 1);
        }
    }
}

// Gearbox: ratios are stored times 1000.
void CarAdd::set_gearbox() {
    if (Clone* gear = as_sold(11)) {
        Bytes& row = gear->row;
        auto ratio = [](float r) { return torv::saturate_round<std::uint16_t>(r * 1000.0f); };
        if (!def.gears.empty()) {
            // All 11 places are written, so gears the donor had beyond the new ones become 0. A
            // ratio of 3.587 is stored as 3587.
            for (std::size_t i = 0; i < 11; ++i) put(row, 2 * i, i < def.gears.size() ? ratio(def.gears[i]) : 0, 2);
            put(row, 35, 0, 1);
            put(row, 36, std::min<std::size_t>(def.gears.size(), 255), 1);
            put(row, 37, 0, 1);
        }
        if (def.reverse) put(row, 22, ratio(*def.reverse), 2);
        if (def.final_drive) {
            const std::uint32_t f = ratio(*def.final_drive);
            // As with the torque split, the stored range is widened to take in the new ratio, and
            // never narrowed.
            put(row, 24, std::min(get16(row, 24), f), 2);
            put(row, 26, std::max(get16(row, 26), f), 2);
            put(row, 28, f, 2);
        }
    }
}

// Raw overrides, on every clone of the table that a default-part set names.
bool CarAdd::apply_pokes() {
    for (const ModCarDef::Poke& poke : def.pokes) {
        std::uint32_t table = 0;
        for (std::uint32_t k = 0; k < 34; ++k)
            if (poke.table == part_table_name(k)) table = k;
        // The type letter sets the width: 'b' one byte, 'h' two, anything else four. In a 24-byte
        // row an 'h' fits at offset 22, while 23 is an error that ends the add.
        const std::uint64_t width = poke.type == 'b' ? 1 : poke.type == 'h' ? 2 : 4;
        for (Clone& c : clones) {
            if (c.table != table || !c.in_set) continue;
            // offset + width > size, without the sum.
            if (c.row.size() < width || poke.offset > c.row.size() - width)
                return fail("[raw." + poke.table + "] " + std::to_string(poke.offset) + " is past the row's " +
                            std::to_string(c.row.size()) + " bytes");
            const auto at = static_cast<std::size_t>(poke.offset);
            if (poke.type == 'b') {
                put(c.row, at, torv::saturate_round<std::uint8_t>(poke.value), 1);
            } else if (poke.type == 'h') {
                put(c.row, at, torv::saturate_round<std::uint16_t>(poke.value), 2);
            } else if (poke.type == 'i') {
                put(c.row, at, torv::saturate_cast<std::uint32_t>(poke.value), 4);
            } else {
                // Types other than 'b', 'h' and 'i' store the value as a 32-bit float, bit for
                // bit.
                put(c.row, at, std::bit_cast<std::uint32_t>(static_cast<float>(poke.value)), 4);
            }
        }
    }

    return true;
}

// Publishes the clones now that their bytes are final, then gives each set a new id. The slots
// inside the set rows were already pointed at the clones by clone_parts.
void CarAdd::emit_parts() {
    for (const Clone& c : clones) cars.added_rows[part_name(c.table)].emplace_back(c.id, c.row);

    for (std::size_t i = 0; i < sets.size(); ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        const std::uint32_t id = b.new_id(def.label, "DEFAULT_PARTS", n);
        set_ids.push_back(id);
        cars.added_labels["DEFAULT_PARTS"].emplace_back(ModCarBuilder::relabel(sets[i].label, def, "DEFAULT_PARTS", n),
                                                        id);
        cars.added_rows["DEFAULT_PARTS"].emplace_back(id, sets[i].row);
    }
}

void CarAdd::emit_car() {
    car_id = b.new_id(def.label, "GENERIC_CAR", 0);
    Bytes car = donor_row;
    // The first four bytes of the car row name its default parts. From here on the new car uses
    // its own set and no longer the donor's.
    put32(car, 0, set_ids.front());
    put_dealer_fields(car, def);
    if (!def.maker.empty()) set_maker(car);
    cars.added_rows["GENERIC_CAR"].emplace_back(car_id, car);
    cars.added_labels["GENERIC_CAR"].emplace_back(def.label, car_id);

    Bytes car_file(8, 0);
    // Same layout as read_car_file takes in: three entries give 8 + 3 * 16 = 56 bytes.
    put(car_file, 0, entries.size(), 8);
    for (const Bytes& e : entries) car_file.insert(car_file.end(), e.begin(), e.end());
    cars.car_files[car_id] = std::move(car_file);
}

// The maker by name: a disc maker with its country and most common tuner, else a mod maker's
// numbers, else the donor's with a warning.
void CarAdd::set_maker(Bytes& car) {
    const std::string key = maker_match_key(def.maker);
    std::optional<int> number;
    for (const auto& [n, name] : b.makers)
        if (!key.empty() && maker_match_key(name) == key) number = n;
    const Table* generic = db.table("GENERIC_CAR");
    // The country comes from the first disc car of that maker, and byte 16 from the value most of
    // its cars have. A maker without cars on the disc leaves both as the donor had them.
    if (number) {
        car[15] = static_cast<std::uint8_t>(*number);
        bool country = false;
        std::array<std::uint32_t, 256> tuners{};
        for (std::size_t i = 0; i < generic->size(); ++i) {
            const auto row = generic->at(i);
            if (row.size() < kCarRowSize || row[15] != static_cast<std::uint8_t>(*number)) continue;
            if (!country) car[14] = row[14];
            country = true;
            ++tuners[row[16]];
        }
        if (auto tuner = most_frequent(tuners)) car[16] = *tuner;
    } else if (const ModMakerDef* mod = b.mod_makers ? b.mod_makers->named(def.maker) : nullptr) {
        car[15] = static_cast<std::uint8_t>(mod->maker_number);
        car[16] = static_cast<std::uint8_t>(mod->second_number);
        if (mod->country_number >= 0) car[14] = static_cast<std::uint8_t>(mod->country_number);
    } else if (!b.makers.empty()) {
        status.warnings.push_back("[car] maker '" + def.maker + "' is not a maker of this game: the donor's is kept");
    }
}

// Gives the car its names, its variation link and its paints in every language table the disc has,
// so no language is left without an entry.
void CarAdd::emit_names() {

    group.variation_id = b.new_id(def.label, "VARIATION", 0);
    const std::string body_variation = b.label_of("VARIATIONamerican", group.variation_index);
    for (const std::string& name : db.table_names()) {
        if (name.starts_with("CAR_NAME_")) {
            // Dropping the 9 characters of "CAR_NAME_" leaves the language: CAR_NAME_french uses
            // the pool french_StrDB. "VARIATION" is 9 long too, so the same cut serves the paint
            // names below.
            const std::uint32_t index = b.pool_index(name.substr(9) + "_StrDB", def.name);
            Bytes row(16);
            for (std::size_t k = 0; k < 4; ++k) put32(row, 4 * k, index);
            cars.added_rows[name].emplace_back(car_id, std::move(row));
            cars.added_labels[name].emplace_back(def.label, car_id);
        } else if (name.starts_with("CAR_VARIATION_")) {
            Bytes row(8);
            put32(row, 0, group.variation_id);
            put32(row, 4, 42);
            cars.added_rows[name].emplace_back(car_id, std::move(row));
            cars.added_labels[name].emplace_back(def.label, car_id);
        } else if (name.starts_with("VARIATION") && !body_variation.empty()) {
            // The body car's label is repeated under the new variation id. No row is added here;
            // the paint group records the body's variation index and the new id.
            cars.added_labels[name].emplace_back(body_variation, group.variation_id);
            std::vector<std::uint32_t>& names = group.paint_names[name];
            for (const ModCarDef::Paint& p : def.paints)
                names.push_back(b.pool_index(name.substr(9) + "_StrDB", p.name));
        }
    }
    // Colours lie flat, three values a paint, in the order of the paint names: paint k starts at 3
    // * k.
    for (const ModCarDef::Paint& p : def.paints) group.colours.insert(group.colours.end(), {p.r, p.g, p.b});
    // Must stay last, as the group is empty once it has been moved.
    cars.paint_groups.push_back(std::move(group));
}

// Copies the donor's arcade entry, if it has one. Slots 6 and 7 may name enemy rows of the donor;
// those are copied too and pointed at the new car, while other slots stay as they are.
void CarAdd::emit_arcade() {
    if (const auto arcade_id = b.id_of("ARCADEINFO_NORMAL", def.donor)) {
        const auto found = b.disc_row("ARCADEINFO_NORMAL", *arcade_id);
        Bytes arcade(found.begin(), found.end());
        for (std::uint32_t slot : {6u, 7u}) {
            if (arcade.size() < 8 * slot + 8) continue;
            const std::uint32_t old = get32(arcade, 8 * slot);
            if (old == kNone || get32(arcade, 8 * slot + 4) != kEnemyCarsTable) continue;
            const auto enemy = b.disc_row("ENEMY_CARS", old);
            if (enemy.size() < kCarRowSize) continue;
            Bytes row(enemy.begin(), enemy.end());
            put32(row, 0, car_id);
            // sets[i].id is still the donor's id, which makes this a lookup from old set to new. A
            // row with a set outside the list keeps it.
            for (std::size_t i = 0; i < sets.size(); ++i)
                if (get32(row, 8) == sets[i].id) {
                    put32(row, 8, set_ids[i]);
                    break;
                }
            // The slot number serves as the row's number, 6 or 7, and emit_opponent uses 8, so the
            // three ask for different ids.
            const std::uint32_t id = b.new_id(def.label, "ENEMY_CARS", slot);
            const std::string label = ModCarBuilder::relabel(b.label_of("ENEMY_CARS", old), def, "ENEMY_CARS", slot);
            cars.added_labels["ENEMY_CARS"].emplace_back(label, id);
            cars.added_rows["ENEMY_CARS"].emplace_back(id, std::move(row));
            put32(arcade, 8 * slot, id);
        }
        const std::uint32_t id = b.new_id(def.label, "ARCADEINFO_NORMAL", 0);
        cars.added_rows["ARCADEINFO_NORMAL"].emplace_back(id, std::move(arcade));
        cars.added_labels["ARCADEINFO_NORMAL"].emplace_back(def.label, id);
    }
}

bool CarAdd::emit_opponent() {
    if (!def.races.empty()) {
        const Labels* races = db.labels("RACE");
        if (!races) return fail("[opponent] races: the disc's races are not read");
        // Filled with 0xFF, so the fields not set below read as kNone.
        Bytes opponent(kCarRowSize, 0xFF);
        put32(opponent, 0, car_id);
        put32(opponent, 4, 0);
        put32(opponent, 8, set_ids.front());
        put32(opponent, 12, kDefaultPartsTable);
        const std::uint32_t opponent_id = b.new_id(def.label, "ENEMY_CARS", 8);
        cars.added_rows["ENEMY_CARS"].emplace_back(opponent_id, std::move(opponent));
        cars.added_labels["ENEMY_CARS"].emplace_back("vx4mod_" + def.label, opponent_id);
        bool updated = false;
        for (const auto& [label, race_id] : races->entries) {
            if (!race_matches(label, def.races)) continue;
            auto own = cars.race_files.find(race_id);
            // A race already changed, perhaps by an earlier car, is continued from that version;
            // starting from the disc's file would lose the opponents added before.
            std::optional<Bytes> file = own != cars.race_files.end() ? own->second : db.race_file(race_id);
            if (!file || file->size() < 8) continue;
            // The count is capped by the entries the bytes hold.
            const std::uint64_t count = std::min<std::uint64_t>(get32(*file, 0), (file->size() - 8) / 16);
            // Cuts off whatever follows the last whole entry, so that the new one comes directly
            // after it.
            file->resize(static_cast<std::size_t>(8 + 16 * count));
            Bytes entry(16, 0xFF);
            put32(entry, 0, opponent_id);
            put32(entry, 4, kEnemyCarsTable);
            file->insert(file->end(), entry.begin(), entry.end());
            put32(*file, 0, static_cast<std::uint32_t>(count + 1));
            cars.race_files[race_id] = std::move(*file);
            updated = true;
        }
        // Matching no race is a warning and not an error: the car itself is complete.
        if (!updated) status.warnings.push_back("[opponent] races: no race of this disc with a pool of opponents matches");
    }

    return true;
}

void CarAdd::emit_tuner() {
    if (const auto tuner = b.id_of("TUNER_LIST", def.donor)) {
        // The row is copied without changes; only its id and label are new. A donor without one is
        // left at that.
        const auto row = b.disc_row("TUNER_LIST", *tuner);
        const std::uint32_t id = b.new_id(def.label, "TUNER_LIST", 0);
        cars.added_rows["TUNER_LIST"].emplace_back(id, Bytes(row.begin(), row.end()));
        cars.added_labels["TUNER_LIST"].emplace_back(def.label, id);
    }
}

} // namespace

// The checks run before any row is made, and CarAdd relies on them for a readable car table and a
// full donor row. A donor the disc lacks is an error unless the definition names a records file,
// in which case import takes over.
bool ModCarBuilder::add(const ModCarDef& def, ModCarStatus& status) {
    auto fail = [&](std::string text) {
        status.error = std::move(text);
        return false;
    };
    if (db.forelap()) return fail("Pistaro 4 Forelap takes no mod cars");
    const Labels* car_labels = db.labels("GENERIC_CAR");
    if (!car_labels || !db.table("GENERIC_CAR")) return fail("the disc's car table is not read");
    // Labels identify cars, so one that the disc uses already would be ambiguous.
    if (car_labels->id(def.label)) return fail("'" + def.label + "' is a car of the disc already");
    const std::optional<std::uint32_t> donor = car_labels->id(def.donor);
    if (!donor) {
        if (!def.records.empty()) return import(def, status);
        return fail("the donor '" + def.donor + "' is not a car of this disc");
    }
    Bytes donor_row = [&] {
        auto row = disc_row("GENERIC_CAR", *donor);
        return Bytes(row.begin(), row.end());
    }();
    if (donor_row.size() < kCarRowSize) return fail("the donor's car row is not read");
    // Without a model, the body comes from the donor too.
    std::uint32_t body = *donor;
    if (!def.model.empty()) {
        const auto model = car_labels->id(def.model);
        if (!model) return fail("[car] model '" + def.model + "' is not a car of this disc");
        body = *model;
    }
    if (def.electric) return fail(kElectric);
    return CarAdd(*this, def, status, *donor, body, std::move(donor_row)).run();
}

} // namespace kelv::db
