// The B-Vex race monitor: its race time, gaps, strip map, laps and best marks, pit plan and
// pace panel, checked by hand-made cases and by python3 recomputing 500 random cases a
// formula; reading its movie, and switching it on and off on the race screen.

#include "game/race/screen/race_monitor.h"
#include "game/race/hud/dial_faces.h"
#include "game/session/lap_time.h"

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/race/flow/race_frame.h"
#include "game/app/app.h"
#include "game/race/screen/race_session.h"
#include "game/program/program.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/pit_fakes.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace kelv {
namespace {

// Text lookup handed to monitor_frame. A key it does not list gives an empty string, which makes
// the frame use its built-in wording, such as "Lap 1/0" instead of the lap format.
std::string word(const std::string& key) {
    if (key == "DistanceFormat") return "in %s";
    if (key == "RaceMonitorLapFormat1") return "L%d of %d";
    if (key == "TireShort_03") return "SH";
    return "";
}

// Makes a field whose list order is also the race order: the first distance belongs to the leader.
// Nothing is sorted here, so callers list the distances from the front of the race to the back.
// Everything else keeps its default, including a null history and an empty pit plan.
race::MonitorInput cars_at(const std::vector<float>& distances) {
    race::MonitorInput in;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        race::MonitorCar c;
        c.name = "car" + std::to_string(i);
        c.letter = static_cast<int>(i);
        c.map_distance = distances[i];
        in.cars.push_back(c);
        in.order.push_back(i);
    }
    return in;
}

TEST(RaceMonitor, OneCarGivesOneRowNoGapsAndTheLeaderAtTheMiddle) {
    race::MonitorLists lists;
    // Only the address of this variable matters: it tells monitor_frame which race the lists
    // belong to. Its value is 0 in each test, and a second variable with the same value still
    // counts as another race.
    int flow = 0;
    const race::MonitorFrame f = race::monitor_frame(cars_at({100}), lists, &flow, word);
    EXPECT_TRUE(f.rows[0].car);
    // The frame has six fixed rows however many cars run, so the unused ones must be marked as
    // having no car.
    for (std::size_t i = 1; i < 6; ++i) EXPECT_FALSE(f.rows[i].car) << i;
    EXPECT_TRUE(f.gaps.empty());
    ASSERT_EQ(f.xs.size(), 1u);
    // A lone car has no spacing to spread, so its place is 640 / 2 + 20 = 340.
    EXPECT_EQ(f.xs[0], 340.0f);
    EXPECT_EQ(f.rows[0].diff, "");
    EXPECT_EQ(f.rows[0].time, "--'--.---");
    EXPECT_EQ(f.rows[0].row_frame, 2) << "the watched car";
    EXPECT_EQ(f.dist_unit, "in m");
    EXPECT_EQ(f.lap, "Lap 1/0") << "no lap count and no second format word";
}

TEST(RaceMonitor, SpacingRunsFromTwentyToFiftyEightUnits) {
    // The difference of 500 would go past the upper limit and is held at 58. A difference of 20
    // gives the lower limit, and so does the negative one two lines on, where the car behind has
    // the larger distance.
    EXPECT_EQ(race::monitor_spacing(600, 100), 58.0f);
    EXPECT_EQ(race::monitor_spacing(120, 100), 20.0f);
    EXPECT_EQ(race::monitor_spacing(100, 110), 20.0f);
    // A difference of 60 gives 39, halfway between the limits of 20 and 58.
    EXPECT_EQ(race::monitor_spacing(60, 0), 39.0f);
    // Comparisons with NaN are false, so a plain clamp could let it through into the positions; it
    // has to end at the lower limit.
    EXPECT_EQ(race::monitor_spacing(std::nanf(""), 0), 20.0f);
    // The spacings are 58 and 20, together 78. Centring them on a width of 640 and adding 20 puts
    // the leader at 301, and the others follow at 359 and 379.
    const std::vector<float> xs = race::monitor_positions(std::vector<float>{600, 100, 90});
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_EQ(xs[0], (640.0f - 78.0f) * 0.5f + 20.0f);
    EXPECT_EQ(xs[1], xs[0] + 58.0f);
    EXPECT_EQ(xs[2], xs[1] + 20.0f);
}

