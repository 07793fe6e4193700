// The car and course data statics, the opponent pick native and the garage lists over a
// disc database whose files come from the input: chunks (u8 file, u16 length, bytes) of the
// tables and label lists of "specdb/DB/". Every static is called with the first labels of
// the lists and with arguments of every kind; the garage holds those cars. Nothing may crash
// or raise a script error of its own.

#include "fuzz/support/menu_input.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_race/opponents.h"
#include "game/session/game_state.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using kelv::menu::Runtime;
using kelv::script::Value;

constexpr const char* kFiles[] = {"GENERIC_CAR.dbt",       "GENERIC_CAR.idi",       "ARCADEINFO_NORMAL.dbt",
                                  "ARCADEINFO_NORMAL.idi", "COURSE.dbt",            "COURSE.idi",
                                  "RACE.idi",              "ENEMY_CARS.idi",        "UnistrDB.sdb",
                                  "CARS/0000000000000000", "CARS/0000000000000001", "CARS/0000000000000002",
                                  "TUNER_LIST.dbt",        "CAR_NAME_american.dbt", "american_StrDB.sdb",
                                  "FRONTTIRE.dbt",         "GEAR.dbt",              "WHEEL.idi",
                                  "record"};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];


} // namespace

// The script values and live trees hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::Files files;
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::size_t file = data[at] % kFileCount;
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        files[std::string("specdb/DB/") + kFiles[file]].assign(data + at + 3, data + at + 3 + length);
        at += 3 + length;
    }
    files["specdb/DB/GENERIC_CAR.idi"];
    kelv::menu::RuntimeConfig config;
    config.list_folder = kelv::fuzz::list_files(files);
    kelv::menu::install_menu_libraries();
    Runtime rt(kelv::fuzz::reader_of(files), std::move(config));
    kelv::menu::install_fallback_world(rt);
    const auto natives = kelv::menu::natives_of(rt);
    if (!natives) return 0;
    kelv::menu::Database& database = *natives->database;
    database.tables.makers = {{0, "m0"}, {1, "m1"}};
    database.tables.tuners = {{0, "t0"}, {2, "t2"}};
    database.tables.countries = {{0, "c0"}, {1, "c1"}};
    database.tables.categories = {{0, "k0"}, {3, "k3"}};

    std::vector<std::string> cars = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindCar));
    const std::vector<std::string> courses = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindCourse));
    cars.push_back("");
    kelv::script::Vm& vm = rt.vm();
    std::vector<Value> values{Value{}, Value::of_int(-1), Value::of_int(2), Value::of_int(0x7FFFFFFF),
                              Value::of_float(0xC0490FDBu), Value::of_float(0x7F800000u), Value::string("0x"),
                              Value::string("-0"), Value::string("99999999999999999999")};
    for (const auto& c : courses) values.push_back(Value::string(c));
    for (const auto& c : cars) values.push_back(Value::string(c));
    kelv::menu::opponents::pick_record().chosen = {{"x", 1}};
    {
        for (const char* cls : {"MCarData", "MCourseData", "MDatabase"}) {
            const auto* module = kelv::script::heap_as<kelv::script::Module>(vm.lookup(std::string("menu::") + cls));
            if (!module) continue;
            for (const auto& [name, member] : module->members) {
                const Value fn = member->get(vm);
                if (!fn.heap || !fn.heap->callable()) continue;
                for (std::size_t a = 0; a < values.size(); ++a) {
                    vm.call(fn, std::vector{values[a]});
                    vm.call(fn, std::vector{values[a], values[(a + 3) % values.size()],
                                            values[(a + 5) % values.size()]});
                }
            }
        }
    const Value car = kelv::menu::make_car_object(rt, cars.front(), 0);
        const Value pick = vm.lookup("menu::MCarData::PickUpEnemyCars");
        std::vector<Value> list(values.begin(), values.end());
        vm.call(pick, std::vector{car, Value::array(list), values[4], values[5], values[3], values[2]});

        const auto garage = natives->make_garage(&rt.state());
        const Value g = garage->as_value();
        for (const auto& label : cars) vm.call(vm.attribute(g, "addCar"), std::vector{Value::string(label)});
        vm.call(vm.attribute(g, "changeRidingCar"), std::vector{Value::of_int(0)});
        vm.attribute(g, "riding_car");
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
                std::vector<std::uint8_t> bytes(kelv::menu::CarRecord::kSize, 0xFF);
                std::copy_n(record->second.begin(), std::min(bytes.size(), record->second.size()), bytes.begin());
                kelv::menu::CarRecord& r = handle->own_record;
                for (std::size_t k = 0; k < 3; ++k) std::memcpy(r.sheets[k].data(), bytes.data() + 376 * k, 376);
                std::memcpy(r.wheels.data(), bytes.data() + 1128, 32);
                std::memcpy(&r.selector, bytes.data() + 1160, 4);
                std::memcpy(r.parts.data(), bytes.data() + 1164, 12);
                std::memcpy(r.condition_block.data(), bytes.data() + 1176, 32);
            }
            std::vector<Value> kinds = values;
            for (const Value& v : {Value::of_int(31), Value::of_int(25), Value::of_int(8), Value::of_float(0x7FC00000u),
                                   Value::of_float(0x7149F2CAu), Value::string("SNOW"), Value::string("%d%s%n%x"),
                                   Value::array({Value::of_int(1)}), object})
                kinds.push_back(v);
            auto* members = kelv::menu::object_of(object);
            for (const kelv::menu::CarMember& m : kelv::menu::kCarMembers) {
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
    }
    return 0;
}
