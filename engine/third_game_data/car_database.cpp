/*
 * Reads the game's parameter archive into tables of raw records, decodes some of them into cars,
 * variants, courses, regulations and events, and answers lookups by id or label. load fills a
 * temporary database and moves it into place on success. Within a load, names come before records,
 * ids are indexed before decode, and mods run last, on top of the decoded data. Part lookups such
 * as engine and gearbox decode their raw record anew on each request, so they see a put_record at
 * once, while the decoded lists need another decode.
 */
#include "engine/third_game_data/car_database.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/base/region.h"
#include "engine/base/volume.h"
#include "engine/base/vxdt_table.h"
#include "engine/gs/game_text.h"
#include "engine/vfs/disc_facts.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace torv::data {

namespace {

// Smallest car record decode accepts; its last fixed field is the two bytes at 260.
constexpr std::size_t kCarRecordSize = 264;
// End of a variant's two leading ids and its part ids. What follows is returned by tail, 40 bytes
// of a 272-byte record.
constexpr std::size_t kVariantPartsEnd = 232;
constexpr std::size_t kEventRecordSize = 504;
// Opponent ids start at 16 and take eight bytes each, so the last of the 32 begins at 264 and ends
// at 272.
constexpr std::size_t kEventSlots = 32;
constexpr std::size_t kMedalTimes = 452;
constexpr std::size_t kMedalTimesEnd = 464;

constexpr const char* kRaceModes[] = {
    "RACE_MODE_SINGLE",         "RACE_MODE_ENDULANCE",   "RACE_MODE_LICENSE",  "RACE_MODE_FREE_TIME_TRIAL",
    "RACE_MODE_0_400",          "RACE_MODE_0_1000",      "RACE_MODE_TIME_ATTACK", "RACE_MODE_2P_BATTLE",
    "RACE_MODE_MAX_SPEED_CHALLENGE", "RACE_MODE_DEMO",   "RACE_MODE_TIME_TRIAL", "RACE_MODE_FREE_PRACTICE",
    "RACE_MODE_REPLAY",         "RACE_MODE_LOGGER",
};

// The number is the index into contents_.tables and index_, whatever place the table had in the
// archive.
std::uint32_t table_number(TableId table) { return static_cast<std::uint32_t>(table); }

// The tables whose records carry part information.
bool has_part_info(TableId table) {
    // part and parts_for refuse tables outside this set, since part_info would read unrelated
    // bytes as car, level and price.
    const std::uint32_t t = table_number(table);
    return t == 0 || t == 1 || t == 4 || (t >= 7 && t <= 21) || table == TableId::front_tire ||
           table == TableId::rear_tire;
}

std::unordered_set<std::uint64_t> ids_of(const db::Table& table) {
    std::unordered_set<std::uint64_t> ids;
    for (auto r : table.records) ids.insert(ByteView(r).u64(0));
    return ids;
}

// Ratios are stored as signed 16-bit thousandths, so 3545 reads as 3.545 and a negative value
// keeps its sign.
float thousandths(const ByteView& v, std::size_t at) { return static_cast<float>(v.i16(at)) / 1000.0F; }

} // namespace

std::span<const std::uint8_t> CarVariant::tail() const {
    if (record.size() <= kVariantPartsEnd) return {};
    return std::span<const std::uint8_t>(record).subspan(kVariantPartsEnd);
}

// Torque is in hundredths of a kgfm and speed in hundreds of rpm; power in PS is kgfm times rpm
// over 716.2. A point of 2000 at 60 is 20 kgfm at 6000 rpm, about 167.6 PS. An empty curve gives
// 0.
float Engine::curve_peak_ps() const {
    float best = 0;
    for (const Point& p : torque) {
        const float kgfm = static_cast<float>(p.torque) / 100.0F;
        const float rpm = static_cast<float>(static_cast<std::uint16_t>(p.speed * 100));
        const float product = kgfm * rpm;
        const float ps = product / 716.2F;
        if (ps > best) best = ps;
    }
    return best;
}

std::vector<std::uint16_t> Engine::curve_rpms() const {
    std::vector<std::uint16_t> rpms;
    for (const Point& p : torque) rpms.push_back(static_cast<std::uint16_t>(p.speed * 100));
    return rpms;
}

std::vector<float> Engine::curve_kgfm() const {
    std::vector<float> kgfm;
    for (const Point& p : torque) kgfm.push_back(static_cast<float>(p.torque) / 100.0F);
    return kgfm;
}

