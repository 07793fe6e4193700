// The race screen's construction on both roads over a disc built in code: the setup from a
// start or from KELV_RACE, the picker rows, the grid file, saved replays and recorded races,
// the online car order, the factories and what the screen answers without a race.

#include "game/race/screen/race_screen.h"

#include "engine/base/error.h"
#include "game/app/app.h"
#include "game/app/presence.h"
#include "game/net/online_race.h"
#include "game/net/presence_text.h"
#include "game/input/port_config.h"
#include "game/race/screen/race_bridges.h"
#include "game/race/screen/race_session.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/race/screen/race_start_screen.h"
#include "game/race/flow/replay_file.h"
#include "game/save/game_payload.h"
#include "game/sim/record/equipment.h"
#include "tests/support/forelap_race_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/running_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::LogCapture;
using test::ScopedEnv;
using test::RecordingRaceMenus;

// A race event row of 160 bytes: laps at 67, slot 0's start distance (int16) at 20 and speed
// at 66, and a mark at 150.
test::DbBytes event_row(std::uint8_t laps, std::int16_t distance = 0, std::uint8_t speed = 0,
                        std::uint8_t mark = 0) {
    // The row starts zeroed, so a field the caller leaves at its default reads 0. The distance is
    // split low byte first: -300 is 0xFED4, which puts 0xD4 at 20 and 0xFE at 21, and a reader
    // must take the pair as signed to get -300 back.
    test::DbBytes row(160, 0);
    row[67] = laps;
    row[20] = static_cast<std::uint8_t>(distance & 0xFF);
    row[21] = static_cast<std::uint8_t>((distance >> 8) & 0xFF);
    row[66] = speed;
    row[150] = mark;
    return row;
}

// Cars "car_a" (id 1, "Alpha"), "car_b" (2, "Beta"), "car_c" (3, "Gamma"); courses "c0" (no
// file), "c1" and "c3". Events: "ev_laps" (7 laps), "ev_many" (150 laps), "ev_none" (none),
// "sample_entry_1" (mark 0x5A at 150), "photo_drive" (80 km/h, 300 m before the line).
const std::filesystem::path& disc_image() {
    // Both statics are built on the first call and shared by the tests of this process, so the
    // image is written once. The directory must stay declared before the image path: the lambda
    // below writes into it, and statics are destroyed in reverse order. A test must not change the
    // image, since the others read the same one.
    static test::TempDir dir;
    static const std::filesystem::path iso = [] {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}, {"car_c", "Gamma", "mc"}};
        const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}, {"c3", 3}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        // "c3" gets its file by hand, because the spec's own course is "c1". The picker test
        // counts on this: two rows, "c1" at 0 and "c3" at 1, with "c0" left out.
        spec.extra.push_back({"crs/c3", "course"});
        // The ids join the two tables: "photo_drive" is 105 here, and row 105 below holds -300 m
        // and 80 km/h. A label and its row must change together. "ev_none" has a row with 0 laps,
        // which is a different case from an event the disc does not know at all, such as
        // "ev_missing" in the laps tests.
        const test::DbBytes events = test::label_list({{"ev_laps", 100}, {"ev_many", 101}, {"ev_none", 102},
                                                       {"sample_entry_1", 104},
                                                       {"photo_drive", 105}},
                                                      35);
        const test::DbBytes rows =
            test::plain_table(160, {{100, event_row(7)}, {101, event_row(150)}, {102, event_row(0)},
                                    {104, event_row(3, 0, 0, 0x5A)}, {105, event_row(0, -300, 80)}});
        spec.extra.push_back({"specdb/DB/RACE.idi", std::string(events.begin(), events.end())});
        spec.extra.push_back({"specdb/DB/RACE.dbt", std::string(rows.begin(), rows.end())});
        return test::make_game_iso(dir / "game.iso", test::full_disc(test::race_disc_files(spec)));
    }();
    return iso;
}

// An app with this disc open and a data directory of its own. The directory is declared before the
// app, so the app is destroyed first and its data directory is still there while it closes.
struct DiscApp {
    test::TempDir dir;
    App app;
    DiscApp() {
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        // Opening answers with an error text, empty on success. A constructor cannot use the
        // ASSERT macros, which return from the function, so a failed opening is reported here and
        // the test body still runs.
        EXPECT_EQ(app.open_disc(disc_image().string()), "");
    }
};

// The defaults of 6 cars and 3 laps are part of what tests expect: where a test passes no counts
// and reads 3 laps back, it shows that the start's own value was kept.
RaceStart start_of(const std::string& course, const std::string& car, std::int32_t cars = 6, std::int32_t laps = 3) {
    RaceStart start;
    start.course = course;
    start.car = car;
    start.cars = cars;
    start.laps = laps;
    return start;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Opening for output empties an existing file first, so tests can write case after case to one
    // path. The replay failures rely on it when a short file follows one of more than 256 MiB.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keeps the screen's own log lines in the order written and drops those of other parts. Tests can
// then compare the whole list, which also catches an extra or a repeated line.
std::vector<std::string> drive_lines(LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.text.starts_with("Drive:")) out.push_back(line.text);
    return out;
}

TEST(RaceScreenBuild, WithoutCarsAndCoursesThereIsNoScreen) {
    const ScopedEnv race("KELV_RACE", std::nullopt);
    test::RunningApp run;
    ASSERT_TRUE(run.up);
    const RaceStart start = start_of("c1", "car_a");
    // Runs both roads: a given start, and a null one, which goes by KELV_RACE, unset here. The
    // cast gives both list elements the same pointer type; with a bare nullptr the list's type
    // could not be deduced.
    for (const RaceStart* given : {&start, static_cast<const RaceStart*>(nullptr)}) {
        try {
            RaceScreen screen(run.app, given);
            ADD_FAILURE() << "a screen was made";
        } catch (const torv::FormatError& e) {
            EXPECT_STREQ(e.what(), "This disc's cars and courses are not read yet.");
        }
    }
}

// Without a database a race screen throws and the split screen does not: that tells them apart.
bool makes_split_screen(App& app, const std::function<ScreenPtr()>& make) {
    // Answers false for a null screen as well as for the format error. Any other exception passes
    // through and fails the test, so an unrelated failure is not mistaken for the choice of the
    // ordinary race screen.
    try {
        return make() != nullptr;
    } catch (const torv::FormatError&) {
        return false;
    }
}

TEST(RaceScreenBuild, TheFactoriesChooseTheSplitScreenOnlyForTwoPlayers) {
    test::RunningApp run;
    ASSERT_TRUE(run.up);
    const auto scripted = [&](const char* text) {
        // The variable stays set until the lambda returns, so the factory reads it during the
        // call. Each call restores the earlier value, and the scripts do not mix.
        const ScopedEnv race("KELV_RACE", std::string(text));
        return makes_split_screen(run.app, [&] { return make_race_screen(run.app, OwnMenusFactory{}); });
    };
    EXPECT_TRUE(scripted("players=2"));
    EXPECT_TRUE(scripted("cars=3,players=2"));
    // The key and the value must both match whole. A plain text search for "players=2" would also
    // hit "xplayers=2" and "players=20", and these two lines would then fail.
    EXPECT_FALSE(scripted("xplayers=2"));
    EXPECT_FALSE(scripted("players=20"));
    {
        const ScopedEnv race("KELV_RACE", std::nullopt);
        EXPECT_FALSE(makes_split_screen(run.app, [&] { return make_race_screen(run.app, OwnMenusFactory{}); }));
    }
    const auto started = [&](const char* sequence) {
        RaceStart start = start_of("c1", "car_a");
        start.sequence = sequence;
        return makes_split_screen(run.app, [&] { return make_race_screen(run.app, start); });
    };
    EXPECT_TRUE(started("split_battle"));
    // One letter more than "split_battle", so a comparison by prefix would show up here.
    EXPECT_FALSE(started("split_battles"));
    EXPECT_FALSE(started("single_race"));
}

// The counts a start asks for, followed by what the setup must hold after clamping.
struct CountCase {
    const char* name;
    std::int32_t cars, laps, paint;
    std::int32_t want_cars, want_laps, want_paint;
};

class RaceScreenCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(RaceScreenCounts, ClampTheStartsCounts) {
    // Unset for the test, so a value in the environment of whoever runs it cannot turn autodrive
    // on and break the last expectation.
    const ScopedEnv autodrive("KELV_AUTODRIVE", std::nullopt);
    DiscApp d;
    RaceStart start = start_of("c1", "car_a", GetParam().cars, GetParam().laps);
    start.paint = GetParam().paint;
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.setup().cars, GetParam().want_cars);
    EXPECT_EQ(screen.setup().laps, GetParam().want_laps);
    EXPECT_EQ(screen.setup().paint, GetParam().want_paint);
    EXPECT_TRUE(screen.setup().configured);
    EXPECT_TRUE(screen.setup().start_on_course);
    EXPECT_FALSE(screen.setup().autodrive);
}

// Cars are held to 1..16 and laps to 1..99, while a negative paint becomes 0. "huge" turns 40 cars
// into 16 and 250 laps into 99 and keeps paint 3. "extreme" uses the ends of the int32 range,
// where arithmetic done before the clamp could overflow. The names become part of the test names,
// so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RaceScreenCounts,
                         ::testing::Values(CountCase{"zero", 0, 0, 0, 1, 1, 0},
                                           CountCase{"huge", 40, 250, 3, 16, 99, 3},
                                           CountCase{"negative", -5, -7, -3, 1, 1, 0},
                                           CountCase{"extreme", INT32_MIN, INT32_MAX, INT32_MIN, 1, 99, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaceScreenBuild, AutodriveFromTheEnvironmentNeedsAOneFirst) {
    DiscApp d;
    const RaceStart start = start_of("c1", "car_a");
    {
        // "1x" turns autodrive on, so the first character decides and the rest is not looked at.
        // The inner scopes end each variable before the next is set.
        const ScopedEnv autodrive("KELV_AUTODRIVE", std::string("1x"));
        EXPECT_TRUE(RaceScreen(d.app, &start).setup().autodrive);
    }
    {
        const ScopedEnv autodrive("KELV_AUTODRIVE", std::string("0"));
        EXPECT_FALSE(RaceScreen(d.app, &start).setup().autodrive);
    }
}

class RaceScreenAlone : public ::testing::TestWithParam<const char*> {};

TEST_P(RaceScreenAlone, RacesOneCar) {
    DiscApp d;
    // Eight cars are asked for on purpose: the one car expected below can then come only from the
    // sequence. The start carries no menus, so these rules hold for a bare start too.
    RaceStart start = start_of("c1", "car_a", 8);
    start.sequence = GetParam();
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.setup().cars, 1);
    EXPECT_TRUE(screen.setup().opponents.empty());
    // A free run has its sequence name as its event, while the other three leave the event empty.
    // The photo drive also drops the start's 3 laps to 0, and the others keep them.
    EXPECT_EQ(screen.setup().event, std::string(GetParam()) == "freerun" ? "freerun" : "");
    EXPECT_EQ(screen.setup().laps, std::string(GetParam()) == "photo_drive" ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(Sequences, RaceScreenAlone,
                         ::testing::Values("freerun", "time_trial", "machinetest", "photo_drive"),
                         [](const auto& info) { return std::string(info.param); });

TEST(RaceScreenBuild, ARaceKeepsItsCars) {
    DiscApp d;
    // The same 8 cars as in the one-car sequences above. This is the counterpart that shows the
    // cut to one car depends on the sequence.
    RaceStart start = start_of("c1", "car_a", 8);
    start.sequence = "single_race";
    EXPECT_EQ(RaceScreen(d.app, &start).setup().cars, 8);
}

TEST(RaceScreenBuild, AReversedCourseWithoutItsFileIsDrivenForward) {
    DiscApp d;
    LogCapture log;
    // The "r_" prefix asks for the reversed layout. The disc holds a file for "c1" and none for
    // "r_c1", so the prefix is dropped and the picker stands on row 0, the row of "c1".
    const RaceStart start = start_of("r_c1", "car_a");
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.setup().course, "c1");
    EXPECT_EQ(screen.course_row(), 0u);
    // The first line has two spaces before the bracket because the event's name is empty. The
    // whole list is compared, so the fallback must be logged once and after the event's row.
    EXPECT_EQ(drive_lines(log), (std::vector<std::string>{
                                    "Drive: the event's row  (0 bytes)",
                                    "Drive: the disc has no reversed layout crs/r_c1: the course is driven forward"}));
}

TEST(RaceScreenBuild, PickerRowsFollowTheSetupElseRowZero) {
    DiscApp d;
    struct Pick {
        const char* course;
        const char* car;
        std::size_t course_row, car_row;
    };
    // A car is found by its label ("car_c", row 2) or by its shown name ("Beta", row 1); an
    // unknown or empty one gives row 0. "c0" is in the database, yet it gives row 0 because it has
    // no course file and so no row. Course and car are looked up apart: "c3" with an empty car
    // still gives course row 1.
    for (const Pick& p : {Pick{"c3", "car_c", 1, 2}, Pick{"c1", "Beta", 0, 1}, Pick{"c0", "nothing", 0, 0},
                          Pick{"c3", "", 1, 0}}) {
        const RaceStart start = start_of(p.course, p.car);
        RaceScreen screen(d.app, &start);
        EXPECT_EQ(screen.course_rows().size(), 2u);
        EXPECT_EQ(screen.car_rows().size(), 3u);
        EXPECT_EQ(screen.course_row(), p.course_row) << p.course;
        EXPECT_EQ(screen.car_row(), p.car_row) << p.car;
    }
}

TEST(RaceScreenBuild, AnOnlineRaceHoldsTheLocalCarFirstAndTakesFourScriptedValues) {
    DiscApp d;
    // The script sets eight values against an online race. Of these hud=0, pit=1 and ai=1 show in
    // the setup below, the last as autodrive. The script's cars, laps, course and paint must lose
    // to the online race and the start: 4 cars and not 9, "c1" and not "zz", paint 12 and not 4.
    const ScopedEnv race("KELV_RACE", std::string("cars=9,laps=7,course=zz,view=in,hud=0,pit=1,ai=1,paint=4"));
    auto online = std::make_shared<net::OnlineRace>();
    online->laps = 250;
    // The local player is third in the race's list, neither first nor last, so moving that car to
    // the front changes the order and a mix-up of the indices shows.
    online->local = 2;
    for (int i = 0; i < 4; ++i) {
        net::RaceCar car;
        car.car = std::string("car_") + static_cast<char>('a' + i);
        car.paint = 10 + i;
        car.wing = i == 2 ? "w2" : "";
        car.automatic = i != 2;
        car.steering_assist = static_cast<std::uint8_t>(i);
        online->cars.push_back(car);
    }
    RaceStart start = start_of("c1", "car_a");
    start.online_race = online;
    RaceScreen screen(d.app, &start);
    const kelv::Setup& s = screen.setup();
    // The local index 2 comes first and the others keep their order: 2, 0, 1, 3. The lists below
    // follow this order, so paints of 10 + i read 12, 10, 11, 13.
    EXPECT_EQ(s.online_order, (std::vector<std::int64_t>{2, 0, 1, 3}));
    EXPECT_EQ(s.car, "car_c");
    // "car_d" is no car of this disc: that player races the local player's car.
    EXPECT_EQ(s.opponents, (std::vector<std::string>{"car_a", "car_b", "car_c"}));
    EXPECT_EQ(s.paints, (std::vector<std::int32_t>{12, 10, 11, 13}));
    // Moving the local car to the front of the lists does not move it on the grid. Entry 0 is the
    // local car and it still starts from place 2, so every player's machine can agree on the same
    // grid.
    EXPECT_EQ(s.grid_places, (std::vector<std::int32_t>{2, 0, 1, 3}));
    EXPECT_EQ(s.paint, 12);
    EXPECT_EQ(s.wing, "w2");
    EXPECT_FALSE(s.choice.automatic);
    EXPECT_EQ(s.choice.steering_assist, 2);
    EXPECT_EQ(s.cars, 4);
    // The online race asks for 250 laps, and its count is clamped to 99 as a start's is.
    EXPECT_EQ(s.laps, 99);
    EXPECT_EQ(s.course, "c1");
    EXPECT_TRUE(s.autodrive);
    EXPECT_FALSE(s.hud);
    EXPECT_TRUE(s.pit);
    EXPECT_EQ(s.start_type, race::StartType::kStanding);
    EXPECT_TRUE(s.start_given);
    EXPECT_FALSE(s.start_on_course);
    // The menus' view word wins only with an option map; the online race gave none.
    EXPECT_EQ(s.view, 0);
    // The race's rules come from the disc's online event row.
    ASSERT_EQ(s.event_row.size(), 160u);
    EXPECT_EQ(s.event_row[150], 0x5A);
}

TEST(RaceScreenSongs, WithoutARaceTheHoldsRunTheClockFallsAndNothingShows) {
    DiscApp d;
    const RaceStart start = start_of("c1", "car_a");
    RaceScreen screen(d.app, &start);
    // The rest of the test depends on there being no race. It is asserted first, because the calls
    // below check what the screen does in that state.
    ASSERT_EQ(screen.race(), nullptr);
    EXPECT_EQ(screen.race_sound(), nullptr);
    // The clock falls by the frame's seconds and stops at 0: 3 - 1 leaves 2, and 2 - 5 gives 0 and
    // not -3. A NaN needs care of its own, since it fails every ordered comparison and can slip
    // through a clamp.
    screen.caption_clock = 3;
    screen.song_controls(d.app, 1.0);
    EXPECT_EQ(screen.caption_clock, 2.0);
    screen.song_controls(d.app, 5.0);
    EXPECT_EQ(screen.caption_clock, 0.0);
    screen.caption_clock = 1;
    screen.song_controls(d.app, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(screen.caption_clock, 0.0) << "a NaN frame leaves no NaN clock";

    // The pause's shoulders drive the second hold while titles show, and only then.
    screen.pause_song_controls(d.app, 0x800, 0x800, 0.0);
    EXPECT_EQ(screen.song_holds[1].direction, 1);
    EXPECT_EQ(screen.song_holds[0].direction, 0);
    screen.pause_song_controls(d.app, 0, 0, 0.1);
    EXPECT_EQ(screen.song_holds[1].direction, 0);
    // With the titles off the shoulders must not start a hold, so the direction stays 0 although a
    // button is passed as pressed and held.
    d.app.settings().set("music", "show_song", "off");
    screen.pause_song_controls(d.app, 0x400, 0x400, 0.0);
    EXPECT_EQ(screen.song_holds[1].direction, 0);

    // Texts left over from an earlier song must go: with no race the first becomes "-" and the
    // other two are emptied, so no old title can be shown.
    screen.song_texts = {"old", "a", "b"};
    screen.music_caption(d.app);
    EXPECT_EQ(screen.song_texts, (std::array<std::string, 3>{"-", "", ""}));
    torv::Ui ui(nullptr);
    // There is no result to compare. Both values of the flag only have to return without a
    // renderer and without a race.
    screen.draw_song(d.app, ui, true);
    screen.draw_song(d.app, ui, false);
}

TEST(RaceScreenBuild, TheMenusRoadReadsTheGameState) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    // Each value put into the game state must reach one field of the setup: the view word "BONNET"
    // becomes view 6, byte 5 of the driver's book is copied to the same index, and the pending
    // replay gives the file's path. The race code of the request becomes the event.
    menus->game.options["view_type"] = std::string("BONNET");
    menus->game.bvex_driver[5] = 77;
    menus->game.pending_replay = std::make_shared<menu::PendingReplay>(menu::PendingReplay{"/nowhere/chosen"});
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.request.race_code = "ev1";
    start.sequence = "replay";
    // The capture must start before the screen is built, since the lines checked below are written
    // by the constructor.
    LogCapture log;
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.setup().event, "ev1");
    EXPECT_EQ(screen.setup().bvex_book[5], 77);
    EXPECT_EQ(screen.setup().replay_file, "/nowhere/chosen");
    EXPECT_EQ(screen.setup().view, 6);
    // The replay does not load: the screen leaves to the menus at once.
    // The grid's row line is written even when the event is missing.
    EXPECT_EQ(drive_lines(log), (std::vector<std::string>{"Drive: the event's row ev1 (0 bytes)",
                                                          "Drive: the event's laps: the disc has no event ev1",
                                                          "Drive: the saved replay: cannot open /nowhere/chosen"}));
    EXPECT_TRUE(screen.leaving());
    EXPECT_TRUE(menus->finished());
    // A replay left with nothing loaded moves the replay play list on and stops it.
    EXPECT_EQ(menus->calls, (std::vector<std::string>{"play_list_next 0 1", "finish"}));
}

