// The progress player over the small career disc of tests/support/progress_disc.h with
// parts from the input: a plan byte (medal, target, no cars, no licences, no lists, a drive
// car the garage lacks), a disc byte (each bit one of the disc's breaks), then chunks (u8
// file, u16 length, bytes) that replace the database tables and the projects' compiled
// scripts. Every run must end: a report that is ok ends with its "saved: " line, any other
// holds an error.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/menu_input.h"
#include "fuzz/support/scratch_folder.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/progress_player.h"
#include "tests/support/progress_disc.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelv::fuzz::Files;

constexpr const char* kFiles[] = {"specdb/DB/RACE.dbt",          "specdb/DB/RACE.idi",
                                  "specdb/DB/GENERIC_CAR.dbt",   "specdb/DB/GENERIC_CAR.idi",
                                  "specdb/DB/COURSE.idi",        "projects/boot/boot.adc",
                                  "projects/arcade/arcade.adc",  "projects/newgame/newgame.adc",
                                  "projects/vxmode/vxmode.adc",  "projects/VX4Application.adc"};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

kelv::test::ProgressDisc disc_of(std::uint8_t bits) {
    kelv::test::ProgressDisc d;
    d.ask_language = !(bits & 1);
    d.language_answers = !(bits & 2);
    if (bits & 4) d.after_movie = "title";
    if (bits & 8) d.closing_questions = 30;
    d.save_new_game = !(bits & 16);
    d.wrong_kinds = bits & 32;
    d.won_throws = bits & 64;
    if (bits & 128) d.missing_functions = {"getRaceEventRecordStatistics", "isChampionship"};
    return d;
}

} // namespace

// The script values and live trees hold each other until the Runtime cuts them.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const std::uint8_t plan_bits = in.u8();
    Files files = disc_of(in.u8()).files();
    while (in.more()) {
        const std::size_t file = in.u8() % kFileCount;
        files[kFiles[file]] = in.bytes(in.un(2));
    }

    const std::filesystem::path folder = kelv::fuzz::emptied_scratch_folder("data");

    kelv::menu::install_menu_libraries();
    kelv::menu::RuntimeConfig config;
    config.card_code = "BAQXZV-20417";
    config.user_folder = folder.string();
    config.list_folder = kelv::fuzz::list_files(files);
    kelv::menu::Runtime runtime(
        [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        },
        config);

    kelv::menu::ProgressPlan plan = kelv::menu::default_progress_plan(runtime);
    plan.medal = (plan_bits & 3) == 1 ? "silver" : (plan_bits & 3) == 2 ? "bronze" : (plan_bits & 3) == 3 ? "" : "gold";
    if (plan_bits & 4) plan.target_permille = 0;
    if (plan_bits & 8) plan.cars.clear();
    if (plan_bits & 16) plan.licenses.clear();
    if (plan_bits & 32) plan.event_lists.clear();
    if (plan_bits & 64) plan.drive_car = "no_such_car";
    if (plan_bits & 128) plan.credits = -1;

    const kelv::menu::ProgressReport report = kelv::menu::play_progress(runtime, plan);
    if (report.ok && (report.log.empty() || report.log.back().rfind("saved: ", 0) != 0 || !report.error.empty()))
        std::abort();
    if (!report.ok && report.error.empty()) std::abort();
    return 0;
}
