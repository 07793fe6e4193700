// The race data class "MRaceData" and the race entries over a database whose RACE row,
// ALLOW_ENTRY row and race file come from the input (on the race data database of
// tests/support/race_data_db.h). Input: u16 RACE row size, u16 ALLOW_ENTRY row size, u16
// race file size (each at most 4,096) and their bytes, then calls: u8 member (of the object's
// members in name order), u8 argument count (mod 4) and the arguments (u8 kind: nil, u32
// integer, u32 console float, a text from a table). Nothing may crash, read outside the
// rows or the file, or raise a script error.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/menu_input.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_race/race_natives.h"
#include "game/script/vm.h"
#include "tests/support/race_data_db.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelv::script::Kind;
using kelv::script::Value;

constexpr const char* kTexts[] = {"", "fz", "event_a", "usevent_r", "event_r", "x", "0", "2.5"};

using Input = kelv::fuzz::FieldInput;

Value argument(Input& in) {
    switch (in.u8() % 4) {
    case 0: return Value();
    case 1: return Value::of_int(static_cast<std::int32_t>(in.un(4)));
    case 2: return Value::of_float(in.un(4));
    default: return Value::string(kTexts[in.u8() % (sizeof kTexts / sizeof kTexts[0])]);
    }
}

} // namespace

// The script values hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    const std::size_t row_size = std::min<std::uint32_t>(in.un(2), 4'096);
    const std::size_t allow_size = std::min<std::uint32_t>(in.un(2), 4'096);
    const std::size_t file_size = std::min<std::uint32_t>(in.un(2), 4'096);
    kelv::test::RaceDataDb db;
    std::vector<std::uint8_t> row = in.bytes(row_size);
    row.resize(row_size, 0);
    std::vector<std::uint8_t> allow = in.bytes(allow_size);
    allow.resize(allow_size, 0);
    // The row's ALLOW_ENTRY id names the input's row.
    const std::uint32_t allow_id =
        row.size() >= 12 ? static_cast<std::uint32_t>(row[8] | row[9] << 8 | row[10] << 16 | row[11] << 24) : 7;
    db.races = {{"fz", row}, {"usevent_r", row}};
    db.race_row_bytes = static_cast<std::uint32_t>(row_size);
    db.allow_row_bytes = static_cast<std::uint32_t>(allow_size);
    db.allow_entries = {{allow_id, allow}};
    db.race_files = {{"fz", in.bytes(file_size)}};
    const kelv::test::FileTree tree = db.files();
    const kelv::fuzz::Files& files = tree.files();

    kelv::menu::RuntimeConfig config;
    config.list_folder = kelv::fuzz::list_files(files);
    kelv::menu::install_menu_libraries();
    kelv::menu::Runtime rt(kelv::fuzz::reader_of(files), std::move(config));
    kelv::script::Vm& vm = rt.vm();
    vm.require("menu");
    const auto services = kelv::menu::services_of(rt);
    if (!services) return 0;
    kelv::menu::Database& database = *services->database;
    database.get(services->config);
    for (const char* code : {"fz", "event_r", "usevent_r", ""}) (void)kelv::menu::race_entries(database, code);

    std::vector<Value> objects;
    for (const char* code : {"fz", "event_r", "nothing"})
        objects.push_back(vm.call(vm.lookup("MRaceData"), std::vector<Value>{Value::string(code)}));
    const Value available = vm.lookup("MRaceData::available");
    for (int calls = 0; in.more() && calls < 256; ++calls) {
        const std::uint8_t which = in.u8();
        const std::uint8_t member = in.u8();
        std::vector<Value> args;
        for (std::size_t n = in.u8() % 4; n > 0; --n) args.push_back(argument(in));
        if (which == 255) {
            (void)vm.call(available, args);
            continue;
        }
        const Value self = objects[which % objects.size()];
        kelv::menu::Object* object = kelv::menu::object_of(self);
        if (!object || object->members.empty()) continue;
        auto it = object->members.begin();
        std::advance(it, member % object->members.size());
        const Value value = vm.attribute(self, it->first);
        if (value.kind == Kind::function) (void)vm.call(value, args);
    }
    return 0;
}