// Finds which TableId each archive position holds. The first 30 keep their usual place; the last
// six are told apart by record size, and by cross references where two tables share a size. An
// unexpected count or size returns the identity layout unchanged, since nothing is assigned until
// those checks have passed.
std::array<TableId, kTableCount> table_layout(std::span<const db::Table> tables) {
    auto layout = identity_layout();
    if (tables.size() != kTableCount) return layout;
    std::vector<std::size_t> small, cars, variants, events;
    for (std::size_t i = 30; i < kTableCount; ++i) {
        switch (tables[i].record_size) {
        case 16: small.push_back(i); break;
        case 264: cars.push_back(i); break;
        case 272: variants.push_back(i); break;
        case 504: events.push_back(i); break;
        default: return layout;
        }
    }
    if (small.size() != 1 || cars.size() != 2 || variants.size() != 2 || events.size() != 1) return layout;

    const auto first = ids_of(tables[cars[0]]);
    const auto second = ids_of(tables[cars[1]]);
    std::size_t hits[2] = {0, 0};
    // Cars and regulations both have 264-byte records. A variant names its base car at offset 8,
    // so the table those ids land in is the car table: with 0 hits in the first and 500 in the
    // second, the second holds the cars. A tie picks the first.
    for (std::size_t v : variants)
        for (auto r : tables[v].records) {
            const std::uint64_t car = ByteView(r).u64(8);
            hits[0] += first.count(car);
            hits[1] += second.count(car);
        }
    const bool second_is_car = hits[1] > hits[0];
    layout[cars[second_is_car ? 1 : 0]] = TableId::car;
    layout[cars[second_is_car ? 0 : 1]] = TableId::regulation;

    const auto first_variants = ids_of(tables[variants[0]]);
    const auto second_variants = ids_of(tables[variants[1]]);
    std::size_t slot_hits[2] = {0, 0};
    // The two 272-byte tables are separated the same way, this time by the opponent ids of events,
    // which refer to car_variant rows. The other table becomes arcade_car.
    for (auto r : tables[events[0]].records) {
        const ByteView v(r);
        for (std::size_t s = 0; s < kEventSlots; ++s) {
            const std::uint64_t id = v.u64(16 + 8 * s);
            slot_hits[0] += first_variants.count(id);
            slot_hits[1] += second_variants.count(id);
        }
    }
    const bool second_is_variant = slot_hits[1] > slot_hits[0];
    layout[variants[second_is_variant ? 1 : 0]] = TableId::car_variant;
    layout[variants[second_is_variant ? 0 : 1]] = TableId::arcade_car;
    layout[events[0]] = TableId::event;
    layout[small[0]] = TableId::course;
    return layout;
}

CarDatabase::CarDatabase(Contents contents, text::Language language)
    : contents_(std::move(contents)), language_(language) {
    // Labels supplied with the contents are made known to names_ first, because model_of resolves
    // names while index_lists runs. The decoded lists are taken as given; decode isn't called.
    for (const auto& table : contents_.tables)
        for (const Record& r : table)
            if (!r.label.empty()) names_.added.emplace(r.id, r.label);
    index_ids();
    index_lists(false);
}

void CarDatabase::index_ids() {
    for (std::uint32_t t = 0; t < kTableCount; ++t) {
        index_[t].clear();
        const auto& records = contents_.tables[t];
        // emplace keeps the first record when an id occurs twice, so a later duplicate stays in
        // the table but isn't found by id.
        for (std::size_t i = 0; i < records.size(); ++i) index_[t].emplace(records[i].id, i);
    }
}

// Rebuilds the label maps from the decoded lists. index_ids must have run, because model_of looks
// up the body record by id. For a repeated label the last entry wins, while for a repeated model
// the first car is kept. A malformed body record is an error with strict set; otherwise that car
// just gets no model entry.
void CarDatabase::index_lists(bool strict) {
    car_index_.clear();
    model_index_.clear();
    variant_index_.clear();
    event_index_.clear();
    for (std::size_t i = 0; i < contents_.cars.size(); ++i) car_index_[contents_.cars[i].label] = i;
    for (std::size_t i = 0; i < contents_.cars.size(); ++i) {
        std::string model;
        try {
            model = model_of(contents_.cars[i]);
        } catch (const FormatError&) {
            if (strict) throw;
        }
        if (!model.empty()) model_index_.emplace(model, i);
    }
    for (std::size_t i = 0; i < contents_.variants.size(); ++i) variant_index_[contents_.variants[i].label] = i;
    for (std::size_t i = 0; i < contents_.events.size(); ++i) event_index_[contents_.events[i].label] = i;
}

bool CarDatabase::load(const VfsReadFn& read, std::optional<std::string> suffix, const ModLoaders& loaders) {
    // Everything is read into next, so a failure leaves the current data as it was and changes
    // just the error state. Names, maker countries and the variant builder are copied in first, or
    // a successful load would drop what was registered earlier.
    CarDatabase next;
    next.names_ = names_;
    next.maker_countries_ = maker_countries_;
    next.variant_builder_ = variant_builder_;
    bool archive_read = false;
    try {
        const std::string s = suffix ? *suffix : region_data(read).db_suffix();
        next.load_files(read, s, loaders, archive_read);
    } catch (const std::exception& e) {
        error_ = e.what();
        // Separates a badly formed database from a failure before it was read: a missing paramdb
        // also raises FormatError, but archive_read is still false then.
        format_error_ = archive_read && dynamic_cast<const FormatError*>(&e) != nullptr;
        log_message(LogLevel::Error, "CarDatabase: %s", error_.c_str());
        return false;
    }
    *this = std::move(next);
    error_.clear();
    format_error_ = false;
    return true;
}

