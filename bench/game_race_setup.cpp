// The quick race screen's event catalogue: 1,000 career races in 100 events over a database
// of 1,000 race rows and 20 courses, each race found under its region's label. And one frame
// of an event list page of 500 events (update and render on SDL's software renderer into a
// 1 x 1 window) over a career disc of one car.

#include "bench/disc_app.h"
#include "engine/ui/ui.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/menu/runtime.h"
#include "game/menu_editor/save_editor.h"
#include "game/race_setup/quick_race_screen.h"
#include "tests/game/screens/car_catalogs.h"
#include "tests/support/spec_files.h"

#include <SDL3/SDL_render.h>
#include <benchmark/benchmark.h>

#include <set>
#include <string>

namespace {

// Builds a small database in memory, fills the editor's event lists by hand to match it, checks
// one catalogue and then times the same call over unchanged input.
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
        // Course ids run from 1 to 20 and repeat, matching the ids given to the course labels
        // above: race 0 gets course 1, race 19 course 20 and race 20 course 1 again.
        test::poke32(row, 0, i % 20 + 1);
        row[67] = 3;
        row[62] = 6;
        // The id in the label list must equal the id of the row pushed next, or the label would
        // lead to no row or to a different race.
        labels.emplace_back("usr_" + std::to_string(i), 100 + i);
        rows.push_back({100 + i, row});
    }
    tree.add("specdb/DB/RACE.idi", test::label_list(labels, 35));
    tree.add("specdb/DB/RACE.dbt", test::plain_table(151, rows));
    tree.add("specdb/DB/COURSE.idi", test::label_list(courses));
    db::SpecDb database(tree.reader(), tree.lister(), "american", db::ModBuilders{});
    const db::RaceEvents races(database, tree.reader());

    // The reader finds no file at all, so the editor's events and courses come solely from the
    // assignments below.
    menu::SaveEditor lists([](const std::string&) { return std::optional<std::vector<std::uint8_t>>(); },
                           menu::RuntimeConfig{});
    menu::SaveEditor::Hall hall{"Hall", {}};
    for (int e = 0; e < 100; ++e) {
        menu::SaveEditor::Event event;
        event.name = "Event " + std::to_string(e);
        // The race names leave out the region: "us" put before "r_37" gives "usr_37", the label of
        // row 137. Ten races in each of 100 events use the numbers 0 to 999 once each, so no race
        // is listed twice.
        for (int r = 0; r < 10; ++r)
            event.races.push_back({"r_" + std::to_string(e * 10 + r), "Race " + std::to_string(r), -1});
        hall.events.push_back(std::move(event));
    }
    lists.events = {hall};
    for (const auto& [code, id] : courses) lists.courses.push_back({code, "Course " + code});
    const std::vector<db::CourseEntry> names = database.courses();
    // Holds the set by reference and answers for the exact paths added with the courses, so the
    // set must stay alive through the loop.
    const auto has_file = [&files](const std::string& path) { return files.contains(path); };

    // The expected 1,020 is the 100 x 10 career races and 20 more, as many as there are courses. A
    // catalogue that missed some labels would be quicker to build and give a misleading time, so
    // the run stops here instead.
    if (career_catalog(lists, races, names, "us", has_file).events.size() != 1020) {
        state.SkipWithError("the catalogue lost events");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(career_catalog(lists, races, names, "us", has_file));
}
BENCHMARK(BM_CareerCatalog)->Unit(benchmark::kMillisecond);

// 500 career events in one list, the chosen one in the middle.
void five_hundred_events(kelv::QuickRaceScreen& q, kelv::App&) {
    kelv::Category list{"Every event", "Pistaro mode", {}};
    for (int i = 0; i < 500; ++i) {
        kelv::QuickEvent e;
        e.key = "race_" + std::to_string(i);
        e.race = e.key;
        e.title = "Race " + std::to_string(i) + ": the long road";
        e.course = "course_" + std::to_string(i % 20);
        e.course_name = "Course " + std::to_string(i % 20);
        e.laps = 3;
        e.cars = 6;
        // The category refers to events by their index in q.events. The size is read before the
        // push, when it is still the index the new event will get; the other order would point
        // each entry one too far.
        list.events.push_back(q.events.size());
        q.events.push_back(std::move(e));
    }
    q.categories.push_back(std::move(list));
}