TEST(RaceScreenBuild, LeavingPopsAtTheFirstUpdateOnly) {
    // Two apps work together. This one has the disc the screen is built from, and the running one
    // below drives the frames. It is declared first so that it outlives the running app, whose
    // screen stack takes over a screen built on it.
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.sequence = "single_race";
    test::RunningApp run;
    ASSERT_TRUE(run.up);
    run.frames(1);
    // Counted before the push. Four frames later the count must be the same: a screen that stayed
    // would leave one more, and a second pop would leave one fewer.
    const std::size_t before = run.app.screen_count();
    auto screen = std::make_unique<RaceScreen>(d.app, &start);
    ASSERT_TRUE(screen->leaving());
    run.app.push(std::move(screen));
    // The screen below it stays.
    run.frames(4);
    EXPECT_EQ(run.app.screen_count(), before);
}

// A grid file of the given records (id, paint, place) behind a count.
std::vector<std::uint8_t> grid_bytes(std::uint32_t count, const std::vector<std::array<std::uint32_t, 3>>& cars) {
    // The count is written as given and is not checked against the number of records, so a test
    // can make a file that claims more cars than it holds. A record is 380 bytes: the id at 0, the
    // paint as one byte at 24 and the place in the last four bytes, at 376.
    std::vector<std::uint8_t> out(4);
    std::memcpy(out.data(), &count, 4);
    for (const auto& [id, paint, place] : cars) {
        std::vector<std::uint8_t> record(380, 0);
        std::memcpy(record.data(), &id, 4);
        record[24] = static_cast<std::uint8_t>(paint);
        std::memcpy(record.data() + 376, &place, 4);
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

TEST(RaceScreenScripted, TheGridFileGivesTheCarsByTheirDatabaseLabels) {
    DiscApp d;
    const auto path = d.dir / "grid.bin";
    // The file claims 20 cars and holds three records. The count is clamped to 16 and replaces the
    // script's 3. Id 2 is "car_b" and becomes the player's car, id 3 is "car_c", and id 77 is in
    // no table, so its label is empty while its paint and place are kept.
    write_file(path, grid_bytes(20, {{2, 9, 1}, {3, 4, 0}, {77, 1, 2}}));
    const ScopedEnv race("KELV_RACE", "cars=3,opponents=x/y,entries=" + path.string());
    RaceScreen screen(d.app, nullptr);
    const kelv::Setup& s = screen.setup();
    EXPECT_EQ(s.cars, 16);
    EXPECT_EQ(s.car, "car_b");
    EXPECT_EQ(s.opponents, (std::vector<std::string>{"car_c", ""}));
    EXPECT_EQ(s.paints, (std::vector<std::int32_t>{9, 4, 1}));
    EXPECT_EQ(s.grid_places, (std::vector<std::int32_t>{1, 0, 2}));
    // One entry for each record after the player's, the unknown car included, so this list stays
    // in step with the opponents.
    EXPECT_EQ(s.opponent_equipment.size(), 2u);
}

TEST(RaceScreenScripted, AnUnopenableGridFileIsSkippedSilently) {
    DiscApp d;
    LogCapture log;
    // The grid file would replace the cars and the opponents. When it cannot be opened the
    // script's own values stand, and no line is logged, unlike a saved replay that fails.
    const ScopedEnv race("KELV_RACE", "cars=3,car=car_a,opponents=x,entries=" + (d.dir / "none.bin").string());
    RaceScreen screen(d.app, nullptr);
    EXPECT_EQ(screen.setup().cars, 3);
    EXPECT_EQ(screen.setup().car, "car_a");
    EXPECT_EQ(screen.setup().opponents, (std::vector<std::string>{"x"}));
    EXPECT_TRUE(drive_lines(log).empty());
}

race::ReplayFile sample_replay(const std::string& course, const std::string& second_car) {
    race::ReplayFile replay;
    replay.course = course;
    replay.sequence = "single_race";
    // Zero laps on purpose: the race made from this replay must still have 1. The entries pair a
    // car's label with its paint, and the first entry is the player's car.
    replay.laps = 0;
    replay.entries = {{"car_a", 3}, {second_car, 7}, {"car_c", 0}};
    return replay;
}

TEST(RaceScreenScripted, ASavedReplaySetsTheRaceItHolds) {
    DiscApp d;
    const auto path = d.dir / "run.kelvrep";
    write_file(path, sample_replay("c3", "car_b").encode());
    // The script also asks for menus, a skip, a replay and an opponent. A loaded replay overrides
    // these: skip and replay go back to 0, the sequence is empty, and the opponents come from the
    // file's second and third entries. A value left over would change the race being played back.
    const ScopedEnv race("KELV_RACE", "menus=single_race,skip=9,replay=4,opponents=q,replay_file=" + path.string());
    RaceScreen screen(d.app, nullptr);
    const kelv::Setup& s = screen.setup();
    EXPECT_TRUE(screen.recorded_loaded());
    EXPECT_EQ(s.course, "c3");
    EXPECT_EQ(s.car, "car_a");
    EXPECT_EQ(s.laps, 1);
    EXPECT_EQ(s.cars, 3);
    EXPECT_EQ(s.opponents, (std::vector<std::string>{"car_b", "car_c"}));
    EXPECT_EQ(s.paints, (std::vector<std::int32_t>{3, 7, 0}));
    EXPECT_EQ(s.start_type, race::StartType::kAtOnce);
    EXPECT_EQ(s.replay, 0);
    EXPECT_EQ(s.skip, 0);
    EXPECT_EQ(s.sequence, "");
}

TEST(RaceScreenScripted, OtherHostBytesAreARecordedRace) {
    DiscApp d;
    std::vector<std::uint8_t> magic = {'K', 'E', 'L', 'V', 'R', 'P', 'L', '1'};
    // Two near misses of the saved replay's format. This one has the right opening bytes and is 15
    // bytes long, and the other has 16 bytes and differs in the last of the opening eight. Neither
    // may be taken for a saved replay, so both must reach the other reader and get the same
    // message.
    std::vector<std::uint8_t> short_one = magic;
    short_one.resize(15, 0);
    std::vector<std::uint8_t> other = {'K', 'E', 'L', 'V', 'R', 'P', 'L', '2'};
    other.resize(16, 0);
    for (const auto& bytes : {short_one, other}) {
        const auto path = d.dir / "run.bin";
        write_file(path, bytes);
        LogCapture log;
        const ScopedEnv race("KELV_RACE", "course=c1,replay_file=" + path.string());
        RaceScreen screen(d.app, nullptr);
        EXPECT_FALSE(screen.recorded_loaded());
        EXPECT_EQ(screen.setup().start_type, race::StartType::kStanding);
        // The full edition's reader refuses them: its reason is logged, the setup kept.
        EXPECT_EQ(drive_lines(log),
                  (std::vector<std::string>{"Drive: the saved replay: " + path.string() + ": not a scrambled replay"}));
        EXPECT_FALSE(screen.setup().recording);
    }
}

TEST(RaceScreenScripted, SavedReplayFailuresLeaveTheSetup) {
    DiscApp d;
    // One broken file: how to write it, and the exact reason the log must give for it.
    struct Bad {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        std::string line; // after "Drive: the saved replay: "
    };
    // Declared ahead of the cases because the expected text of the size case contains this path.
    const auto at = d.dir / "bad.kelvrep";
    // The first half of a good replay. It is tested after the loop, where the line's opening is
    // checked and the exact reason is left free.
    std::vector<std::uint8_t> cut = sample_replay("c1", "car_b").encode();
    cut.resize(cut.size() / 2);
    const std::vector<Bad> cases = {
        {"course_path", [](const auto& p) { write_file(p, sample_replay("../c1", "car_b").encode()); },
         "the replay's course names a path: ../c1"},
        {"car_path", [](const auto& p) { write_file(p, sample_replay("c1", "a\\b").encode()); },
         "the replay's car names a path: a\\b"},
        {"too_big",
         [](const auto& p) {
             // Starts as a good replay, so the size is the one thing wrong with the file.
             write_file(p, sample_replay("c1", "car_b").encode());
             // The limit is 256 << 20 = 268435456 bytes, and one byte more is the smallest size
             // that must be refused.
             std::filesystem::resize_file(p, (256ull << 20) + 1);
         },
         "the file " + at.string() + " is larger than 256 MiB"},
    };
    for (const Bad& bad : cases) {
        bad.write(at);
        LogCapture log;
        // The script sets values of its own, so the expectations below can tell a kept setup from
        // one half filled by the replay: 5 laps must stay 5, and "car_c" must not turn into the
        // replay's "car_a".
        const ScopedEnv race("KELV_RACE", "course=c1,car=car_c,laps=5,replay_file=" + at.string());
        RaceScreen screen(d.app, nullptr);
        EXPECT_FALSE(screen.recorded_loaded()) << bad.name;
        EXPECT_EQ(screen.setup().course, "c1") << bad.name;
        EXPECT_EQ(screen.setup().car, "car_c") << bad.name;
        EXPECT_EQ(screen.setup().laps, 5) << bad.name;
        EXPECT_EQ(drive_lines(log), (std::vector<std::string>{"Drive: the saved replay: " + bad.line})) << bad.name;
    }
    write_file(at, cut);
    LogCapture log;
    const ScopedEnv race("KELV_RACE", "course=c1,laps=5,replay_file=" + at.string());
    RaceScreen screen(d.app, nullptr);
    EXPECT_FALSE(screen.recorded_loaded());
    EXPECT_EQ(screen.setup().laps, 5);
    ASSERT_EQ(drive_lines(log).size(), 1u);
    EXPECT_TRUE(drive_lines(log)[0].starts_with("Drive: the saved replay: ")) << drive_lines(log)[0];
}

TEST(RaceScreenScripted, AReplayPathOfTheDiscNeverReadsTheHost) {
    DiscApp d;
    const auto old = std::filesystem::current_path();
    std::filesystem::create_directories(d.dir / "replay");
    // A good replay on "c3" is placed where the relative path would lead on the host. If the host
    // were read, the replay would load and the course would change from "c1".
    write_file(d.dir / "replay" / "run", sample_replay("c3", "car_b").encode());
    // The working directory belongs to the whole process, so it must be put back at the end,
    // before the temporary directory goes away. The checks in the block are EXPECTs for that
    // reason: an ASSERT would return early and leave later tests in this directory.
    std::filesystem::current_path(d.dir.path());
    {
        LogCapture log;
        const ScopedEnv race("KELV_RACE", "course=c1,replay_file=replay/run");
        RaceScreen screen(d.app, nullptr);
        EXPECT_FALSE(screen.recorded_loaded());
        EXPECT_EQ(screen.setup().course, "c1");
        EXPECT_EQ(drive_lines(log), (std::vector<std::string>{"Drive: the recorded race: the disc has no replay/run"}));
    }
    std::filesystem::current_path(old);
}

TEST(RaceScreenScripted, WithoutARaceTheScreenAnswersNo) {
    DiscApp d;
    const ScopedEnv race("KELV_RACE", std::string("cars=2"));
    {
        RaceScreen screen(d.app, nullptr);
        EXPECT_EQ(screen.race(), nullptr);
        EXPECT_FALSE(screen.follows_aspect());
        EXPECT_FALSE(screen.touch_top_row());
        EXPECT_FALSE(screen.view_fills_narrow());
        EXPECT_FALSE(screen.touch_fades());
        EXPECT_FALSE(screen.back_is_start());
        EXPECT_EQ(screen.touch_layout(), torv::TouchLayout::None);
        net::PresenceText text;
        // Filled beforehand to show that a refusal leaves the caller's text as it was.
        text.details = "kept";
        EXPECT_FALSE(screen.presence(d.app, text));
        EXPECT_EQ(text.details, "kept");
        // No HUD: the pages' map draws nothing and does not fail.
        screen.draw_page_map({{1, 2, true}}, {0, 0, 10, 10}, 1, 1);
        EXPECT_FALSE(screen.leaving());
        EXPECT_EQ(screen.menus(), nullptr);
    }
}

TEST(RaceScreenScripted, ARaceReportsItsKindCourseCarLapAndPlace) {
    DiscApp d;
    const ScopedEnv race("KELV_RACE", std::nullopt);
    RaceScreen screen(d.app, nullptr);
    kelv::Setup setup = test::screen_rail_setup();
    setup.countdown = 1;
    setup.sequence = "championship";
    // The screen takes ownership of a race made by hand, so no start through a renderer is needed.
    // The menus and the setup are then set to match it: the screen builds its text from its own
    // state as well as from the race, and the two must describe the same championship.
    screen.take_race(std::make_unique<Race>(d.app, setup, d.app.db()->cars()));
    screen.use_menus(std::make_shared<RecordingRaceMenus>(), "championship");
    screen.edit_setup() = setup;
    net::PresenceText text;
    ASSERT_TRUE(screen.presence(d.app, text));
    // The two escaped bytes are the middle dot in UTF-8. The space after them matters: a hex
    // escape takes in every hex digit that follows, so a "c" written directly behind it would be
    // read as part of the escape.
    EXPECT_EQ(text.details, "Championship race \xC2\xB7 " + course_title(d.app, "c1"));
    // The disc names no course titles: the code stands in.
    EXPECT_EQ(course_title(d.app, "c1"), "c1");
    EXPECT_EQ(text.state, "Alpha \xC2\xB7 Lap 1/3 \xC2\xB7 1st of 2");
    EXPECT_EQ(text.party_max, 0);
    // A watched replay of the same race shows no lap or place.
    const_cast<Race*>(screen.race())->replaying = true;
    ASSERT_TRUE(screen.presence(d.app, text));
    EXPECT_EQ(text.details, "Watching a replay \xC2\xB7 c1");
    EXPECT_EQ(text.state, "Alpha");
}

TEST(RaceScreenScripted, ASequenceWithoutAQuickMenuMakesNoMenus) {
    DiscApp d;
    const ScopedEnv race("KELV_RACE", std::string("menus=no_such_mode"));
    int made = 0;
    // The factory counts its calls and then fails, so the test sees both how often menus were
    // asked for and that the error does not leave the constructor: the screen exists, with no
    // menus and no play list.
    RaceScreen screen(d.app, nullptr, [&made](App&) -> std::shared_ptr<RaceMenus> {
        ++made;
        throw torv::FormatError("boot failed");
    });
    // Only the new game's play list asked for menus (the setup had none); the race has none.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(screen.menus(), nullptr);
    EXPECT_EQ(screen.setup().playlist, nullptr);
    EXPECT_EQ(screen.sequence(), "");
    EXPECT_TRUE(screen.setup().start_on_course);
}

TEST(RaceScreenScripted, ItsOwnMenusGiveThePlayList) {
    DiscApp d;
    const ScopedEnv race("KELV_RACE", std::string("menus=single_race"));
    auto own = std::make_shared<RecordingRaceMenus>();
    // Three songs, a position other than the start and one changed entry, so the saved block
    // compared below differs from that of an untouched list.
    own->game.play_lists[0].count = 3;
    own->game.play_lists[0].position = 2;
    own->game.play_lists[0].entries[1].on = 1;
    RaceScreen screen(d.app, nullptr, [own](App&) -> std::shared_ptr<RaceMenus> { return own; });
    // The same object the factory gave, so the screen holds on to these menus after reading the
    // play list from them.
    ASSERT_EQ(screen.menus(), own.get());
    ASSERT_NE(screen.setup().playlist, nullptr);
    EXPECT_EQ(screen.setup().playlist->size(), 3u);
    EXPECT_FALSE(screen.setup().playlist_block.empty());
    EXPECT_EQ(screen.setup().playlist_block, save::playlist_block(own->game.play_lists[0]));
}

TEST(RaceScreenBuild, LicencesRaceOneCarUnlessTheirConductorAsksForMore) {
    DiscApp d;
    struct Licence {
        const char* sequence;
        const char* event;
        std::int32_t cars;
    };
    // Every start asks for 6 cars, and none of these events is in the disc's table, so the count
    // follows from the sequence and the event's label alone. "l_b0001" is cut to one car while
    // "l_b0005" keeps six, and the licence races differ in the same way between 0010 and 0011.
    for (const Licence& l : {Licence{"license", "l_b0001", 1}, Licence{"license", "l_b0005", 6},
                             Licence{"license_race", "l_a0010", 6}, Licence{"license_race", "l_a0011", 1},
                             Licence{"mission", "m0005", 6}}) {
        auto menus = std::make_shared<RecordingRaceMenus>();
        RaceStart start = start_of("c1", "car_a", 6, 2);
        start.menus = menus;
        start.sequence = l.sequence;
        start.request.race_code = l.event;
        RaceScreen screen(d.app, &start);
        EXPECT_EQ(screen.setup().cars, l.cars) << l.event;
        EXPECT_EQ(screen.setup().event, l.event);
    }
}

// One lap count and its sources: the menus' request, the option "race_laps" and the event's row.
// The start itself holds 4 laps, so a wanted 4 means the start's count was kept.
struct LapsCase {
    const char* name;
    const char* sequence;
    std::int32_t request_laps;
    std::optional<menu::OptionValue> race_laps;
    std::int32_t want;
    const char* event = "";
};

// The order the cases below bear out: laps in the request keep the start's count. Otherwise an
// event's own laps come first, then the option in a single race, then 1 for a licence or mission.
// If none of these gives a count, the start's stands.
class RaceScreenLaps : public ::testing::TestWithParam<LapsCase> {};

TEST_P(RaceScreenLaps, ComeFromTheOptionsOnlyWhenTheRequestHasNone) {
    DiscApp d;
    const LapsCase& c = GetParam();
    auto menus = std::make_shared<RecordingRaceMenus>();
    // Set only when the case has a value, so an option that is absent stays distinct from one that
    // is 0.
    if (c.race_laps) menus->game.options["race_laps"] = *c.race_laps;
    RaceStart start = start_of("c1", "car_a", 6, 4);
    start.menus = menus;
    start.sequence = c.sequence;
    start.request.laps = c.request_laps;
    start.request.race_code = c.event;
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.setup().laps, c.want);
}

// Some traces: 7.5 is cut to 7, and 150 from the option or from "ev_many" becomes 99. An option of
// 0 or of text does not count, so 4 stays. "ev_laps" gives 7 even against an option of 12, while
// "ev_none" has no laps and lets the 12 through. A request of -3 counts as none, so the mission
// gets 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaceScreenLaps,
    ::testing::Values(LapsCase{"option", "single_race", 0, menu::OptionValue{12}, 12},
                      LapsCase{"option_float", "single_race", 0, menu::OptionValue{7.5f}, 7},
                      LapsCase{"option_huge", "single_race", 0, menu::OptionValue{150}, 99},
                      LapsCase{"option_zero", "single_race", 0, menu::OptionValue{0}, 4},
                      LapsCase{"option_text", "single_race", 0, menu::OptionValue{std::string("9")}, 4},
                      LapsCase{"request_has_laps", "single_race", 2, menu::OptionValue{12}, 4},
                      LapsCase{"licence", "license", 0, std::nullopt, 1},
                      LapsCase{"mission", "mission", -3, std::nullopt, 1},
                      LapsCase{"other", "time_trial", 0, menu::OptionValue{12}, 4},
                      LapsCase{"event", "single_race", 0, menu::OptionValue{12}, 7, "ev_laps"},
                      LapsCase{"event_licence", "license", 0, std::nullopt, 7, "ev_laps"},
                      LapsCase{"event_huge", "single_race", 0, std::nullopt, 99, "ev_many"},
                      LapsCase{"event_without_laps", "single_race", 0, menu::OptionValue{12}, 12, "ev_none"},
                      LapsCase{"event_unknown", "license", 0, std::nullopt, 1, "ev_missing"},
                      LapsCase{"event_request_has_laps", "single_race", 2, std::nullopt, 4, "ev_laps"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RaceScreenLaps, AnEventTheDiscLacksIsLoggedAndTheRaceGoesOn) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    RaceStart start = start_of("c1", "car_a", 6, 4);
    start.menus = menus;
    start.sequence = "single_race";
    // A label in no table of this disc. The unknown event costs one log line and the race keeps
    // the start's 4 laps.
    start.request.race_code = "ev_missing";
    LogCapture log;
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.setup().laps, 4);
    EXPECT_TRUE(log.contains("Drive: the event's laps: the disc has no event ev_missing"));
}