bool CarDatabase::load(const Vfs& vfs, std::optional<std::string> suffix) {
    return load([&vfs](const std::string& path) { return vfs.read(path); }, std::move(suffix));
}

bool CarDatabase::load(const Volume& volume, std::optional<std::string> suffix) {
    const VfsReadFn read = [&volume](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const Volume::Entry* entry = volume.find(path);
        if (entry == nullptr) return std::nullopt;
        return volume.read(*entry);
    };
    return load(read, suffix ? std::move(suffix) : std::optional<std::string>(volume.region().db_suffix()));
}

// Does the work of load and reports failure by throwing. archive_read turns true once a non-empty
// paramdb is in hand, which load needs to classify the error.
void CarDatabase::load_files(const VfsReadFn& read, const std::string& suffix, const ModLoaders& loaders,
                             bool& archive_read) {
    // The disc's own language code wins. Without a usable one the suffix decides, and for an
    // unfamiliar suffix the region's default language does.
    std::optional<text::Language> language;
    if (auto code = read("disc/.language"))
        language = text::language_from_code(std::string_view(reinterpret_cast<const char*>(code->data()), code->size()));
    if (!language) {
        if (suffix.empty()) language = text::Language::Japanese;
        else if (suffix == "_us") language = text::Language::EnglishUs;
        else if (suffix == "_eu") language = text::Language::EnglishUk;
        else language = region_data(read).default_language();
    }
    language_ = *language;

    const auto need = [&](const std::string& path) {
        auto bytes = read(path);
        if (!bytes) throw FormatError(path + " not found");
        return std::move(*bytes);
    };
    const std::string paramdb_path = "database/paramdb" + suffix + ".db";
    const std::vector<std::uint8_t> paramdb = need(paramdb_path);
    archive_read = !paramdb.empty();
    const auto str = need("database/paramstr" + suffix + ".db");
    const auto unistr = need("database/paramunistr" + suffix + ".db");
    strings_ = db::StringTable::parse(str);
    unistrings_ = db::StringTable::parse(unistr);

    const auto index = read("database/.id_db_idx" + suffix + ".db");
    const auto labels = read("database/.id_db_str" + suffix + ".db");
    // The name files are optional and used only as a pair. They load before the records, whose
    // labels are filled from them; without a name, decode takes car and course labels from the
    // string table.
    if (index && labels) names_.load(*index, *labels);

    const auto archive = db::parse_archive(paramdb);
    if (archive.size() != kTableCount)
        throw FormatError("paramdb: expected 36 tables, found " + std::to_string(archive.size()));
    std::vector<db::Table> parsed;
    parsed.reserve(kTableCount);
    for (auto bytes : archive) parsed.push_back(db::Table::parse(bytes));
    // From here on tables are stored by TableId, so a lookup needn't know the archive's order.
    // layout_ keeps the original places for place_of.
    layout_ = table_layout(parsed);
    for (std::size_t i = 0; i < kTableCount; ++i) {
        const std::uint32_t t = table_number(layout_[i]);
        auto& records = contents_.tables[t];
        records.clear();
        records.reserve(parsed[i].records.size());
        contents_.record_sizes[t] = parsed[i].record_size;
        for (auto r : parsed[i].records) {
            const std::uint64_t id = ByteView(r).u64(0);
            records.push_back({id, names_.name(id), {r.begin(), r.end()}});
        }
    }
    index_ids();
    if (layout_[30] != TableId::car)
        log_message(LogLevel::Info,
                    "CarDatabase: %s (table version 0x%04X) keeps its last six tables in another order",
                    paramdb_path.c_str(), static_cast<unsigned>(parsed[0].word0));

    for (const char* mode : kRaceModes) names_.add(mode);
    // Done on the raw records before decode, because each Event takes a copy of its record.
    if (suffix == "_eu") merge_us_medal_times(read);
    decode();
    load_mods(read, loaders);
}

// An event is changed only if both databases have its id, both records reach past the medal times
// and the twelve bytes differ, so count is the number of real changes. A missing US file leaves
// the times alone.
void CarDatabase::merge_us_medal_times(const VfsReadFn& read) {
    const auto us = read("database/paramdb_us.db");
    if (!us) return;
    const auto archive = db::parse_archive(*us);
    if (archive.size() != kTableCount) return;
    const db::Table table = db::Table::parse(archive[table_number(TableId::event)]);
    const std::uint32_t events = table_number(TableId::event);
    int count = 0;
    for (auto theirs : table.records) {
        const auto it = index_[events].find(ByteView(theirs).u64(0));
        if (it == index_[events].end()) continue;
        const auto& mine = contents_.tables[events][it->second].bytes;
        if (mine.size() < kMedalTimesEnd || theirs.size() < kMedalTimesEnd) continue;
        if (std::equal(mine.begin() + kMedalTimes, mine.begin() + kMedalTimesEnd, theirs.begin() + kMedalTimes)) continue;
        // put_record replaces a whole record, so the full bytes are copied and just the medal
        // times overwritten.
        std::vector<std::uint8_t> copy = mine;
        std::copy(theirs.begin() + kMedalTimes, theirs.begin() + kMedalTimesEnd, copy.begin() + kMedalTimes);
        put_record(TableId::event, std::move(copy));
        ++count;
    }
    log_message(LogLevel::Info, "CarDatabase: the US medal times for %d events (database/paramdb_us.db)", count);
}