std::size_t labels_drawn(const std::vector<torv::UiDraw>& log) {
    std::size_t n = 0;
    // Each comparison adds 0 or 1. Only text starting at exactly x = 30 counts, so other texts
    // drawn on the same row do not raise the number; moving the label column means changing this
    // value too.
    for (const torv::UiDraw& d : log) n += d.kind == torv::UiDraw::Kind::Text && d.x == 30;
    return n;
}

// The page is put together by hand and one frame is drawn untimed under a draw log to prove the
// list is up. That frame also leaves the page built, so the loop measures a settled page. The
// "drawn" argument is not read here; it takes effect only through the state handed to
// flush_drawing.
void BM_EventListFrame(benchmark::State& state) {
    using namespace kelv;
    bench::DiscApp run(test::full_disc(test::CareerCars({{"car_a", "Alpha", 7, 100, {}}}).files()), "quick_race");
    if (!run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    torv::Ui& ui = *run.app.ui();
    QuickRaceScreen screen(run.app, five_hundred_events);
    screen.event_index = 250;
    QuickRaceScreen::Page page;
    page.kind = QuickRaceScreen::event_list;
    page.rows.focus = 250;
    // With 18 rows on the page, a top of 242 shows rows 242 to 259 and puts the focused row 250
    // ninth, with rows left to draw on both sides of it.
    page.rows.top = 242;
    screen.pages.push_back(std::move(page));
    std::vector<torv::UiDraw> log;
    ui.draw_log = &log;
    screen.update(run.app, 1.0 / 60);
    screen.render(run.app, ui);
    // Detached before the loop so that timed frames do not keep adding to the log. The log is also
    // destroyed before the app that owns the Ui, so the pointer must not stay set.
    ui.draw_log = nullptr;
    // Runs the commands the checking frame queued, so that the first timed iteration does not pay
    // for them.
    SDL_FlushRenderer(ui.renderer);
    if (labels_drawn(log) != 18 || screen.pages.back().rows.rows.size() != 500) {
        state.SkipWithError("the list did not draw its 18 rows of 500");
        return;
    }
    for (auto _ : state) {
        ui.clear();
        screen.update(run.app, 1.0 / 60);
        screen.render(run.app, ui);
        benchmark::DoNotOptimize(screen.pages.back().rows.rows.data());
        bench::flush_drawing(state, ui.renderer);
    }
}
BENCHMARK(BM_EventListFrame)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Building the page's 500 rows alone, as the page's first frame does.
void BM_EventListBuild(benchmark::State& state) {
    using namespace kelv;
    bench::DiscApp run(test::full_disc(test::CareerCars({{"car_a", "Alpha", 7, 100, {}}}).files()), "quick_race_rows");
    if (!run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    QuickRaceScreen screen(run.app, five_hundred_events);
    QuickRaceScreen::Page page;
    page.kind = QuickRaceScreen::event_list;
    // The page is never pushed onto the screen's pages; build fills the one it is given, which
    // leaves drawing and input out of the timing.
    screen.build(page);
    // Row 7 is checked by its text as well as the count, which shows that the rows follow the
    // order in which the events were added.
    if (page.rows.rows.size() != 500 || page.rows.rows[7].label != "Race 7: the long road") {
        state.SkipWithError("the page did not hold its 500 events");
        return;
    }
    for (auto _ : state) {
        // Cleared each time so that every iteration does the work of a page not built before.
        page.built_once = false;
        screen.build(page);
        benchmark::DoNotOptimize(page.rows.rows.data());
    }
}
BENCHMARK(BM_EventListBuild)->Unit(benchmark::kMicrosecond);

} // namespace
