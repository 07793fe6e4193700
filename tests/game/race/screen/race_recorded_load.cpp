// Recorded races into the race's setup: the demonstration's name from its path, the Forelap
// run entry's byte table checked against a python3 model, the refusals that leave the setup
// as it was, and the construction's skip ahead through a demonstration.

#include "game/race/screen/race_recorded_load.h"

#include "engine/base/error.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/race_setup.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kelv {
namespace {

using test::two_cars;
using test::cars_of;

using test::DiscApp;

// Whichever kind of separator stands last decides the cut: "a\\b/c" gives "c" although a backslash
// comes first, and "replay/demo/a\\b" gives "b". A path without a separator is the name itself,
// and one that ends in a separator has an empty name.
TEST(RecordedName, ThePartAfterTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"replay/demo/a\\b", "b"},
        {"C:\\runs/x/y\\z.rpl", "z.rpl"},
        {"a\\b/c", "c"},
        {"plain", "plain"},
        {"ends/", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(recorded_name(c.path), c.name) << c.path;
}

// Both sides build the entry from the same two inputs: forelap_demo_entry in memory, the script
// from files in a temporary directory. The checks after the comparison use fixed offsets, so they
// still hold the table if the function and the script were changed together.
TEST(ForelapDemoEntry, MatchesAPython3ModelOfTheByteTable) {
    ASSERT_TRUE(test::require_program("python3"));
    test::TempDir dir;
    std::array<std::uint8_t, kRunEntryBytes> run{};
    sim::Equipment equipment{};
    // Distinct values in each source so that every misplaced range shows.
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(1 + i * 7 % 251);
    // The remainder lies in 0 to 126, so with the top bit set these bytes run from 0x80 to 0xFE;
    // the run's bytes above run from 1 to 251. Neither source holds a zero, which gives the zero
    // check on bytes 436 to 439 its force: a byte copied there by mistake could not pass as
    // padding.
    for (std::size_t i = 0; i < equipment.bytes.size(); ++i)
        equipment.bytes[i] = static_cast<std::uint8_t>(0x80 | (i * 13 % 127));
    const auto ours = forelap_demo_entry(run, equipment);
    // The stream is a local of the lambda, so its destructor flushes and closes the file before
    // the caller goes on. The script started below therefore finds complete files; a stream kept
    // open in the test could still hold bytes in its buffer.
    const auto write = [&](const char* name, const std::uint8_t* data, std::size_t n) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        return (dir / name).string();
    };
    const std::string run_path = write("run.bin", run.data(), run.size());
    const std::string equipment_path = write("equipment.bin", equipment.bytes.data(), equipment.bytes.size());
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/demo_entry.py";
    const auto out = dir / "entry.bin";
    ASSERT_EQ(test::run_command("python3 " + script + " " + run_path + " " + equipment_path + " " + out.string()), 0);
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses around the first iterator keep this a variable. Without them the
    // language reads the line as the declaration of a function named theirs.
    const std::vector<std::uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is asserted, not just expected, because the loop below indexes theirs up to
    // kDemoEntryBytes and would read past the end of a shorter file.
    ASSERT_EQ(theirs.size(), kDemoEntryBytes);
    for (std::size_t i = 0; i < kDemoEntryBytes; ++i) EXPECT_EQ(ours[i], theirs[i]) << "byte " << i;
    // The dropped run bytes appear nowhere their values would show, and the tail is zero.
    for (std::size_t i = 436; i < 440; ++i) EXPECT_EQ(ours[i], 0) << i;
    // run[356] is 1 + 356 * 7 % 251 = 234 and its neighbour run[357] is 241, so a copy shifted by
    // one byte would fail here.
    EXPECT_EQ(ours[428], run[356]); // the grid place
}

