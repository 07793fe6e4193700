// The race run on synthetic discs through a windowless App, on the rail simulation: the
// world's entries from the setup, the course's shot lists, the run start with its views,
// moving starts and time limits, standing with a page run, the fixed step's inputs, the run
// log (checked by python3) and the replay frames' limit.

#include "game/race/screen/race_run.h"

#include "game/app/app.h"
#include "game/course/runway.h"
#include "game/net/online_race.h"
#include "game/program/program.h"
#include "game/race/flow/start_planner.h"
#include "game/sim/rules/kinds.h"
#include "game/sim/session.h"
#include "tests/support/case_name.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/mot1_builder.h"
#include "tests/support/net_race_fake.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/rep4_builder.h"
#include "tests/support/resumed_demo.h"
#include "tests/support/scripted_race.h"
#include "tests/support/temp_dir.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace kelv {
namespace {

using test::two_cars;
using test::cars_of;
using test::rail_setup;

using Bytes = std::vector<std::uint8_t>;

using test::DiscApp;
using test::round_lap;

// Counts the world's restarts.
struct Restarts {
    // Steps traced as "restart" so far. A test compares the count before and after a call, so a
    // run that begins without a restart shows up as an unchanged number.
    int count = 0;
    // The trace function captures this object's address, so the Restarts must be declared before
    // the race that takes the hooks and must stay where it is while that race lives.
    WorldHooks hooks() {
        WorldHooks h;
        h.trace = [this](const std::string& step) {
            if (step == "restart") ++count;
        };
        return h;
    }
};

// Each label carries its own index, so a label read back from an entry tells which element of the
// list it came from. The name field stays untouched for tests that need label and name to differ.
std::vector<db::CarEntry> numbered_entries(std::size_t n) {
    std::vector<db::CarEntry> cars(n);
    for (std::size_t i = 0; i < n; ++i) cars[i].label = "car" + std::to_string(i);
    return cars;
}

// The step wraps at the end of the list: from entry 10 of 100 the cars are 10, 47, 84, then 121 -
// 100 = 21, 58 and 95. The player's own entry is found by its label first.
TEST(RaceEntries, SixCarsWithoutOpponentsStep37EntriesFromThePlayers) {
    kelv::Setup setup;
    setup.cars = 6;
    setup.car = "car10";
    const auto entries = world_entries(setup, numbered_entries(100));
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.car);
    EXPECT_EQ(labels, (std::vector<std::string>{"car10", "car47", "car84", "car21", "car58", "car95"}));
}

// Entry 1 matches "car1" by its label and entry 3 by its name, and the later one wins. A result of
// 0 can mean entry 0, no match or an empty list, so the caller has to check the list before it
// indexes with it.
TEST(RaceEntries, TheLastMatchingEntryIsThePlayersAndNoneIsEntryZero) {
    auto cars = numbered_entries(5);
    cars[3].name = "car1";
    EXPECT_EQ(player_entry(cars, "car1"), 3u);
    EXPECT_EQ(player_entry(cars, "nothing"), 0u);
    EXPECT_EQ(player_entry({}, "car1"), 0u);
}

// Opponent i becomes entry i + 1. The paint list is indexed by entry, so its first number belongs
// to the player and the 4 at index 1 replaces the 7 that opponent "b" brings along. Without a list
// and without an own paint, entry 2 ends up with colour 2.
TEST(RaceEntries, OpponentsTakeTheirOwnPaintUnlessThePaintListNamesOne) {
    kelv::Setup setup = rail_setup(3);
    setup.opponents = {"b", "c"};
    sim::Equipment own;
    own.set_u8(sim::place::paint, 7);
    sim::Equipment none;
    none.set_u8(sim::place::paint, 255);
    setup.opponent_equipment = {own, none};
    auto entries = world_entries(setup, {});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].colour, 7);
    EXPECT_EQ(entries[2].colour, 2) << "paint byte 255: no paint of its own";
    setup.paints = {0, 4, 5};
    entries = world_entries(setup, {});
    EXPECT_EQ(entries[1].colour, 4);
    EXPECT_EQ(entries[2].colour, 5);
}

// The online order is indexed by entry and gives the number of the online record: {1, 2, 0} makes
// entry 1 read record 2 and entry 2 read record 0. That is why the values written to cars[2] are
// looked for in entries[1] below.
TEST(RaceEntries, AnOnlineRacesOtherPlayersDriveTheirOwnCheckedRecordsFromOutside) {
    kelv::Setup setup = rail_setup(3);
    auto online = std::make_shared<net::OnlineRace>();
    online->cars.resize(3);
    online->cars[2].automatic = false;
    online->cars[2].asm_on = false;
    online->cars[2].steering_assist = 9;
    online->cars[2].wing = "../../etc";
    online->cars[0].wing = "wing_a";
    // One 32-byte block is split in the middle: byte 0 becomes the start of the entry's first half
    // and byte 16 the start of its second. The different marks 0x11 and 0x22 show that the halves
    // are not swapped, and the flag of 1 says a condition is present.
    std::array<std::uint8_t, 32> condition{};
    condition[0] = 0x11;
    condition[16] = 0x22;
    online->cars[0].condition = condition;
    setup.online_race = online;
    setup.online_order = {1, 2, 0};
    const auto entries = world_entries(setup, {});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_FALSE(entries[0].outside_control) << "the local player drives car 0";
    EXPECT_TRUE(entries[1].outside_control);
    EXPECT_EQ(entries[1].choice.first, 0);
    EXPECT_EQ(entries[1].choice.bytes, (std::array<std::uint8_t, 4>{0, 1, 0, 2})) << "the assist at most 2";
    EXPECT_EQ(entries[1].wing, "") << "a wing naming a path is dropped";
    EXPECT_TRUE(entries[2].outside_control);
    EXPECT_EQ(entries[2].wing, "wing_a");
    EXPECT_EQ(entries[2].condition.flag, 1);
    EXPECT_EQ(entries[2].condition.first[0], 0x11);
    EXPECT_EQ(entries[2].condition.second[0], 0x22);
}

// With no opponents named, the four entries repeat the player's "a". With fewer opponents than
// places the list starts over, so x and y fill three places as x, y, x.
TEST(RaceEntries, AnEmptyCarListGivesEveryCarTheSetupsLabel) {
    kelv::Setup setup;
    setup.cars = 4;
    setup.car = "a";
    for (const auto& e : world_entries(setup, {})) EXPECT_EQ(e.car, "a");
    setup.opponents = {"x", "y"};
    const auto entries = world_entries(setup, {});
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.car);
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "x", "y", "x"}));
}

// The speed is given in metres a second: 120 / 3.6 = 33.33. The first car behind stands at -300
// and each further one 24 farther back, so the fourth entry starts at -348.
TEST(RaceEntries, QualifyingStartsThePlayerStandingAndTheOthersBehindAt120) {
    kelv::Setup setup;
    setup.cars = 4;
    setup.qualify = true;
    const auto entries = world_entries(setup, numbered_entries(8));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].start_kind, 6u);
    EXPECT_EQ(entries[0].start_speed, 0.0f);
    const float behind[] = {-300, -324, -348};
    // The index i counts entries and the array holds only the cars behind the player, hence the i
    // - 1.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(entries[i].start_kind, 5u) << i;
        EXPECT_EQ(entries[i].start_speed, 33.333336f) << i;
        EXPECT_EQ(entries[i].start_place, behind[i - 1]) << i;
    }
    // Practice does the same without the qualifying flag.
    setup.qualify = false;
    setup.sequence = "practice";
    EXPECT_EQ(world_entries(setup, numbered_entries(8))[3].start_place, -348.0f);
}