TEST(RaceMonitor, GapTextsReadLapsMetresOrFeet) {
    // Whole laps are cut, not rounded: 7200 / 3000 is 2.4 and reads 2. A gap of exactly one lap
    // already reads as a lap instead of metres.
    EXPECT_EQ(race::monitor_gap_text(7200, 3000, false), "2 LAP");
    EXPECT_EQ(race::monitor_gap_text(3000, 3000, false), "1 LAP");
    // 150 m is about 492.1 ft, shown without the fraction.
    EXPECT_EQ(race::monitor_gap_text(150, 3000, true), "492");
    EXPECT_EQ(race::monitor_gap_text(150.4f, 3000, false), "150");
    EXPECT_EQ(race::monitor_gap_text(150, 0, false), "150") << "no lap length: metres";
    EXPECT_EQ(race::monitor_gap_text(0, 3000, false), "");
    EXPECT_EQ(race::monitor_gap_text(-5, 3000, false), "");
    // Converting a float beyond the integer's range is undefined in C++, so the number is capped
    // at 2000000000 first. The cap holds for the lap count and for the plain distance alike.
    EXPECT_EQ(race::monitor_gap_text(3e30f, 1, false), "2000000000 LAP");
    EXPECT_EQ(race::monitor_gap_text(3e30f, 0, false), "2000000000");
}

TEST(RaceMonitor, TheRaceTimeReadsHoursMinutesAndSeconds) {
    // 3725 seconds are one hour, two minutes and five seconds. Milliseconds are dropped, so 59999
    // stays at 59 seconds, and a negative time reads as zero.
    EXPECT_EQ(race::monitor_total(3725000), "1:02'05");
    EXPECT_EQ(race::monitor_total(0), "0:00'00");
    EXPECT_EQ(race::monitor_total(-5), "0:00'00");
    EXPECT_EQ(race::monitor_total(59999), "0:00'59");
}

TEST(RaceMonitor, GapsComeFromTheLeadersHistoryAndUnevenOnesReadUnknown) {
    // The leader passed 50 m at step 2 of 5: the car at 50 m is three steps behind.
    const std::vector<std::vector<float>> steps{{10, 0}, {30, 10}, {50, 20}, {70, 35}, {90, 50}};
    // Each inner list is one step and each column one car. Counting back from the newest step, the
    // leader's 90, 70 and 50 reach the car's 50 and 30 does not: three steps at 60 a second, which
    // integer division makes 50 ms.
    EXPECT_EQ(race::monitor_gap_ms(steps, 0, 1), 3 * 1000 / 60);
    EXPECT_EQ(race::monitor_gap_ms(std::vector<float>{10, 30, 50, 70, 90}, 50.0f), 50);
    EXPECT_EQ(race::monitor_gap_ms(steps, 0, 0), 16) << "the leader is one step behind itself";
    EXPECT_EQ(race::monitor_gap_ms(std::vector<std::vector<float>>{}, 0, 1), std::nullopt);
    // The newest row has no entry for car 1, so there is no distance to look for and the gap is
    // unknown, not zero.
    EXPECT_EQ(race::monitor_gap_ms(std::vector<std::vector<float>>{{1, 2}, {3}}, 0, 1), std::nullopt);
    // A row lacking the leader reads below every distance.
    EXPECT_EQ(race::monitor_gap_ms(std::vector<std::vector<float>>{{1}, {}, {5, 1}}, 0, 1), 16);
    EXPECT_EQ(race::monitor_gap_ms(std::span<const float>{}, 1.0f), std::nullopt);
    // In the frame: row 2 shows the gap, a car without history none.
    race::MonitorInput in = cars_at({90, 50, 0});
    // The input holds only a pointer to the history, so steps must outlive the frame call. It has
    // two columns for three cars, which leaves the third car without a time gap.
    in.history = &steps;
    race::MonitorLists lists;
    int flow = 0;
    const race::MonitorFrame f = race::monitor_frame(in, lists, &flow, word);
    EXPECT_EQ(f.rows[1].diff, race::format_lap_time(50));
    EXPECT_EQ(f.rows[2].diff, "");
    ASSERT_EQ(f.gaps.size(), 2u);
    // The strip map's gap is the distance between neighbours, 90 - 50 = 40, and does not need the
    // history. Three cars give two gaps, each centred between its two cars.
    EXPECT_EQ(f.gaps[0], "40");
    EXPECT_EQ(f.gap_xs[0], (f.xs[0] + f.xs[1]) * 0.5f);
}

