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
#include "game/menu_race/opponents.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using kelv::menu::Runtime;
using kelv::script::Value;

constexpr const char* kFiles[] = {"GENERIC_CAR.dbt",       "GENERIC_CAR.idi", "ARCADEINFO_NORMAL.dbt",
                                  "ARCADEINFO_NORMAL.idi", "COURSE.dbt",      "COURSE.idi",
                                  "RACE.idi",              "ENEMY_CARS.idi",  "UnistrDB.sdb"};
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
    }
    return 0;
}
