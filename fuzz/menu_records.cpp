// The career record objects of the game object (over the database of
// tests/support/records_disc.h) and a game state whose record blocks, day and day log come
// from the input, then native calls with decoded arguments of every kind. Input: a flags byte; for each of the licence, course and machine-test blocks a u24 length
// (at most 80,000: the new game's bytes, cut or padded with zeros) and a u16 count of input
// bytes copied over its start; the u32 day; a u8 count of 16-byte day events. Then calls:
// u8 object (the nine record objects and every object a call returned), u8 member, u8
// argument count (mod 8) and the arguments (u8 kind: nil, u32 integer, u32 console float,
// text from a table or u8-long input bytes, an array, an object); a member byte of 255
// instead resizes a block by the next u8 and u16. Nothing may crash, raise a script error or
// touch bytes outside a block.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/menu_input.h"
#include "fuzz/support/natives_runtime.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_race/records.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/records_disc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelv::menu::GameState;
using kelv::script::Kind;
using kelv::script::Value;

constexpr const char* kTexts[] = {
    "",           "gold",          "Gold",       "NONE",       "license",      "event",        "mission",
    "l0b0001",    "usl0a0016",     "l0m0040",    "l0c0003",    "l0b",          "lia",          "car_a",
    "course_a",   "course_b",      "event_1",   "wheel_snow", "wing_gt",      "SNOW",         "TIME_TRIAL",
    "0_400",      "MAXSPEED",      "LASVEGAS",   "2,4",        "3,1",          "new_record_time", "license_0b",
    "AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDDEEEE",      "lcutcutcutcutcu", "-2147483648,2147483647"};
constexpr std::size_t kTextCount = sizeof kTexts / sizeof kTexts[0];
constexpr const char* kObjects[] = {"calendar",       "race_record", "license_record", "course_record",
                                    "machine_record", "present",     "used_car",       "favorite_car",
                                    "favorite_course"};

using Input = kelv::fuzz::FieldInput;

Value argument(Input& in, const std::vector<Value>& objects) {
    switch (in.u8() % 7) {
    case 0: return Value();
    case 1: return Value::of_int(static_cast<std::int32_t>(in.un(4)));
    case 2: return Value::of_float(in.un(4));
    case 3: return Value::string(kTexts[in.u8() % kTextCount]);
    case 4: {
        const std::vector<std::uint8_t> bytes = in.bytes(in.u8());
        return Value::string(std::string(bytes.begin(), bytes.end()));
    }
    case 5: return Value::array({Value::of_int(static_cast<std::int32_t>(in.u8())), Value::string("gold")});
    default: return objects.empty() ? Value() : objects[in.u8() % objects.size()];
    }
}

std::vector<std::uint8_t>& some_block(GameState& game, std::uint8_t which) {
    switch (which % 3) {
    case 0: return game.course_records;
    case 1: return game.course_units;
    default: return game.extra_course_units;
    }
}

} // namespace

// The script values hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    static const kelv::fuzz::Files files = kelv::test::record_database().files();
    const std::unique_ptr<kelv::menu::Runtime> runtime = kelv::fuzz::natives_runtime(files);
    if (!runtime) return 0;
    kelv::menu::Runtime& rt = *runtime;
    const auto natives = kelv::menu::natives_of(rt);

    const std::uint8_t flags = in.u8();
    GameState& game = rt.state();
    if (flags & 1) {
        kelv::fuzz::fill_block(game.course_records, in);
        kelv::fuzz::fill_block(game.course_units, in);
        kelv::fuzz::fill_block(game.extra_course_units, in);
    }
    if (flags & 2) game.day = static_cast<std::int32_t>(in.un(4));
    for (std::size_t n = in.u8(); n > 0 && in.more(); --n) {
        kelv::menu::DayEvent event;
        const std::vector<std::uint8_t> bytes = in.bytes(16);
        std::memcpy(&event, bytes.data(), std::min(bytes.size(), sizeof event));
        game.calendar.push_back(event);
    }
    if (flags & 4) game.favorite_cars.assign(40, "car_a");
    if (flags & 8) {
        kelv::menu::Database& database = *natives->database;
        database.get(natives->config);
        (void)kelv::menu::event_avex_allowed(database, game, static_cast<std::uint8_t>(flags >> 4));
        kelv::menu::hold_every_license(rt);
    }

    kelv::script::Vm& vm = rt.vm();
    const Value game_object = vm.lookup("game");
    std::vector<Value> objects;
    for (const char* name : kObjects) objects.push_back(vm.attribute(game_object, name));
    for (int calls = 0; in.more() && calls < 256; ++calls) {
        const std::uint8_t target = in.u8();
        const std::uint8_t member = in.u8();
        if (member == 255) {
            std::vector<std::uint8_t>& block = some_block(game, target);
            const std::size_t cut = in.u8() & 1 ? in.un(2) : 0;
            block.resize(cut < block.size() ? block.size() - cut : block.size() + in.un(2) % 4096);
            continue;
        }
        kelv::menu::Object* object = kelv::menu::object_of(objects[target % objects.size()]);
        if (!object || object->members.empty()) continue;
        auto it = object->members.begin();
        std::advance(it, member % object->members.size());
        const std::string name = it->first;
        std::vector<Value> args;
        for (std::size_t n = in.u8() % 8; n > 0; --n) args.push_back(argument(in, objects));
        const Value self = objects[target % objects.size()];
        const Value value = vm.attribute(self, name);
        if (value.kind == Kind::function) {
            const Value result = vm.call(value, args);
            if (result.kind == Kind::object && objects.size() < 48) objects.push_back(result);
        } else if (!args.empty()) {
            self.heap->member(vm, self, name)->set(vm, args[0]);
        }
    }
    return 0;
}