TEST(RaceMonitor, ABestLapThatImprovesKeepsItsMarkUntilALapWithoutOne) {
    race::MonitorLists lists;
    int flow = 0;
    race::MonitorInput in = cars_at({0, 0});
    // Every call changes the same input and the same lists, so the expectations below form one
    // sequence and cannot be reordered.
    const auto lap = [&](std::int64_t laps, std::int64_t best) {
        in.cars[0].laps_done = laps;
        in.cars[0].best_ms = best;
        return race::monitor_frame(in, lists, &flow, word).rows[0];
    };
    // A best of -1 means no timed lap yet. The lists remember it, which is why 80000 counts as an
    // improvement on the next lap.
    EXPECT_FALSE(lap(1, -1).best_mark);
    EXPECT_TRUE(lap(2, 80000).best_mark) << "the first timed lap beats no time";
    EXPECT_TRUE(lap(2, 80000).best_mark) << "within the lap it stays";
    EXPECT_TRUE(lap(3, 79000).best_mark);
    // The mark is decided anew when the lap count changes: lap 4 brings no better time than 79000,
    // so the mark goes.
    EXPECT_FALSE(lap(4, 79000).best_mark);
    EXPECT_EQ(lap(4, 79000).lap, "4");
    in.cars[0].finished = true;
    EXPECT_EQ(lap(4, 79000).lap, "3") << "a finished car shows its last lap";
    // Another flow starts the lists again.
    int other = 0;
    in.cars[0].finished = false;
    in.cars[0].laps_done = 5;
    in.cars[0].best_ms = 70000;
    // The new flow address clears the lists to 0, and 70000 does not beat a best of 0. A monitor
    // that meets a race already under way therefore shows no mark at first, but it stores 70000
    // for the next comparison.
    EXPECT_FALSE(race::monitor_frame(in, lists, &other, word).rows[0].best_mark) << "new lists start from 0";
    EXPECT_EQ(lists.laps.size(), 2u);
    EXPECT_EQ(lists.bests[0], 70000);
}

TEST(RaceMonitor, PitPlanRowsShowTheLastStopFirstAndUnknownTyresAsDashes) {
    race::MonitorInput in = cars_at({0});
    // The three values are the lap and two tyre numbers. Tyre 13 is outside 0 to 12 and -1 is
    // none, so both read as a dash. The entry with lap 0 is an empty slot and shows three dashes
    // even though its tyres are valid.
    in.plan = {race::PlannedStop{5, 3, 13}, race::PlannedStop{9, -1, 3}, race::PlannedStop{0, 3, 3}};
    race::MonitorLists lists;
    int flow = 0;
    const race::MonitorFrame f = race::monitor_frame(in, lists, &flow, word);
    // The plan is read from its end, so the entry for lap 9 comes above the one for lap 5.
    EXPECT_EQ(f.pit_rows[0], (std::array<std::string, 3>{"9", "-", "SH"}));
    EXPECT_EQ(f.pit_rows[1], (std::array<std::string, 3>{"5", "SH", "-"}));
    EXPECT_EQ(f.pit_rows[2], (std::array<std::string, 3>{"-", "-", "-"}));
    EXPECT_EQ(race::tire_short_key(13), "");
    EXPECT_EQ(race::tire_short_key(-1), "");
    EXPECT_EQ(race::tire_short_key(12), "TireShort_12");
}