// Reads lines of mod name, tab and path, and hands the paths to the loaders by kind. No list means
// no mods. The loaders receive the database still being built, which load later moves from, so
// they must not keep a pointer to it.
void CarDatabase::load_mods(const VfsReadFn& read, const ModLoaders& loaders) {
    const auto list = read("mods/.cars");
    if (!list) return;
    text::JisTable jis;
    // The character table is optional: a file that is absent, lacks the expected magic or fails to
    // parse leaves the loaders with a null table.
    if (const auto file = read("font/jis2uni.dat"); file && has_magic(*file, "UTBL")) {
        try {
            jis = text::JisTable::parse(*file);
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "CarDatabase: font/jis2uni.dat: %s", e.what());
            jis = text::JisTable();
        }
    }
    const text::JisTable* table = jis.empty() ? nullptr : &jis;

    struct Group {
        std::string mod;
        std::vector<std::string> paths;
        std::vector<std::string> events;
    };
    // Groups keep the order in which mods first appear in the list, even if the lines of one mod
    // are scattered.
    std::vector<Group> groups;
    const std::string_view text(reinterpret_cast<const char*>(list->data()), list->size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t tab = line.find('\t');
        if (line.empty() || tab == std::string_view::npos) continue;
        const std::string_view mod = line.substr(0, tab);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.mod == mod; });
        if (group == groups.end()) group = groups.insert(groups.end(), Group{std::string(mod), {}, {}});
        group->paths.emplace_back(line.substr(tab + 1));
    }
    for (Group& group : groups) {
        std::vector<std::string> cars;
        // Makers are loaded as they are met, while cars are collected first, so a mod's makers are
        // in place before its cars wherever they stand in the list.
        for (const std::string& path : group.paths) {
            if (path.find("/makers/") != std::string::npos) loaders.maker(*this, path, group.mod, table);
            else if (path.find("/events/") != std::string::npos) group.events.push_back(path);
            else cars.push_back(path);
        }
        loaders.cars(*this, cars, group.mod, table);
    }
    // Events wait until the cars of all mods have been loaded, so an event can use a car from a
    // mod further down the list.
    for (const Group& group : groups)
        if (!group.events.empty()) loaders.events(*this, group.events, group.mod);
}

// Rebuilds the typed lists from the raw tables, so it can be run again after put_record. Pointers
// obtained from car, variant and event are invalid afterwards. The mod lists aren't touched. A
// record that is too small raises an error and ends the rebuild.
void CarDatabase::decode() {
    contents_.cars.clear();
    contents_.variants.clear();
    contents_.arcade_cars.clear();
    contents_.courses.clear();
    contents_.regulations.clear();
    contents_.events.clear();
    // The maps hold positions in the lists just emptied. Clearing them too means that a throw
    // midway leaves no stale position behind.
    car_index_.clear();
    model_index_.clear();
    variant_index_.clear();
    event_index_.clear();

    const auto [first_name, second_name] = car_name_fields(language_);
    for (const Record& r : contents_.tables[table_number(TableId::car)]) {
        if (r.bytes.size() < kCarRecordSize) throw FormatError("car record too small");
        const ByteView v(r.bytes);
        Car car;
        car.label = names_.name(v.u64(0));
        for (std::size_t s = 0; s < kPartSlots; ++s) car.parts[s] = v.u64(8 + 8 * s);
        car.maker = v.u16(224);
        car.name = pu(r.bytes, first_name);
        car.second_name = pu(r.bytes, second_name);
        // For Japanese the shown name comes from other fields, so the English one is read
        // separately from 228 and 230. In other languages the shown name serves as both.
        if (language_ == text::Language::Japanese) car.english_names = {pu(r.bytes, 228), pu(r.bytes, 230)};
        else car.english_names = {car.name, car.second_name};
        if (car.label.empty()) car.label = ps(r.bytes, 232);
        car.year = v.u16(234);
        car.price = v.u32(236);
        car.extra = v.u8(240);
        car.extra_text = pu(r.bytes, 260);
        car.record = r.bytes;
        contents_.cars.push_back(std::move(car));
    }

    const auto variants = [&](TableId table, std::vector<CarVariant>& out) {
        for (const Record& r : contents_.tables[table_number(table)]) {
            const ByteView v(r.bytes);
            v.need(0, kVariantPartsEnd);
            CarVariant variant;
            variant.label = names_.name(v.u64(0));
            variant.base_label = names_.name(v.u64(8));
            for (std::size_t s = 0; s < kPartSlots; ++s) variant.parts[s] = v.u64(16 + 8 * s);
            variant.record = r.bytes;
            out.push_back(std::move(variant));
        }
    };
    variants(TableId::car_variant, contents_.variants);
    variants(TableId::arcade_car, contents_.arcade_cars);

    for (const Record& r : contents_.tables[table_number(TableId::course)]) {
        const ByteView v(r.bytes);
        Course course;
        course.label = names_.name(v.u64(0));
        if (course.label.empty()) course.label = ps(r.bytes, 10);
        course.category = v.u8(8);
        course.name = pu(r.bytes, 12);
        if (course.name == "-") course.name.clear();
        contents_.courses.push_back(std::move(course));
    }

    for (const Record& r : contents_.tables[table_number(TableId::regulation)]) {
        const ByteView v(r.bytes);
        Regulation regulation;
        regulation.label = names_.name(v.u64(0));
        // Car ids fill the rest of the record, so 264 bytes give up to 32. Ids without a known
        // name are dropped along with the dash entries.
        for (std::size_t at = 8; at + 8 <= r.bytes.size(); at += 8) {
            std::string car = names_.name(v.u64(at));
            if (!car.empty() && car != "-----") regulation.cars.push_back(std::move(car));
        }
        contents_.regulations.push_back(std::move(regulation));
    }

    for (const Record& r : contents_.tables[table_number(TableId::event)]) {
        if (r.bytes.size() < kEventRecordSize) throw FormatError("event record too small");
        const ByteView v(r.bytes);
        Event event;
        event.label = names_.name(v.u64(0));
        event.regulation = names_.name(v.u64(8));
        // Dash slots are skipped, so an index into opponents isn't a slot number. A slot whose id
        // has no known name is kept as a question mark, which preserves the number of opponents.
        for (std::size_t s = 0; s < kEventSlots; ++s) {
            const std::uint64_t id = v.u64(16 + 8 * s);
            std::string label = names_.name(id);
            if (label == "-" || id == db::kDashId) continue;
            event.opponents.push_back(label.empty() ? "?" : std::move(label));
        }
        const std::uint64_t course = v.u64(400);
        if (course != db::kDashId) event.course = names_.name(course);
        event.race_mode = names_.name(v.u64(488));
        event.laps = v.u8(409);
        event.field_size = v.u8(437);
        event.record = r.bytes;
        contents_.events.push_back(std::move(event));
    }
    index_lists(true);
}

