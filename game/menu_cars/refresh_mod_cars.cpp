/*
 * Applies a changed set of mods in two passes, removal first and addition second, so a car taken
 * out and put back in one call has its garage slot parked and then restored. Each pass brings the
 * Database's car list, index and caches, the live script modules and the GameState's garage into
 * line with the SpecDb. `park` and `restore` share their bit positions, so a shift or mask changed
 * in one must change in the other.
 */
#include "game/menu_cars/refresh_mod_cars.h"

#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/mod_cars.h"
#include "game/script/module.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;

// Stored days count from this number: day 2,453,470 is packed as 8, and restoring adds the base
// back.
constexpr std::uint32_t kDayBase = 2453462;

// The index holds positions in `cars`, so it is rebuilt whole whenever the list changes. A
// repeated label keeps its first position, because emplace does not overwrite.
void rebuild_cars(Database& database, db::SpecDb& db) {
    database.cars = db.cars();
    database.car_index.clear();
    for (std::size_t i = 0; i < database.cars.size(); ++i) database.car_index.emplace(database.cars[i].label, i);
}

// Both caches go by label, so without this a label that comes back with other data would still be
// answered from the old entry.
void drop_cached(Database& database, const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        if (const auto it = database.specs.find(label); it != database.specs.end()) database.specs.erase(it);
        if (const auto it = database.stock.find(label); it != database.stock.end()) database.stock.erase(it);
    }
}

void note(Database& database, const std::string& text) {
    if (database.runtime) database.runtime->note(text);
}

// Takes the removed labels out of one car data module; the mod makers left without cars.
void take_out(script::Module& m, const std::set<std::string>& removed, const db::ModMakers* makers,
              std::set<std::string>& emptied) {
    // Makers are only marked inside the loop and erased after it, since erasing from `members`
    // while walking it would invalidate the iteration.
    std::vector<std::string> marked;
    for (const auto& [name, var] : m.members) {
        if (!name.ends_with("_carlist") || !var || var->value.kind != Kind::array) continue;
        std::vector<Value>& items = *var->value.items();
        const std::size_t before = items.size();
        std::erase_if(items, [&](const Value& v) { return v.kind == Kind::text && removed.count(v.as_string()) > 0; });
        // An untouched list ends here, so a mod maker whose list was already empty is not marked.
        if (items.size() == before) continue;
        // The suffix "_carlist" has 8 characters: "abc_carlist" gives "abc", whose count is
        // "abc_carnum".
        const std::string maker = name.substr(0, name.size() - 8);
        if (const auto count = m.find(maker + "_carnum"); count && count->value.kind == Kind::integer)
            count->value.integer = static_cast<std::int32_t>(items.size());
        // A game maker's emptied list stays in place with a count of 0; only a key known to the
        // mod makers is marked.
        if (items.empty() && makers && makers->by_key(maker)) marked.push_back(maker);
    }
    for (const std::string& maker : marked) {
        m.members.erase(maker + "_carlist");
        m.members.erase(maker + "_carnum");
        emptied.insert(maker);
    }
}

std::uint64_t word1(const GarageEntry& e) { return std::uint64_t{e.raw_words[1]} << 32 | e.raw_words[0]; }

void park(GarageEntry& e, std::uint32_t id) {
    // The mask clears every bit written below, so old figures cannot mix with the new ones. Each
    // value is cut to its field's width: a paint of 130 would be stored as 2.
    constexpr std::uint64_t kKeep = 0x1Full << 27 | ~0ull << 45;
    std::uint64_t w = word1(e) & kKeep;
    w |= e.used & 3u;
    if (e.has_record != 0) w |= 2u;
    w |= std::uint64_t{e.paint & 0x7Fu} << 2;
    w |= std::uint64_t{e.shown_power & 0x3FFFFu} << 9;
    w |= std::uint64_t{static_cast<std::uint32_t>(e.shown_weight) & 0x1FFFu} << 32;
    e.raw_words = {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(w >> 32)};
    const std::uint32_t day = (static_cast<std::uint32_t>(e.obtained_day) - kDayBase) & 0xFFFFFFu;
    e.raw_day = static_cast<std::int32_t>((static_cast<std::uint32_t>(e.raw_day) & 0xFF000000u) | day);
    e.raw_word = static_cast<std::int64_t>((static_cast<std::uint64_t>(e.raw_word) & ~0x3FFull) |
                                           (static_cast<std::uint32_t>(e.ride_order) & 0x3FFu));
    e.unknown_code = id;
    e.label.clear();
    // Cleared only at the end, because the packing above still reads it.
    e.used = 0;
}