// The player's own start speed and distance beat the first moving start: 90 / 3.6 = 25 at -7, not
// 36 / 3.6 = 10 at 0. The second car takes its row as it is, 72 / 3.6 = 20 at 15. The third has no
// row and so no speed.
TEST(RaceEntries, MovingStartsAndThePlayersStartSpeedGiveSpeedAndPlace) {
    kelv::Setup setup;
    setup.cars = 3;
    setup.moving_starts = {{36, 0}, {72, 15}};
    setup.start_speed = 90;
    setup.start_distance = -7;
    const auto entries = world_entries(setup, numbered_entries(3));
    EXPECT_FLOAT_EQ(entries[0].start_speed, 25.0f);
    EXPECT_EQ(entries[0].start_place, -7.0f);
    EXPECT_FLOAT_EQ(entries[1].start_speed, 20.0f);
    EXPECT_EQ(entries[1].start_place, 15.0f);
    EXPECT_EQ(entries[2].start_speed, 0.0f);
    // Not-a-number marks a place that nobody set, which keeps it apart from a real place of 0. It
    // compares unequal even to itself, so only isnan can find it.
    EXPECT_TRUE(std::isnan(entries[2].start_place));
}

// One row of the table below. The name becomes the last part of the test's name, so it may hold
// only letters, digits and underscores and must differ from the other rows' names.
struct SoloCase {
    const char* name;
    std::string sequence;
    std::string event;
    bool free_run;
    bool solo;
};

class RaceSolo : public ::testing::TestWithParam<SoloCase> {};

// The rows use the edition without the moving-start rule, as the false argument says. Licence
// events numbered 0005, 0010 and 0015 are races against others, while 0004 and the too short "L5"
// are driven alone. The free-run flag makes even a single race solo.
TEST_P(RaceSolo, FollowsTheSequenceAndTheEventsNumber) {
    kelv::Setup setup;
    setup.sequence = GetParam().sequence;
    setup.event = GetParam().event;
    setup.free_run = GetParam().free_run;
    EXPECT_EQ(solo_race(setup, false), GetParam().solo);
}