// Replaces the record with the same id or appends a new one. Bytes are cut or zero-padded to the
// table's record size if one is known. A replaced record keeps its position and label, so index_
// stays correct; an appended one gets its label now, so its name must be registered beforehand.
// Pointers and spans handed out earlier may dangle after either case.
void CarDatabase::put_record(TableId table, std::vector<std::uint8_t> bytes) {
    const std::uint32_t t = table_number(table);
    if (t >= kTableCount) return;
    if (contents_.record_sizes[t] != 0) bytes.resize(contents_.record_sizes[t]);
    if (bytes.size() < 8) return;
    const std::uint64_t id = ByteView(bytes).u64(0);
    auto& records = contents_.tables[t];
    if (const auto it = index_[t].find(id); it != index_[t].end()) {
        records[it->second].bytes = std::move(bytes);
        return;
    }
    index_[t].emplace(id, records.size());
    records.push_back({id, names_.name(id), std::move(bytes)});
}

// Reverse of layout_: the archive position of a table, or its own number if no position lists it.
std::uint32_t CarDatabase::place_of(TableId table) const {
    for (std::uint32_t i = 0; i < kTableCount; ++i)
        if (layout_[i] == table) return i;
    return table_number(table);
}

std::uint16_t CarDatabase::record_size(TableId table) const {
    const std::uint32_t t = table_number(table);
    return t < kTableCount ? contents_.record_sizes[t] : 0;
}

const Record* CarDatabase::find(TableId table, std::uint64_t id) const {
    const std::uint32_t t = table_number(table);
    if (t >= kTableCount) return nullptr;
    const auto it = index_[t].find(id);
    return it == index_[t].end() ? nullptr : &contents_.tables[t][it->second];
}

std::optional<std::span<const std::uint8_t>> CarDatabase::record(TableId table, std::uint64_t id) const {
    const Record* r = find(table, id);
    if (!r) return std::nullopt;
    return std::span<const std::uint8_t>(r->bytes);
}

std::span<const Record> CarDatabase::records(TableId table) const {
    const std::uint32_t t = table_number(table);
    if (t >= kTableCount) return {};
    return contents_.tables[t];
}

namespace {

template <class Entry>
const Entry* at_index(const std::map<std::string, std::size_t>& index, const std::vector<Entry>& entries,
                      const std::string& label) {
    const auto it = index.find(label);
    return it == index.end() || it->second >= entries.size() ? nullptr : &entries[it->second];
}

} // namespace

const Car* CarDatabase::car(const std::string& label) const { return at_index(car_index_, contents_.cars, label); }
const Car* CarDatabase::car_by_model(const std::string& model) const {
    return at_index(model_index_, contents_.cars, model);
}
const CarVariant* CarDatabase::variant(const std::string& label) const {
    return at_index(variant_index_, contents_.variants, label);
}
const Event* CarDatabase::event(const std::string& label) const {
    return at_index(event_index_, contents_.events, label);
}