// Two ways of having nothing to load are tried on one setup: an App without an opened disc is
// given bytes, then an App with a disc is given none. Both answer false instead of throwing, and
// the comparisons at the end cover both calls, so neither may have moved skip into skipped.
TEST(LoadRecordedRace, NoBytesDiscOrDatabaseAnswersFalseAndChangesNothing) {
    kelv::Setup setup;
    setup.replay_file = "replay/x";
    setup.skip = 600;
    const kelv::Setup before = setup;
    App bare;
    EXPECT_FALSE(load_recorded_race(bare, setup, std::vector<std::uint8_t>{1, 2, 3}));
    DiscApp disc(two_cars());
    EXPECT_FALSE(load_recorded_race(disc.app, setup, std::nullopt));
    EXPECT_EQ(setup.skip, before.skip);
    EXPECT_EQ(setup.skipped, before.skipped);
    EXPECT_EQ(setup.course, before.course);
    EXPECT_FALSE(setup.recording);
}

// Absent bytes answer false, but bytes that are there and cannot be read throw, and an empty
// vector counts as being there. After the throw the setup must still have the course and skip it
// came with, and no recording.
TEST(LoadRecordedRace, BytesNoReaderTakesThrowThePathAndTheReasonAndChangeNothing) {
    DiscApp disc(two_cars());
    kelv::Setup setup;
    setup.replay_file = "replay/demo\\one";
    setup.course = "c1";
    setup.skip = 5;
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(4096, 0x33)}) {
        try {
            load_recorded_race(disc.app, setup, bytes);
            ADD_FAILURE() << "loaded";
        } catch (const torv::FormatError& e) {
            const std::string text = e.what();
            // With a start position of 0, rfind can match at index 0 alone, so this asks whether
            // the text starts with the path and a colon. The next check wants something after that
            // prefix, so that the reason is not empty.
            EXPECT_EQ(text.rfind("replay/demo\\one: ", 0), 0u) << text;
            EXPECT_GT(text.size(), std::string("replay/demo\\one: ").size()) << text;
        }
        EXPECT_EQ(setup.course, "c1");
        EXPECT_EQ(setup.skip, 5);
        EXPECT_FALSE(setup.recording);
    }
}

// The values agree with each other: cars counts the player's car and the one opponent. The three
// laps differ from the two that demonstration_of records, so a setup that kept its own laps would
// show.
kelv::Setup rail_setup() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.laps = 3;
    return setup;
}

// A demonstration of `cars` entries of car "a" (entry 1 of an unknown code when `unknown`).
sim::ai::DemoRun demonstration_of(App& app, const char* kind, std::size_t cars, bool unknown = false) {
    // Car codes and course keys hold a table id in the high 32 bits and the label's id in the low
    // 32. What the tests look for is marked per entry, so swapped entries show: equipment byte 24
    // is 3, 4, 5, the grid place 10, 11, 12 and block[0] 0x40, 0x41, 0x42.
    replay::Demonstration d;
    d.kind = kind;
    const db::Labels* car_labels = app.db()->labels("GENERIC_CAR");
    const db::Labels* course_labels = app.db()->labels("COURSE");
    const std::uint64_t car = (std::uint64_t{car_labels->table_id} << 32) | *car_labels->id("a");
    if (course_labels)
        if (const auto id = course_labels->id("c1")) d.course_key = (std::uint64_t{course_labels->table_id} << 32) | *id;
    d.run_ms = 61000;
    d.best_lap_ms = 30000;
    // The lap count fills the first four bytes of race. The marks below sit where the setup's two
    // world blocks begin: byte 32 is expected back at recorded_world[0][0] and byte 64 at
    // recorded_world[1][0].
    const std::uint32_t laps = 2;
    std::memcpy(d.race.data(), &laps, 4);
    d.race[32] = 0xA1;
    d.race[64] = 0xB2;
    for (std::size_t i = 0; i < cars; ++i) {
        replay::DemoEntry e;
        // Entry 0 keeps the known car even when unknown is set, so the player's car still gets its
        // label and the opponent alone is left without one.
        const std::uint64_t code = unknown && i == 1 ? 0xDEAD00000077ull : car;
        std::memcpy(e.equipment.bytes.data(), &code, 8);
        e.equipment.bytes[24] = static_cast<std::uint8_t>(3 + i);
        e.grid = static_cast<std::int32_t>(10 + i);
        e.block[0] = static_cast<std::uint8_t>(0x40 + i);
        d.entries.push_back(e);
    }
    replay::ControlStream stream;
    // A hundred records at 50 a second last two seconds, which is 120 steps at 60 a second; that
    // is the count the expected log line carries.
    stream.pads.resize(100);
    d.recorders.push_back(stream);
    return sim::ai::DemoRun::from_demonstration("one", d, 50);
}

