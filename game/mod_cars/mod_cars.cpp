/*
 * Turns a listing of mod files into a ModCars set with a status for the car files it considered.
 * build_list reads and parses the files and sets aside those that give no usable definition;
 * build_defs runs one ModCarBuilder over the rest in listing order, undoes a car that fails and
 * records what a built one added. Both public functions go through build_list and differ in
 * `existing`, the set built earlier, whose files, labels and row ids are then taken into account.
 */
#include "game/mod_cars/mod_cars.h"

#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_builder.h"
#include "game/mod_cars/mod_car_file.h"
#include "game/mod_cars/mod_files.h"

#include <utility>

namespace kelv::db {

namespace {

constexpr const char* kKnownLabel =
    "a car of that label is in the game already (the menus read the mods' cars again when they start)";

// The file name up to its last ".ini" (the whole name without one).
std::string label_from_path(const std::string& path) {
    // Gives a status a label when the file yielded no definition to take one from. The match is
    // case-sensitive and takes the last ".ini", so "a.ini.ini" gives "a.ini".
    const std::string name = path.substr(mod_file_name_at(path));
    const std::size_t ini = name.rfind(".ini");
    return ini == std::string::npos ? name : name.substr(0, ini);
}

// Entries of `now` past `before`'s count, by key.
template <class Map, class Pick>
auto added_since(const Map& before, const Map& now, Pick pick) {
    std::map<std::string, std::vector<decltype(pick(now.begin()->second.front()))>> out;
    for (const auto& [name, list] : now) {
        auto old = before.find(name);
        // The old count separates old entries from new, which holds as long as the lists are only
        // appended to. With 3 rows before and 5 now, indexes 3 and 4 are picked; a table that did
        // not grow gets no entry.
        const std::size_t from = old == before.end() ? 0 : old->second.size();
        if (list.size() <= from) continue;
        auto& mine = out[name];
        for (std::size_t i = from; i < list.size(); ++i) mine.push_back(pick(list[i]));
    }
    return out;
}

// Builds the definitions in order: a later definition of a label replaces an earlier one,
// and a car whose builder fails leaves the set as it was before it.
std::vector<ModCarStatus> build_defs(SpecDb& db, ModCars& cars, std::vector<ModCarDef>& defs,
                                     const std::map<int, std::string>& makers, const ModCars* existing) {
    ModCarBuilder builder(db, cars, makers, db.mod_makers());
    // The builder avoids the ids in used_ids, so the earlier set's ids go in first; without them a
    // new row could take an id already in use there.
    if (existing)
        for (const auto& [name, rows] : existing->added_rows)
            for (const auto& row : rows) builder.used_ids[name].insert(row.first);
    // Later assignments overwrite earlier ones, which leaves the last index of a label. With one
    // label at 0 and 2 the entry is 2, so 0 is reported as replaced, even if 2 then fails to
    // build.
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < defs.size(); ++i) last[defs[i].label] = i;
    const Labels* disc_cars = db.labels("GENERIC_CAR");