std::string CarDatabase::model_of(const Car& car) const {
    const auto b = body(car.parts[slot::racing_modify]);
    return b ? b->model : std::string();
}

// The record holds a 16-bit number, and the text is the entry of that number in unistrings_. ps
// does the same with strings_.
std::string CarDatabase::pu(std::span<const std::uint8_t> record, std::size_t offset) const {
    return unistrings_.at(ByteView(record).u16(offset));
}

std::string CarDatabase::ps(std::span<const std::uint8_t> record, std::size_t offset) const {
    return strings_.at(ByteView(record).u16(offset));
}

// Reads the start shared by part records: own id, car id and a level byte at 16. The price is at
// 20 for tyres, at an explicit offset for gearboxes, and otherwise in the last four bytes, so a
// 40-byte record keeps it at 36. price_at_20 takes precedence, and a price_offset of 0 means none
// was given.
PartInfo CarDatabase::part_info(std::span<const std::uint8_t> record, bool price_at_20, std::size_t price_offset) const {
    const ByteView v(record);
    v.need(0, 16);
    PartInfo info;
    info.label = names_.name(v.u64(0));
    info.car = names_.name(v.u64(8));
    info.level = v.u8(16);
    const std::size_t at = price_at_20 ? 20 : price_offset != 0 ? price_offset : record.size() - 4;
    info.price = v.u32(at);
    return info;
}

std::optional<PartInfo> CarDatabase::part(TableId table, std::uint64_t id) const {
    if (!has_part_info(table)) return std::nullopt;
    const Record* r = find(table, id);
    if (!r) return std::nullopt;
    const bool tire = table == TableId::front_tire || table == TableId::rear_tire;
    return part_info(r->bytes, tire, table == TableId::gear ? 44 : 0);
}

// Matches on the hash of the label, so the car itself needn't be in the database. The sort is by
// level and stable, which leaves parts of equal level in table order.
std::vector<PartInfo> CarDatabase::parts_for(TableId table, const std::string& car_label) const {
    std::vector<PartInfo> parts;
    if (!has_part_info(table)) return parts;
    const std::uint64_t car = db::id_hash(car_label);
    const bool tire = table == TableId::front_tire || table == TableId::rear_tire;
    for (const Record& r : records(table)) {
        const ByteView v(r.bytes);
        v.need(0, 16);
        if (v.u64(8) == car) parts.push_back(part_info(r.bytes, tire, table == TableId::gear ? 44 : 0));
    }
    std::stable_sort(parts.begin(), parts.end(), [](const PartInfo& a, const PartInfo& b) { return a.level < b.level; });
    return parts;
}

// An unknown id returns nothing, whereas a record under 30 bytes fails the length check. The part
// readers below follow the same pattern, each with its own length.
std::optional<Chassis> CarDatabase::chassis(std::uint64_t id) const {
    const Record* r = find(TableId::chassis, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 30);
    Chassis c;
    c.label = names_.name(v.u64(0));
    c.car = names_.name(v.u64(8));
    c.front_weight_percent = v.u8(16);
    c.length = v.u16(20);
    c.height = v.u16(22);
    c.wheelbase = v.u16(24);
    c.weight = v.u16(26);
    c.yaw_inertia = v.u8(28);
    c.tail_byte = v.u8(29);
    return c;
}

std::optional<Body> CarDatabase::body(std::uint64_t id) const {
    const Record* r = find(TableId::racing_modify, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 72);
    Body b;
    b.label = names_.name(v.u64(0));
    b.car = names_.name(v.u64(8));
    b.level = v.u8(16);
    b.model = names_.name(v.u64(24));
    b.front_length = v.f32(32);
    b.rear_length = v.f32(36);
    b.width = v.f32(40);
    b.height = v.f32(44);
    b.weight_factor = v.u16(48);
    b.front_track = v.u16(50);
    b.rear_track = v.u16(52);
    b.track_width = v.u16(54);
    b.byte_value = v.u8(56);
    b.frontal_area = v.f32(68);
    return b;
}

std::optional<Engine> CarDatabase::engine(std::uint64_t id) const {
    const Record* r = find(TableId::engine, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 88);
    Engine e;
    e.label = names_.name(v.u64(0));
    e.car = names_.name(v.u64(8));
    e.layout_text = pu(r->bytes, 16);
    e.valve_text = pu(r->bytes, 18);
    e.aspiration_text = pu(r->bytes, 20);
    e.displacement_text = ps(r->bytes, 56);
    e.value58 = v.u16(58);
    e.power_rpm_text = pu(r->bytes, 60);
    e.torque_kgfm = static_cast<float>(v.u16(62)) / 100.0F;
    e.torque_rpm_text = pu(r->bytes, 64);
    for (std::size_t i = 0; i < e.bytes.size(); ++i) e.bytes[i] = v.u8(66 + i);
    const std::uint8_t count = v.u8(87);
    // The curve has room for 16 points, and a larger count is cut to that. Speeds occupy bytes 71
    // to 86, right before the count at 87, and torques bytes 24 to 55.
    for (std::uint32_t i = 0; i < count && i < 16; ++i) e.torque.push_back({v.u8(71 + i), v.u16(24 + 2 * i)});
    e.sound_id = v.u16(22);
    return e;
}