// A Forelap disc whose program names "grip_hi" for the high grip level and "grip_lo" for the
// low one; their opponent rows lead to default parts with their own tyre words. "car_a" has
// stock parts of none but its tyres (every other place empty); "car_b" has no stock parts.
struct ForelapGripDisc {
    test::TempDir dir;
    std::filesystem::path iso;
    // Kept from the disc builder because the tests pass them on through the world hooks. Without
    // them the screen cannot find its tables in this program.
    std::vector<sim::ForelapProgram::Routine> routines;
    ForelapGripDisc() {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        test::ForelapRaceExtras extras;
        // Eight front bytes from 192 and eight rear bytes from 200 fill the row to its end at 208.
        // They count up from the given value, so a word read at a wrong offset or in the wrong
        // byte order does not match.
        const auto tyres = [](std::uint8_t front, std::uint8_t rear) {
            test::DbBytes row(208, 0);
            for (std::size_t k = 0; k < 8; ++k) {
                row[192 + k] = static_cast<std::uint8_t>(front + k);
                row[200 + k] = static_cast<std::uint8_t>(rear + k);
            }
            return row;
        };
        // The way to the tyres runs through three tables: "grip_hi" is id 3, opponent row 3 points
        // to 41, and default parts row 41 holds 0x11 and 0x21 onwards. "grip_lo" goes by way of 4
        // to 42. The generic car table has a row 1 leading to the empty row 40 and no row 2, which
        // leaves "car_b" without stock parts.
        extras.tables = {
            {"GENERIC_CAR.dbt", test::plain_table(24, {{1, test::db_row(24, {{0, 40}})}})},
            {"DEFAULT_PARTS.dbt", test::plain_table(208, {{40, test::DbBytes(208, 0)},
                                                         {41, tyres(0x11, 0x21)},
                                                         {42, tyres(0x31, 0x41)}})},
            {"ENEMY_CARS.idi", test::label_list({{"grip_hi", 3}, {"grip_lo", 4}})},
            {"ENEMY_CARS.dbt", test::plain_table(24, {{3, test::db_row(24, {{8, 41}})},
                                                      {4, test::db_row(24, {{8, 42}})}})},
        };
        const auto put = [&](std::uint32_t at, const std::string& text) {
            // Runs one step past the text to write its closing zero. Each name takes 8 bytes, so
            // the one at 0x573A68 ends before 0x573A70 and does not touch the other at 0x573A80.
            for (std::uint32_t k = 0; k <= text.size(); ++k)
                extras.program[at + k] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : 0;
        };
        put(0x573A80, "grip_hi");
        put(0x573A68, "grip_lo");
        test::ForelapRaceDisc disc = test::forelap_race_disc(spec, {}, extras);
        routines = disc.routines;
        iso = test::make_game_iso(dir / "grip.iso", disc.disc);
    }
};
const ForelapGripDisc& grip_disc() {
    // Built on first use and then shared, since every grip case reads the same image.
    static ForelapGripDisc d;
    return d;
}