    std::vector<ModCarStatus> statuses;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        ModCarDef& def = defs[i];
        ModCarStatus status{def.mod, def.path, def.label, def.name, def.donor, {}, {}};
        if (last[def.label] != i) {
            status.error = "replaced by " + defs[last[def.label]].path;
            statuses.push_back(std::move(status));
            continue;
        }
        // This copy serves twice: to put the set back after a failure, and to find out below what
        // the car added.
        ModCars before = cars;
        auto used = builder.used_ids;
        if (!builder.add(def, status)) {
            // Assigned into the same object because the builder holds a reference to `cars`.
            cars = std::move(before);
            builder.used_ids = std::move(used);
            statuses.push_back(std::move(status));
            continue;
        }
        ModCars::Owned owned;
        owned.rows = added_since(before.added_rows, cars.added_rows, [](const auto& r) { return r.first; });
        owned.labels = added_since(before.added_labels, cars.added_labels, [](const auto& l) { return l.first; });
        for (std::size_t g = before.paint_groups.size(); g < cars.paint_groups.size(); ++g)
            owned.variation_ids.push_back(cars.paint_groups[g].variation_id);
        // car_files is keyed by id, so new entries are found by key and not by position.
        for (const auto& [id, file] : cars.car_files)
            if (!before.car_files.count(id)) owned.car_ids.push_back(id);
        if (auto it = owned.rows.find("ENEMY_CARS"); it != owned.rows.end()) owned.opponent_ids = it->second;
        cars.owned[def.label] = std::move(owned);
        // Marks a car made from its records file: one is named and the disc does not have the
        // donor.
        def.imported = !def.records.empty() && !(disc_cars && disc_cars->id(def.donor));
        cars.defs[def.label] = def;
        statuses.push_back(std::move(status));
    }
    return statuses;
}

// Reads the listing's car files (those `existing` has not considered) and builds them; the
// statuses of the built definitions come first, then the files that gave none.
ModCars build_list(SpecDb& db, std::string_view listing, const std::map<int, std::string>& makers,
                   const ModCars* existing) {
    std::vector<ModCarDef> defs;
    std::vector<ModCarStatus> failures;
    std::map<std::string, std::vector<std::string>> warnings;
    // Holds views into the paths of `existing`, which must stay unchanged during the call. Its
    // statuses cover failed files too, so a file that failed earlier is not read again.
    std::set<std::string_view> known;
    if (existing)
        for (const ModCarStatus& s : existing->statuses) known.insert(s.path);
    for (const ModListEntry& entry : mod_list_entries(listing)) {
        if (!mod_file_in(entry.path, "cars") || known.count(entry.path)) continue;
        ModCarStatus status;
        status.mod = std::string(entry.mod);
        status.path = std::string(entry.path);
        std::optional<ModCarDef> def;
        if (auto bytes = read_mod_definition(status.path)) {
            std::vector<std::string>& found = warnings[status.path];
            // Keeps a path that is listed twice from gathering its warnings twice.
            found.clear();
            def = parse_mod_car(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                &status.error, &found);
        } else {
            status.error = "the file is not read";
        }
        if (!def) {
            status.label = label_from_path(status.path);
            if (auto it = warnings.find(status.path); it != warnings.end()) status.warnings = it->second;
            failures.push_back(std::move(status));
            continue;
        }
        def->mod = status.mod;
        def->path = status.path;
        // A label of the earlier set is refused, not replaced; replacing works among the
        // definitions of one call.
        if (existing && existing->def(def->label)) {
            status.label = def->label;
            status.name = def->name;
            status.donor = def->donor;
            status.error = kKnownLabel;
            failures.push_back(std::move(status));
            continue;
        }
        defs.push_back(std::move(*def));
    }
    ModCars cars;
    std::vector<ModCarStatus> statuses = build_defs(db, cars, defs, makers, existing);
    // Matched by path. Reading comes before building, so the parser's warnings go in front of the
    // builder's.
    for (ModCarStatus& s : statuses)
        if (auto it = warnings.find(s.path); it != warnings.end())
            s.warnings.insert(s.warnings.begin(), it->second.begin(), it->second.end());
    for (ModCarStatus& s : failures) statuses.push_back(std::move(s));
    cars.statuses = std::move(statuses);
    return cars;
}

} // namespace

ModCars build_mod_cars(SpecDb& db, std::string_view listing, const std::map<int, std::string>& makers) {
    return build_list(db, listing, makers, nullptr);
}

// The result holds just the cars added by this call; `current` is read and not merged in.
ModCars build_more_mod_cars(SpecDb& db, std::string_view listing, const std::map<int, std::string>& makers,
                            const ModCars& current) {
    return build_list(db, listing, makers, &current);
}

} // namespace kelv::db