std::optional<Gearbox> CarDatabase::gearbox(std::uint64_t id) const {
    const Record* r = find(TableId::gear, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 48);
    Gearbox g;
    g.label = names_.name(v.u64(0));
    g.car = names_.name(v.u64(8));
    g.level = v.u8(16);
    g.price = v.u32(44);
    g.gear_count = v.u8(17);
    g.reverse = thousandths(v, 18);
    // Seven ratios fit between 20 and the final drives at 34, so a larger gear_count isn't
    // followed past them. gear_count itself keeps the stored value and can exceed the number of
    // ratios.
    for (std::size_t i = 0; i < std::min<std::size_t>(g.gear_count, 7); ++i)
        g.ratios.push_back(thousandths(v, 20 + 2 * i));
    for (std::size_t i = 0; i < 3; ++i) g.final_drives[i] = thousandths(v, 34 + 2 * i);
    g.flag = v.u8(40) != 0;
    for (std::size_t i = 0; i < 3; ++i) g.bytes[i] = v.u8(41 + i);
    return g;
}

std::optional<Drivetrain> CarDatabase::drivetrain(std::uint64_t id) const {
    const Record* r = find(TableId::drivetrain, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 34);
    Drivetrain d;
    // Fills the PartInfo base through a reference; the lines below add the derived fields. turbo
    // and tire do the same.
    static_cast<PartInfo&>(d) = part_info(r->bytes, false, 0);
    d.drive_type = v.u8(20);
    d.four_wheel_system = v.u8(21);
    for (std::size_t i = 0; i < 3; ++i) d.front_torque_pct[i] = v.u8(17 + i);
    for (std::size_t i = 0; i < d.words.size(); ++i) d.words[i] = v.u16(22 + 2 * i);
    return d;
}

std::optional<Turbo> CarDatabase::turbo(std::uint64_t id) const {
    const Record* r = find(TableId::turbine_kit, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 33);
    Turbo t;
    static_cast<PartInfo&>(t) = part_info(r->bytes, false, 0);
    for (std::size_t i = 0; i < t.raw.size(); ++i) t.raw[i] = v.u8(17 + i);
    t.extra_word = v.u16(28);
    t.extra_byte = v.u8(27);
    return t;
}

// table must be one of the two tyre tables. It isn't checked here, and the offsets hold for tyre
// rows.
std::optional<Tire> CarDatabase::tire(TableId table, std::uint64_t id) const {
    const Record* r = find(table, id);
    if (!r) return std::nullopt;
    const ByteView v(r->bytes);
    v.need(0, 96);
    Tire t;
    static_cast<PartInfo&>(t) = part_info(r->bytes, true, 0);
    t.size_label = names_.name(v.u64(24));
    for (std::size_t i = 0; i < t.labels.size(); ++i) t.labels[i] = names_.name(v.u64(32 + 8 * i));
    return t;
}

// The variant starts from the muffler's byte 16, and a turbo whose byte 17 is nonzero adds 4: a
// muffler of 2 with such a turbo gives 6. Parts that aren't found are skipped, leaving the
// defaults.
EngineSound CarDatabase::engine_sound(std::uint64_t engine_id, std::uint64_t muffler_id, std::uint64_t turbo_id) const {
    EngineSound sound;
    if (const Record* e = find(TableId::engine, engine_id)) {
        const ByteView v(e->bytes);
        v.need(0, 24);
        sound.sound_id = v.u16(22);
        // The mod is looked up by the car named in the engine record, not by the car the engine is
        // fitted to.
        if (const ModCar* mod = mod_car(names_.name(v.u64(8)))) sound.mod_sound = mod->sound;
    }
    if (const Record* m = find(TableId::muffler, muffler_id)) sound.variant = ByteView(m->bytes).u8(16);
    if (const Record* t = find(TableId::turbine_kit, turbo_id); t && ByteView(t->bytes).u8(17) != 0)
        sound.variant = static_cast<std::uint8_t>(sound.variant + 4);
    return sound;
}

