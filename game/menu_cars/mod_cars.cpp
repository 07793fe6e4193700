/*
 * Brings the makers and cars of mods into the name tables and the script modules behind the menus.
 * Database::get calls use_mod_makers during a load, which ties the mod makers' numbers to their
 * keys; the car lists later use that table to get from a car's row to its maker's list. Cars go
 * into the lists of a module handed in, makers into the arcade and VXmode pages, which are found
 * by the endings of member names. Entries already present in a list are not added to it again, and
 * remove_mod_maker_from_menus takes a maker off the pages.
 */
#include "game/menu_cars/mod_cars.h"

#include "engine/base/png.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/mod_cars/mod_files.h"
#include "game/script/module.h"
#include "game/script/vm.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;

constexpr std::uint32_t kMaxPictureSide = 2048;

script::Module* module_in(const script::Value& value) {
    return value.kind == Kind::module ? script::heap_as<script::Module>(value) : nullptr;
}

// The module a member of `m` holds, or null.
script::Module* member_module(const script::Module& m, const std::string& name) {
    const auto var = m.find(name);
    return var ? module_in(var->value) : nullptr;
}

script::Module* module_at(script::Vm& vm, const char* path) { return module_in(vm.lookup(path)); }

// The array a member holds, or null.
std::vector<Value>* member_array(const script::Module& m, const std::string& name) {
    const auto var = m.find(name);
    return var && var->value.kind == Kind::array ? var->value.items() : nullptr;
}

bool holds_text(const std::vector<Value>& items, const std::string& text) {
    return std::any_of(items.begin(), items.end(),
                       [&](const Value& v) { return v.kind == Kind::text && v.as_string() == text; });
}

// The car's GENERIC_CAR row when longer than `more_than` bytes.
std::optional<std::span<const std::uint8_t>> row_over(Database& database, const std::string& label,
                                                      std::size_t more_than) {
    // With more_than 15 the row has at least 16 bytes, so the maker's number at byte 15 can be
    // read. An error in the lookup counts as no row and so costs one car, not the whole list.
    try {
        const auto row = database.row("GENERIC_CAR", label);
        if (!row || row->size() <= more_than) return std::nullopt;
        return row;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void note(Database& database, const std::string& text) {
    if (database.runtime) database.runtime->note(text);
}

// Whether the car belongs in a list of the wanted kind.
const db::ModCarDef* listed_def(const db::ModCars& cars, const std::string& label, bool new_only) {
    const db::ModCarDef* def = cars.def(label);
    // With new_only a car needs for_sale as well; otherwise its definition is enough.
    if (!def || (new_only && !def->for_sale)) return nullptr;
    return def;
}

void add_cars_to(Database& database, db::SpecDb& db, script::Module& m, bool new_only) {
    const db::ModCars* cars = db.mod_cars();
    const db::ModMakers* makers = db.mod_makers();
    const std::vector<std::string> labels = cars ? cars->labels() : std::vector<std::string>();
    // Lists for new makers have to exist before the pass over the cars, which only appends. A
    // maker gets one only when at least one of its cars qualifies, so no empty list is left for a
    // maker without cars here.
    if (makers && cars) {
        for (const db::ModMakerDef& q : makers->defs) {
            if (m.find(q.key + "_carlist")) continue;
            const bool has_car = std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
                if (!listed_def(*cars, label, new_only)) return false;
                const auto row = row_over(database, label, 15);
                // Both sides are widened, so a maker number above 255 matches no byte instead of
                // being cut down to one.
                return row && std::int64_t{(*row)[15]} == std::int64_t{q.maker_number};
            });
            if (!has_car) continue;
            m.define(q.key + "_carlist", Value::array({}));
            m.define(q.key + "_carnum", Value::of_int(0));
        }
    }
    if (!cars) return;
    for (const std::string& label : labels) {
        if (!listed_def(*cars, label, new_only)) continue;
        const auto row = row_over(database, label, 23);
        if (!row) continue;
        // The row's number leads to a key and the key to the list's name. use_mod_makers has put
        // the mod makers' keys into this map, so their cars find the _carlist defined above.
        const auto maker = database.tables.makers.find((*row)[15]);
        std::vector<Value>* list = maker == database.tables.makers.end() ? nullptr : member_array(m, maker->second + "_carlist");
        if (!list) {
            note(database, "mod car " + label + ": no list of its maker's cars in " + m.path());
            continue;
        }
        // Checked before the count changes, so an integer _carnum goes up once for each label
        // appended.
        if (holds_text(*list, label)) continue;
        list->push_back(Value::string(label));
        if (const auto count = m.find(maker->second + "_carnum"); count && count->value.kind == Kind::integer)
            count->value.integer += 1;
    }
}