// The eight counting bytes as one little-endian number: 0x11 gives 0x1817161514131211. This
// mirrors the bytes the disc's tyre rows hold. The values used here are not 0, which leaves 0 free
// to mean no equipment in the cases.
std::int64_t word64(std::uint8_t first) {
    std::int64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= std::int64_t{static_cast<std::uint8_t>(first + k)} << (8 * k);
    return v;
}

// One grip choice and the tyre words it must give. `recognised` says whether the hooks carry the
// routines of the disc's program.
struct GripCase {
    const char* name;
    const char* sequence;
    const char* level;
    const char* car;
    bool recognised;
    std::int64_t front, rear; // 0: the setup has no equipment
};

class RaceScreenGrip : public ::testing::TestWithParam<GripCase> {};

TEST_P(RaceScreenGrip, ASingleRaceOnTheForelapProgramFitsTheGripLevelsTyres) {
    const GripCase& c = GetParam();
    // The app from the test support and not the struct at the top of this file: the test opens its
    // own Forelap disc here.
    test::DiscApp d;
    App& app = d.app;
    ASSERT_EQ(app.open_disc(grip_disc().iso.string()), "");
    ASSERT_TRUE(app.db() && app.db()->forelap());
    RaceStart start = start_of("c1", c.car, 1, 1);
    start.sequence = c.sequence;
    start.request.car_code = c.car;
    start.request.tire_type = c.level;
    WorldHooks hooks;
    // Otherwise the hooks stay empty, and the screen must race without equipment.
    if (c.recognised) hooks.forelap_routines = grip_disc().routines;
    LogCapture log;
    RaceScreen screen(app, &start, OwnMenusFactory{}, hooks);
    const std::optional<sim::Equipment>& e = screen.setup().equipment;
    if (c.front == 0) {
        EXPECT_FALSE(e.has_value());
    } else {
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->part(sim::place::grip_front_tire), c.front);
        EXPECT_EQ(e->part(sim::place::grip_rear_tire), c.rear);
    }
    // Checked in every case, also where no tyres are fitted: leaving the car as it is counts as a
    // normal outcome and writes no line about the grip tyres.
    for (const auto& line : log.lines()) EXPECT_FALSE(line.text.starts_with("Drive: the grip tires")) << line.text;
}