// Each part is looked up on its own, so a missing one leaves just its fields at their defaults.
// Power and torque are the figures stored with the engine, not the peak that curve_peak_ps
// computes.
CarDatabase::Summary CarDatabase::summarize(const Car& car) const {
    Summary s;
    s.name = car.name;
    s.extra_text = car.extra_text;
    s.year = car.year;
    s.price = car.price;
    if (const auto e = engine(car.parts[slot::engine])) {
        s.aspiration = e->aspiration_text;
        s.engine_type = e->layout_text + " " + e->valve_text;
        s.displacement = e->displacement_text;
        s.power_ps = e->value58;
        s.torque_kgfm = e->torque_kgfm;
        s.power_rpm = e->power_rpm_text;
        s.torque_rpm = e->torque_rpm_text;
    }
    if (const auto c = chassis(car.parts[3])) {
        s.weight_kg = c->weight;
        s.length_mm = c->length;
        s.height_mm = c->height;
        s.wheelbase_mm = c->wheelbase;
        s.front_weight_pct = c->front_weight_percent;
    }
    if (const auto b = body(car.parts[slot::racing_modify])) {
        s.model = b->model;
        s.width_mm = b->track_width;
    }
    if (const auto d = drivetrain(car.parts[slot::drivetrain])) s.drive = drive_type_name(d->drive_type);
    if (const auto g = gearbox(car.parts[slot::gear])) {
        s.gear_count = g->gear_count;
        s.final_drive = g->final_drives[0];
        s.ratios = g->ratios;
    }
    if (const auto t = tire(TableId::front_tire, car.parts[slot::front_tire])) s.front_tire = t->labels[0] + " " + t->size_label;
    if (const auto t = tire(TableId::rear_tire, car.parts[slot::rear_tire])) s.rear_tire = t->labels[0] + " " + t->size_label;
    return s;
}

// A side set by the mod comes first, then the caller's preference, then the maker's country. If
// that country is unknown too, the result is unset.
DriverSide CarDatabase::driver_side(const Car& car, DriverSide preferred) const {
    if (const ModCar* mod = mod_car(car.label); mod && mod->driver_side) return *mod->driver_side;
    if (preferred != DriverSide::unset) return preferred;
    return country_driver_side(maker_country(car));
}

std::string CarDatabase::maker_country(const Car& car) const {
    const auto it = maker_countries_.find(car.maker);
    return it == maker_countries_.end() ? std::string() : it->second;
}

// A car whose label is already present is overwritten in place, so adding it twice leaves one
// entry. Appending may move the list and invalidate pointers from mod_car.
void CarDatabase::add_mod_car(ModCar car) {
    for (ModCar& m : contents_.mod_cars)
        if (m.label == car.label) {
            m = std::move(car);
            return;
        }
    contents_.mod_cars.push_back(std::move(car));
}

const ModCar* CarDatabase::mod_car(const std::string& label) const {
    for (const ModCar& m : contents_.mod_cars)
        if (m.label == label) return &m;
    return nullptr;
}

void CarDatabase::add_mod_maker(ModMaker maker) {
    for (ModMaker& m : contents_.mod_makers)
        if (m.label == maker.label) {
            m = std::move(maker);
            return;
        }
    contents_.mod_makers.push_back(std::move(maker));
}

void CarDatabase::add_mod_event(ModEvent event) {
    for (ModEvent& m : contents_.mod_events)
        if (m.key == event.key) {
            m = std::move(event);
            return;
        }
    contents_.mod_events.push_back(std::move(event));
}

// Labels not starting with X are turned away before the search. An event is found by its own label
// or by one of its race labels, and the first match in the list wins.
const ModEvent* CarDatabase::mod_event(const std::string& label) const {
    if (label.empty() || label[0] != 'X') return nullptr;
    for (const ModEvent& m : contents_.mod_events) {
        if (m.label == label) return &m;
        if (std::find(m.race_labels.begin(), m.race_labels.end(), label) != m.race_labels.end()) return &m;
    }
    return nullptr;
}

const char* drive_type_name(std::uint8_t type) {
    static constexpr const char* kNames[] = {"FR", "FF", "4WD", "MR", "RR"};
    // Types run from 0 to 4; a larger one becomes a question mark instead of reading past the
    // array.
    return type < 5 ? kNames[type] : "?";
}

bool car_region_offered(std::uint8_t code, text::Language language) {
    using text::Language;
    // Codes come in opposite pairs: 1 and 2 for UK English, 3 and 4 for US English, 5 and 6 for
    // European languages, 7 and 8 for Japanese. The odd code admits its group and the even one
    // excludes it. Code 0 and those above 8 are offered everywhere.
    switch (code) {
    case 1: return language == Language::EnglishUk;
    case 2: return language != Language::EnglishUk;
    case 3: return language == Language::EnglishUs;
    case 4: return language != Language::EnglishUs;
    case 5: return is_european(language);
    case 6: return !is_european(language);
    case 7: return language == Language::Japanese;
    case 8: return language != Language::Japanese;
    default: return true;
    }
}

// Offsets into a car record for the two parts of the name. The highest, 258, still lies inside the
// 264 bytes decode insists on.
std::pair<std::size_t, std::size_t> car_name_fields(text::Language language) {
    if (language == text::Language::Japanese) return {242, 244};
    if (language == text::Language::EnglishUk) return {256, 258};
    return {228, 230};
}

bool country_drives_on_left(const std::string& country) { return country == "jp" || country == "uk" || country == "aus"; }

// The driver sits opposite the side of the road driven on: jp gives right, and a country not
// listed above gives left. An empty country stays unset, so an unknown maker isn't taken for left.
DriverSide country_driver_side(const std::string& country) {
    if (country.empty()) return DriverSide::unset;
    return country_drives_on_left(country) ? DriverSide::right : DriverSide::left;
}

} // namespace torv::data