TEST(RaceMonitor, TheLapFormatTakesTwoNumbersOrFallsBack) {
    race::MonitorInput in = cars_at({0});
    in.laps = 3;
    in.shown_lap = 2;
    race::MonitorLists lists;
    int flow = 0;
    EXPECT_EQ(race::monitor_frame(in, lists, &flow, word).lap, "L2 of 3");
    // The format comes from a text table and is used only if it takes exactly two numbers. Given
    // the two lap numbers, %s would read one as a pointer and %n would write through one, so this
    // text must never be used as a format.
    const auto hostile = [](const std::string& key) { return key == "RaceMonitorLapFormat1" ? std::string("%s%n%d") : ""; };
    EXPECT_EQ(race::monitor_frame(in, lists, &flow, hostile).lap, "Lap 2/3");
    // The blank flag wins over the speed; with it cleared the same input shows the speed with an x
    // before it.
    in.speed_blank = true;
    EXPECT_EQ(race::monitor_frame(in, lists, &flow, word).speed, "");
    in.speed_blank = false;
    in.bvex_speed = 3;
    EXPECT_EQ(race::monitor_frame(in, lists, &flow, word).speed, "x 3");
}

TEST(RaceMonitor, ThePacePanelNamesItsCommand) {
    EXPECT_EQ(race::pace_key({3, false, false}), "key_pace3");
    // Paces outside 1 to 5 are held at the nearest end, so 9 reads as 5 and 0 as 1.
    EXPECT_EQ(race::pace_key({9, false, false}), "key_pace5");
    EXPECT_EQ(race::pace_key({0, false, false}), "key_pace1");
    // The first flag outranks the pace and the second outranks both, so the order of the checks in
    // pace_key matters.
    EXPECT_EQ(race::pace_key({3, true, false}), "key_overtake");
    EXPECT_EQ(race::pace_key({3, true, true}), "key_pitin");
}

TEST(RaceMonitor, Python3RecomputesTimesGapsAndSpacing) {
    ASSERT_TRUE(test::require_program("python3"));
    test::TempDir dir;
    const auto path = dir / "cases.txt";
    // A fixed seed gives the same random sequence on every run, so a failing case can be produced
    // again.
    std::mt19937 rng(20261220);
    {
        // The stream lives in its own block so that it is closed and flushed before the script
        // reads the file.
        std::ofstream out(path);
        // The range starts below zero to cover the clamp and reaches past eleven hours, so hours
        // of two digits occur too.
        std::uniform_int_distribution<std::int64_t> time(-1000, 40000000);
        for (int i = 0; i < 500; ++i) {
            const std::int64_t t = time(rng);
            out << "T " << t << " " << race::monitor_total(t) << "\n";
        }
        std::uniform_real_distribution<float> step(0.0f, 3.0f);
        std::uniform_int_distribution<int> length(0, 60);
        for (int i = 0; i < 500; ++i) {
            std::vector<float> h;
            float d = 0;
            // The distances never fall, as each adds a step of 0 or more. A drawn length of 0
            // leaves the history empty, and the place looked for may lie up to 5 before the start
            // or past the end.
            for (int k = length(rng); k > 0; --k) h.push_back(d += step(rng));
            const float at = std::uniform_real_distribution<float>(-5.0f, d + 5.0f)(rng);
            const auto gap = race::monitor_gap_ms(h, at);
            char line[64];
            // Nine significant digits are enough to bring a float back exactly, so the script
            // works on the same values. An unknown gap is written as 0, which the file cannot tell
            // from a real 0; the check on empty histories below covers that here.
            std::snprintf(line, sizeof line, "G %.9g %lld", static_cast<double>(at), static_cast<long long>(gap.value_or(0)));
            out << line;
            for (const float v : h) {
                std::snprintf(line, sizeof line, " %.9g", static_cast<double>(v));
                out << line;
            }
            out << "\n";
            if (h.empty()) {
                EXPECT_FALSE(gap.has_value());
            }
        }
        std::uniform_real_distribution<float> place(0.0f, 2000.0f);
        for (int i = 0; i < 500; ++i) {
            const float a = place(rng), c = place(rng);
            char line[96];
            std::snprintf(line, sizeof line, "S %.9g %.9g %.9g\n", static_cast<double>(a), static_cast<double>(c),
                          static_cast<double>(race::monitor_spacing(a, c)));
            out << line;
        }
    }
    const auto result = dir / "result.txt";
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/race_monitor_check.py";
    // The script has to exit with 0 and also print exactly one "ok" line, so a script that stops
    // without a verdict does not pass.
    ASSERT_EQ(test::run_command("python3 " + script + " " + path.string() + " > " + result.string()), 0);
    std::ifstream in(result);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "ok\n");
}