// Levels other than exactly "high" and "low" change nothing, and "High" with a capital is one of
// them. A car without stock parts has no equipment to put the tyres on, and a time trial does not
// look at the level.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaceScreenGrip,
    ::testing::Values(GripCase{"high", "single_race", "high", "car_a", true, word64(0x11), word64(0x21)},
                      GripCase{"low", "single_race", "low", "car_a", true, word64(0x31), word64(0x41)},
                      GripCase{"medium", "single_race", "medium", "car_a", true, 0, 0},
                      GripCase{"other_case", "single_race", "High", "car_a", true, 0, 0},
                      GripCase{"no_stock_parts", "single_race", "high", "car_b", true, 0, 0},
                      GripCase{"tables_not_placed", "single_race", "high", "car_a", false, 0, 0},
                      GripCase{"time_trial", "time_trial", "high", "car_a", true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RaceScreenBuild, AnOnlineRaceOnADiscWithoutItsRowIsLoggedAndGoesOn) {
    test::DiscApp d;
    ASSERT_EQ(d.app.open_disc(grip_disc().iso.string()), "");
    auto online = std::make_shared<net::OnlineRace>();
    online->laps = 2;
    net::RaceCar car;
    car.car = "car_a";
    // Two equal cars are enough: the count of 2 below comes from this list and replaces the
    // start's 6, even though the event row is not found.
    online->cars = {car, car};
    RaceStart start = start_of("c1", "car_a");
    start.online_race = online;
    LogCapture log;
    RaceScreen screen(d.app, &start);
    EXPECT_TRUE(screen.setup().event_row.empty());
    EXPECT_EQ(screen.setup().cars, 2);
    EXPECT_TRUE(log.contains("Drive: the LAN race's row: the disc has no event sample_entry_1"));
}

TEST(RaceScreenBuild, APhotoDriveStartsOnTheMoveFromItsEventsRow) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    // The start asks for 3 laps and names no event. The row is found under the sequence's own
    // name, "photo_drive", and the laps still end at 0.
    RaceStart start = start_of("c1", "car_a", 1, 3);
    start.menus = menus;
    start.sequence = "photo_drive";
    RaceScreen screen(d.app, &start);
    const kelv::Setup& s = screen.setup();
    EXPECT_EQ(s.start_type, race::StartType::kOnTheMoveOwnTimes);
    EXPECT_EQ(s.start_speed, 80);
    EXPECT_EQ(s.start_distance, -300);
    // The speed in metres per second: 80 / 3.6 is about 22.2. The setup keeps both forms, so a
    // change to one must reach the other.
    EXPECT_FLOAT_EQ(s.rolling_speed, 80.0f / 3.6f);
    EXPECT_EQ(s.laps, 0);
}

