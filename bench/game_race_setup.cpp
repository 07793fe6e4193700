// The quick race screen's event catalogue: 1,000 career races in 100 events over a database
// of 1,000 race rows and 20 courses, each race found under its region's label.

#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/menu/runtime.h"
#include "game/menu_editor/save_editor.h"
#include "game/race_setup/quick_race_screen.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>

namespace {

void BM_CareerCatalog(benchmark::State& state) {
    using namespace kelv;
    test::FileTree tree;
    std::vector<std::pair<std::string, std::uint32_t>> labels;
    std::vector<test::DbRow> rows;
    std::vector<std::pair<std::string, std::uint32_t>> courses;
    std::set<std::string> files;
    for (std::uint32_t c = 1; c <= 20; ++c) {
        courses.emplace_back("course_" + std::to_string(c), c);
        files.insert("crs/course_" + std::to_string(c));
    }
    for (std::uint32_t i = 0; i < 1000; ++i) {
        test::DbBytes row(151, 0);
        test::poke32(row, 0, i % 20 + 1);
        row[67] = 3;
        row[62] = 6;
        labels.emplace_back("usr_" + std::to_string(i), 100 + i);
        rows.push_back({100 + i, row});
    }
    tree.add("specdb/DB/RACE.idi", test::label_list(labels, 35));
    tree.add("specdb/DB/RACE.dbt", test::plain_table(151, rows));
    tree.add("specdb/DB/COURSE.idi", test::label_list(courses));
    db::SpecDb database(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    const db::RaceEvents races(database, tree.reader());

    menu::SaveEditor lists([](const std::string&) { return std::optional<std::vector<std::uint8_t>>(); },
                           menu::RuntimeConfig{});
    menu::SaveEditor::Hall hall{"Hall", {}};
    for (int e = 0; e < 100; ++e) {
        menu::SaveEditor::Event event;
        event.name = "Event " + std::to_string(e);
        for (int r = 0; r < 10; ++r)
            event.races.push_back({"r_" + std::to_string(e * 10 + r), "Race " + std::to_string(r), -1});
        hall.events.push_back(std::move(event));
    }
    lists.events = {hall};
    for (const auto& [code, id] : courses) lists.courses.push_back({code, "Course " + code});
    const std::vector<db::CourseEntry> names = database.courses();
    const auto has_file = [&files](const std::string& path) { return files.contains(path); };

    if (career_catalog(lists, races, names, "us", has_file).events.size() != 1020) {
        state.SkipWithError("the catalogue lost events");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(career_catalog(lists, races, names, "us", has_file));
}
BENCHMARK(BM_CareerCatalog)->Unit(benchmark::kMillisecond);

} // namespace
