/*
 * Finds the database folder, loads its tables, label lists and string pools on demand, and keeps
 * mod content merged into them. table(), labels() and strings() share one path: prepare the mods,
 * look in the cache map, otherwise read, parse, extend with mod_cars_ and store. prepare_mods()
 * does its work once, and mods_state_ lets the builders call back into the loaders meanwhile.
 * Objects cached before a mod set existed get it from extend_cached(); later loads get it as they
 * are read. add_mod_cars() and remove_mod_cars() then change the cached objects in place.
 */
#include "game/db/spec_db.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>

namespace kelv::db {

namespace {

constexpr std::uint32_t kRaceTable = 35;
constexpr const char* kModListing = "mods/.cars";

// The first u32 of a row that has at least 4 bytes.
std::optional<std::uint32_t> first_u32(std::span<const std::uint8_t> row) {
    if (row.size() < 4) return std::nullopt;
    return torv::ByteView(row).u32(0);
}

// The row holds an index into the pool, not text. A missing table or pool, or a row too short for
// the index, gives an empty name.
std::string name_of(std::uint32_t id, Table* names, Strings* pool) {
    if (!names || !pool) return {};
    auto index = first_u32(names->row(id));
    return index ? pool->text(*index) : std::string();
}

} // namespace

SpecDb::SpecDb(Read read, const List& list, std::string language, ModBuilders builders)
    : read_(std::move(read)), language_(std::move(language)), builders_(std::move(builders)) {
    // The first entry ending in "/" wins, so the order `list` returns matters; the slash is kept,
    // which lets file names be appended directly to folder_.
    for (const std::string& entry : list("specdb")) {
        if (!entry.empty() && entry.back() == '/') {
            folder_ = "specdb/" + entry;
            break;
        }
    }
    if (folder_.empty()) throw torv::FormatError("This disc has no car database (specdb/).");
    forelap_ = forelap::is_forelap_folder(folder_);
    for (const std::string& entry : list(folder_))
        if (entry.size() >= 5 && entry.compare(entry.size() - 4, 4, ".dbt") == 0)
            table_names_.push_back(entry.substr(0, entry.size() - 4));
}

SpecDb::~SpecDb() = default;

Table* SpecDb::table(const std::string& name) {
    prepare_mods();
    if (auto it = tables_.find(name); it != tables_.end()) return it->second ? &*it->second : nullptr;
    const std::string file = forelap_ ? forelap::file_name(name) : name;
    std::optional<Table> loaded;
    if (auto bytes = read_(folder_ + file + ".dbt")) {
        loaded = Table::parse(*bytes);
        // The conversion may load further tables; the map keeps its nodes where they are.
        if (forelap_) loaded = forelap::to_vx4(name, *loaded, *this);
        if (mod_cars_) mod_cars_->extend(name, *loaded);
    }
    // A throw above leaves no slot, which is why a malformed file is read again. emplace keeps a
    // slot that a nested load has already made, so pointers to it stay valid.
    auto& slot = tables_.emplace(name, std::move(loaded)).first->second;
    return slot ? &*slot : nullptr;
}

Labels* SpecDb::labels(const std::string& name) {
    prepare_mods();
    if (auto it = labels_.find(name); it != labels_.end()) return it->second ? &*it->second : nullptr;
    const std::string file = forelap_ ? forelap::file_name(name) : name;
    std::optional<Labels> loaded;
    if (auto bytes = read_(folder_ + file + ".idi")) {
        loaded = Labels::parse(*bytes);
        if (forelap_) loaded = forelap::to_vx4(std::move(*loaded));
        if (mod_cars_) mod_cars_->extend(name, *loaded);
    }
    auto& slot = labels_.emplace(name, std::move(loaded)).first->second;
    return slot ? &*slot : nullptr;
}

Strings* SpecDb::strings(const std::string& name) {
    prepare_mods();
    if (auto it = strings_.find(name); it != strings_.end()) return it->second ? &*it->second : nullptr;
    std::optional<Strings> loaded;
    // Unlike tables and labels, pools use the name itself as the file name and are not converted
    // for Forelap.
    if (auto bytes = read_(folder_ + name + ".sdb")) {
        loaded = Strings::parse(*bytes);
        if (mod_cars_) mod_cars_->extend(name, *loaded);
    }
    auto& slot = strings_.emplace(name, std::move(loaded)).first->second;
    return slot ? &*slot : nullptr;
}

std::optional<std::vector<std::uint8_t>> SpecDb::car_file(std::uint64_t id) {
    prepare_mods();
    if (mod_cars_)
        if (auto file = mod_cars_->car_file(id)) return file;
    char name[32];
    std::snprintf(name, sizeof name, "CARS/%016" PRIX64, id);
    return read_(folder_ + name);
}

std::optional<std::vector<std::uint8_t>> SpecDb::race_file(std::uint32_t id) {
    prepare_mods();
    if (mod_cars_)
        if (auto file = mod_cars_->race_file(id)) return file;
    // "RACES/" and the table number and id as eight upper-case hex digits each.
    std::string path = folder_;
    path.reserve(folder_.size() + 22);
    path += "RACES/";
    constexpr char kHex[] = "0123456789ABCDEF";
    // The highest digit comes first, with leading zeros: id 26 ends the path in 000000230000001A.
    for (const std::uint32_t word : {static_cast<std::uint32_t>(kRaceTable), id})
        for (int shift = 28; shift >= 0; shift -= 4) path += kHex[word >> shift & 0xF];
    return read_(path);
}

std::optional<std::vector<std::uint8_t>> SpecDb::mod_car_file(std::uint64_t id) const {
    // This const lookup does not start the preparation; until the state is prepared it answers
    // nothing, even while further cars are being added.
    if (mods_state_ != ModsState::prepared || !mod_cars_) return std::nullopt;
    return mod_cars_->car_file(id);
}

std::vector<CarEntry> SpecDb::cars() {
    Labels* car_labels = labels("GENERIC_CAR");
    Table* names = table("CAR_NAME_" + language_);
    Strings* pool = strings(language_ + "_StrDB");
    Table* variation_names = table("CAR_VARIATION_" + language_);
    Table* variations = table("VARIATION" + language_);
    Labels* variation_labels = labels("VARIATION" + language_);
    std::vector<CarEntry> out;
    // Only the car labels are required; without the other files the fields they feed stay empty or
    // 0.
    if (!car_labels) return out;
    out.reserve(car_labels->entries.size());
    for (const auto& [label, id] : car_labels->entries) {
        CarEntry car;
        car.id = id;
        car.label = label;
        car.name = name_of(id, names, pool);
        if (variation_names && variations && variation_labels) {
            // The car's row gives an id that serves for both the VARIATION table and its label
            // list.
            if (auto v = first_u32(variation_names->row(id))) {
                std::size_t first = 0;
                car.variations = variations->rows(*v, first);
                if (const std::string* model = variation_labels->label(*v)) {
                    // Only the last part is cut: "a_b_03" gives "a_b", and a label without "_" is
                    // kept whole.
                    const std::size_t cut = model->rfind('_');
                    car.model = cut == std::string::npos ? *model : model->substr(0, cut);
                }
            }
        }
        out.push_back(std::move(car));
    }
    // Cars without a name have an empty one, so they come first, ordered by id.
    std::sort(out.begin(), out.end(), [](const CarEntry& a, const CarEntry& b) {
        if (int c = a.name.compare(b.name); c != 0) return c < 0;
        return a.id < b.id;
    });
    return out;
}

std::vector<CourseEntry> SpecDb::courses() {
    Labels* course_labels = labels("COURSE");
    Table* names = table("COURSE_NAME_" + language_);
    Strings* pool = strings(language_ + "_StrDB");
    std::vector<CourseEntry> out;
    if (!course_labels) return out;
    for (const auto& [label, id] : course_labels->entries) out.push_back({id, label, name_of(id, names, pool)});
    std::stable_sort(out.begin(), out.end(), [](const CourseEntry& a, const CourseEntry& b) { return a.id < b.id; });
    return out;
}

std::optional<std::string> SpecDb::mod_listing() {
    // Read afresh on each call and not cached, which is how the add and remove calls see a changed
    // list.
    auto bytes = read_(kModListing);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void SpecDb::log_car_problems(const ModCars& set, std::size_t from) {
    for (std::size_t i = from; i < set.statuses.size(); ++i) {
        const ModCarStatus& s = set.statuses[i];
        if (!s.error.empty())
            torv::log_message(torv::LogLevel::Warn, "Mod car %s (%s): %s", s.label.c_str(), s.mod.c_str(), s.error.c_str());
    }
}

void SpecDb::extend_cached(const ModCars& set) {
    for (auto& [name, table] : tables_)
        if (table) set.extend(name, *table);
    for (auto& [name, labels] : labels_)
        if (labels) set.extend(name, *labels);
    ++label_changes_;
    for (auto& [name, strings] : strings_)
        if (strings) set.extend(name, *strings);
}

void SpecDb::read_mod_makers(bool force) {
    // Later calls keep the first result unless forced, so makers, tuners and countries have to be
    // filled before the first database request.
    if (mod_makers_ && !force) return;
    std::optional<std::string> listing;
    if (!forelap_) listing = mod_listing();
    if (!listing || listing->empty() || !builders_.read_makers) {
        // An empty set is stored so that later unforced calls return early; a forced call keeps
        // the set it already had.
        if (!mod_makers_) mod_makers_ = std::make_unique<ModMakers>();
        return;
    }
    // Logging starts after as many statuses as the earlier set had: with 3 before, index 3 is the
    // first one reported.
    const std::size_t before = mod_makers_ ? mod_makers_->statuses.size() : 0;
    ModMakers next;
    try {
        next = builders_.read_makers(*listing, makers, tuners, countries, mod_makers_.get());
    } catch (const std::exception& e) {
        // Mod problems never stop the database.
        torv::log_message(torv::LogLevel::Warn, "Mod cars: %s", e.what());
        if (!mod_makers_) mod_makers_ = std::make_unique<ModMakers>();
        return;
    }
    for (std::size_t i = before; i < next.statuses.size(); ++i) {
        const ModMakers::Status& s = next.statuses[i];
        if (!s.error.empty())
            torv::log_message(torv::LogLevel::Warn, "Mod maker %s (%s): %s", s.key.c_str(), s.mod.c_str(), s.error.c_str());
    }
    if (!next.statuses.empty() || !mod_makers_) mod_makers_ = std::make_unique<ModMakers>(std::move(next));
}

ModMakers* SpecDb::mod_makers() {
    read_mod_makers(false);
    return mod_makers_.get();
}

ModCars* SpecDb::mod_cars() {
    prepare_mods();
    // Null when called from a builder during the first preparation, because mod_cars_ is set only
    // afterwards.
    return mod_cars_.get();
}

std::optional<ModPicture> SpecDb::mod_picture(std::string_view path) {
    prepare_mods();
    if (mod_cars_)
        if (auto picture = mod_cars_->picture(path)) return picture;
    read_mod_makers(false);
    return mod_makers_ ? mod_makers_->picture(path) : std::nullopt;
}

void SpecDb::prepare_mods() {
    if (mods_state_ != ModsState::none) return;
    // Loads made while the set is built do not start another preparation.
    mods_state_ = ModsState::preparing;
    read_mod_makers(false);
    ModCars set;
    if (!forelap_) {
        auto listing = mod_listing();
        if (listing && !listing->empty() && builders_.build) {
            try {
                set = builders_.build(*this, *listing, makers);
                log_car_problems(set, 0);
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "Mod cars: %s", e.what());
                set = ModCars();
            }
        }
    }
    mod_cars_ = std::make_unique<ModCars>(std::move(set));
    // Objects loaded during the build missed the set because mod_cars_ was still null. They get it
    // here, and later loads get it in the loaders, so neither group is extended twice.
    extend_cached(*mod_cars_);
    mods_state_ = ModsState::prepared;
}

std::vector<std::string> SpecDb::add_mod_cars() {
    prepare_mods();
    if (forelap_ || !mod_cars_) return {};
    auto listing = mod_listing();
    if (!listing || listing->empty()) return {};
    // Forced, so that makers listed since the last read are taken in before the new cars are
    // built.
    read_mod_makers(true);
    mods_state_ = ModsState::preparing;
    ModCars more;
    if (builders_.build_more) {
        try {
            more = builders_.build_more(*this, *listing, makers, *mod_cars_);
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Mod cars: %s", e.what());
            more = ModCars();
        }
    }
    log_car_problems(more, 0);
    // Must come before the merge, which moves `more` away. Extending with the merged set instead
    // would apply the earlier cars to the cached objects a second time.
    extend_cached(more);
    std::vector<std::string> added = more.labels();
    mod_cars_->merge(std::move(more));
    mods_state_ = ModsState::prepared;
    return added;
}

std::vector<std::string> SpecDb::remove_mod_cars() {
    prepare_mods();
    if (forelap_ || !mod_cars_) return {};
    std::set<std::string> listed;
    // Without a listing `listed` stays empty, so every mod car goes. Paths are copied because the
    // entries only view `listing`.
    if (auto listing = mod_listing())
        for (const ModListEntry& entry : mod_list_entries(*listing)) listed.emplace(entry.path);
    std::set<std::string> gone;
    for (const ModCarStatus& s : mod_cars_->statuses)
        if (!listed.count(s.path)) gone.insert(s.path);
    if (gone.empty()) return {};
    ModCars::Removed removed = mod_cars_->remove(gone);
    const auto variation = removed.rows.find("VARIATION");
    for (auto& [name, table] : tables_) {
        if (!table) continue;
        std::set<std::uint32_t> ids;
        if (auto it = removed.rows.find(name); it != removed.rows.end()) ids = it->second;
        // Removed VARIATION rows are recorded under the bare name but are also taken out of the
        // per-language tables, hence the prefix match.
        if (name.starts_with("VARIATION") && variation != removed.rows.end())
            ids.insert(variation->second.begin(), variation->second.end());
        if (!ids.empty()) table->remove_rows(ids);
    }
    for (auto& [table, labels] : labels_) {
        if (!labels || !removed.labels.count(table)) continue;
        const std::string& name = table;
        std::erase_if(labels->entries,
                      [&](const auto& entry) { return removed.holds(name, entry.first, entry.second); });
        ++label_changes_;
    }
    return removed.cars;
}

std::size_t mod_file_name_at(std::string_view path) {
    // "mods\m1\a.ini" gives 8; a path ending in a separator gives its own length.
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string_view::npos ? 0 : at + 1;
}

bool mod_file_in(std::string_view path, std::string_view folder) {
    std::string normal(path);
    std::replace(normal.begin(), normal.end(), '\\', '/');
    // A separator is needed on both sides, so with "cars" the path "cars/a.ini" does not match but
    // "x/cars/a.ini" does.
    return normal.find("/" + std::string(folder) + "/") != std::string::npos;
}

std::vector<ModListEntry> mod_list_entries(std::string_view list) {
    std::vector<ModListEntry> entries;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view line = list.substr(0, end);
        // A last line without a newline still counts: the rest becomes empty after it, which ends
        // the loop.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        // The first tab splits the line, so later tabs stay in the path.
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos)
            entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return entries;
}

std::string mod_folder_of(const std::string& path, std::string_view folder) {
    std::string part = path.substr(0, mod_file_name_at(path));
    const std::size_t tail = folder.size() + 2;
    // The tail is as long as "/cars/", so finding the folder there means it is the last component.
    // "mods/m1/cars/" has 13 characters and loses 5, leaving "mods/m1/" with its slash.
    if (part.size() >= tail && mod_file_in(std::string_view(part).substr(part.size() - tail), folder))
        part.resize(part.size() - (folder.size() + 1));
    return part;
}

} // namespace kelv::db
