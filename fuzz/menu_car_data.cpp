// The car and course data statics, the opponent pick native and the garage lists over a
// disc database whose files come from the input: chunks (u8 file, u16 length, bytes) of the
// tables and label lists of "specdb/DB/". Every static is called with the first labels of
// the lists and with arguments of every kind; the garage holds those cars. Nothing may crash
// or raise a script error of its own. The garage class's sorts run over arrays of cars,
// numbers, texts and objects made from the input; the mod cars and makers of the input join
// fuzzed car data, maker and nation modules, leave and come back.

#include "fuzz/support/menu_input.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/mod_cars.h"
#include "game/menu_cars/refresh_mod_cars.h"
#include "game/script/module.h"
#include "game/session/game_state.h"
#include "game/script/vm.h"
#include "game/sim/record/equipment.h"

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using kelv::menu::Runtime;
using kelv::script::Value;

// A chunk's first byte modulo the list's length picks the name, so 20 gives "modules" and 21 wraps
// to "GENERIC_CAR.dbt". Adding or moving an entry changes which file the bytes of a saved input
// feed. This function itself reads the bytes of "record", "mods" and "modules" further down.
constexpr const char* kFiles[] = {"GENERIC_CAR.dbt",       "GENERIC_CAR.idi",       "ARCADEINFO_NORMAL.dbt",
                                  "ARCADEINFO_NORMAL.idi", "COURSE.dbt",            "COURSE.idi",
                                  "RACE.idi",              "ENEMY_CARS.idi",        "UnistrDB.sdb",
                                  "CARS/0000000000000000", "CARS/0000000000000001", "CARS/0000000000000002",
                                  "TUNER_LIST.dbt",        "CAR_NAME_american.dbt", "american_StrDB.sdb",
                                  "FRONTTIRE.dbt",         "GEAR.dbt",              "WHEEL.idi",
                                  "record",                "mods",                  "modules"};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];


} // namespace

// The script values and live trees hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