INSTANTIATE_TEST_SUITE_P(Cases, RaceSolo,
                         ::testing::Values(SoloCase{"license_0005", "license", "L_A0005", false, false},
                                           SoloCase{"license_0010", "license", "L_A0010", false, false},
                                           SoloCase{"license_race_0015", "license_race", "L_B0015", false, false},
                                           SoloCase{"license_0004", "license", "L_A0004", false, true},
                                           SoloCase{"license_short_event", "license", "L5", false, true},
                                           SoloCase{"freerun", "freerun", "", false, true},
                                           SoloCase{"time_trial", "time_trial", "", false, true},
                                           SoloCase{"machinetest", "machinetest", "", false, true},
                                           SoloCase{"single_race", "single_race", "", false, false},
                                           SoloCase{"free_run_flag", "single_race", "", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same event L_A0005 that counts as a race in the table above is solo here until a moving
// start is listed: this edition judges by the list and not by the number. A plain TEST may share
// the suite's name, because the table's tests are registered under the prefix "Cases/".
TEST(RaceSolo, TheForelapEditionsLicenceRacesHaveMovingStarts) {
    kelv::Setup setup;
    setup.sequence = "license";
    setup.event = "L_A0005";
    EXPECT_TRUE(solo_race(setup, true));
    setup.moving_starts = {{10, 1}};
    EXPECT_FALSE(solo_race(setup, true));
}

struct HoldCase {
    const char* name;
    std::int32_t start_type; // the set-up's number
    std::int32_t countdown;
    std::int32_t skip;
    // What the case expects: true when the cars are held at the line, so that the session has time
    // to let them settle there.
    bool settles;
};

// The session settles its cars held at the start only when the race holds them there: a
// rolling start, a standing start without a countdown and a race that skips its first steps
// start at once.
TEST(RaceWorldSetup, TheCarsSettleHeldOnlyWhenTheRaceHoldsThemAtTheStart) {
    // Types 1 and 2 hold the cars by themselves, and type 0 only with a countdown above zero. Type
    // -1 and the unknown 7 do not hold them even with 5 s on the countdown, and skipped steps
    // cancel the hold of type 2.
    const HoldCase cases[] = {
        {"start type 2", 2, 0, 0, true},          {"start type 1", 1, 0, 0, true},
        {"countdown of 3 s", 0, 3, 0, true},      {"no countdown", 0, 0, 0, false},
        {"negative countdown", 0, -2, 0, false},  {"rolling start", -1, 5, 0, false},
        {"skipped steps", 2, 0, 30, false},       {"unknown start type", 7, 5, 0, false},
    };
    for (const HoldCase& c : cases) {
        kelv::Setup setup = rail_setup(1);
        setup.start_type = static_cast<race::StartType>(c.start_type);
        setup.countdown = c.countdown;
        setup.skip = c.skip;
        const WorldSetup w = world_setup(setup, {}, false, false);
        // The world's flag is the opposite of the expectation: it says to leave the settling out.
        // The session's options then turn it into a number of steps, 120 when the cars settle and
        // 0 when they do not.
        EXPECT_EQ(w.skip_settle, !c.settles) << c.name;
        EXPECT_EQ(session_options(w, 1).settle_steps, c.settles ? 120 : 0) << c.name;
    }
}

// The expected switch and mode belong together: a rule that is off can still carry a mode, as the
// licence rows with 0 and 3 show.
struct PitRuleCase {
    const char* sequence;
    bool forelap;
    std::uint8_t on;
    std::uint32_t mode;
};

// The sequence matters only in the Forelap edition here: licence sequences switch the rule off
// with mode 3, driving alone or practising switches it off with mode 0, and races and missions
// keep it on. For the other edition the licence and free-run rows show the rule on with mode 0.
TEST(RaceWorldSetup, ThePitRuleFollowsTheEditionAndTheSequence) {
    const PitRuleCase cases[] = {
        {"license", true, 0, 3},     {"license_race", true, 0, 3}, {"freerun", true, 0, 0},
        {"practice", true, 0, 0},    {"time_trial", true, 0, 0},   {"single_race", true, 1, 0},
        {"mission", true, 1, 0},     {"license", false, 1, 0},     {"freerun", false, 1, 0},
    };
    for (const PitRuleCase& c : cases) {
        kelv::Setup setup = rail_setup(1);
        setup.sequence = c.sequence;
        const WorldSetup w = world_setup(setup, {}, c.forelap, false);
        EXPECT_EQ(w.pit_rule.on, c.on) << c.sequence << (c.forelap ? " (Forelap)" : "");
        EXPECT_EQ(w.pit_rule.mode, c.mode) << c.sequence << (c.forelap ? " (Forelap)" : "");
    }
}

// A section table for the shot readers.
struct Sections {
    // Owns the bytes that the reader's spans point into. A section must not be changed or erased
    // while a span of it is in use.
    std::map<int, Bytes> bytes;
    // Records each request in order, also for sections that are not in the table, so a test can
    // prove that a section was not even asked for.
    std::vector<int> asked;
    // The returned function keeps a pointer to this table and must not outlive it.
    std::function<std::span<const std::uint8_t>(int)> reader() {
        return [this](int n) -> std::span<const std::uint8_t> {
            asked.push_back(n);
            const auto found = bytes.find(n);
            // A missing section is answered with an empty span, which the shot readers take as "no
            // list" and pass over without a warning.
            return found == bytes.end() ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(found->second);
        };
    }
};

// A valid script with a single record that spans the whole lap from 0 to 100. One record is enough
// to tell a list that was read from one that stayed empty.
Bytes rep4_bytes() {
    test::Rep4Script script;
    script.lap = 100;
    script.end = 100;
    test::Rep4Record record;
    record.start = 0;
    record.end = 100;
    record.eye_x = {{0, 1}};
    script.records = {record};
    const std::string text = test::rep4_file(script).bytes;
    // The builder hands out text, so its characters are copied into the unsigned bytes that the
    // section table holds.
    return Bytes(text.begin(), text.end());
}

// A valid camera motion with one object and one clip, the counterpart of rep4_bytes for section
// 52.
Bytes mot1_bytes() {
    test::Mot1Object object;
    test::Mot1Clip clip;
    clip.name = "start";
    clip.end = 4;
    clip.channels = {{0, 1, {{2, 3, 1, 4}}}};
    object.clips = {clip};
    return test::mot1_file({object}).bytes;
}

// Section 44 holds the replay cameras, 48 the scenic shots, and 45 and 46 the two start scripts.
// Section 52, the start motion, is missing here, and that is what lets the start scripts be read.
TEST(RaceShots, EachSectionGoesToItsList) {
    Sections s;
    s.bytes[44] = rep4_bytes();
    s.bytes[48] = rep4_bytes();
    s.bytes[45] = rep4_bytes();
    s.bytes[46] = rep4_bytes();
    const ShotLists lists = read_shot_lists(s.reader());
    EXPECT_EQ(lists.replay.records.size(), 1u);
    EXPECT_EQ(lists.scenic.records.size(), 1u);
    EXPECT_EQ(lists.start_scripts[0].records.size(), 1u);
    EXPECT_EQ(lists.start_scripts[1].records.size(), 1u);
    EXPECT_TRUE(lists.start_clips.clips.empty());
}

// Section 52 has to be looked at before 45 and 46, because a motion with clips takes their place.
// Both scripts are valid here, so they would fill their lists if they were read.
TEST(RaceShots, AStartMotionLeavesTheStartScriptsUnread) {
    Sections s;
    s.bytes[52] = mot1_bytes();
    s.bytes[45] = rep4_bytes();
    s.bytes[46] = rep4_bytes();
    const ShotLists lists = read_shot_lists(s.reader());
    ASSERT_EQ(lists.start_clips.clips.size(), 1u);
    EXPECT_TRUE(lists.start_scripts[0].records.empty());
    EXPECT_TRUE(lists.start_scripts[1].records.empty());
    // Empty lists alone could also come from scripts that were read and refused. The list of
    // requests shows that the reader left these sections alone.
    EXPECT_EQ(std::count(s.asked.begin(), s.asked.end(), 45), 0);
    EXPECT_EQ(std::count(s.asked.begin(), s.asked.end(), 46), 0);
}

// A section too short for its header counts as absent, not as broken. The script is cut to 0 up to
// 63 bytes and the motion to at most 31; the malformed lists of 70 and 40 bytes further down are
// long enough to earn a warning.
TEST(RaceShots, ShortOrForeignSectionsAreSkippedSilently) {
    const Bytes rep = rep4_bytes();
    const Bytes mot = mot1_bytes();
    // Declared ahead of the loop so that the lines of all 64 lengths and of the foreign sections
    // are gathered and checked once at the end.
    test::LogCapture log;
    for (std::size_t n = 0; n < 64; ++n) {
        Sections s;
        s.bytes[44] = Bytes(rep.begin(), rep.begin() + static_cast<std::ptrdiff_t>(std::min(n, rep.size())));
        s.bytes[52] = Bytes(mot.begin(), mot.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 31)));
        const ShotLists lists = read_shot_lists(s.reader());
        EXPECT_TRUE(lists.replay.records.empty()) << n;
        EXPECT_TRUE(lists.start_clips.clips.empty()) << n;
    }
    // At 80 bytes these sections are longer than the malformed ones that do warn, so here the
    // content and not the length makes the reader pass over them.
    Sections foreign;
    foreign.bytes[44] = Bytes(80, 'x');
    foreign.bytes[48] = Bytes(80, 'x');
    foreign.bytes[52] = Bytes(80, 'x');
    (void)read_shot_lists(foreign.reader());
    EXPECT_TRUE(log.starting("Replay cameras").empty());
    EXPECT_TRUE(log.starting("Start shots").empty());
    EXPECT_TRUE(log.starting("Scenic shots").empty());
}

// Fetches the parser's own message, so the test below can expect the exact log line without
// spelling out the parser's wording. A parse that succeeds gives "parsed", which the test rules
// out before it uses the text.
std::string parse_error(const Bytes& bytes, bool motion) {
    try {
        if (motion) race::CameraMotion::parse(bytes);
        else race::ReplayScript::parse(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "parsed";
}

// A list that has the right beginning but breaks off is reported, unlike a short or foreign one.
// The error is caught for each list by itself, so one bad section does not keep the others from
// being tried.
TEST(RaceShots, AMalformedListLogsItsWarningAndStaysEmpty) {
    Bytes rep = rep4_bytes();
    rep.resize(70); // the header's size now lies beyond the section
    Bytes mot = mot1_bytes();
    // Cut to 40 bytes, past the 31 that still pass silently, so the parser gets to see the motion
    // and throws.
    mot.resize(40);
    const std::string rep_error = parse_error(rep, false);
    const std::string mot_error = parse_error(mot, true);
    ASSERT_NE(rep_error, "parsed");
    ASSERT_NE(mot_error, "parsed");
    Sections s;
    s.bytes[44] = rep;
    s.bytes[48] = rep;
    s.bytes[52] = mot;
    // The broken motion yields no clips, so the start scripts are read after all and section 45
    // gives its own warning. Both come under the same heading "Start shots" and differ only in the
    // parser's message.
    s.bytes[45] = rep;
    test::LogCapture log;
    const ShotLists lists = read_shot_lists(s.reader());
    EXPECT_TRUE(lists.replay.records.empty());
    EXPECT_TRUE(lists.start_clips.clips.empty());
    // Looks for the whole text, not a part of it, and the first line that matches decides: the
    // right words at another priority count as not warned.
    const auto warned = [&](const std::string& text) {
        for (const auto& line : log.lines())
            if (line.text == text) return line.priority == SDL_LOG_PRIORITY_WARN;
        return false;
    };
    EXPECT_TRUE(warned("Replay cameras: " + rep_error));
    EXPECT_TRUE(warned("Scenic shots: " + rep_error));
    EXPECT_TRUE(warned("Start shots: " + mot_error));
    EXPECT_TRUE(warned("Start shots: " + rep_error));
}

// The goal must lie above 0 and more than a metre or so before the runway's end: 1998.5 of 2000 is
// kept and 1999 is not. A refused goal becomes -1. Every comparison with not-a-number is false, so
// the code has to accept what is inside and not reject what is outside.
TEST(RaceValues, ALicenceGoalLiesStrictlyInsideTheRunway) {
    EXPECT_EQ(license_goal(1000, 2000), 1000.0f);
    EXPECT_EQ(license_goal(1999, 2000), -1.0f);
    EXPECT_EQ(license_goal(1998.5f, 2000), 1998.5f);
    EXPECT_EQ(license_goal(0, 2000), -1.0f);
    EXPECT_EQ(license_goal(std::nanf(""), 2000), -1.0f);
}

// One marked triangle is enough, wherever it stands in the list, and an empty runway has no box.
// 0xFB has every bit but the one worth 4 and marks nothing, while 7 and 0xFF contain that bit.
TEST(RaceValues, OnlyBitTwoOfARoadTrianglesFlagsMarksAStopBox) {
    const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
        {{}, false}, {{0, 1, 2, 3}, false}, {{0xFB, 8, 0x80}, false}, {{0, 4}, true}, {{7}, true}, {{0xFF, 0}, true}};
    for (const auto& [flags, box] : cases) {
        course::Runway runway;
        for (const std::uint8_t f : flags) {
            course::Runway::Triangle t;
            t.flags = f;
            t.surface = 4; // a surface byte with bit 2 marks nothing
            runway.triangles.push_back(t);
        }
        EXPECT_EQ(has_stop_box(runway), box) << testing::PrintToString(flags);
    }
}

// The difference of the marks gets 99 added before the division by 3: (40 - 10 + 99) / 3 = 129 / 3
// = 43, and two equal marks still give 33. A second mark below the first can make the clock
// negative.
TEST(RaceValues, AResumedLapClockIsTheMarksDifferenceInMilliseconds) {
    EXPECT_EQ(resume_lap_clock(10, 40), 43);
    EXPECT_EQ(resume_lap_clock(0, 0), 33);
    EXPECT_EQ(resume_lap_clock(255, 0), -52); // (0 - 255 + 99) / 3 truncates toward zero
    // The recorder state is accepted by its length: 5363 bytes are one too few and give no value,
    // 5364 are enough.
    replay::ControlStream stream;
    stream.recorder_state.assign(5363, 1);
    EXPECT_FALSE(replay::recorder_state(stream).has_value());
    stream.recorder_state.assign(5364, 1);
    EXPECT_TRUE(replay::recorder_state(stream).has_value());
}

// The three words are read in the order distance, elevation and field of view. The azimuth is not
// stored with them and stays 0.
TEST(RaceValues, TheForelapFinishCameraIsThreeLittleEndianWords) {
    test::FakeProgram fake;
    const std::uint8_t bytes[] = {0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0x70, 0x42};
    fake.put(0x504670, std::span<const std::uint8_t>(bytes, 4)); // a neighbour that must not be read
    fake.put(kForelapFinishCamera, bytes);
    // A byte placed beyond the words, as the one before them was. A read that starts too early or
    // runs on would mix these values into the camera.
    fake.put8(0x504680, 0xFF);
    test::ProgramFlags flags;
    flags.full_game = false;
    flags.forelap = true;
    test::LogCapture quiet;
    const sim::Program program = test::test_program(fake.image(), flags);
    const race::ForelapFinishCamera camera = forelap_finish_camera(program);
    EXPECT_EQ(camera.distance, 10.0f);
    EXPECT_EQ(camera.elevation, 5.0f);
    EXPECT_EQ(camera.fov_degrees, 60.0f);
    EXPECT_EQ(camera.azimuth, 0.0f);
}

// The whole text must be digits. A plain strtoull would skip the blank in " 6", stop quietly at
// the x of "12x" and wrap "-5" round to a huge number; here each gives 0, as does a number too
// large for 64 bits. A period of 0 means no log.
TEST(RaceValues, TheRunLogPeriodIsAWholePositiveNumber) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {nullptr, 0}, {"", 0}, {"0", 0}, {"word", 0}, {"-5", 0}, {"12x", 0}, {" 6", 0}, {"60", 60}, {"1", 1},
        {"99999999999999999999999", 0}};
    for (const auto& [text, want] : cases) EXPECT_EQ(run_log_period(text), want) << (text ? text : "(none)");
}