// A Forelap disc with the licence tests "l0p_four" (four cars) and "l0p_one" (one).
struct ForelapLicenceDisc {
    test::TempDir dir;
    std::filesystem::path iso;
    ForelapLicenceDisc() {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        // The edition's race rows keep the car count at 34.
        test::DbBytes four(160, 0);
        // The rows stay zero apart from this byte, so the car count is the one thing the two
        // events differ in. Their ids 7 and 8 must match the labels passed to the disc builder
        // below.
        four[34] = 4;
        test::DbBytes one(160, 0);
        one[34] = 1;
        test::ForelapRaceExtras extras;
        extras.tables = {{"RACE.dbt", test::plain_table(160, {{7, four}, {8, one}})}};
        iso = test::make_game_iso(dir / "licence.iso",
                                  test::forelap_race_disc(spec, {{"l0p_four", 7}, {"l0p_one", 8}}, extras).disc);
    }
};

TEST(RaceScreenBuild, AForelapLicenceTestRacesItsEventsCars) {
    // Static so the image is built once, while each event gets a fresh app. Both starts ask for 6
    // cars, so the 4 and the 1 can come only from the event rows.
    static ForelapLicenceDisc disc;
    for (const auto& [event, cars] : {std::pair{"l0p_four", 4}, std::pair{"l0p_one", 1}}) {
        test::DiscApp d;
        ASSERT_EQ(d.app.open_disc(disc.iso.string()), "");
        ASSERT_TRUE(d.app.db() && d.app.db()->forelap());
        auto menus = std::make_shared<RecordingRaceMenus>();
        RaceStart start = start_of("c1", "car_a", 6, 1);
        start.menus = menus;
        start.sequence = "license";
        start.request.race_code = event;
        RaceScreen screen(d.app, &start);
        EXPECT_EQ(screen.setup().cars, cars) << event;
    }
}

// A single race in the garage's first car, `car` with 9 at byte 40 of its first sheet, on
// the grip level `tires`; the menus hold the garage.
RaceStart garage_start(const std::shared_ptr<RecordingRaceMenus>& menus, const char* car, const char* tires) {
    // The entry goes to the end of the garage while the request names slot 0. The helper therefore
    // needs menus with an empty garage, and a second call on the same menus would still race the
    // first car.
    menu::GarageEntry entry;
    entry.used = 1;
    entry.label = car;
    entry.has_record = 1;
    entry.record.sheets[0][40] = 9;
    menus->game.garage.push_back(entry);
    RaceStart start = start_of("c1", car, 1, 1);
    start.menus = menus;
    start.sequence = "single_race";
    start.request.garage_slot = 0;
    start.request.tire_type = tires;
    return start;
}

TEST(RaceScreenGrip, TheGarageCarKeepsItsSheetAndTakesTheTyres) {
    test::DiscApp d;
    App& app = d.app;
    ASSERT_EQ(app.open_disc(grip_disc().iso.string()), "");
    auto menus = std::make_shared<RecordingRaceMenus>();
    // "car_b" has no stock parts, and from the showroom it gets no tyres in the cases above. Here
    // the garage sheet supplies the equipment, so the low level's tyres can be fitted.
    RaceStart start = garage_start(menus, "car_b", "low");
    start.request.car_code = "car_b";
    WorldHooks hooks;
    hooks.forelap_routines = grip_disc().routines;
    RaceScreen screen(app, &start, OwnMenusFactory{}, hooks);
    const std::optional<sim::Equipment>& e = screen.setup().equipment;
    ASSERT_TRUE(e.has_value());
    // The mark put into the sheet must survive: fitting tyres changes their places and does not
    // rebuild the whole sheet.
    EXPECT_EQ(e->bytes[40], 9);
    EXPECT_EQ(e->part(sim::place::grip_front_tire), word64(0x31));
    EXPECT_EQ(e->part(sim::place::grip_rear_tire), word64(0x41));
}

TEST(RaceScreenGrip, TheFullGamesProgramLeavesTheGarageCar) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    RaceStart start = garage_start(menus, "car_a", "high");
    RaceScreen screen(d.app, &start);
    // The garage car's equipment as the menus compute it. All bytes must agree, so the "high"
    // level has left no trace on a disc whose database is not the Forelap one.
    const std::optional<sim::Equipment> want = menu::race_equipment(menus->game, 0);
    ASSERT_TRUE(want && screen.setup().equipment);
    EXPECT_EQ(screen.setup().equipment->bytes, want->bytes);
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(RaceScreenStart, WithoutA3DRendererThereIsANoteAndNoRace) {
    DiscApp d;
    // The premise of the test: the app has no renderer. If it had one, the note below would prove
    // nothing.
    ASSERT_EQ(d.app.gpu(), nullptr);
    RaceStart start = start_of("c1", "car_a");
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.start_note(), "3D drawing is not available on this system.");
    EXPECT_EQ(screen.race(), nullptr);
}

// A wheel setup whose "POWER" feedback is `power`, as the options' "controllers_1p" text.
std::string controllers_with_power(int power) {
    // Starts from a default setup, changes one value and returns it as text, the form in which the
    // options store a port.
    input::PortConfig port;
    input::set_feedback(port[input::Device::cheetah], input::Device::cheetah, "POWER", power);
    return input::port_text(port);
}

// The request's gearbox and aids, then the choice expected for the first run.
struct ChoiceCase {
    const char* name;
    const char* sequence;
    std::int32_t manual;
    std::int32_t assist_asm;
    std::int32_t assist_tcs;
    bool automatic, asm_on, tcs_on;
};

class RaceScreenChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RaceScreenChoice, TheMenusChoicesOfTheFirstRun) {
    const ChoiceCase& c = GetParam();
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    menus->game.race_request.manual = c.manual;
    menus->game.race_request.assist_asm = c.assist_asm;
    menus->game.race_request.assist_tcs = c.assist_tcs;
    // Disagrees on purpose with the cases where `manual` is 0. "arcade_tcs_only" must come out
    // automatic, which shows that the request decided, and "event_from_options" must come out
    // manual, which shows that the option did.
    menus->game.options["automatic_gear"] = 0;
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.sequence = c.sequence;
    RaceScreen screen(d.app, &start);
    const PlayerChoice choice = screen.setup().choice;
    EXPECT_EQ(choice.automatic, c.automatic);
    EXPECT_EQ(choice.asm_on, c.asm_on);
    EXPECT_EQ(choice.tcs_on, c.tcs_on);
}

// The stability aid brings traction control with it: asm 1 and tcs 0 give both on. It does not
// work the other way, as tcs 1 alone leaves asm off.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaceScreenChoice,
    ::testing::Values(ChoiceCase{"arcade_manual_no_aids", "single_race", 1, 0, 0, false, false, false},
                      ChoiceCase{"arcade_tcs_only", "time_trial", 0, 0, 1, true, false, true},
                      ChoiceCase{"arcade_asm_gives_tcs", "single_race", 0, 1, 0, true, true, true},
                      // Other sequences take the gearbox from the options and keep both aids.
                      ChoiceCase{"event_from_options", "solo_event", 0, 0, 0, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RaceScreenChoice, LaterArcadeRunsReadTheQuickTune) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    menus->game.quick_work = std::make_shared<menu::QuickWork>();
    // The first run allows both aids: later runs may only keep what it allowed.
    menus->game.race_request.assist_asm = 1;
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.sequence = "time_trial";
    RaceScreen screen(d.app, &start);
    struct Case {
        std::int32_t transmission, assist;
        bool automatic, asm_on, tcs_on;
    };
    // Transmission 0 is automatic and 1 manual. The assist value steps up: 0 gives no aid, 1
    // traction control, 2 both. The values are set after the screen was built, so the choice must
    // be read from the menus at each call and not be stored from the first run.
    for (const Case c : {Case{0, 0, true, false, false}, Case{1, 1, false, false, true}, Case{0, 2, true, true, true}}) {
        menus->game.quick_work->set("QuickTuneTransmission", c.transmission);
        menus->game.quick_work->set("QuickTuneDrivingAssist", c.assist);
        // False asks for a later run. The first run's choice is the one the constructor leaves in
        // the setup.
        const PlayerChoice choice = screen.player_choice(false);
        EXPECT_EQ(choice.automatic, c.automatic) << c.transmission << " " << c.assist;
        EXPECT_EQ(choice.asm_on, c.asm_on) << c.transmission << " " << c.assist;
        EXPECT_EQ(choice.tcs_on, c.tcs_on) << c.transmission << " " << c.assist;
    }
}