TEST(SetupFromRecording, TheSetupIsRewrittenAsRecorded) {
    DiscApp disc(two_cars());
    struct Case {
        const char* name;
        const char* kind;
        std::size_t cars;
        bool unknown;
    };
    const Case cases[] = {
        {"one entry", "RaceArcadeSingle", 1, false},
        {"three entries", "RaceFreeRun", 3, false},
        {"a licence recording", "RaceLicense", 2, false},
        {"an unknown car", "RaceSolitaire", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setup starts out full of values the rewrite has to replace, such as three opponents
        // and a replay of 4. The start type 7 and the speed 33 are different: the licence case
        // expects to find both kept.
        kelv::Setup setup = rail_setup();
        setup.replay_file = "replay/a/one";
        setup.skip = 600;
        setup.replay = 4;
        setup.start_type = static_cast<race::StartType>(7);
        setup.start_speed = 33;
        setup.opponents = {"x", "y", "z"};
        setup.sequence = "single_race";
        test::LogCapture log;
        setup_from_recording(disc.app, setup, demonstration_of(disc.app, c.kind, c.cars, c.unknown));
        EXPECT_EQ(setup.cars, static_cast<std::int32_t>(c.cars));
        EXPECT_EQ(setup.opponents.size(), c.cars - 1);
        EXPECT_EQ(setup.opponent_equipment.size(), c.cars - 1);
        EXPECT_EQ(setup.car, "a");
        EXPECT_EQ(setup.laps, 2);
        // The rewrite moves the count from skip to skipped and clears skip. run_recorded_race
        // later takes it from skipped, so a count left in skip would not reach it.
        EXPECT_EQ(setup.skipped, 600);
        EXPECT_EQ(setup.skip, 0);
        EXPECT_EQ(setup.replay, 0);
        EXPECT_FALSE(setup.bvex);
        EXPECT_TRUE(setup.has_recorded_world);
        EXPECT_EQ(setup.recorded_world[0][0], 0xA1);
        EXPECT_EQ(setup.recorded_world[1][0], 0xB2);
        ASSERT_TRUE(setup.condition.has_value());
        EXPECT_EQ((*setup.condition)[0], 0x40);
        // paints and grid_places are indexed by car with the player at 0, unlike opponents and
        // opponent_equipment, which begin with car 1. For three entries the lists are {3, 4, 5}
        // and {10, 11, 12}.
        std::vector<std::int32_t> paints, places;
        for (std::size_t i = 0; i < c.cars; ++i) {
            paints.push_back(static_cast<std::int32_t>(3 + i));
            places.push_back(static_cast<std::int32_t>(10 + i));
        }
        EXPECT_EQ(setup.paints, paints);
        EXPECT_EQ(setup.grid_places, places);
        EXPECT_EQ(setup.free_run, std::string(c.kind) == "RaceFreeRun" || std::string(c.kind) == "RaceSolitaire");
        if (std::string(c.kind) == "RaceLicense") {
            EXPECT_EQ(setup.sequence, "license");
            EXPECT_EQ(setup.start_type, static_cast<race::StartType>(7));
            EXPECT_EQ(setup.start_speed, 33);
        } else {
            EXPECT_EQ(setup.sequence, "");
        }
        if (c.unknown) {
            // An unknown opponent keeps its place with an empty label, so opponents still agrees
            // in length with the car count and the equipment list. Its code is logged in
            // hexadecimal.
            EXPECT_EQ(setup.opponents, (std::vector<std::string>{""}));
            EXPECT_EQ(log.count("Drive: the recorded race: no car dead00000077"), 1u);
        } else {
            EXPECT_FALSE(log.contains("no car"));
        }
        ASSERT_TRUE(setup.recording);
        EXPECT_EQ(setup.recording->demonstration().entries.size(), c.cars);
        char line[200];
        std::snprintf(line, sizeof line,
                      "Drive: the recorded race replay/a/one: %s on %s, %zu cars, 2 laps, 120 steps (61000 ms, best lap 30000 ms)",
                      c.kind, setup.course.c_str(), c.cars);
        EXPECT_EQ(log.count(line), 1u) << line;
    }
}

// Without entries there is no first entry to take the player's car from. The message begins with
// replay_file, not with the run's own name "x", and the refusal has to come before skip is moved,
// or the 9 would be lost.
TEST(SetupFromRecording, NoEntriesThrowsAndLeavesTheSetup) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup();
    setup.replay_file = "p";
    setup.skip = 9;
    try {
        setup_from_recording(disc.app, setup, sim::ai::DemoRun("x", {}, 60));
        ADD_FAILURE() << "rewritten";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "p: no entries");
    }
    EXPECT_EQ(setup.skip, 9);
    EXPECT_EQ(setup.cars, 2);
    EXPECT_FALSE(setup.recording);
}