TEST(RaceMonitorMovie, ShortOrForeignFilesAreIgnoredAndAParseErrorIsLogged) {
    const std::vector<std::uint8_t> movie = test::strb_file(test::StrbMovie{});
    std::vector<std::uint8_t> bad = movie;
    // Only the contents are damaged and the length stays the same, so this file gets past the
    // length check and fails in the parser.
    for (std::size_t i = 0x30; i < 0x38; ++i) bad[i] = 0xFF;
    std::map<std::string, std::vector<std::uint8_t>> files;
    // The reader holds the map by reference, so each assignment to files below changes what the
    // next load sees.
    const race::FileReader read = [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        const auto at = files.find(path);
        if (at == files.end()) return std::nullopt;
        return at->second;
    };
    test::LogCapture log;
    EXPECT_EQ(race::load_monitor_movie(read), nullptr);
    files[race::kMonitorMovie] = std::vector<std::uint8_t>(movie.begin(), movie.begin() + 191);
    EXPECT_EQ(race::load_monitor_movie(read), nullptr);
    // A missing file and one cut to 191 bytes are both ignored without a message; only the damaged
    // file raises the count to 1.
    EXPECT_EQ(log.count_containing("Race monitor: "), 0);
    files[race::kMonitorMovie] = bad;
    EXPECT_EQ(race::load_monitor_movie(read), nullptr);
    EXPECT_EQ(log.count_containing("Race monitor: "), 1);
    files[race::kMonitorMovie] = movie;
    EXPECT_NE(race::load_monitor_movie(read), nullptr);
}

// ---- On the race screen ----

std::filesystem::path make_disc(const test::TempDir& dir, bool movie) {
    test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    // The two discs differ only in the movie file, so whatever the screen does differently comes
    // from its absence.
    if (movie) {
        const auto bytes = test::strb_file(test::StrbMovie{});
        spec.extra.push_back({race::kMonitorMovie, std::string(bytes.begin(), bytes.end())});
    }
    return test::make_game_iso(dir / "monitor.iso", test::full_disc(test::race_disc_files(spec)));
}

// Declaration order matters: the screen is destroyed before the app it works on, and the directory
// with the disc image goes last. The race pointer does not own anything; the screen does, so it is
// valid only while the screen keeps that race.
struct ScreenRig {
    test::TempDir dir;
    App app;
    std::unique_ptr<RaceScreen> screen;
    Race* race = nullptr;
    explicit ScreenRig(bool movie) {
        const auto iso = make_disc(dir, movie);
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // open is only recorded. The car list below allows for that with an empty list when there
        // is no database.
        EXPECT_EQ(app.open_disc(iso.string()), "");
        // Keeps a KELV_RACE setting from the surrounding environment out of the screen's
        // construction.
        const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
        screen = std::make_unique<RaceScreen>(app, nullptr);
        Setup setup = test::screen_rail_setup();
        screen->take_race(std::make_unique<Race>(app, setup, app.db() ? app.db()->cars() : std::vector<db::CarEntry>{}));
        race = const_cast<Race*>(screen->race());
    }
};

// A screen whose race world has pit stops over a two-car field and the race HUD without texts.
struct PitRig : ScreenRig {
    test::PitField pf{2, {}, 1000.0f};
    test::FakePitSim pit_sim{2};
    PitRig() : ScreenRig(true) {
        race->world->pit_stops =
            std::make_unique<sim::ai::PitStops>(*pf.field, sim::Program{}, 2, pit_sim.hooks(), sim::ai::PitRace{});
        screen->take_hud(std::make_unique<RaceHud>(RaceHud::Sources{}, std::span<const std::uint8_t>{}));
    }
    // Members of this struct are destroyed before those of its base, so the field and the pit
    // simulation would go while the race world still held pit stops built on them. Dropping the
    // pit stops here keeps that order right.
    ~PitRig() { race->world->pit_stops.reset(); }
};

