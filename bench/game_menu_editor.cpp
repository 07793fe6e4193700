// The save editor over a synthetic career (six licences of tests, events, missions): the
// days played from 0 to 9999 and back, and a second start with the same zone (no boot); the
// car catalogue of 700 cars and the records of 128 used course units; the tuning parts and
// the settings of one garage car.

#include "game/menu_editor/save_editor.h"
#include "game/session/game_state.h"
#include "tests/game/menu_editor/car_page_kit.h"
#include "tests/game/menu_editor/editor_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace kelv;

// Fills the caller's disc in place and opens it last: 6 licences of 16 tests make 96 tests, and 40
// missions follow. Both callers declare the disc ahead of the editor, so it is destroyed after it.
std::unique_ptr<menu::SaveEditor> career(test::CareerDisc& disc) {
    for (const char* licence : {"l0b", "l0a", "lib", "lia", "l0s", "l0c"})
        disc.add_tests(licence, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                       test::race_row(60'000, 70'000, 80'000));
    test::TextPage missions{"MissionName", {}};
    char code[32];
    for (int n = 1; n <= 40; ++n) {
        std::snprintf(code, sizeof code, "l0m%04d", n);
        disc.races[code] = test::race_row(0, 0, 0);
        // One buffer serves both keys. The race key (l0m0007 for n = 7) is already stored when the
        // text key (TITLE_07) overwrites it, so these steps cannot be swapped freely.
        std::snprintf(code, sizeof code, "TITLE_%02d", n);
        missions.entries.emplace_back(code, "Mission");
    }
    disc.texts = {missions};
    return disc.open(test::new_game());
}

void BM_SetDaysThereAndBack(benchmark::State& state) {
    test::CareerDisc disc;
    auto editor = career(disc);
    editor->set_days(9999);
    // The trip out is judged here, before set_days(0) changes the state it reads. The calendar
    // must hold 2922 entries at day 9999 and none once back at day 0.
    const bool there = editor->state().day == menu::kNewGameDay + 9999 && editor->state().calendar.size() == 2922;
    editor->set_days(0);
    if (!there || editor->state().day != menu::kNewGameDay || !editor->state().calendar.empty()) {
        state.SkipWithError("the days were not set");
        return;
    }
    // One iteration is the whole round trip, and it ends at day 0, where the next one begins.
    for (auto _ : state) {
        editor->set_days(9999);
        editor->set_days(0);
    }
}
BENCHMARK(BM_SetDaysThereAndBack)->Unit(benchmark::kMillisecond);

void BM_SecondStartSameZone(benchmark::State& state) {
    test::CareerDisc disc;
    auto editor = career(disc);
    menu::GameState game = test::new_game();
    game.username = "Second";
    // career already opened the editor with a first game, so this is the second start. The new
    // user name shows that the state was replaced, and both career lists must still be full.
    editor->start(game);
    if (editor->licenses.size() != 6 || editor->missions.size() != 40 || editor->state().username != "Second") {
        state.SkipWithError("no career lists");
        return;
    }
    for (auto _ : state) editor->start(game);
}
BENCHMARK(BM_SecondStartSameZone)->Unit(benchmark::kMillisecond);

void BM_ReadCars700(benchmark::State& state) {
    test::CareerDisc disc;
    // The SaveEditor is built by hand below instead of through open, so the disc's files are
    // written here, before the car tables join the same file set.
    disc.write();
    std::vector<test::SampleCar> cars;
    std::vector<test::DbRow> rows;
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    char label[32];
    for (std::uint32_t i = 1; i <= 700; ++i) {
        std::snprintf(label, sizeof label, "car_%04u", i);
        // The name holds a backtick, while the check below expects an apostrophe: "Car `car_0007"
        // has to come back from car_name as "Car 'car_0007".
        cars.push_back({label, i, std::string("Car `") + label, std::string(label) + "_v", 1000 + i, 2});
        test::DbBytes row = test::db_row(20, {{8, 1000 * i}});
        // Bytes 12 and 13 hold 0x07D0, which is 2000, low byte first.
        row[12] = 0xD0;
        row[13] = 0x07;
        // The byte cycles through 0 to 3. car_0001 gets 1, and the check below expects maker_a,
        // which is listed under 1.
        row[16] = static_cast<std::uint8_t>(i % 4);
        rows.push_back({i, row});
        labels.emplace_back(label, i);
    }
    test::FileTree tree;
    test::add_car_tables(tree, disc.folder, cars);
    for (const auto& [path, bytes] : tree.files()) disc.files.add(path, bytes);
    disc.files.add(disc.folder + "GENERIC_CAR.dbt", test::plain_table(20, rows));
    menu::SaveEditor editor(disc.files.reader(), disc.config());
    editor.start(test::new_game());
    // The makers are set after start and before read_cars, whose result must already carry their
    // names.
    editor.natives().database->db->makers = {{1, "maker_a"}, {2, "maker_b"}};
    editor.read_cars();
    if (editor.car_kinds.size() != 700 || editor.car_name("car_0007") != "Car 'car_0007" ||
        editor.car_kinds[editor.car_index.at("car_0001")].maker != "maker_a") {
        state.SkipWithError("no catalogue");
        return;
    }
    for (auto _ : state) editor.read_cars();
}
BENCHMARK(BM_ReadCars700)->Unit(benchmark::kMillisecond);

void BM_CourseRecords128(benchmark::State& state) {
    test::CareerDisc disc;
    auto editor = disc.open(test::new_game());
    auto& units = editor->state().course_units;
    for (std::size_t u = 0; u < 128; ++u) {
        const std::size_t at = u * menu::GameState::kUnitSize;
        test::poke32(units, at, 1 + u % 2);
        test::poke32(units, at + 4, 34);
        // Ten entries of 48 bytes follow the unit's first 8 bytes, the last at offset 8 + 48 * 9 =
        // 440. Their first values rise from 60,000 to 60,009.
        for (std::size_t k = 0; k < 10; ++k) {
            test::poke32(units, at + 8 + 48 * k, 60'000 + static_cast<std::uint32_t>(k));
            // These two bytes hold 0x07D5, which is 2005, low byte first. The check below wants a
            // date text that is not empty.
            units[at + 8 + 48 * k + 4] = 0xD5;
            units[at + 8 + 48 * k + 5] = 0x07;
        }
    }
    const auto records = editor->course_records();
    // The list is expected to be three records longer than the 128 units filled above. Its size is
    // tested first, so that records[0] exists.
    if (records.size() != 131 || records[0].entries.size() != 10 || records[0].entries[0].date.empty()) {
        state.SkipWithError("no records");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(editor->course_records());
}
BENCHMARK(BM_CourseRecords128)->Unit(benchmark::kMicrosecond);

void BM_PartsOfOneCar(benchmark::State& state) {
    test::CarPage page(0, 0, false, test::kNamingCareer);
    const auto kinds = page.editor->parts(page.slot);
    std::size_t options = 0;
    for (const auto& kind : kinds) options += kind.options.size();
    // The count of kinds is tested before kinds[0] is read.
    if (kinds.size() < 5 || options < 30 || kinds[0].options[1].label != "Road: Soft") {
        state.SkipWithError("no parts listed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(page.editor->parts(page.slot));
}
BENCHMARK(BM_PartsOfOneCar)->Unit(benchmark::kMillisecond);

void BM_SettingsOfOneCar(benchmark::State& state) {
    test::CarPage page;
    const auto rows = page.editor->settings(page.slot);
    // Settings are looked for by key, so the check does not depend on their order in the list.
    const bool ballast = std::any_of(rows.begin(), rows.end(), [](const auto& s) { return s.key == "Ballast"; });
    const bool gears = std::any_of(rows.begin(), rows.end(), [](const auto& s) { return s.key == "GearAuto"; });
    if (rows.size() < 10 || !ballast || !gears) {
        state.SkipWithError("no settings listed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(page.editor->settings(page.slot));
}
BENCHMARK(BM_SettingsOfOneCar)->Unit(benchmark::kMillisecond);

} // namespace