TEST(RunRecordedRace, TheSkipStopsAtTheDemonstrationsEnd) {
    DiscApp disc(two_cars());
    struct Case {
        std::int32_t skipped;
        std::size_t records;
        int rate;
        std::uint64_t steps;
        std::size_t reported;
    };
    // steps is the smaller of skipped and the demonstration's length, and reported is that length:
    // records times 60 divided by the rate. At 50 a second 1000 records give 1200 steps, and 7
    // give 8.4, which becomes 9 so that the last record is not cut off.
    const Case cases[] = {
        {600, 100, 60, 100, 100}, // ends early
        {30, 100, 60, 30, 100},
        {600, 100, 50, 120, 120}, // 50 a second: 100 records are 120 steps
        {0, 100, 60, 0, 100},
        {0, 1000, 50, 0, 1200},
        {0, 7, 50, 0, 9}, // rounded up
    };
    for (const Case& c : cases) {
        // A fresh race for each case, so that demo.step() counts from zero and not from where the
        // previous skip stopped.
        Race race(disc.app, rail_setup(), cars_of(disc.app));
        replay::Demonstration d;
        d.entries.resize(1);
        replay::ControlStream stream;
        stream.pads.resize(c.records);
        d.recorders.push_back(stream);
        kelv::Setup setup = rail_setup();
        setup.skipped = c.skipped;
        setup.recording = std::make_shared<sim::ai::DemoRun>(sim::ai::DemoRun::from_demonstration("d", d, c.rate));
        test::LogCapture log;
        EXPECT_TRUE(run_recorded_race(race, setup));
        EXPECT_EQ(race.demo.step(), c.steps) << c.skipped << " " << c.rate;
        EXPECT_TRUE(race.demo.run().has_value());
        char line[64];
        std::snprintf(line, sizeof line, "Drive: the demonstration d: %zu steps recorded", c.reported);
        EXPECT_EQ(log.count_containing(line), 1) << line;
    }
    // A setup without a recording is answered with false and leaves the race without a
    // demonstration, so the call changes nothing for an ordinary race.
    Race race(disc.app, rail_setup(), cars_of(disc.app));
    EXPECT_FALSE(run_recorded_race(race, rail_setup()));
    EXPECT_FALSE(race.demo.run().has_value());
}

TEST(RunRecordedRace, EndingTheDemonstrationClearsTheEntryOverrides) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(), cars_of(disc.app));
    replay::Demonstration d;
    d.entries.resize(1);
    // One recorder without records is enough here: the overrides come from the entries, not from
    // the control stream.
    d.recorders.resize(1);
    kelv::Setup setup = rail_setup();
    setup.recording = std::make_shared<sim::ai::DemoRun>(sim::ai::DemoRun::from_demonstration("d", d, 60));
    ASSERT_TRUE(run_recorded_race(race, setup));
    // The list has a place for each of the race's two cars although the demonstration has one
    // entry. The size is asserted because both places are indexed next.
    ASSERT_EQ(race.world->entry_overrides.size(), 2u);
    EXPECT_TRUE(race.world->entry_overrides[0].has_value());
    EXPECT_FALSE(race.world->entry_overrides[1].has_value()); // one entry only
    race.begin_run(false, false); // a fresh run drops the demonstration
    EXPECT_FALSE(race.demo.run().has_value());
    EXPECT_TRUE(race.world->entry_overrides.empty());
}

// ---- The Forelap edition's recorded runs ----