TEST(RaceMonitorScreen, WithoutTheMovieNothingShows) {
    ScreenRig rig(false);
    EXPECT_FALSE(rig.screen->toggle_monitor(rig.app));
    EXPECT_EQ(rig.screen->monitor_player, nullptr);
    rig.race->bvex_mode = true;
    // With no panel to run, the frame time comes back unused; once the panel takes it, the result
    // is 0.0.
    EXPECT_EQ(rig.screen->update_panel(rig.app, 0.25), 0.25);
    EXPECT_EQ(rig.screen->panel_player, nullptr);
}

TEST(RaceMonitorScreen, SwitchingOnResetsTheSpeedAndFillsSwitchingOffDrops) {
    ScreenRig rig(true);
    // The second argument lets the computer drive, so the cars have moved before the monitor is
    // filled.
    for (int k = 0; k < 10; ++k) rig.race->step(input::RaceInput{}, true);
    EXPECT_TRUE(rig.screen->toggle_monitor(rig.app));
    ASSERT_NE(rig.screen->monitor_player, nullptr);
    EXPECT_EQ(rig.screen->bvex_speed(), 1);
    EXPECT_FALSE(rig.screen->toggle_monitor(rig.app));
    EXPECT_EQ(rig.screen->monitor_player, nullptr);
    // The small pace panel needs the race HUD, which a screen without a race start lacks.
    ASSERT_EQ(rig.screen->hud(), nullptr);
    // B-Vex mode is on and the movie is on the disc, which leaves the missing HUD as the one thing
    // that stops the panel.
    rig.race->bvex_mode = true;
    EXPECT_EQ(rig.screen->update_panel(rig.app, 0.25), 0.25);
    EXPECT_EQ(rig.screen->panel_player, nullptr);
}

// The panel shows while the B-Vex panel's car is car 0: a standing race and a replay from the
// standing race show it whichever car the B-Vex orders follow; a watched replay drops it.
TEST(RaceMonitorScreen, ThePacePanelFollowsTheBvexPanelsCarAndAWatchedReplay) {
    PitRig rig;
    for (int k = 0; k < 10; ++k) rig.race->step(input::RaceInput{}, true);
    rig.race->bvex_mode = true;
    ASSERT_EQ(rig.screen->update_panel(rig.app, 0.25), 0.0);
    ASSERT_NE(rig.screen->panel_player, nullptr);
    rig.race->select_car(1);
    ASSERT_NE(rig.race->bvex_recorder.focus(), 0u);
    EXPECT_EQ(rig.screen->update_panel(rig.app, 0.25), 0.0);
    EXPECT_EQ(rig.screen->panel_player, nullptr) << "another car on the panel drops it";
    struct Case {
        bool standing, replaying, from_stand, shown;
    };
    // The focus stays on car 1 for all three cases, so only the flags decide. The second case
    // leaves the panel up, and the third has to take it down again.
    for (const Case c : {Case{true, false, false, true}, Case{false, true, true, true}, Case{false, true, false, false}}) {
        rig.race->standing = c.standing;
        rig.race->replaying = c.replaying;
        rig.race->replay_from_stand = c.from_stand;
        rig.screen->update_panel(rig.app, 0.25);
        EXPECT_EQ(rig.screen->panel_player != nullptr, c.shown) << c.standing << c.replaying << c.from_stand;
    }
    rig.race->standing = false;
    rig.race->replaying = false;
    rig.race->replay_from_stand = false;
}

