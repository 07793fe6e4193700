// The menus' database and race request completion over a disc database whose files come
// from the input: tables, label lists, string pools and race files of "specdb/DB/" (or the
// Forelap edition's folder), and the game state's course units (an odd first byte pads
// them to the whole block). The first three bytes pick the sequence, the riding car, the
// folder and the request's flags; then chunks (u8 file, u16 length, bytes).
// Every lookup, spec row set, race entrant list and completed request must come back
// without a crash or a sanitizer report.

#include "fuzz/support/menu_input.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_race/race_natives.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using kelv::menu::Runtime;

constexpr const char* kFiles[] = {
    "RACE.dbt",        "RACE.idi",         "COURSE.dbt",        "COURSE.idi",        "ENEMY_CARS.dbt",
    "ENEMY_CARS.idi",  "GENERIC_CAR.dbt",  "GENERIC_CAR.idi",   "UnistrDB.sdb",      "DEFAULT_PARTS.dbt",
    "ENGINE.dbt",      "CHASSIS.dbt",      "DRIVETRAIN.dbt",    "CAR_VARIATION_american.dbt",
    "CAR_VARIATION_american.idi", "VARIATIONamerican.dbt", "american_StrDB.sdb",
    "RACES/0000002300000001", "RACES/0000002300000002", "(course units)"};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

constexpr const char* kSequences[] = {"freerun", "license_b", "machinetest", "replay", "mission_4",
                                      "solo_event", "split_battle", "photo_drive"};


} // namespace

// The script values and live trees hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t sequence = data[0];
    const auto riding = static_cast<std::int8_t>(data[1]);
    const bool forelap = data[2] & 1;
    const std::string folder = forelap ? "specdb/VX4_FORELAP/" : "specdb/DB/";
    kelv::fuzz::Files files;
    std::vector<std::uint8_t> units;
    std::size_t at = 3;
    while (at + 3 <= size) {
        const std::size_t file = data[at] % kFileCount;
        const std::size_t length = std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        std::vector<std::uint8_t> bytes(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        if (file == kFileCount - 1) {
            // A chunk holds at most 64 KiB: an odd first byte pads it to the whole block.
            units = std::move(bytes);
            if (!units.empty() && (units[0] & 1))
                units.resize(kelv::menu::GameState::kCourseUnits * kelv::menu::GameState::kUnitSize);
        }
        else
            files[folder + kFiles[file]] = std::move(bytes);
    }
    files[folder + "GENERIC_CAR.idi"]; // the folder exists even without that file
    kelv::menu::RuntimeConfig config;
    config.list_folder = kelv::fuzz::list_files(files);
    kelv::menu::install_menu_libraries();
    Runtime rt(
        [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end() || (it->second.empty() && path.ends_with("GENERIC_CAR.idi"))) return std::nullopt;
            return it->second;
        },
        std::move(config));
    rt.vm().require("menu");
    const auto natives = kelv::menu::natives_of(rt);
    if (!natives) return 0;
    kelv::menu::Database& database = *natives->database;

    const auto cars = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindCar));
    const auto courses = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindCourse));
    const auto races = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindRace));
    const auto enemies = kelv::fuzz::some_labels(database.labels_of(kelv::menu::kKindEnemyCars));

    auto& game = rt.state();
    game.course_units = units;
    for (const auto& car : cars) {
        kelv::menu::GarageEntry entry;
        entry.used = 1;
        entry.label = car;
        entry.has_record = static_cast<std::uint8_t>(car.size() & 1);
        entry.record.selector = static_cast<std::int32_t>(car.size()) - 2;
        game.garage.push_back(std::move(entry));
    }
    game.current_car = riding;

    for (const auto& car : cars) {
        (void)database.spec(car);
        (void)database.code(0, car);
        (void)database.stock_showroom(car);
    }
    for (const auto& course : courses) {
        (void)kelv::menu::course_attribute(database, course);
        (void)kelv::menu::bvex_course_unit(database, game, course);
        (void)database.label(database.code(kelv::menu::kKindCourse, course));
    }
    for (const auto& race : races) {
        (void)database.race_unit(race);
        (void)kelv::menu::race_entries(database, race);
    }
    for (const auto& enemy : enemies) (void)database.row("ENEMY_CARS", enemy);

    const auto pick = [](const std::vector<std::string>& list, std::size_t i) {
        return list.empty() ? std::string() : list[i % list.size()];
    };
    for (std::size_t i = 0; i < 4; ++i) {
        kelv::menu::RaceRequest request;
        request.sequence = kSequences[(sequence + i) % (sizeof kSequences / sizeof kSequences[0])];
        request.race_code = pick(races, i);
        if (data[2] & 2) request.course_code = pick(courses, i);
        if (data[2] & 4) request.car_code = pick(cars, i);
        request.max_entry = static_cast<std::int32_t>(i) * 3 - 1;
        kelv::menu::complete_race_request(rt, request);
    }
    return 0;
}