// An App over a Forelap-form disc: the Forelap database of cars "a" (1) and "b" (2), course
// "c1" (1) and race "event_1" (1), and a program holding the run format's delta bases.
struct ForelapApp {
    DiscApp disc;
    // The checks are EXPECT and not ASSERT because a fatal assertion returns from the function it
    // stands in, which a constructor does not allow. A disc that fails to open is therefore
    // reported, and the test using it still runs on.
    ForelapApp() {
        test::ForelapDbSpec db;
        db.cars = {{"a", 1}, {"b", 2}};
        db.courses = {{"c1", 1}};
        db.races = {{"event_1", 1}};
        test::GameDiscSpec image = test::forelap_disc(test::forelap_db_files(db));
        image.program = test::forelap_program_file();
        EXPECT_EQ(disc.open(image), "");
        EXPECT_TRUE(disc.app.db() && disc.app.db()->forelap());
    }
};

// The run's car codes carry the edition's car table (34) in their high half.
std::uint64_t forelap_car(std::uint32_t id) { return std::uint64_t{34} << 32 | id; }

// Entry i is seeded with 11 * i + 1, so 1 and 12 for two cars, and bytes taken from the wrong
// entry show. Throttle grows by 40 a record and steering flips between 300 and -300, so a record
// that is lost, repeated or out of place shows too.
test::ForelapRunSpec forelap_run(const std::vector<std::uint64_t>& cars, std::size_t pads) {
    test::ForelapRunSpec run;
    run.name = "RaceLicense";
    const std::uint32_t laps = 3;
    std::memcpy(run.race.data(), &laps, 4);
    run.event_key = std::uint64_t{35} << 32 | 1;
    run.course_key = std::uint64_t{test::kCourseTable} << 32 | 1;
    run.run_ms = 81234;
    run.best_lap_ms = 40000;
    for (std::size_t i = 0; i < cars.size(); ++i)
        run.entries.push_back(test::forelap_run_entry(cars[i], static_cast<std::uint8_t>(11 * i + 1)));
    run.pads.resize(pads);
    for (std::size_t i = 0; i < pads; ++i) {
        run.pads[i].throttle = static_cast<std::int16_t>(40 * i);
        run.pads[i].steering = static_cast<std::int16_t>(i % 2 == 0 ? 300 : -300);
    }
    return run;
}

// Course "before" and cars "x" and "y" are not among the Forelap disc's labels, so a rewrite
// cannot leave them by chance. expect_untouched compares with a second call of this function, so
// the two cannot drift apart.
kelv::Setup forelap_setup() {
    kelv::Setup setup;
    setup.replay_file = "replay/JP/l0101\\run";
    setup.course = "before";
    setup.car = "x";
    setup.cars = 5;
    setup.opponents = {"y"};
    setup.skip = 600;
    setup.sequence = "race";
    return setup;
}

void expect_untouched(const kelv::Setup& setup, const std::string& what) {
    const kelv::Setup before = forelap_setup();
    EXPECT_EQ(setup.course, before.course) << what;
    EXPECT_EQ(setup.car, before.car) << what;
    EXPECT_EQ(setup.cars, before.cars) << what;
    EXPECT_EQ(setup.opponents, before.opponents) << what;
    EXPECT_EQ(setup.skip, before.skip) << what;
    EXPECT_EQ(setup.skipped, before.skipped) << what;
    EXPECT_EQ(setup.sequence, before.sequence) << what;
    EXPECT_FALSE(setup.has_recorded_world) << what;
    EXPECT_FALSE(setup.recording) << what;
}