// Reads the figures back from the console words, not from the entry's unpacked fields, so it also
// works on a slot that carries only those words.
void restore(GarageEntry& e, const std::string& label) {
    const std::uint64_t w = word1(e);
    e.label = label;
    // A negative code marks the slot as not parked, so the next refresh passes it over.
    e.unknown_code = -1;
    e.used = static_cast<std::uint8_t>(w & 1);
    e.paint = static_cast<std::uint32_t>(w >> 2 & 0x7F);
    e.shown_power = static_cast<std::uint32_t>(w >> 9 & 0x3FFFF);
    e.shown_weight = static_cast<std::int32_t>(w >> 32 & 0x1FFF);
    e.obtained_day = static_cast<std::int32_t>((static_cast<std::uint32_t>(e.raw_day) & 0xFFFFFFu) + kDayBase);
    e.ride_order = static_cast<std::int32_t>(static_cast<std::uint64_t>(e.raw_word) & 0x3FF);
}

} // namespace

std::vector<std::string> refresh_mod_cars(CarServices& natives) {
    Database& database = *natives.database;
    db::SpecDb* db = database.get(natives.config);
    if (!db) return {};
    GameState& game = natives.runtime->state();

    // The ids must be collected before remove_mod_cars, while mod_cars() still lists the cars
    // about to go; parking stores them in the slots.
    std::map<std::string, std::uint32_t> old_ids;
    if (const db::Labels* labels = database.labels_of(kKindCar))
        if (const db::ModCars* cars = db->mod_cars())
            for (const std::string& label : cars->labels())
                if (const auto id = labels->id(label)) old_ids.emplace(label, *id);

    const std::vector<std::string> removed = db->remove_mod_cars();
    if (!removed.empty()) {
        std::map<std::string, std::uint32_t> gone;
        for (const std::string& label : removed)
            if (const auto it = old_ids.find(label); it != old_ids.end()) gone.emplace(label, it->second);
        const std::set<std::string> taken(removed.begin(), removed.end());
        rebuild_cars(database, *db);
        drop_cached(database, removed);
        const db::ModMakers* makers = db->mod_makers();
        std::set<std::string> emptied;
        // Modules are held weakly, so a script that has been unloaded is simply skipped.
        for (const auto& weak : std::vector(database.car_lists)) {
            const std::shared_ptr<script::Module> module = weak.lock();
            if (!module) continue;
            for (const char* name : {"NewCarData", "CarData"}) {
                const auto var = module->find(name);
                script::Module* m = var && var->value.kind == Kind::module ? script::heap_as<script::Module>(var->value) : nullptr;
                if (m) take_out(*m, taken, makers, emptied);
            }
        }
        for (const std::string& maker : emptied) remove_mod_maker_from_menus(natives, maker);
        for (std::size_t i = 0; i < game.garage.size(); ++i) {
            GarageEntry& entry = game.garage[i];
            if (entry.label.empty()) continue;
            const auto it = gone.find(entry.label);
            if (it == gone.end()) continue;
            // Must come before `park`, which empties the label.
            database.parked_labels[i] = entry.label;
            park(entry, it->second);
            // A parked slot cannot stay current, so its number moves to `hidden_current_car`,
            // where the second pass finds it.
            if (game.current_car == static_cast<std::int32_t>(i)) {
                game.hidden_current_car = static_cast<std::int32_t>(i);
                game.current_car = -1;
            }
        }
        for (const auto& [label, id] : gone) game.available_cars.erase(label);
        note(database, "mod cars taken out: " + std::to_string(removed.size()));
    }

    const std::vector<std::string> added = db->add_mod_cars();
    if (!added.empty()) {
        if (const db::Labels* labels = database.labels_of(kKindCar)) {
            for (std::size_t i = 0; i < game.garage.size(); ++i) {
                GarageEntry& entry = game.garage[i];
                // Only parked slots go on: no label, not in use, and a code that fits a row id. A
                // larger code would be cut by the cast below and name a different row, as 2^32 + 5
                // would become 5.
                if (entry.unknown_code < 0 || entry.unknown_code > 0xFFFFFFFFll || (entry.used & 1) || !entry.label.empty())
                    continue;
                const std::string* label = labels->label(static_cast<std::uint32_t>(entry.unknown_code));
                if (!label) continue;
                // Another mod set may give the id to another car: the slot waits for its own.
                const auto parked = database.parked_labels.find(i);
                if (parked != database.parked_labels.end() && parked->second != *label) continue;
                if (parked != database.parked_labels.end()) database.parked_labels.erase(parked);
                restore(entry, *label);
                // The slot becomes current again only while no other car has been chosen since;
                // otherwise the player's newer choice stands.
                if (game.current_car < 0 && game.hidden_current_car == static_cast<std::int32_t>(i)) {
                    game.current_car = static_cast<std::int32_t>(i);
                    game.hidden_current_car = -1;
                }
            }
        }
        use_mod_makers(database);
        add_mod_makers_to_menus(natives);
        rebuild_cars(database, *db);
        // Whatever was cached under these labels dates from before the cars were added.
        drop_cached(database, added);
        // The loop walks a copy, because add_mod_cars_to_lists keeps modules in `car_lists` and
        // may change it meanwhile.
        for (const auto& weak : std::vector(database.car_lists))
            if (const std::shared_ptr<script::Module> module = weak.lock()) add_mod_cars_to_lists(natives, module);
        note(database, "mod cars added: " + std::to_string(added.size()));
    }
    return added;
}

} // namespace kelv::menu