// The analog bits say for each control whether its value is a measure or just a button. Measured
// steering is divided by 4096 and changes its sign, so 4096 gives -1 and -2048 gives 0.5. As a
// button only the sign counts, so 5 gives a full -1.
TEST(RaceValues, ThePadFrameGivesTheCarsInput) {
    sim::rules::PadFrame f;
    f.analog = 1;
    f.steer = 4096;
    EXPECT_EQ(frame_input(f).steer, -1.0f);
    f.steer = -2048;
    EXPECT_EQ(frame_input(f).steer, 0.5f);
    f.analog = 0;
    f.steer = 5;
    EXPECT_EQ(frame_input(f).steer, -1.0f);
    f.steer = -5;
    EXPECT_EQ(frame_input(f).steer, 1.0f);
    f.steer = 0;
    EXPECT_EQ(frame_input(f).steer, 0.0f);

    // A fresh frame, so that the steering set above has no part in the pedals' results.
    sim::rules::PadFrame g;
    g.analog = 2;
    g.accel = 2048;
    // Bit 8 is not set, so reverse is a button: any press drives backwards at full throttle, and
    // the accelerator's 2048 / 4096 = 0.5 does not show.
    g.reverse = 1;
    race::CarInput in = frame_input(g);
    EXPECT_EQ(in.throttle, 1.0f);
    EXPECT_EQ(in.reverse, 1);
    // With bit 8 reverse is measured too. Its 1024 is less than the accelerator's 2048, and the
    // car drives forwards at 2048 / 4096 = 0.5.
    g.analog = 2 | 8;
    g.reverse = 1024;
    in = frame_input(g);
    EXPECT_EQ(in.throttle, 0.5f);
    EXPECT_EQ(in.reverse, 0);
    // Only the brake is measured now, 1024 / 4096 = 0.25. The other pedals are set back to 0
    // because the frame is used again.
    g.analog = 4;
    g.accel = 0;
    g.reverse = 0;
    g.brake = 1024;
    g.special = 2;
    g.shift = -1;
    in = frame_input(g);
    EXPECT_EQ(in.brake, 0.25f);
    EXPECT_EQ(in.aux, 1);
    EXPECT_EQ(in.shift_down, 1);
    EXPECT_EQ(in.shift_up, 0);
    // The pad gives no wheel angle, and not-a-number says so; a 0 would read as wheels held
    // straight.
    EXPECT_TRUE(std::isnan(in.steer_angle));
    EXPECT_EQ(in.control, 2);
}

// The constructor begins the first run itself on a world it has just built, so nothing has to be
// set back. Each later begin_run restarts the world once, and a restart that was pending is used
// up by it and not carried out a second time.
TEST(RaceRun, TheConstructorsRunRestartsNothingALaterOneDoes) {
    DiscApp disc(two_cars());
    Restarts restarts;
    Race race(disc.app, rail_setup(2), cars_of(disc.app), restarts.hooks());
    EXPECT_EQ(restarts.count, 0);
    EXPECT_TRUE(race.run_started);
    EXPECT_TRUE(race.run_begun);
    ASSERT_EQ(race.world->setup.entries.size(), 2u);
    EXPECT_EQ(race.world->setup.entries[1].car, "b");
    EXPECT_EQ(race.inputs.size(), 2u);
    race.begin_run(false, false);
    EXPECT_EQ(restarts.count, 1);
    race.restart_pending = true;
    race.begin_run(false, false);
    EXPECT_EQ(restarts.count, 2);
    EXPECT_FALSE(race.restart_pending);
}

// The first argument of begin_run turns the mode on. It stores the chosen view 2 with the cameras,
// sets the race's view to -1 and lets the computer drive; the next normal run puts the view back
// and empties the store, so an old view cannot return later.
TEST(RaceRun, BVexRunsKeepTheDrivingViewAside) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup(2);
    setup.view = 2;
    Race race(disc.app, setup, cars_of(disc.app));
    EXPECT_EQ(race.view, 2);
    race.begin_run(true, false);
    EXPECT_EQ(race.cameras.view_saved(), 2);
    EXPECT_EQ(race.view, -1);
    EXPECT_TRUE(race.bvex_mode);
    EXPECT_TRUE(race.world->computer_drives_player);
    race.begin_run(false, false);
    EXPECT_EQ(race.view, 2);
    EXPECT_FALSE(race.cameras.view_saved().has_value());
    EXPECT_FALSE(race.world->computer_drives_player);
}