TEST(RaceScreenChoice, SteeringAndFeedbackFromTheOptions) {
    DiscApp d;
    struct Case {
        const char* assist;
        int power;
        std::uint8_t steering;
        std::int16_t feedback;
    };
    // The assist words map to 2, 1 and 0. A feedback power of 5 comes out as 2, while 1 and 0 pass
    // unchanged. The menus and the screen are made anew for each case because the choice is read
    // from the setup built with them.
    for (const Case c : {Case{"SIMULATION", 5, 2, 2}, Case{"PROFESSIONAL", 1, 1, 1}, Case{"AMATEUR", 0, 0, 0}}) {
        auto menus = std::make_shared<RecordingRaceMenus>();
        menus->game.options["steering_assist_1p"] = std::string(c.assist);
        menus->game.options["active_steering_1p"] = 1;
        menus->game.options["controllers_1p"] = controllers_with_power(c.power);
        RaceStart start = start_of("c1", "car_a");
        start.menus = menus;
        start.sequence = "solo_event";
        RaceScreen screen(d.app, &start);
        const PlayerChoice choice = screen.setup().choice;
        EXPECT_EQ(choice.steering_assist, c.steering) << c.assist;
        EXPECT_TRUE(choice.active_steering);
        EXPECT_EQ(choice.feedback_power, c.feedback) << c.power;
    }
}

TEST(RaceScreenChoice, ThePlayersControllerSetupsAreThePortsTheRaceReads) {
    DiscApp d;
    input::PortConfig first;
    input::set_feedback(first[input::Device::cheetah], input::Device::cheetah, "POWER", 0);
    input::PortConfig second;
    input::set_feedback(second[input::Device::cheetah], input::Device::cheetah, "POWER", 2);
    // Both setups must differ from a default one. If they did not, ports the screen had left
    // untouched would pass the comparison below. The two powers also differ, so swapped players
    // would be noticed.
    ASSERT_NE(first, input::PortConfig{});
    ASSERT_NE(second, input::PortConfig{});
    auto menus = std::make_shared<RecordingRaceMenus>();
    menus->game.options["controllers_1p"] = input::port_text(first);
    menus->game.options["controllers_2p"] = input::port_text(second);
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.sequence = "solo_event";
    RaceScreen screen(d.app, &start);
    EXPECT_EQ(screen.ports()[0], first);
    EXPECT_EQ(screen.ports()[1], second);
}

TEST(RaceScreenChoice, AnOnlineRaceTakesOnlyTheWheelsPowerFromTheOptions) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    // A power of 5 arrives as 2, as in the offline cases. The gearbox option set below says
    // automatic and the car of the online race says manual; the car must win.
    menus->game.options["controllers_1p"] = controllers_with_power(5);
    menus->game.options["steering_assist"] = std::string("SIMULATION");
    menus->game.options["automatic_gear"] = 1;
    auto online = std::make_shared<net::OnlineRace>();
    online->laps = 2;
    net::RaceCar car;
    car.car = "car_a";
    car.automatic = false;
    car.steering_assist = 1;
    online->cars = {car, car};
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.online_race = online;
    RaceScreen screen(d.app, &start);
    const PlayerChoice choice = screen.setup().choice;
    EXPECT_EQ(choice.feedback_power, 2);
    EXPECT_FALSE(choice.automatic);
    EXPECT_EQ(choice.steering_assist, 1);
}

TEST(RaceScreenChoice, TheScriptedGearboxAndAsmAreTheRunsChoice) {
    struct Case {
        const char* script;
        bool automatic, asm_on;
    };
    // `mt` sets the gearbox the other way round: mt=1 means not automatic. The last case leaves
    // `asm` out, and the aid is then on.
    for (const Case c : {Case{"mt=1,asm=0", false, false}, Case{"mt=0,asm=1", true, true}, Case{"mt=1", false, true}}) {
        DiscApp d;
        const ScopedEnv race("KELV_RACE", std::string("course=c1,car=car_a,") + c.script);
        RaceScreen screen(d.app, nullptr, [](App&) -> std::shared_ptr<RaceMenus> {
            auto menus = std::make_shared<RecordingRaceMenus>();
            menus->game.options["automatic_gear"] = 1;
            return menus;
        });
        EXPECT_EQ(screen.setup().choice.automatic, c.automatic) << c.script;
        EXPECT_EQ(screen.setup().choice.asm_on, c.asm_on) << c.script;
        // The script holds for later runs as well, so a later run gives the same answer as the
        // first one.
        const PlayerChoice later = screen.player_choice(false);
        EXPECT_EQ(later.automatic, c.automatic) << c.script;
        EXPECT_EQ(later.asm_on, c.asm_on) << c.script;
        // No race mode names a quick project yet, so a scripted run races without menus (the
        // factory only boots the new game's play list).
        EXPECT_EQ(screen.menus(), nullptr);
    }
}

TEST(RaceScreenChoice, WithoutMenusTheSetupsChoiceStands) {
    DiscApp d;
    RaceStart start = start_of("c1", "car_a");
    RaceScreen screen(d.app, &start);
    const PlayerChoice choice = screen.player_choice(false);
    // With no menus to read there is nothing new for a later run, and the licence title falls back
    // to the bare word.
    EXPECT_EQ(choice.automatic, screen.setup().choice.automatic);
    EXPECT_EQ(screen.license_title(), "License");
}

TEST(RaceScreenNames, ModeAndTitleReadTheMenusEventLabel) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.sequence = "license";
    start.request.race_code = "usl0b0010";
    RaceScreen screen(d.app, &start);
    // Set after the screen was built, because the mode and the title are read from the menus'
    // current request at the time of the call. "usl0b0010" yields class B and number 10, so the
    // leading zeros do not show in "License B-10".
    menus->game.race_request.race_code = "usl0b0010";
    EXPECT_EQ(screen.race_mode(), (std::pair<std::string, std::int32_t>{"VXMODE_LICENSE_B", 10}));
    EXPECT_EQ(screen.license_title(), "License B-10");
}

TEST(NewGamePlaylist, TheBootedMenusListOrALoggedFailure) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    menus->game.play_lists[0].count = 3;
    // One entry is marked as played, so the test sees that the entries are copied along with the
    // count.
    menus->game.play_lists[0].entries[1].played = 1;
    const auto playlist = new_game_playlist(d.app, [menus](App&) -> std::shared_ptr<RaceMenus> { return menus; });
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->size(), 3u);
    EXPECT_EQ(playlist->entries[1].played, 1);

    LogCapture log;
    // A factory that throws gives a null list and one log line; the error does not reach the
    // caller. A race can thus start without songs.
    EXPECT_FALSE(new_game_playlist(d.app, [](App&) -> std::shared_ptr<RaceMenus> {
        throw torv::FormatError("the boot failed");
    }));
    EXPECT_EQ(drive_lines(log), (std::vector<std::string>{"Drive: the races' play list: the boot failed"}));
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(RaceScreenPlaylist, TheMenusPlayListElseANewGamesOne) {
    DiscApp d;
    auto menus = std::make_shared<RecordingRaceMenus>();
    // The menus and the factory get different song counts, so the size alone tells which list was
    // used: 4 here, and 2 from the factory's menus below.
    menus->game.play_lists[0].count = 4;
    RaceStart start = start_of("c1", "car_a");
    start.menus = menus;
    start.sequence = "single_race";
    RaceScreen from_menus(d.app, &start);
    ASSERT_NE(from_menus.setup().playlist, nullptr);
    EXPECT_EQ(from_menus.setup().playlist->size(), 4u);

    // Menus without songs: a new game's list, from the menus the factory boots.
    auto fresh = std::make_shared<RecordingRaceMenus>();
    fresh->game.play_lists[0].count = 2;
    // Fresh menus put no songs in the list. An empty list counts as none, and the factory's menus
    // are asked instead even though the start has menus of its own.
    start.menus = std::make_shared<RecordingRaceMenus>();
    RaceScreen new_game(d.app, &start, [fresh](App&) -> std::shared_ptr<RaceMenus> { return fresh; });
    ASSERT_NE(new_game.setup().playlist, nullptr);
    EXPECT_EQ(new_game.setup().playlist->size(), 2u);
}

} // namespace
} // namespace kelv