// Runs in stages that share one Runtime: chunks become files, then come the statics, the garage,
// the car object members, the sorts and the mod cars. The sort stage reads the raw input again
// from its start, so the same bytes serve both as chunks and as array elements.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::Files files;
    std::size_t at = 0;
    // One or two bytes left at the end are too few for a header and are ignored.
    while (at + 3 <= size) {
        const std::size_t file = data[at] % kFileCount;
        // The length is little-endian and cut to what is left: length bytes 05 01 mean 261, but
        // with 10 bytes remaining the chunk takes 10. A later chunk for the same file replaces the
        // earlier one.
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        files[std::string("specdb/DB/") + kFiles[file]].assign(data + at + 3, data + at + 3 + length);
        at += 3 + length;
    }
    // Indexing creates an empty file when no chunk named it and leaves existing bytes alone. It
    // has to come before the folder listing is made from the files.
    files["specdb/DB/GENERIC_CAR.idi"];
    kelv::menu::RuntimeConfig config;
    config.list_folder = kelv::fuzz::list_files(files);
    kelv::menu::install_menu_libraries();
    Runtime rt(kelv::fuzz::reader_of(files), std::move(config));
    kelv::menu::install_fallback_world(rt);
    const auto natives = kelv::menu::natives_of(rt);
    if (!natives) return 0;
    kelv::menu::Database& database = *natives->database;
    // Small fixed tables replace whatever was there, so these names do not depend on the input.
    // The tuner numbers skip 1 and the category numbers jump from 0 to 3.
    database.tables.makers = {{0, "m0"}, {1, "m1"}};
    database.tables.tuners = {{0, "t0"}, {2, "t2"}};
    database.tables.countries = {{0, "c0"}, {1, "c1"}};
    database.tables.categories = {{0, "k0"}, {3, "k3"}};

    std::vector<std::string> cars = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindCar));
    const std::vector<std::string> courses = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindCourse));
    // Besides testing an empty label, this keeps the list from being empty, which cars.front() and
    // the modulo by cars.size() below rely on.
    cars.push_back("");
    kelv::script::Vm& vm = rt.vm();
    // The calls below use some of these by position, so keep the order of the first six. Floats
    // are given as bit patterns; 0x7F800000 is positive infinity. The nine entries and the empty
    // car label make at least ten.
    std::vector<Value> values{Value{}, Value::of_int(-1), Value::of_int(2), Value::of_int(0x7FFFFFFF),
                              Value::of_float(0xC0490FDBu), Value::of_float(0x7F800000u), Value::string("0x"),
                              Value::string("-0"), Value::string("99999999999999999999")};
    for (const auto& c : courses) values.push_back(Value::string(c));
    for (const auto& c : cars) values.push_back(Value::string(c));
    {
        for (const char* cls : {"MCarData", "MCourseData", "MDatabase"}) {
            const auto* module = kelv::script::heap_as<kelv::script::Module>(vm.lookup(std::string("menu::") + cls));
            if (!module) continue;
            for (const auto& [name, member] : module->members) {
                const Value fn = member->get(vm);
                // Members that hold plain values rather than functions are passed over.
                if (!fn.heap || !fn.heap->callable()) continue;
                for (std::size_t a = 0; a < values.size(); ++a) {
                    vm.call(fn, std::vector{values[a]});
                    // The offsets 3 and 5 give three different positions, since the list has at
                    // least ten values. With exactly ten, a = 8 passes entries 8, 1 and 3.
                    vm.call(fn, std::vector{values[a], values[(a + 3) % values.size()],
                                            values[(a + 5) % values.size()]});
                }
            }
        }
    const Value car = kelv::menu::make_car_object(rt, cars.front(), 0);
        const Value pick = vm.lookup("menu::MCarData::PickUpEnemyCars");
        std::vector<Value> list(values.begin(), values.end());
        // The candidate list is deliberately mixed: it holds numbers, texts and an empty value
        // beside real labels. The four arguments after it are two floats, the largest 32-bit
        // integer and 2.
        vm.call(pick, std::vector{car, Value::array(list), values[4], values[5], values[3], values[2]});

        const auto garage = natives->make_garage(&rt.state());
        const Value g = garage->as_value();
        // The garage must be filled before a riding car is chosen by index 0. The empty label is
        // offered too.
        for (const auto& label : cars) vm.call(vm.attribute(g, "addCar"), std::vector{Value::string(label)});
        vm.call(vm.attribute(g, "changeRidingCar"), std::vector{Value::of_int(0)});
        // The result is dropped because the read itself is the test.
        vm.attribute(g, "riding_car");
        // "c1" and "t2" are names from the country and tuner tables set above.
        vm.call(vm.attribute(g, "pickup"), std::vector{Value::string("c1"), Value::string("t2"), Value::string("FR")});
        vm.call(vm.attribute(g, "pickupTuner"));
        vm.call(vm.attribute(g, "pickupCountry"));

        // Every car object member with arguments of every kind, over the fuzzed record.
        const auto record = files.find("specdb/DB/record");
        for (const auto& label : cars) {
            const Value object = kelv::menu::make_car_object(rt, label, 0);
            kelv::menu::CarHandle* handle = kelv::menu::car_handle(object);
            if (!handle) continue;
            if (record != files.end()) {
                // Starting from 0xFF means a short record leaves its tail as all ones: 100 input
                // bytes reach just the start of the first sheet, and the selector stays
                // 0xFFFFFFFF.
                std::vector<std::uint8_t> bytes(kelv::menu::CarRecord::kSize, 0xFF);
                std::copy_n(record->second.begin(), std::min(bytes.size(), record->second.size()), bytes.begin());
                kelv::menu::CarRecord& r = handle->own_record;
                // The fields are filled from consecutive offsets: three sheets of 376 bytes end at
                // 1128, the wheels at 1160, the selector at 1164, the parts at 1176 and the
                // condition block at 1208. The selector is taken as it comes, with no range check.
                for (std::size_t k = 0; k < 3; ++k) std::memcpy(r.sheets[k].data(), bytes.data() + 376 * k, 376);
                std::memcpy(r.wheels.data(), bytes.data() + 1128, 32);
                std::memcpy(&r.selector, bytes.data() + 1160, 4);
                std::memcpy(r.parts.data(), bytes.data() + 1164, 12);
                std::memcpy(r.condition_block.data(), bytes.data() + 1176, 32);
            }
            // A fresh copy for each car keeps the extra values, among them the car object itself,
            // from piling up in the shared list.
            std::vector<Value> kinds = values;
            for (const Value& v : {Value::of_int(31), Value::of_int(25), Value::of_int(8), Value::of_float(0x7FC00000u),
                                   Value::of_float(0x7149F2CAu), Value::string("SNOW"), Value::string("%d%s%n%x"),
                                   Value::array({Value::of_int(1)}), object})
                kinds.push_back(v);
            auto* members = kelv::menu::object_of(object);
            for (const kelv::menu::CarMember& m : kelv::menu::kCarMembers) {
                // Properties are read and then assigned every kind of value, while the other
                // members are called. One object serves the whole loop, so later members meet the
                // state that earlier writes and calls left behind.
                if (m.property) {
                    for (const Value& v : kinds) {
                        vm.attribute(object, m.name);
                        members->member(vm, object, m.name)->set(vm, v);
                    }
                    continue;
                }
                const Value fn = vm.attribute(object, m.name);
                vm.call(fn, {});
                for (std::size_t a = 0; a < kinds.size(); ++a)
                    vm.call(fn, std::vector{kinds[a], kinds[(a + 2) % kinds.size()], kinds[(a + 7) % kinds.size()]});
            }
        }

        // The garage class's 13 sorts over an array made from the input: cars with fuzzed
        // figures and paints, numbers, texts and objects whose key members answer anything.
        const Value garage_class = vm.lookup("menu::MCarGarage");
        std::vector<Value> elements;
        // This object answers the sort keys with the wrong kinds, one of them being the object
        // itself. Its method captures a shared pointer to its owner, a cycle that lasts until
        // clear() after the sorts.
        auto odd = std::make_shared<kelv::menu::Object>("Odd");
        odd->set("short_name", Value::of_int(3));
        odd->set("getAspiration", Value::string("15"));
        odd->method("getDTrainType", [odd](kelv::script::Vm&, const Value&, std::span<const Value>) { return odd->as_value(); });
        // Four bytes make one element, and the cap of 300 bounds the cost of the sorts. The first
        // byte modulo 6 picks the kind, with two of the six outcomes giving cars.
        for (std::size_t i = 0; i + 4 <= size && elements.size() < 300; i += 4) {
            const std::uint8_t* b = data + i;
            switch (b[0] % 6) {
            case 0:
            case 1: {
                // The second argument runs from -1 to 2: a byte of 7 gives 3 - 1 = 2.
                const Value object = vm.call(garage_class, std::vector{Value::string(cars[b[1] % cars.size()]),
                                                                       Value::of_int(b[2] % 4 - 1)});
                if (kelv::menu::CarHandle* handle = kelv::menu::car_handle(object)) {
                    // The figures go past sensible ranges: power spans -125056 to 124079 and
                    // weight -100 to 3215. The ride order has just seven values, so ties are
                    // common in longer arrays.
                    handle->shown_power = static_cast<std::int8_t>(b[3]) * 977;
                    handle->shown_weight = b[2] * 13 - 100;
                    handle->obtained_day = static_cast<std::int8_t>(b[1]) * 100003;
                    handle->ride_order = b[3] % 7;
                    handle->record()->selector = static_cast<std::int8_t>(b[1]);
                    handle->record()->sheets[handle->record()->active()][kelv::sim::place::paint] = b[3];
                }
                // The result goes in even when it has no car handle, so the sorts also meet
                // whatever the class call returned instead.
                elements.push_back(object);
                break;
            }
            case 2: elements.push_back(Value::of_int(static_cast<std::int8_t>(b[1]))); break;
            // The two bytes fill the upper half of the bit pattern, which reaches the special
            // values: 7F and C0 give 0x7FC00000, a NaN.
            case 3: elements.push_back(Value::of_float(std::uint32_t(b[1]) << 24 | std::uint32_t(b[2]) << 16)); break;
            // The text has zero to two bytes, so it stays within the element's four bytes. It may
            // hold NUL bytes.
            case 4: elements.push_back(Value::string(std::string(reinterpret_cast<const char*>(b + 1), b[3] % 3))); break;
            default: elements.push_back(b[1] & 1 ? odd->as_value() : values[b[2] % values.size()]); break;
            }
        }
        if (const auto* cls = kelv::script::heap_as<kelv::script::Module>(garage_class)) {
            for (const auto& [name, member] : cls->members) {
                const Value fn = member->get(vm);
                if (!fn.heap || !fn.heap->callable()) continue;
                // Each member gets a new array made from the same elements, so no member starts
                // from the order another one left.
                const Value array = Value::array(elements);
                vm.call(fn, std::vector{array});
                // Taken after the one-argument call, so the size check below compares the array
                // before and after the two-argument call.
                const std::vector<Value> before = *array.items();
                vm.call(fn, std::vector{array, values[size % values.size()]});
                // A sort only reorders.
                if (array.items()->size() != before.size()) __builtin_trap();
                for (const Value& v : values) vm.call(fn, std::vector{v});
            }
        }
        odd->clear();

        // The mod cars and makers the "mods" bytes describe, over modules the "modules"
        // bytes build, through a listing that drops and brings back cars.
        static const std::vector<std::uint8_t> kNone;
        // Returns a reference into the stored files, or to a static empty vector when the input
        // had no such chunk, so the callers need no null check.
        const auto bytes_of = [&](const char* name) -> const std::vector<std::uint8_t>& {
            const auto it = files.find(std::string("specdb/DB/") + name);
            return it == files.end() ? kNone : it->second;
        };
        const std::vector<std::uint8_t>& mods = bytes_of("mods");
        // Leaves out the cars whose number is a multiple of skip; 0 lists them all. A partial last
        // group of four bytes still gets a line, though build needs a full group: six bytes list
        // c0 and c1 but build c0 alone.
        const auto listing = [&](std::size_t skip) {
            std::string text;
            for (std::size_t i = 0; i * 4 < mods.size() && i < 24; ++i)
                if (skip == 0 || i % skip != 0) text += "m\tmods/m/cars/c" + std::to_string(i) + ".ini\n";
            auto& file = files["mods/.cars"];
            file.assign(text.begin(), text.end());
        };
        // Makes the mod cars from the input bytes instead of reading .ini files. A car is built if
        // its path is in the listing and, when a current set is given, that set does not already
        // have it. The ".ini" ending keeps c1 from matching c10.
        const auto build = [&mods](std::string_view list, const kelv::db::ModCars* current) {
            kelv::db::ModCars set;
            for (std::size_t i = 0; i * 4 + 4 <= mods.size() && i < 24; ++i) {
                const std::string label = "c" + std::to_string(i);
                const std::string path = "mods/m/cars/" + label + ".ini";
                if (list.find(path) == std::string_view::npos) continue;
                if (current && current->def(label)) continue;
                const std::uint8_t* b = mods.data() + 4 * i;
                // Ids run from 0x800 to 0x8FF and come from one input byte, so two cars can share
                // an id.
                const std::uint32_t id = 0x800u + b[0];
                kelv::db::ModCarStatus status;
                status.path = path;
                status.label = label;
                set.statuses.push_back(status);
                kelv::db::ModCarDef& def = set.defs[label];
                def.label = label;
                def.path = path;
                def.for_sale = b[2] & 1;
                def.logo = b[2] & 2 ? "../x.png" : "";
                // The row has 0 to 31 bytes, so the two writes need their size checks: with b[3] =
                // 15 the row ends at index 14, which is set, and index 15 does not exist.
                std::vector<std::uint8_t> row(b[3] % 32, 0);
                if (row.size() > 15) row[15] = b[1] % 8;
                if (row.size() > 14) row[14] = b[3];
                set.added_rows["GENERIC_CAR"].emplace_back(id, row);
                set.added_labels["GENERIC_CAR"].emplace_back(label, id);
                // Repeats the id and label added above under the car's own label, so the set
                // records which rows and labels came from which car. The two must stay in step.
                set.owned[label].rows["GENERIC_CAR"] = {id};
                set.owned[label].labels["GENERIC_CAR"] = {label};
            }
            return set;
        };
        kelv::db::ModBuilders builders;
        builders.build = [build](kelv::db::SpecDb&, std::string_view list, const std::map<int, std::string>&) {
            return build(list, nullptr);
        };
        builders.build_more = [build](kelv::db::SpecDb&, std::string_view list, const std::map<int, std::string>&,
                                      const kelv::db::ModCars& current) { return build(list, &current); };
        builders.read_makers = [&mods](std::string_view, const std::map<int, std::string>&,
                                       const std::map<int, std::string>&, const std::map<int, std::string>&,
                                       const kelv::db::ModMakers*) {
            kelv::db::ModMakers set;
            for (std::size_t i = 0; i * 4 + 4 <= mods.size() && i < 6; ++i) {
                // Makers are read in groups of four from the end of the bytes, while cars are read
                // from the front, so the two overlap only when the data is short.
                const std::uint8_t* b = mods.data() + mods.size() - 4 * (i + 1);
                kelv::db::ModMakerDef d;
                // There are four possible keys for up to six makers, so five or more always repeat
                // a key.
                d.key = "k" + std::to_string(b[0] % 4);
                d.name = "n";
                d.country = b[1] % 3 == 0 ? "IT" : b[1] % 3 == 1 ? "JP" : "";
                d.maker_number = b[2] % 10;
                d.second_number = static_cast<std::int8_t>(b[3]);
                d.country_number = static_cast<std::int8_t>(b[1]) / 16;
                set.defs.push_back(d);
            }
            return set;
        };
        // The listing and the builders must be in place, and the loaded flag cleared, before
        // database.get runs below.
        listing(0);
        database.mod_builders = builders;
        database.loaded = false;
        if (database.get(natives->config)) {
            const std::vector<std::uint8_t>& shape = bytes_of("modules");
            const std::vector<std::string> kNames{"Italy_makers", "_makers", "e_nation_list", "e_nation_list2",
                                                  "Italy2",       "Italy_dealers", "Italy_hall", "k0_subtuner",
                                                  "m1_carlist",   "m1_carnum",     "k0_carlist", "k0",
                                                  "k1_carnum",    "Japan_makers",  "2",          "e_nation_list3"};
            const auto value_of = [&](std::uint8_t b, std::size_t depth) -> Value {
                switch (b % 7) {
                case 0: return Value();
                // Gives small signed numbers: byte 246 is -10 as a signed byte and becomes -1.
                case 1: return Value::of_int(static_cast<std::int8_t>(b) / 7);
                case 2: return Value::string(b & 0x10 ? "IT" : "k" + std::to_string(b % 4));
                case 3: {
                    std::vector<Value> items;
                    // Numbers stand at even places and texts at odd ones. Byte 24 gives four
                    // items: 0, "IT", 2, "m1".
                    for (std::size_t j = 0; j < b % 5; ++j)
                        items.push_back(j % 2 ? Value::string(j % 3 ? "IT" : "m1") : Value::of_int(static_cast<int>(j)));
                    return Value::array(items);
                }
                case 4: return Value::array({Value::string("k0"), Value::string("c" + std::to_string(b % 5))});
                // The byte lands exactly in the exponent bits, so 131 gives 2 to the power 4, or
                // 16.
                case 5: return Value::of_float(std::uint32_t(b) << 23);
                default: return depth > 0 ? Value::of_int(0) : Value::string("");
                }
            };
            std::vector<std::shared_ptr<kelv::script::Module>> modules;
            const auto add_module = [&](const std::shared_ptr<kelv::script::Module>& parent, const std::string& name) {
                auto m = std::make_shared<kelv::script::Module>(name, parent);
                parent->define(name, m->as_value());
                modules.push_back(m);
                return m;
            };
            auto arcade = add_module(vm.root, "ArcadeProject");
            add_module(arcade, "MakerData");
            add_module(arcade, "MakerRoot");
            auto career = add_module(vm.root, "VXmodeProject");
            add_module(career, "NationData");
            add_module(career, "DealerData");
            // Unlike the other modules, this one is not defined in the root; it is handed directly
            // to the functions that extend the lists.
            auto list = std::make_shared<kelv::script::Module>("carlist", vm.root);
            modules.push_back(list);
            modules.push_back(add_module(list, "NewCarData"));
            modules.push_back(add_module(list, "CarData"));
            // Each pair of bytes picks a module and a name, and their XOR picks the value. For
            // example, 6 and 0 put an empty text under "Italy_makers" in the car list module.
            for (std::size_t i = 0; i + 2 <= shape.size() && i < 256; i += 2) {
                auto& m = modules[shape[i] % modules.size()];
                const std::string& name = kNames[shape[i + 1] % kNames.size()];
                if (m == list && (name == "NewCarData" || name == "CarData")) continue;
                m->define(name, value_of(static_cast<std::uint8_t>(shape[i] ^ shape[i + 1]), 0));
            }
            kelv::menu::add_mod_cars_to_lists(*natives, list);
            kelv::menu::add_mod_makers_to_menus(*natives);
            // The second pass runs over lists that already went through the first one and the
            // maker pass.
            kelv::menu::add_mod_cars_to_lists(*natives, list);
            auto& garage = rt.state().garage;
            garage.resize(3);
            // These labels are the ones build gives to mod cars, so the garage owns cars that the
            // listings below take away and bring back. The last car's code does not fit in 32
            // bits.
            for (std::size_t i = 0; i < garage.size(); ++i) {
                garage[i].label = "c" + std::to_string(i);
                garage[i].used = static_cast<std::uint8_t>(i);
                garage[i].unknown_code = i == 2 ? 0x100000800ll : -1;
            }
            rt.state().current_car = 1;
            // Skip 2 drops c0 and c2, skip 3 brings c2 back but drops c3 and keeps c0 out, and
            // skip 0 restores them all. The current car, c1, stays listed throughout. Each listing
            // must be written before its refresh.
            listing(2);
            kelv::menu::refresh_mod_cars(*natives);
            listing(3);
            kelv::menu::refresh_mod_cars(*natives);
            listing(0);
            kelv::menu::refresh_mod_cars(*natives);
            for (const char* path : {"piece/car_logo/c0.img", "piece/car_pict/c1.img", "piece/tuner_logo/k0.img"})
                kelv::menu::mod_picture_size(*natives, path);
            // Clearing drops the definitions through which the modules hold one another, before
            // the Runtime goes away.
            for (auto& m : modules) m->clear();
        }
    }
    return 0;
}