// The cars at 0 and -5 still have the line to cross and get a rolling speed. The car at 15 is
// already past it: its speed stays 0 and its line counts as taken, or its first lap would wait for
// a crossing that has already happened.
TEST(RaceRun, OnlyMovingStartsAheadOfTheLineAreReleased) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup(3);
    setup.moving_starts = {{100, 0}, {100, 15}, {100, -5}};
    Race race(disc.app, setup, cars_of(disc.app));
    ASSERT_EQ(race.world->rolling_speeds.size(), 3u);
    EXPECT_GT(race.world->rolling_speeds[0], 0.0f);
    EXPECT_EQ(race.world->rolling_speeds[1], 0.0f);
    EXPECT_GT(race.world->rolling_speeds[2], 0.0f);
    EXPECT_EQ(race.flow_setup().line_taken, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(race.flow_setup().own_start_times);
}

// The limit is given in seconds and the flow counts in milliseconds: 90 becomes 90000. flow_setup
// reads the setup anew at each call, so the changes made below count without a new race.
TEST(RaceRun, ASetupLimitIsTheTimeLimitEvenInALicenceTest) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup(1);
    setup.sequence = "license";
    setup.conductor = 1;
    setup.limit = 90;
    Race race(disc.app, setup, cars_of(disc.app));
    EXPECT_EQ(race.flow_setup().time_limit_ms, 90000);
    race.setup.limit = 0;
    EXPECT_EQ(race.flow_setup().time_limit_ms, 0); // the conductor keeps the row's limit out
    // Skipping steps overrides the start type from the setup, since a race that is already some
    // steps in cannot hold its cars at the line.
    race.setup.skip = 1;
    EXPECT_EQ(race.flow_setup().start_type, race::StartType::kAtOnce);
}

TEST(RaceRun, TheFlowTakesEachCarsStartSideTheSectionStartAndTheCoursesForm) {
    test::SessionApp disc(test::stock_cars());
    Race race(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_NE(race.world->start_course, nullptr);
    ASSERT_EQ(race.world->planned_starts.size(), 1u);
    // A reference into the world's start course: what the loop writes here is what flow_setup
    // reads.
    race::StartRace& start = race.world->start_course->race();
    struct Case {
        std::uint8_t side;
        float section_metres;
        std::int32_t course_form;
    };
    // The side and the section's start are handed on unchanged, but only form 1 means that the
    // finish comes first; 0 and 2 both give false.
    for (const Case c : {Case{1, 12.5f, 1}, Case{2, 40.0f, 0}, Case{0, 0.0f, 2}}) {
        SCOPED_TRACE(c.side);
        race.world->planned_starts[0].side = c.side;
        start.section_metres = c.section_metres;
        start.course_form = c.course_form;
        const race::FlowSetup f = race.flow_setup();
        EXPECT_EQ(f.timed_from_point, (std::vector<std::uint8_t>{c.side}));
        EXPECT_EQ(f.start_point, c.section_metres);
        EXPECT_EQ(f.finished_first, c.course_form == 1);
    }
}

// A free-run demonstration resumed from its recorder state hands car 0 the flow's resumed
// crossings and back crossings; car 0 keeps the rank of its recorded moment, not its place in the
// flow, and the other car keeps its place.
TEST(RaceRun, AResumedFreeRunDemonstrationKeepsTheRecordedRankOfCarZero) {
    test::SessionApp disc(test::stock_cars());
    kelv::Setup setup = test::free_run();
    setup.free_run = true;
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.laps = 3;
    Race race(disc.app, setup, disc.app.db()->cars(), test::fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    const sim::Session& live = *race.world->session;
    ASSERT_EQ(live.sim_cars.size(), 2u);
    // The recorded moment has two crossings. Were the live run at two already, the checks after
    // the resume would prove nothing.
    ASSERT_NE(race.flow.cars[0].crossings, 2);
    const int flow_place = race.flow.place(0);
    ASSERT_EQ(int{live.sim_cars[0].rank}, flow_place) << "a live run takes the flow's place";
    // Picks the rank that the flow does not give, 2 for a car in place 1 and 1 otherwise, so the
    // check at the end can tell the recorded rank from the flow's place.
    const int recorded_rank = flow_place == 1 ? 2 : 1;
    sim::Record moment{live.sim_cars[0], live.extras[0]};
    moment.car.rank = static_cast<std::int8_t>(recorded_rank);
    // The run must be set before enter_demo, which takes the moment, the crossings and the clock
    // from it while it builds the session.
    race.demo.set_run(test::resumed_free_run(*race.world, moment, 3, 10, 70));
    race.enter_demo(false); // builds the world's session anew

    ASSERT_NE(race.world->session, nullptr);
    // Fetched again because enter_demo has replaced the session; the reference taken above belongs
    // to the old one and must not be used any more.
    const sim::Session& session = *race.world->session;
    ASSERT_EQ(race.flow.clock, 100) << "resumed";
    ASSERT_EQ(race.flow.cars[0].crossings, 2);
    EXPECT_EQ(race.flow.place(0), flow_place);
    EXPECT_EQ(session.crossings(0), 2);
    ASSERT_EQ(session.back_crossings.size(), 2u);
    EXPECT_EQ(race.flow.cars[0].back_crossings, 0);
    EXPECT_EQ(session.back_crossings[0], 0);
    // The two cars differ on purpose: car 0 keeps what was recorded although the flow places it
    // elsewhere, while car 1 has no recorded moment here and follows the flow.
    EXPECT_EQ(int{session.sim_cars[0].rank}, recorded_rank);
    EXPECT_EQ(int{session.sim_cars[1].rank}, race.flow.place(1));
    EXPECT_EQ(session.crossings(1), race.flow.cars[1].crossings);
}

// A recorded run with a blank entry of 365 bytes and n blank pads of 32 bytes. Only the number of
// pads matters to the tests: with none there is nothing to play back.
RecordedRun run_with_pads(std::size_t n) {
    RecordedRun run;
    run.entry.assign(365, 0);
    run.pads.assign(n, std::array<std::uint8_t, 32>{});
    return run;
}

// Page state 1 means the scenic shots come first, here with a hold of 240 steps, and state 2 that
// the recorded run plays at once. As the record drives the car, the computer must not.
TEST(RaceRun, StandingOnAForelapTestPlaysItsRecordedRunAfterTheScenicShots) {
    DiscApp disc(two_cars());
    Restarts restarts;
    Race race(disc.app, rail_setup(1), cars_of(disc.app), restarts.hooks());
    race.license.set_forelap_test(true);
    // A single blank record is enough, since the race asks only whether there are scenic shots.
    race.cameras.edit_scenic_script().records.resize(1);
    race.license.set_page_record(run_with_pads(10));
    race.stand(true);
    EXPECT_TRUE(race.standing);
    EXPECT_TRUE(race.license.page_run_on());
    // Compares addresses: the page plays the stored record itself, so the record must stay in
    // place as long as the page run is on.
    EXPECT_EQ(race.license.page_run(), &*race.license.page_record());
    EXPECT_EQ(race.license.page_state(), 1);
    EXPECT_EQ(race.license.page_hold(), 240);
    EXPECT_FALSE(race.world->computer_drives_player);
    // A stand without scenic shots plays the run at once; moving starts hold nothing.
    race.cameras.edit_scenic_script().records.clear();
    race.setup.moving_starts = {{50, 0}};
    race.stand(true);
    EXPECT_EQ(race.license.page_state(), 2);
    EXPECT_EQ(race.license.page_hold(), 0);
}

// A record with no pads cannot be played, so the page run stays null and the computer drives
// during a longer hold of 600 steps. The world is restarted for it, so that the car sets out from
// its start.
TEST(RaceRun, StandingWithoutPadRecordsLetsTheComputerDriveAndRestarts) {
    DiscApp disc(two_cars());
    Restarts restarts;
    Race race(disc.app, rail_setup(1), cars_of(disc.app), restarts.hooks());
    race.license.set_forelap_test(true);
    race.cameras.edit_scenic_script().records.resize(1);
    race.license.set_page_record(run_with_pads(0));
    const int before = restarts.count;
    race.stand(true);
    EXPECT_EQ(race.license.page_run(), nullptr);
    EXPECT_EQ(race.license.page_hold(), 600);
    EXPECT_TRUE(race.world->computer_drives_player);
    EXPECT_EQ(restarts.count, before + 1);
    // A stand without show keeps the page state at 0; a later run takes the race back.
    race.stand(false);
    EXPECT_EQ(race.license.page_state(), 0);
    race.begin_run(false, false);
    EXPECT_FALSE(race.standing);
}

// Neither the step count nor the frames move, so the time spent standing does not get into a later
// replay.
TEST(RaceRun, AStandingRaceStepsNoCars) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    race.stand(false);
    const std::int32_t steps = race.step_count;
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.step_count, steps);
    EXPECT_TRUE(race.frames.empty());
}