bool ends_with(const std::string& text, const std::string& end) { return text.ends_with(end); }

} // namespace

ModPictureSize mod_picture_size(CarServices& natives, const std::string& path) {
    db::SpecDb* db = natives.database->get(natives.config);
    if (!db) return {};
    const std::optional<db::ModPicture> picture = db->mod_picture(path);
    // Only a picture with an empty first part and a filled second part is measured; the second is
    // the name read from the mods folder. Every failure, here or below, gives the default size.
    if (!picture || !picture->first.empty() || picture->second.empty()) return {};
    try {
        const std::vector<std::uint8_t> bytes = db::read_mod_file(natives.config.mods_folder, picture->second);
        const torv::PngImage png = torv::decode_png(bytes, kMaxPictureSide);
        if (png.width == 0 || png.height == 0) return {};
        return {static_cast<float>(png.width), static_cast<float>(png.height), true};
    } catch (const std::exception&) {
        return {};
    }
}

void use_mod_makers(Database& database) {
    if (!database.db) return;
    const db::ModMakers* makers = database.db->mod_makers();
    if (!makers) return;
    for (const db::ModMakerDef& q : makers->defs) {
        // A maker has two numbers, one for each table, and both lead to the same key. An entry
        // that already has the number is replaced.
        database.tables.makers[q.maker_number] = q.key;
        database.tables.tuners[q.second_number] = q.key;
        // Only the texts need a runtime; the tables above are filled without one.
        if (!database.runtime) continue;
        database.runtime->add_text("TunerName", q.key, q.name);
        database.runtime->add_text("TunerDoc", q.key, q.description.empty() ? q.name : q.description);
    }
}

void add_mod_cars_to_lists(CarServices& natives, const std::shared_ptr<script::Module>& module) {
    if (!module) return;
    Database& database = *natives.database;
    db::SpecDb* db = database.get(natives.config);
    auto& lists = database.car_lists;
    // The module is recorded once, even when no database is loaded. The list holds weak pointers,
    // so it keeps no module alive, and an expired entry never equals the live module.
    if (std::none_of(lists.begin(), lists.end(), [&](const auto& m) { return m.lock() == module; }))
        lists.push_back(module);
    // NewCarData takes only the cars for sale, CarData all of them.
    for (const auto& [name, new_only] : {std::pair{"NewCarData", true}, std::pair{"CarData", false}}) {
        script::Module* m = member_module(*module, name);
        if (!m || !db) continue;
        add_cars_to(database, *db, *m, new_only);
    }
}