// In B-Vex mode the speed marks' blink clock runs with the frames and L1 pressed with the
// monitor up starts it again.
TEST(RaceMonitorScreen, LOnePressedWithTheMonitorUpRestartsTheBlinkClock) {
    ScreenRig rig(true);
    rig.race->bvex_mode = true;
    ASSERT_TRUE(rig.screen->toggle_monitor(rig.app));
    const torv::PadState pad;
    torv::MenuInput idle;
    for (int k = 0; k < 3; ++k) rig.screen->frame(rig.app, idle, pad, 0.05);
    // The clock counts sixtieths of a second: each frame of 0.05 s adds 3, and three frames make
    // 9.
    EXPECT_NEAR(rig.screen->blink_clock(), 9.0, 1e-6);
    torv::MenuInput l1;
    l1.pressed = race::pad::kL1;
    l1.held = race::pad::kL1;
    rig.screen->frame(rig.app, l1, pad, 0.05);
    // The frame with the press sets the clock to 0 and does not add its own 3.
    EXPECT_EQ(rig.screen->blink_clock(), 0.0);
    EXPECT_EQ(rig.screen->bvex_speed(), 1);
    torv::MenuInput held;
    held.held = race::pad::kL1;
    rig.screen->frame(rig.app, held, pad, 0.05);
    EXPECT_NEAR(rig.screen->blink_clock(), 3.0, 1e-6) << "held, not pressed: the clock runs";

    // Without the monitor L1 leaves the clock running.
    EXPECT_FALSE(rig.screen->toggle_monitor(rig.app));
    rig.screen->frame(rig.app, l1, pad, 0.05);
    EXPECT_NEAR(rig.screen->blink_clock(), 6.0, 1e-6);
}

// The monitor rows carry each car's pit stop count, the strip map the pace mark of a car that
// gains on the car ahead, and a replay watches its focus car.
TEST(RaceMonitorScreen, RowsShowPitCountsTheMapPaceMarksAndAReplayWatchesItsFocusCar) {
    PitRig rig;
    RaceWorld& world = *rig.race->world;
    for (int k = 0; k < 10; ++k) rig.race->step(input::RaceInput{}, true);
    ASSERT_GE(rig.race->flow.cars.size(), 2u);
    rig.race->flow.order = {0, 1};
    rig.race->flow.cars[0].laps = 1;
    rig.race->flow.cars[1].laps = 1;
    ASSERT_GE(world.pit_stops->stops.size(), 2u);
    world.pit_stops->stops[1] = 2;
    // Car 1 trailed car 0 by 2 s at the first split and by 1 s at the second: it gains.
    RunResults& results = rig.race->results;
    results.set_split_points({-2.0f, -1.0f});
    results.edit_splits().reset(3);
    results.edit_splits().pass(0, 1, 0, 1000);
    results.edit_splits().pass(1, 1, 0, 3000);
    results.edit_splits().pass(0, 1, 1, 5000);
    results.edit_splits().pass(1, 1, 1, 6000);

    ASSERT_TRUE(rig.screen->toggle_monitor(rig.app));
    // This refers to the screen's own values, so every later fill_monitor shows through it without
    // fetching them again.
    const race::MonitorFrame& f = rig.screen->monitor_values;
    EXPECT_EQ(f.rows[0].pit, "0");
    EXPECT_EQ(f.rows[1].pit, "2");
    ASSERT_EQ(f.pace_up.size(), 2u);
    EXPECT_FALSE(f.pace_up[0]) << "never the leader";
    EXPECT_TRUE(f.pace_up[1]);
    // Losing time instead: no mark.
    results.edit_splits().reset(3);
    // The trailing car is now 1000 ms behind at the first split and 2000 ms at the second.
    results.edit_splits().pass(0, 1, 0, 1000);
    results.edit_splits().pass(1, 1, 0, 2000);
    results.edit_splits().pass(0, 1, 1, 5000);
    results.edit_splits().pass(1, 1, 1, 7000);
    rig.screen->fill_monitor();
    EXPECT_FALSE(f.pace_up[1]);

    ASSERT_GE(world.car_names.size(), 2u);
    // With equal names the focus check below would pass for either car.
    ASSERT_NE(world.car_names[0], world.car_names[1]);
    EXPECT_EQ(f.current_car, world.car_names[0]);
    rig.race->replaying = true;
    // One frame copied from the running simulation gives the replay cars to show without recording
    // a race.
    rig.race->frames = {std::vector<race::CarState>(world.simulation->cars().begin(), world.simulation->cars().end())};
    rig.race->director.set_focus_car(1);
    rig.screen->fill_monitor();
    EXPECT_EQ(f.current_car, world.car_names[1]) << "the replay's focus car";
    rig.race->replaying = false;
    rig.race->frames.clear();
    world.pit_stops.reset();
}