// What stand does depends on the frames: with none the test just stands, and after 30 steps it
// replays those 30 from the first. The race is then replaying and not standing, and
// replay_from_stand remembers where the replay came from.
TEST(RaceRun, AStandingLicenceTestReplaysItsLastRun) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup(1);
    setup.sequence = "license";
    setup.opponents.clear();
    Race race(disc.app, setup, cars_of(disc.app));
    // Without a run to replay the test stands.
    race.stand(true);
    EXPECT_TRUE(race.standing);
    EXPECT_FALSE(race.replaying);
    race.begin_run(false, false);
    for (int k = 0; k < 30; ++k) race.step(input::RaceInput{}, false);
    ASSERT_EQ(race.frames.size(), 30u);
    race.stand(true);
    EXPECT_TRUE(race.replaying);
    EXPECT_TRUE(race.replay_from_stand);
    EXPECT_FALSE(race.standing);
    EXPECT_EQ(race.frame_index, 0u);
    EXPECT_EQ(race.frames.size(), 30u) << "the run's frames are kept for the replay";
}

// At 10 m/s three seconds are 30 m. The shots go on while the car is farther from the line than
// that, and end once when it comes closer.
TEST(RaceStep, TheOpeningShotsOfARollingStartEndWithALogLine) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup(1);
    setup.opponents.clear();
    setup.start_type = race::StartType::kOnTheMove;
    setup.rolling_speed = 10;
    Race race(disc.app, setup, cars_of(disc.app));
    test::ScriptedSim sim;
    test::script_race(race, sim);
    const float lap = race.flow.setup().lap_length;
    ASSERT_GT(lap, 200.0f);
    const auto step_to = [&](float d) {
        // The script sets the car's place during the step, so d is where the car is after the step
        // and not where the step found it.
        sim.next = [d](std::vector<race::CarState>& s) { s[0].distance = d; };
        race.step(input::RaceInput{}, false);
    };
    test::LogCapture log;
    // 100 m before the line the TV shots run (more than three seconds away at 10 m/s).
    sim.states[0].distance = lap - 100;
    step_to(lap - 100);
    ASSERT_LT(race.flow.since_go, 0);
    EXPECT_TRUE(race.cameras.opening_shots());
    EXPECT_EQ(log.count_containing("Drive: the opening shots end"), 0);
    // The shots are judged on the cars before the step: they end in the step after 20 m.
    step_to(lap - 20);
    EXPECT_TRUE(race.cameras.opening_shots());
    // This step finds the car where the last one left it, 20 m or two seconds from the line, and
    // ends the shots. The log line gives the distance after the step, hence 19.0 and not 20.0.
    step_to(lap - 19);
    EXPECT_FALSE(race.cameras.opening_shots());
    const auto lines = log.starting("Drive: the opening shots end 19.0 m from the line, ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].text.ends_with(" s on the clock")) << lines[0].text;
    step_to(lap - 18);
    EXPECT_EQ(log.count_containing("Drive: the opening shots end"), 1) << "logged once";
}

// A rolling start over a session: the opening shots last while the session holds the player's
// car to its pace, though the car is nearer the line than three seconds, and end, with their
// log line, in the step after the session lets it go.
TEST(RaceStep, ASessionsOpeningShotsEndWhenThePaceLetsThePlayersCarGo) {
    test::SessionApp disc(test::stock_cars());
    kelv::Setup setup = test::free_run();
    setup.start_type = race::StartType::kOnTheMove;
    setup.rolling_speed = 10;
    Race race(disc.app, setup, disc.app.db()->cars(), test::fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_EQ(race.world->rail_simulation, nullptr);
    test::ScriptedSim sim;
    test::script_race(race, sim);
    const float lap = race.flow.setup().lap_length;
    ASSERT_GT(lap, 100.0f);
    sim::Session& session = *race.world->session;
    ASSERT_TRUE(session.rules_on);
    // The approach is driven for the player at 80 km/h; the pace holds while more than three
    // times that speed's metres a second lie before its release at 500 m.
    session.sim_cars[0].driver_kind = sim::rules::driver_kind::kComputer;
    session.controls.start_speeds.assign(1, 80);
    // Places are kept in the session's own number format, so each value written from the test goes
    // through from_host.
    session.rule_state.aid_race.pace_until = torv::ee::from_host(500.0f);
    // The step with the pace's release that far ahead; whether the pace held at its start.
    const auto step_with_pace_left = [&](float metres) {
        session.sim_cars[0].f3e4 = torv::ee::from_host(500.0f - metres);
        // Asked before the step, because the shots are judged on the state that the step starts
        // from.
        const bool held = session.held_to_pace(0);
        sim.next = [lap](std::vector<race::CarState>& s) {
            s[0].distance = lap - 10;
            s[0].flags = 1; // still on its rolling start
        };
        race.step(input::RaceInput{}, false);
        return held;
    };
    sim.states[0].flags = 1;
    sim.states[0].distance = lap - 10;
    test::LogCapture log;
    // 80 km/h are 22.2 m/s, and three times that is 66.7 m. The pace holds with 200 m and with 100
    // m left and lets go at 50 m.
    ASSERT_TRUE(step_with_pace_left(200));
    ASSERT_LT(race.flow.since_go, 0);
    EXPECT_TRUE(race.cameras.opening_shots()) << "held to the pace 10 m from the line";
    ASSERT_TRUE(step_with_pace_left(100));
    EXPECT_TRUE(race.cameras.opening_shots());
    EXPECT_EQ(log.count_containing("Drive: the opening shots end"), 0);
    ASSERT_FALSE(step_with_pace_left(50)) << "66.7 m of pace are more than the 50 m left";
    EXPECT_FALSE(race.cameras.opening_shots());
    const auto lines = log.starting("Drive: the opening shots end 10.0 m from the line, ");
    EXPECT_EQ(lines.size(), 1u);
    step_with_pace_left(40);
    EXPECT_EQ(log.count_containing("Drive: the opening shots end"), 1) << "logged once";
}

// Compares exactly, without a tolerance, since both sides come from the same calculation on the
// same state. The steering angle is left out because it may be not-a-number, which never equals
// itself, and pad_bytes is compared by address.
bool same_input(const race::CarInput& a, const race::CarInput& b) {
    return a.steer == b.steer && a.throttle == b.throttle && a.brake == b.brake && a.aux == b.aux &&
           a.pad_bytes == b.pad_bytes;
}

TEST(RaceStep, RailCarsWaitForTheCountdownThenFollowTheLineBesideEachOther) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(3), cars_of(disc.app));
    round_lap(*race.world);
    // Begins the run again, so that the cars set out on the world as round_lap left it.
    race.begin_run(false, false);
    ASSERT_EQ(race.world->field, nullptr);
    ASSERT_EQ(race.world->session, nullptr);
    int held = 0, followed = 0;
    for (int k = 0; k < 120; ++k) {
        // Read before the step, because the step itself moves the countdown on and the inputs are
        // chosen from the value it had before.
        const std::int32_t countdown = race.flow.hold_left;
        const std::size_t history = race.progress_history.size();
        race.step(input::RaceInput{}, false);
        // The progress history grows by a step only once the race has started.
        EXPECT_EQ(race.progress_history.size(), history + (race.flow.since_go >= 0 ? 1 : 0)) << k;
        // The cars as they were when the inputs were made. Working out the expected inputs from
        // the places after the step would give slightly different steering.
        const auto& before = race.cameras.cars_before();
        ASSERT_EQ(before.size(), 3u);
        if (countdown > 1) {
            ++held;
            for (std::size_t i = 1; i < 3; ++i) EXPECT_TRUE(same_input(race.inputs[i], empty_input())) << k << " " << i;
            // The player's empty pad: nothing pressed.
            EXPECT_EQ(race.inputs[0].throttle, 0.0f) << k;
            EXPECT_EQ(race.inputs[0].brake, 0.0f) << k;
            EXPECT_EQ(race.inputs[0].steer, 0.0f) << k;
            continue;
        }
        ++followed;
        const race::RailLine& line = race.world->line();
        // The first opponent keeps 2 m to one side of the line at a factor of 0.95 and the second
        // 2 m to the other at 0.90, so they drive beside each other and draw apart.
        EXPECT_TRUE(same_input(race.inputs[1], race::follow_line(line, before[1], 2.0f, 0.95f))) << k;
        EXPECT_TRUE(same_input(race.inputs[2], race::follow_line(line, before[2], -2.0f, 0.90f))) << k;
        // The player drives car 0 with the (empty) pad.
        EXPECT_EQ(race.inputs[0].pad_bytes, race.pad_recorder.bytes().data()) << k;
        EXPECT_EQ(race.inputs[0].throttle, 0.0f) << k;
    }
    // Together they are the 120 steps of the loop. The cars begin to follow the line in the step
    // that finds the countdown at 1, not in the one after it.
    EXPECT_EQ(held, 59);
    EXPECT_EQ(followed, 61);
    EXPECT_GT(race.progress_history.size(), 0u);
    EXPECT_LT(race.progress_history.size(), 120u);
    // The computer drives car 0 along the line 2 m to the first side.
    const auto before = race.world->simulation->cars()[0];
    race.step(input::RaceInput{}, true);
    EXPECT_TRUE(same_input(race.inputs[0], race::follow_line(race.world->line(), before, -2.0f, 1.0f)));
    EXPECT_GT(race.results.distance_run(), 0.0f);
}