// Works in two independent halves, arcade pages first and VXmode pages second; missing arcade
// modules do not stop the second half. Both look for the page of the maker's country and append
// the maker's key to that page's array.
void add_mod_makers_to_menus(CarServices& natives) {
    Database& database = *natives.database;
    db::SpecDb* db = database.get(natives.config);
    const db::ModMakers* makers = db ? db->mod_makers() : nullptr;
    if (!makers || makers->defs.empty()) return;
    script::Vm& vm = natives.runtime->vm();

    script::Module* arcade = module_at(vm, "ArcadeProject::MakerData");
    script::Module* root = arcade ? module_at(vm, "ArcadeProject::MakerRoot") : nullptr;
    if (arcade && root) {
        // Filled when a maker first needs the fallback below, then shared by the makers after it,
        // as it takes a walk over all cars.
        std::optional<std::map<std::string, std::uint8_t>> countries;
        for (const db::ModMakerDef& q : makers->defs) {
            std::string nation;
            for (const auto& [name, var] : root->members) {
                if (!nation.empty()) break;
                if (!ends_with(name, "_nation_list2") || !var) continue;
                // Dropping the final 2 gives the name of the parallel array: entry j of the
                // _nation_list2 member is a country code and entry j of _nation_list its nation.
                // If the codes are A, B and the nations n1, n2, country B gives n2. The loop stops
                // at the shorter array.
                const auto names = root->find(name.substr(0, name.size() - 1));
                if (!names || var->value.kind != Kind::array || names->value.kind != Kind::array) continue;
                const std::vector<Value>& codes = *var->value.items();
                const std::vector<Value>& nations = *names->value.items();
                for (std::size_t j = 0; j < codes.size() && j < nations.size(); ++j)
                    if (codes[j].kind == Kind::text && codes[j].as_string() == q.country) nation = nations[j].to_string();
            }
            // No list named the country, so the existing makers decide: the page with the largest
            // share of makers from the same country number is taken.
            if (nation.empty() && q.country_number >= 0) {
                if (!countries) {
                    countries.emplace();
                    for (const db::CarEntry& car : database.cars) {
                        const auto row = row_over(database, car.label, 15);
                        if (!row) continue;
                        const auto maker = database.tables.makers.find((*row)[15]);
                        // emplace keeps the country byte of the first car found for a maker; its
                        // later cars change nothing.
                        if (maker != database.tables.makers.end()) countries->emplace(maker->second, (*row)[14]);
                    }
                }
                float best = 0.0f;
                for (const auto& [name, var] : arcade->members) {
                    if (!ends_with(name, "_makers") || !var || var->value.kind != Kind::array) continue;
                    const std::vector<Value>& keys = *var->value.items();
                    if (keys.empty()) continue;
                    std::size_t count = 0;
                    for (const Value& key : keys) {
                        const auto it = countries->find(key.to_string());
                        if (it != countries->end() && std::int64_t{it->second} == std::int64_t{q.country_number}) ++count;
                    }
                    // A share, not a count, so large pages have no advantage: 3 of 4 makers (0.75)
                    // beats 5 of 10 (0.5). Empty pages were skipped above, which avoids a division
                    // by zero. On a tie the page met first stays, and a share of 0 never wins.
                    const float share = static_cast<float>(count) / static_cast<float>(keys.size());
                    if (share > best) {
                        // 7 is the length of "_makers".
                        nation = name.substr(0, name.size() - 7);
                        best = share;
                    }
                }
            }
            if (nation.empty()) continue;
            if (std::vector<Value>* list = member_array(*arcade, nation + "_makers"); list && !holds_text(*list, q.key))
                list->push_back(Value::string(q.key));
        }
    }

    script::Module* nations = module_at(vm, "VXmodeProject::NationData");
    script::Module* dealers = module_at(vm, "VXmodeProject::DealerData");
    if (!nations) return;
    for (const db::ModMakerDef& q : makers->defs) {
        // The member named by the key is defined at the end of this loop, so its presence means
        // the maker has been placed already.
        if (nations->find(q.key)) continue;
        std::string nation;
        for (const auto& [name, var] : nations->members) {
            if (name.size() < 2 || name.back() != '2' || !var) continue;
            if (var->value.kind != Kind::text || var->value.as_string() != q.country) continue;
            // A country page has a text member ending in 2 that holds the code, and an array named
            // after the same base plus _dealers. Without the latter the match does not count; of
            // several matches the last one wins.
            const std::string base = name.substr(0, name.size() - 1);
            if (nations->find(base + "_dealers")) nation = base;
        }
        if (nation.empty()) {
            note(database, "mod maker " + q.key + ": no country page of " + q.country);
            continue;
        }
        if (std::vector<Value>* list = member_array(*nations, nation + "_dealers")) list->push_back(Value::string(q.key));
        // The maker's own member takes the value of the nation's _hall, or an empty value when
        // there is none. It is defined only after the search, so members does not change while it
        // is being walked.
        const auto hall = nations->find(nation + "_hall");
        const Value value = hall ? hall->value : Value();
        nations->define(q.key, value);
        if (dealers && !dealers->find(q.key + "_subtuner")) dealers->define(q.key + "_subtuner", Value());
    }
}

void remove_mod_maker_from_menus(CarServices& natives, const std::string& key) {
    script::Vm& vm = natives.runtime->vm();
    // Searches every array with the ending, since the page chosen when the maker was added is not
    // recorded. A missing module is passed over.
    const auto take_out = [&](script::Module* m, const std::string& end) {
        if (!m) return;
        for (const auto& [name, var] : m->members) {
            if (!ends_with(name, end) || !var || var->value.kind != Kind::array) continue;
            std::erase_if(*var->value.items(), [&](const Value& v) { return v.kind == Kind::text && v.as_string() == key; });
        }
    };
    take_out(module_at(vm, "ArcadeProject::MakerData"), "_makers");
    script::Module* nations = module_at(vm, "VXmodeProject::NationData");
    take_out(nations, "_dealers");
    // Without this the check in add_mod_makers_to_menus would take the maker as placed and never
    // put it back on a VXmode page.
    if (nations) nations->members.erase(key);
}

} // namespace kelv::menu