// The pit panel lists the watched car's planned stops from its pit history, the last first,
// and the distance unit follows the HUD's miles.
TEST(RaceMonitorScreen, ThePitPanelShowsTheWatchedCarsStopsAndTheUnitFollowsTheHudsMiles) {
    PitRig rig;
    RaceWorld& world = *rig.race->world;
    ASSERT_GE(world.pit_stops->history.size(), 2u);
    // Newest first; the fourth entry is past the three the panel reads.
    world.pit_stops->history[0] = {{{3, 1, 2}, {1, 0, 12}, {0, -1, -1}, {9, 4, 4}}};
    // Car 1 has a single stop on lap 5; entries with lap 0 are empty slots and come out as dashes.
    world.pit_stops->history[1] = {{{5, 3, 3}, {0, -1, -1}, {0, -1, -1}, {0, -1, -1}}};
    RaceHud& hud = const_cast<RaceHud&>(*rig.screen->hud());
    hud.set_mph(false);

    ASSERT_TRUE(rig.screen->toggle_monitor(rig.app));
    const race::MonitorFrame& f = rig.screen->monitor_values;
    using Row = std::array<std::string, 3>;
    // Without the disc's race texts a word shows its key.
    EXPECT_EQ(f.pit_rows[0], (Row{"1", "TireShort_00", "TireShort_12"}));
    // The panel turns the stored order round: the lap 3 entry is first in the history and second
    // here. If the fourth entry were read, its lap 9 would push the others down.
    EXPECT_EQ(f.pit_rows[1], (Row{"3", "TireShort_01", "TireShort_02"}));
    EXPECT_EQ(f.pit_rows[2], (Row{"-", "-", "-"}));
    EXPECT_EQ(f.dist_unit, "(m)");

    // Watching car 1 in a replay: its one stop.
    rig.race->replaying = true;
    rig.race->frames = {std::vector<race::CarState>(world.simulation->cars().begin(), world.simulation->cars().end())};
    rig.race->director.set_focus_car(1);
    hud.set_mph(true);
    rig.screen->fill_monitor();
    EXPECT_EQ(f.pit_rows[0], (Row{"5", "TireShort_03", "TireShort_03"}));
    EXPECT_EQ(f.pit_rows[1], (Row{"-", "-", "-"}));
    EXPECT_EQ(f.dist_unit, "(ft)");
    rig.race->replaying = false;
    rig.race->frames.clear();

    // No pit stops: no planned stop.
    world.pit_stops.reset();
    // Without pit stops the fill must clear the rows, or the lap 5 stop from the previous fill
    // would remain.
    rig.screen->fill_monitor();
    EXPECT_EQ(f.pit_rows[0], (Row{"-", "-", "-"}));
}

// The monitor names its cars as the race names them (an online race's players), else by
// their world entries.
TEST(RaceMonitorScreen, CarsShowTheRacesNamesBeforeTheWorlds) {
    ScreenRig rig(true);
    rig.screen->take_hud(std::make_unique<RaceHud>(RaceHud::Sources{}, std::span<const std::uint8_t>{}));
    for (int k = 0; k < 10; ++k) rig.race->step(input::RaceInput{}, true);
    RaceWorld& world = *rig.race->world;
    ASSERT_GE(world.car_names.size(), 2u);
    // Car 1 leads, so row 0 belongs to car 1 while the names stay indexed by car. Looking them up
    // by row would swap them and fail here.
    rig.race->flow.order = {1, 0};
    rig.race->menu_texts = {"", "Rival"};
    ASSERT_TRUE(rig.screen->toggle_monitor(rig.app));
    const race::MonitorFrame& f = rig.screen->monitor_values;
    EXPECT_EQ(f.current_car, world.car_names[0]) << "an empty name falls back";
    EXPECT_EQ(f.rows[0].name, "Rival");
    EXPECT_EQ(f.rows[1].name, world.car_names[0]);
    rig.race->menu_texts = {"Me", "Rival"};
    rig.screen->fill_monitor();
    EXPECT_EQ(f.current_car, "Me");
    EXPECT_EQ(f.rows[1].name, "Me");
}

} // namespace
} // namespace kelv