// Steering and pedals are dropped while the computer drives, but pit and command mail must still
// get through. It lands in bytes 16 to 21 of the pad record as kind, front tyres, rear tyres, a 0,
// command and argument.
TEST(RaceStep, BVexModeDropsThePlayersPadButPassesItsMail) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.begin_run(true, false);
    race.pad_recorder.edit_mail().pit_kind = 1;
    race.pad_recorder.edit_mail().front_tyres = 2;
    race.pad_recorder.edit_mail().rear_tyres = 3;
    race.pad_recorder.edit_mail().command = 4;
    race.pad_recorder.edit_mail().command_arg = 5;
    input::RaceInput pad;
    pad.frame.analog = 3;
    pad.frame.steer = 4096;
    pad.frame.accel = 4096;
    race.step(pad, false);
    // The step empties the mail once it is written, so an order goes out one time and is not
    // repeated in each later step.
    EXPECT_EQ(race.pad_recorder.mail(), sim::rules::PadMail{});
    ASSERT_EQ(race.inputs[0].pad_bytes, race.pad_recorder.bytes().data());
    EXPECT_EQ(race.inputs[0].steer, 0.0f);
    EXPECT_EQ(race.inputs[0].throttle, 0.0f);
    const std::array<std::uint8_t, 6> mail{1, 2, 3, 0, 4, 5};
    EXPECT_TRUE(std::equal(mail.begin(), mail.end(), race.pad_recorder.bytes().begin() + 16));
    EXPECT_EQ(race.pad_recorder.bytes()[3], 6);
    EXPECT_EQ(race.pad_recorder.bytes()[0], 0);
    EXPECT_EQ(race.pad_recorder.bytes()[4], 0);
    // Outside B-Vex mode the pad drives car 0.
    race.begin_run(false, false);
    race.step(pad, false);
    // The same pad as before now counts: 4096 of steering is -1 and 4096 of accelerator is full
    // throttle.
    EXPECT_EQ(race.inputs[0].steer, -1.0f);
    EXPECT_EQ(race.inputs[0].throttle, 1.0f);
}

// Sets an environment variable for one scope.
// Set in the process environment and in SDL's copy, which the run log reads.
struct EnvValue {
    test::ScopedEnv env;
    EnvValue(const char* name, const char* value) : env(name, std::string(value)) {}
};

// The race already exists when the variable is set, so the value is taken up by the steps that
// follow. Each refused value gets 120 steps, twice the period used in the next test.
TEST(RaceStep, TheRunLogNeedsAWholeNumber) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    for (const char* value : {"0", "word", "-1", "6x"}) {
        EnvValue env("KELV_RUN_LOG", value);
        test::LogCapture log;
        for (int k = 0; k < 120; ++k) race.step(input::RaceInput{}, false);
        EXPECT_TRUE(log.starting("Drive: run step").empty()) << value;
    }
}

TEST(RaceStep, TheRunLogAtSixtyLogsEveryCarOnceASecondAndPythonReadsItsProgress) {
    ASSERT_TRUE(test::require_program("python3"));
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(3), cars_of(disc.app));
    round_lap(*race.world);
    race.begin_run(false, false);
    EnvValue env("KELV_RUN_LOG", "60");
    test::LogCapture log;
    for (int k = 0; k < 600; ++k) race.step(input::RaceInput{}, true);
    const auto lines = log.starting("Drive: run step");
    // 600 steps at one log every 60 make 10, and each time the three cars have a line: 30.
    ASSERT_EQ(lines.size(), 30u);
    for (const auto& line : lines) EXPECT_EQ(line.priority, SDL_LOG_PRIORITY_INFO);
    const auto path = disc.dir / "run.log";
    {
        // The inner block closes the file before the script is started; otherwise the last lines
        // might still be in the stream's buffer.
        std::ofstream out(path);
        for (const auto& line : lines) out << line.text << "\n";
    }
    const auto out = disc.dir / "check.txt";
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/run_log_check.py";
    // The 60 and the 3 tell the script the period and the number of cars to expect. Both its exit
    // code and its output are checked.
    ASSERT_EQ(test::run_command("python3 " + script + " " + path.string() + " 60 3 > " + out.string()), 0);
    std::ifstream result(out);
    // The extra brackets round the first argument keep the compiler from reading the line as the
    // declaration of a function.
    const std::string said((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "ok\n");
}