TEST(ForelapRecordedRace, RefusalsThrowThePathAndTheReasonAndLeaveTheSetup) {
    ForelapApp f;
    std::vector<std::uint8_t> bad_check = test::forelap_run_file(forelap_run({forelap_car(1)}, 4));
    // One bit is flipped after the file was built, so the body no longer fits the key stored for
    // it while the size stays right.
    bad_check[200] ^= 1;
    const std::string path = "replay/JP/l0101\\run: ";
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string text;
    };
    // An unlabelled opponent refuses the whole run here, whereas setup_from_recording on the full
    // disc logs it and goes on. The code is printed in decimal: car 77 is 34 * 2^32 + 77 =
    // 146028888141. The case with the third car shows that the cars are looked up before the setup
    // is written.
    const Case cases[] = {
        {"a third car without a label",
         test::forelap_run_file(forelap_run({forelap_car(1), forelap_car(2), forelap_car(77)}, 4)),
         path + "no car " + std::to_string(forelap_car(77))},
        {"a first car without a label", test::forelap_run_file(forelap_run({forelap_car(9), forelap_car(1)}, 4)),
         path + "no car " + std::to_string(forelap_car(9))},
        {"no entries", test::forelap_run_file(forelap_run({}, 4)), path + "no entries"},
        {"too small", std::vector<std::uint8_t>(20, 0), path + "too small"},
        {"a changed body", bad_check, path + "the body is not its key's"},
    };
    for (const Case& c : cases) {
        kelv::Setup setup = forelap_setup();
        try {
            load_recorded_race(f.disc.app, setup, c.bytes);
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const torv::FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.text) << c.what;
        }
        expect_untouched(setup, c.what);
    }
}

TEST(ForelapRecordedRace, ARunBecomesTheDemonstrationAndTheSetupIsRewrittenAsRecorded) {
    ForelapApp f;
    const test::ForelapRunSpec spec = forelap_run({forelap_car(1), forelap_car(2)}, 7);
    kelv::Setup setup = forelap_setup();
    test::LogCapture log;
    ASSERT_TRUE(load_recorded_race(f.disc.app, setup, test::forelap_run_file(spec)));
    EXPECT_EQ(setup.course, "c1");
    EXPECT_EQ(setup.event, "event_1");
    EXPECT_EQ(setup.laps, 3);
    EXPECT_EQ(setup.cars, 2);
    EXPECT_EQ(setup.car, "a");
    EXPECT_EQ(setup.opponents, std::vector<std::string>{"b"});
    EXPECT_EQ(setup.skip, 0);
    EXPECT_EQ(setup.skipped, 600);
    // The run's mode name is that of a licence test.
    EXPECT_EQ(setup.sequence, "license");
    EXPECT_TRUE(setup.has_recorded_world);
    ASSERT_TRUE(setup.recording);
    const sim::ai::DemoRun& run = *setup.recording;
    // The last separator in the path is the backslash, so the name is "run". At the rate of 60
    // checked next, a record is one step, which is why seven records are logged as seven steps.
    EXPECT_EQ(run.name(), "run");
    EXPECT_EQ(run.rate(), 60);
    EXPECT_EQ(run.demonstration().kind, "RaceLicense");
    EXPECT_EQ(run.demonstration().run_ms, 81234);
    EXPECT_EQ(run.demonstration().best_lap_ms, 40000);
    ASSERT_EQ(run.pads().size(), spec.pads.size());
    for (std::size_t i = 0; i < spec.pads.size(); ++i) EXPECT_EQ(run.pads()[i], spec.pads[i]) << i;
    ASSERT_EQ(run.demonstration().entries.size(), 2u);
    for (std::size_t j = 0; j < 2; ++j) {
        const replay::DemoEntry& e = run.demonstration().entries[j];
        const auto& from = spec.entries[j];
        // In a Forelap entry the equipment is bytes 0 to 239, the block 320 to 351 and the grid
        // place four bytes from 356. Copying with memcpy avoids reading an integer through a byte
        // pointer that need not be aligned for it.
        std::int32_t grid = 0;
        std::memcpy(&grid, from.data() + 356, 4);
        EXPECT_EQ(e.grid, grid) << j;
        for (std::size_t k = 0; k < 32; ++k) EXPECT_EQ(e.block[k], from[320 + k]) << j << " " << k;
        for (std::size_t k = 0; k < 240; ++k) ASSERT_EQ(e.equipment.bytes[k], from[k]) << j << " " << k;
        EXPECT_EQ(setup.paints[j], from[24]) << j;
        EXPECT_EQ(setup.grid_places[j], grid) << j;
    }
    EXPECT_EQ(log.count("Drive: the recorded race replay/JP/l0101\\run: RaceLicense on c1, 2 cars, 3 laps, 7 steps "
                        "(81234 ms, best lap 40000 ms)"),
              1u);
}

} // namespace
} // namespace kelv