// Once the limit is reached the oldest frames stay and new ones are not recorded, while the step
// count and the race run on. The replay then shows the beginning of a long race.
TEST(RaceStep, TheReplayKeepsThirtySixThousandFramesAndTheRaceGoesOn) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    // Taken while the lists are still empty. If the address is the same when they are full, the
    // room was reserved beforehand and no step had to pause to copy the frames.
    const auto* kept = race.frames.data();
    const auto* kept_pit = race.pit_frames.data();
    for (std::size_t k = 0; k < kMaxFrames; ++k) race.step(input::RaceInput{}, true);
    ASSERT_EQ(race.frames.size(), kMaxFrames);
    EXPECT_EQ(race.pit_frames.size(), kMaxFrames);
    // Both lists grew in place.
    EXPECT_EQ(race.frames.data(), kept);
    EXPECT_EQ(race.pit_frames.data(), kept_pit);
    const std::int32_t steps = race.step_count;
    race.step(input::RaceInput{}, true);
    EXPECT_EQ(race.frames.size(), kMaxFrames);
    EXPECT_EQ(race.step_count, steps + 1);
    // The next run starts its frames again.
    race.begin_run(false, false);
    EXPECT_TRUE(race.frames.empty());
}

// The constructor itself drives the steps and then turns to the replay, so with 90 there are 90
// frames before the test makes a step. With 0 nothing is driven and the race waits for its first
// step.
TEST(RaceRun, AReplayCountRunsItsStepsThenReplaysThem) {
    DiscApp disc(two_cars());
    for (const std::int32_t count : {0, 1, 90}) {
        kelv::Setup setup = rail_setup(2);
        setup.replay = count;
        Race race(disc.app, setup, cars_of(disc.app));
        EXPECT_EQ(race.replaying, count >= 1) << count;
        EXPECT_EQ(race.frames.size(), static_cast<std::size_t>(count)) << count;
    }
}

// The same disc and setup run both ways, so only the switch can cause the difference: with it
// there is neither a session nor a field, and the world's simulation is the rail one.
TEST(RaceRun, TheRailSwitchRacesOnTheRailLineWhereTheCarPhysicsCouldRun) {
    test::SessionApp disc(test::stock_cars());
    for (const bool rail : {false, true}) {
        SCOPED_TRACE(rail);
        kelv::Setup setup = test::free_run();
        setup.rail = rail;
        Race race(disc.app, setup, disc.app.db()->cars(), test::fake_tables());
        EXPECT_EQ(race.world->session == nullptr, rail);
        EXPECT_EQ(race.world->field == nullptr, rail);
        ASSERT_NE(race.world->simulation, nullptr);
        if (!rail) continue;
        EXPECT_EQ(race.world->simulation, race.world->rail_simulation.get());
        race.begin_run(false, false);
        for (int k = 0; k < 90; ++k) race.step(input::RaceInput{}, true);
        EXPECT_GT(race.results.distance_run(), 0.0f) << "the car follows the line";
    }
}

// The session fixture's standing player's car stands on its four wheels on the start road: it
// neither falls through the road nor leaves it, and its height stays put.
TEST(RaceRun, AStandingCarOfTheSessionFixtureStandsOnTheRoad) {
    test::SessionApp disc(test::stock_cars());
    Race race(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    race.begin_run(false, false);
    const sim::Session& session = *race.world->session;
    // A copy of the height at the start; each later step is measured against it, so even a slow
    // sinking would show once it passes 0.1 m.
    const float start = session.cars()[0].position[1];
    EXPECT_GT(start, 0.0f) << "the body stands above the road at height 0";
    EXPECT_LT(start, 1.5f);
    for (int k = 0; k < 120; ++k) {
        race.step(input::RaceInput{}, true);
        const race::CarState& car = session.cars()[0];
        // Stops the test at the first step that gives no finite height, since the checks after it
        // would then fail in every further step.
        ASSERT_TRUE(std::isfinite(car.position[1])) << k;
        EXPECT_LT(std::fabs(car.velocity[1]), 0.5f) << "step " << k;
        EXPECT_NEAR(car.position[1], start, 0.1f) << "step " << k;
    }
    for (const race::CarState::Wheel& w : session.cars()[0].wheels) EXPECT_EQ(w.contact, 1);
    EXPECT_EQ(session.wheel_layouts[0].wheel_count(), 4);
}

// With no list and no opponents each entry falls back to the setup's "a". The step shows that such
// a race also runs and records its frame.
TEST(RaceRun, AnEmptyCarListRacesTheSetupsCar) {
    DiscApp disc(two_cars());
    kelv::Setup setup = rail_setup(3);
    setup.opponents.clear();
    Race race(disc.app, setup, {});
    ASSERT_EQ(race.world->setup.entries.size(), 3u);
    for (const auto& e : race.world->setup.entries) EXPECT_EQ(e.car, "a");
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.frames.size(), 1u);
}

// Attaching empties the pit log, so services from before are not sent to the others. begin_run
// attaches again by itself, which makes the second call, and detaching turns the log off so that
// nothing piles up in it.
TEST(RaceOnline, AttachingSetsThePitSwitchAndEveryRunStartAttachesAgain) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    test::RecordingNetRace online;
    race.world->pit_log = {{1, 2, 3}};
    race.attach_online(&online);
    EXPECT_EQ(race.online, &online);
    EXPECT_TRUE(race.world->pit_log_on);
    EXPECT_TRUE(race.world->pit_log.empty());
    // The rail simulation has no session to join.
    EXPECT_EQ(online.calls, (std::vector<std::string>{std::string("set_tire_change ") +
                                                      (race.world->prediction_tire_change() ? "set" : "empty")}));
    race.world->pit_log = {{0, 1, 1}};
    race.begin_run(false, false);
    EXPECT_EQ(online.calls.size(), 2u);
    EXPECT_TRUE(race.world->pit_log.empty());
    EXPECT_TRUE(race.world->pit_log_on);

    race.attach_online(nullptr);
    EXPECT_FALSE(race.world->pit_log_on);
    race.step(input::RaceInput{}, false);
    race.begin_run(false, false);
    EXPECT_EQ(online.calls.size(), 2u) << "detached: the hooks and run starts call nothing";
}

// The clock runs below zero during the countdown, 50 for each step: a countdown of 3 gives (3 - 1)
// * -50 = -100. The race hands out the clock before the step, then the progress, and at last the
// clock as it stands after the step.
TEST(RaceOnline, TheStepHandsTheClockBeforeAndTheRaceAfter) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    test::RecordingNetRace online;
    race.attach_online(&online);
    // Drops the call made by attaching, so that index 0 is the step's first call.
    online.calls.clear();
    const std::int32_t countdown = race.flow.hold_left;
    ASSERT_GT(countdown, 2);
    race.world->pit_log = {{1, 6, 9}};
    // The world's own step may add services of its own; only ours is checked.
    race.step(input::RaceInput{}, false);
    ASSERT_GE(online.calls.size(), 3u);
    EXPECT_EQ(online.calls[0], "before_step " + std::to_string((countdown - 1) * -50));
    EXPECT_EQ(race.online_clock, (countdown - 1) * -50);
    // rfind with position 0 looks only at the very beginning, so this asks whether the call starts
    // with the word and leaves its numbers open.
    EXPECT_EQ(online.calls[1].rfind("set_progress ", 0), 0u) << online.calls[1];
    EXPECT_EQ(online.calls[2], "after_step " + std::to_string((race.flow.hold_left - 1) * -50) + " 0");
    ASSERT_FALSE(online.services.events().empty());
    // The logged service {1, 6, 9} goes out with its 6 and 9 and the clock after the step as its
    // time. The log is emptied afterwards, or the same service would be sent again in the next
    // step.
    EXPECT_EQ(online.services.events()[0], (net::ServiceEvent{(race.flow.hold_left - 1) * -50, 6, 9}));
    EXPECT_TRUE(race.world->pit_log.empty());
}

} // namespace
} // namespace kelv
