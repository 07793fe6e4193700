// The race command's demos, replays and recording requests and the ai command's demo,
// demo-run and bvex= words, called in the test's process on a synthetic disc (the recorded
// volume with its database, licence events and demonstrations) whose program the test's
// tables name.

#include "tool/ai_words.h"
#include "tool/cmd_race.h"
#include "tool/commands.h"

#include "engine/base/file.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/race/demonstrations/demonstration_run.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/recorded_race.h"
#include "game/race/flow/recording.h"
#include "game/race/flow/replay_file.h"
#include "tool/field_run.h"
#include "tests/support/driving_car.h"
#include "tests/support/driving_recorded_race.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/tool_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::Disc;
using kelv::replay::PadRecord;
using kelvtool::Args;

using Output = kelv::test::CallRun;
using Command = int (*)(Disc&, const Args&);

// The command runs inside the test's process, so process-wide settings such as the suite's run
// tables apply to it. An exception is reported in the result's thrown text, which tests check
// before they trust the rest.
Output run(Command command, Disc& disc, const Args& args) {
    return kelv::test::capture_call([&] { return command(disc, args); });
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The fields not named here keep PadRecord's defaults, so pad(0) is the neutral record that the
// streams below are filled with.
PadRecord pad(std::int16_t throttle, std::int16_t brake = 0) {
    PadRecord p;
    p.throttle = throttle;
    p.brake = brake;
    return p;
}

// The recorded volume's full car, once the volume is made.
kelv::sim::Equipment& the_car() {
    // World's constructor fills this object and recording() copies from it. A recording made
    // before a World exists would get an empty car.
    static kelv::sim::Equipment car;
    return car;
}

// run_ms is stored as the recorded time and is not derived from the pads: 120 records are two
// seconds of steps, yet lt_stand is given 1500 ms. The cars all use the same equipment and take
// grid places 0, 1 and so on.
kelv::replay::Demonstration recording(std::size_t cars, const std::vector<PadRecord>& pads, std::int64_t run_ms,
                                      const char* kind = "RaceLicense", std::uint32_t event = 0) {
    kelv::race::RecordingSetup s;
    s.kind = kind;
    s.laps = 2;
    s.run_ms = run_ms;
    s.event_key = kelv::test::event_key(event);
    s.course_key = kelv::test::course_key(1);
    std::vector<kelv::sim::Entry> entries(cars);
    for (std::size_t i = 0; i < cars; ++i) {
        entries[i].equipment = the_car();
        entries[i].grid_place = static_cast<std::int32_t>(i);
    }
    return kelv::race::make_recording(s, entries, pads);
}

// Built from the byte range, so zero bytes inside the file are kept.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Licence events: lt_stand (c2, stands to its limit), lt_lead (kind 6), lt_nofile (c5),
// lt_drive (c1 with drivers); demonstrations under those names, a broken one, one whose name
// is no event, and a scrambled-looking replay folder entry.
struct World {
    // Declared first so that it is destroyed last: members go in reverse order, and the disc
    // opened from an image in this directory is closed before the directory object goes.
    kelv::test::TempDir dir;
    kelv::test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    World() {
        kelv::test::recorded_volume(volume);
        // Needs the volume's parts from the call above, and has to come before the first
        // recording() below, which copies this car.
        the_car() = kelv::test::driving_db_car(volume.parts);
        // The pair {68, 6} sets byte 68 of lt_lead's event row, the kind, to 6. lt_nofile names
        // course 5, which the volume does not hold.
        kelv::test::add_licence_events(volume, {{"lt_stand", 21, 2, {}},
                                                {"lt_lead", 23, 2, {{68, 6}}},
                                                {"lt_nofile", 25, 5, {}},
                                                {"lt_broken", 26, 2, {}},
                                                {"lt_drive", 27, 1, {}},
                                                {"lt_empty", 28, 2, {}}});
        std::vector<kelv::test::GameFile> files = volume.files;
        for (const auto& f : kelv::test::database_files(volume.parts)) files.push_back(f);
        const auto add = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
            files.push_back({kelv::replay::demonstration_path(name), text_of(bytes), false});
        };
        // Two equal records at 40 and 41 and one brake record at 90, with neutral ones around
        // them. The stream thus changes at 0, 40, 42, 90 and 91, and the dump tests below expect
        // exactly these numbers.
        std::vector<PadRecord> pads(120, pad(0));
        pads[40] = pad(2000);
        pads[41] = pad(2000);
        pads[90] = pad(0, 4096);
        add("lt_stand", kelv::test::demonstration_file(recording(1, pads, 1500)));
        // Long enough to race past the countdown, where the leader rule fails it.
        add("lt_lead", kelv::test::demonstration_file(recording(2, std::vector<PadRecord>(600, pad(0)), 2500)));
        // A demonstration with a recorded time but no records at all, for the edge case of an
        // empty stream.
        add("lt_empty", kelv::test::demonstration_file(recording(1, {}, 300)));
        add("lt_nofile", kelv::test::demonstration_file(recording(1, pads, 100)));
        add("lt_drive", kelv::test::demonstration_file(recording(2, std::vector<PadRecord>(200, pad(4096)), 700)));
        // The bytes follow i * 7 + 3, cut to 8 bits: 03 0a 11 18 and so on. That is no recording,
        // and the hex dump expected by the replays test can be worked out by hand.
        std::vector<std::uint8_t> broken(200);
        for (std::size_t i = 0; i < broken.size(); ++i) broken[i] = static_cast<std::uint8_t>(i * 7 + 3);
        add("lt_broken", broken);
        // A sound recording whose name is not in the licence events, so requests that go by event
        // and those that go by file treat it differently.
        add("zz_notevent", kelv::test::demonstration_file(recording(1, pads, 100)));
        files.push_back({"replay/saved/saved", text_of(broken), false});
        kelv::test::GameDiscSpec spec = kelv::test::full_disc(files);
        spec.program = kelv::test::demonstration_program_file(kelv::test::driving_disc_program_bytes());
        disc = Disc::open(kelv::test::make_game_iso(dir / "demos.iso", spec).string());
    }
};

// A suite's disc world `W` (with its opened `disc`), made once for the suite with the fake
// spec's run tables.
template <class W>
class WorldDisc : public ::testing::Test {
protected:
    // The run tables are process-wide and are set before the world is built. Without xorriso the
    // function returns early and leaves world_ null.
    static void SetUpTestSuite() {
        if (!kelv::test::require_program("xorriso")) return;
        kelv::sim::ai::set_run_tables(&kelv::test::fake_spec());
        world_ = new W();
    }
    static void TearDownTestSuite() {
        // The world goes first, while the tables are still set; then the pointer is cleared so
        // that a later suite does not inherit it.
        delete world_;
        world_ = nullptr;
        kelv::sim::ai::set_run_tables(nullptr);
    }
    // Turns a world that was not built into a failure of each test before its body can dereference
    // the null pointer.
    void SetUp() override { ASSERT_NE(world_, nullptr); }
    static Disc& disc() { return *world_->disc; }
    // Each W instantiates its own copy, so the two suites do not share a world.
    static inline W* world_ = nullptr;
};

class DemoDisc : public WorldDisc<World> {};

// Fixes the rules of a line and the tally together. The difference is ours minus recorded and is
// left blank when our run has no time; -1 prints as FAIL with the failure number, or as "no end"
// when that number is 0. A recorded time of 0 is not counted as timed, but can still be met
// exactly.
TEST(DemosLine, OneTableOfEndings) {
    struct Case {
        std::int32_t recorded, ours, fail;
        const char* ours_text;
        const char* difference;
        bool on_it;
    };
    const Case cases[] = {
        {61000, 61000, 0, "61000 ms", "EXACT", true},
        {61000, 61001, 0, "61001 ms", "1 ms", false},
        {61000, 60999, 0, "60999 ms", "-1 ms", false},
        {61000, -1, 6, "FAIL 6", "", false},
        {61000, -1, 0, "no end", "", false},
        {0, 0, 0, "0 ms", "EXACT", true},
    };
    for (const Case& c : cases) {
        kelv::race::DemonstrationRun r;
        r.ok = true;
        r.kind = 6;
        r.course = "c1";
        r.recorded_ms = c.recorded;
        r.ours_ms = c.ours;
        r.fail = c.fail;
        // The line prints the last step's number, one below the count: 101 steps show as 100.
        r.steps = 101;
        char expected[256];
        // The two blanks before the difference stay even when it is empty, so such a line ends in
        // blanks; the lt_empty check below depends on that too.
        std::snprintf(expected, sizeof expected, "%-12s kind %d %-24s recorded %7d  ours %-10s step %5zu  %s%s\n",
                      "lx", 6, "c1", c.recorded, c.ours_text, std::size_t{100}, c.difference, "");
        EXPECT_EQ(kelvtool::demos_line("lx", r), expected) << c.ours_text;
        kelvtool::DemosTally tally;
        tally.add(r);
        EXPECT_EQ(tally.ran, 1);
        EXPECT_EQ(tally.timed, c.recorded > 0 ? 1 : 0);
        EXPECT_EQ(tally.on_it, c.on_it ? 1 : 0) << c.ours_text;
    }
    // A default run is not ok, so its line holds just the name and the message.
    kelv::race::DemonstrationRun failed;
    failed.message = "no road";
    kelvtool::DemosTally tally;
    tally.add(failed);
    EXPECT_EQ(tally.ran, 0) << "a run that is not ok is not counted";
    EXPECT_EQ(kelvtool::demos_line("lx", failed), "lx           error: no road\n");
}

TEST_F(DemoDisc, DemosRunsEveryEventsDemonstrationAndCountsTheOk) {
    const Output o = run(kelvtool::cmd_race, disc(), {"demos", "lt_"});
    ASSERT_EQ(o.thrown, "");
    EXPECT_EQ(o.status, 0);
    const auto l = lines(o.out);
    ASSERT_FALSE(l.empty()) << o.out;
    // Of the six lt_ events four run: lt_nofile has no course and lt_broken does not parse. Those
    // two get an error line each, yet the request still ends with status 0.
    EXPECT_EQ(l.back(), "demos: 4 ran, 4 with a recorded time, 0 end on it") << o.out;
    EXPECT_EQ(count(o.out, "lt_lead      kind 6 c2 "), 1u) << o.out;
    EXPECT_EQ(count(o.out, "ours FAIL 6"), 1u) << o.out;
    EXPECT_EQ(count(o.out, "lt_stand     kind 0 c2                       recorded    1500  ours no end     step   179"),
              1u)
        << "120 records and 60 steps more: " << o.out;
    EXPECT_EQ(count(o.out, "lt_nofile    error: no course c5"), 1u) << o.out;
    EXPECT_EQ(count(o.out, "lt_broken    error: bad Serialize header\n"), 1u) << o.out;
    EXPECT_EQ(count(o.out, "lt_empty     kind 0 c2                       recorded     300  ours no end     step    59  \n"), 1u)
        << "no records: the 60 steps more only: " << o.out;
    EXPECT_EQ(count(o.out, "zz_notevent"), 0u) << "a name that is no event prints nothing";

    // The prefix is matched against the events of the database, not against the files, so
    // zz_notevent is passed over although its demonstration is on the disc.
    const Output only = run(kelvtool::cmd_race, disc(), {"demos", "zz"});
    EXPECT_EQ(only.out, "demos: 0 ran, 0 with a recorded time, 0 end on it\n");
}

TEST_F(DemoDisc, DemosTracesEveryNthStep) {
    // The last word is the trace interval in steps. lt_lead is recorded with two cars, so a traced
    // step also has a line for car 1.
    const Output o = run(kelvtool::cmd_race, disc(), {"demos", "lt_lead", "30"});
    ASSERT_EQ(o.thrown, "");
    EXPECT_EQ(count(o.out, "      0     0.00 km/h  at "), 1u) << o.out;
    EXPECT_GE(count(o.out, "         car 1 "), 1u) << o.out;
}

// The driving volume's ring, whose cars drive laps, with a licence event on it that starts
// rolling 100 m before the line at 40 km/h, and its demonstration: analogue pedals half down.
struct RollingWorld {
    kelv::test::TempDir dir;
    kelv::test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    RollingWorld() {
        // The pairs are byte offsets and values in the event row: bytes 20 and 21 hold 0xFF9C in
        // little-endian order, which is -100 as a signed 16-bit number, the start in metres
        // relative to the line. Byte 66 is the speed, 40 km/h.
        kelv::test::driving_recorded_volume(volume, {{"lt_roll", 27, 1, {{20, 0x9C}, {21, 0xFF}, {66, 40}}}});
        PadRecord half;
        half.button_a = 2 | 4; // analogue pedals
        half.throttle = 2048;
        kelv::race::RecordingSetup s;
        s.kind = "RaceLicense";
        s.laps = 2;
        // Matches the 900 records below at 60 a second: 900 / 60 = 15 s.
        s.run_ms = 15000;
        std::vector<kelv::sim::Entry> entries(1);
        entries[0].equipment = volume.car;
        entries[0].grid_place = 0;
        const auto file =
            kelv::test::demonstration_file(kelv::race::make_recording(s, entries, std::vector<PadRecord>(900, half)));
        std::vector<kelv::test::GameFile> files = volume.files;
        for (const auto& f : kelv::test::database_files(volume.parts)) files.push_back(f);
        files.push_back({kelv::replay::demonstration_path("lt_roll"), text_of(file), false});
        kelv::test::GameDiscSpec spec = kelv::test::full_disc(files);
        spec.program = kelv::test::demonstration_program_file(kelv::test::driving_recorded_program_bytes());
        disc = Disc::open(kelv::test::make_game_iso(dir / "rolling.iso", spec).string());
    }
};

class RollingDisc : public WorldDisc<RollingWorld> {};

// The session holds a car on a rolling start (its held byte) until it reaches the line, where
// the run releases it: the trace marks exactly those steps.
TEST_F(RollingDisc, TheTraceMarksTheCarWhileItIsHeldOnItsRollingStart) {
    const Output o = run(kelvtool::cmd_race, disc(), {"demos", "lt_roll", "30"});
    ASSERT_EQ(o.thrown, "");
    EXPECT_EQ(o.status, 0);
    std::vector<std::string> trace;
    // Keeps the trace lines and drops the summary and whatever else the request prints.
    for (const std::string& line : lines(o.out))
        if (line.find(" km/h  at ") != std::string::npos) trace.push_back(line);
    ASSERT_GE(trace.size(), 3u) << o.out;
    // Checks for the nine characters of "  rolling" at the end. The size test comes first because
    // size() - 9 would wrap round on a shorter line and make compare throw.
    const auto rolling = [](const std::string& line) {
        return line.size() >= 9 && line.compare(line.size() - 9, 9, "  rolling") == 0;
    };
    EXPECT_TRUE(rolling(trace.front())) << "held from the start: " << o.out;
    // Counts the marked lines at the front. At least one unmarked line must follow, and after it
    // no mark may come back, so the hold is a single stretch from the start.
    std::size_t held = 0;
    while (held < trace.size() && rolling(trace[held])) ++held;
    ASSERT_LT(held, trace.size()) << "released at the line: " << o.out;
    for (std::size_t k = held; k < trace.size(); ++k) EXPECT_FALSE(rolling(trace[k])) << trace[k];
}

// The fourth word is a number of records to dump, and values below 1 dump none. Giving the word at
// all still ends the header line, which is why an empty line stands before the body.
TEST_F(DemoDisc, ReplaysEndsTheHeaderLineForAnyFourthWord) {
    const std::string header = "time 1500 / -1, 1 entries, controls 0, 1 streams: 120";
    for (const char* pads : {"0", "-1", "0.5"}) {
        const Output o = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand", "-", pads});
        ASSERT_EQ(o.thrown, "") << pads;
        EXPECT_EQ(o.status, 0) << pads;
        // The third word asks for the body too, which begins with a newline of its own.
        EXPECT_EQ(count(o.out, header + "\n\n [c0] 5dc"), 1u) << "the header ends its line: " << pads << "\n" << o.out;
        EXPECT_EQ(count(o.out, "  0: "), 0u) << "no records below 1: " << pads;
    }
    // With a count of 1 the records follow the header directly, with no empty line between.
    const Output one = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand", "-", "1"});
    EXPECT_EQ(count(one.out, header + "\n  0: 00"), 1u) << one.out;
    const Output body = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand", "-"});
    EXPECT_EQ(count(body.out, header + "\n [c0] 5dc"), 1u) << "without a fourth word the body follows: " << body.out;
    const Output none = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand"});
    EXPECT_EQ(count(none.out, header + "\n   info"), 1u) << "without a fourth word the info line follows: " << none.out;
}

TEST_F(DemoDisc, ReplaysDumpsRecordsTheBodyAndBrokenFiles) {
    // Run again with a single record to check the fields of the header and of the car's line.
    const Output one = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand", "-", "1"});
    ASSERT_EQ(one.thrown, "");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(count(one.out, "lt_stand: RaceLicense mode 0 event "), 1u) << one.out;
    EXPECT_EQ(count(one.out, "time 1500 / -1, 1 entries, controls 0, 1 streams: 120"), 1u) << one.out;
    EXPECT_EQ(count(one.out, "  0: 00 00 00 00"), 1u) << one.out;
    EXPECT_EQ(count(one.out, "  40: "), 0u) << "a count of 1 dumps only record 0";
    EXPECT_EQ(count(one.out, "\n   info"), 1u);
    // Bytes 416 to 421: the pedal (computer) byte, the tail byte and the three aid bytes.
    EXPECT_EQ(count(one.out, "   place 0 kind 0 pedals 1 aids 0 1 1 0 x198 100 var ffffffffffffffff cond 00000000"), 1u)
        << one.out;

    // The count limits the records printed, not the record numbers: with 10, records 40 and 90
    // still appear, because repeats are skipped and use up nothing.
    const Output more = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand", "-", "10"});
    // The stream codes 2000 as 1318 (0x526): the dump shows the record as the parser read it.
    EXPECT_EQ(count(more.out, "  40: 00 00 00 00 00 00 00 00 26 05"), 1u) << more.out;
    EXPECT_EQ(count(more.out, "  42: "), 1u) << "back to the zero record";
    EXPECT_EQ(count(more.out, "  90: "), 1u) << more.out;
    EXPECT_EQ(count(more.out, "  41: "), 0u) << "a repeat is not printed";

    // The body dump: the run time at 192, nothing below it or past 2396.
    const Output body = run(kelvtool::cmd_race, disc(), {"replays", "lt_stand", "body"});
    // Offsets and values are both hexadecimal: 0xc0 is 192, and 0x5dc is the recorded time of 1500
    // ms.
    EXPECT_EQ(count(body.out, " [c0] 5dc"), 1u) << body.out;
    for (const std::string& w : lines(body.out))
        for (std::size_t at = w.find(" ["); at != std::string::npos; at = w.find(" [", at + 1)) {
            // Skips the blank and the bracket; stoul then reads the hex digits and stops at the
            // closing bracket.
            const unsigned long offset = std::stoul(w.substr(at + 2), nullptr, 16);
            EXPECT_GE(offset, 192u);
            EXPECT_LE(offset, 2396u);
        }

    // A file that does not parse shows its first 96 bytes and the reason; the listing goes on.
    const Output broken = run(kelvtool::cmd_race, disc(), {"replays", "saved"});
    EXPECT_EQ(count(broken.out, "03 0a 11 18 1f 26 2d 34 3b 42 49 50 57 5e 65 6c\n"), 1u) << broken.out;
    EXPECT_EQ(count(broken.out, "saved: "), 1u) << broken.out;
    // 96 bytes at 16 to a line make six lines, and the message is the seventh.
    EXPECT_EQ(lines(broken.out).size(), 7u) << "six lines of bytes and the reason";
}

TEST_F(DemoDisc, AiDemoListsEntriesStreamsAndChangedFrames) {
    // The word "frames" asks for the pad frames, of which one is listed only where it differs from
    // the one before.
    const Output o = run(kelvtool::cmd_ai, disc(), {"demo", "lt_stand", "frames"});
    ASSERT_EQ(o.thrown, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(count(o.out, "lt_stand     RaceLicense  mode 0 time 1.500 s (-1) codes "), 1u) << o.out;
    EXPECT_EQ(count(o.out, " [? grid 0 pedal 1 kind 0 aids 0110] stream 121 frames kind 0\n"), 1u) << o.out;
    EXPECT_EQ(count(o.out, "      0 flags 00 kind 0 shift 0 steer 0 throttle 0 brake 0 axes 0 0 b7 0 buttons\n"), 1u)
        << o.out;
    EXPECT_EQ(count(o.out, "     40 flags 00 kind 0 shift 0 steer 0 throttle 1318 brake 0"), 1u) << o.out;
    EXPECT_EQ(count(o.out, "     41 flags"), 0u) << "the same 32 bytes again";
    EXPECT_EQ(count(o.out, "     42 flags"), 1u);
    EXPECT_EQ(count(o.out, "     90 flags 00 kind 0 shift 0 steer 0 throttle 0 brake 1366"), 1u) << o.out;
    EXPECT_EQ(count(o.out, " flags "), 5u) << "records 0, 40, 42, 90 and 91";

    const Output missing = run(kelvtool::cmd_ai, disc(), {"demo", "nothing_here"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "error: nothing_here: no demonstration replay/license/nothing_here\n");

    // "all" goes through the demonstration files, so zz_notevent is listed here although it is no
    // event. A file that fails to parse sets the status to 1 but does not stop the others.
    const Output all = run(kelvtool::cmd_ai, disc(), {"demo", "all"});
    EXPECT_EQ(all.status, 1) << "one demonstration does not parse";
    EXPECT_EQ(count(all.err, "lt_broken: "), 1u) << all.err;
    for (const char* name : {"lt_stand ", "lt_lead ", "lt_nofile ", "lt_drive ", "zz_notevent "})
        EXPECT_EQ(count(all.out, name), 1u) << name << all.out;
}

// The run covers the records plus 120 steps and prints a line every 60 steps, with one more for
// the step of coming to rest. Rest counts only from the first braking record on, so a car that
// stands from the start is not at rest before step 90.
TEST_F(DemoDisc, DemoRunHoldsThenReportsWhereTheCarCameToRest) {
    const Output held = run(kelvtool::cmd_ai, disc(), {"demo-run", "lt_stand"});
    ASSERT_EQ(held.thrown, "");
    EXPECT_EQ(held.status, 0);
    // 120 records and 120 steps more, all held under the default hold of 480: the car stands
    // still, so it is at rest on the step the recording first brakes, 390 steps before the
    // hold ends.
    EXPECT_EQ(count(held.out, " m  "), 5u) << "steps 0, 60, 120, 180 and the rest step 90: " << held.out;
    // The recorded brake of 1366 is shown as a share of 4096: 1366 / 4096 = 0.333.
    EXPECT_EQ(count(held.out, "     90     0.000 m     0.00 km/h  gear 1  throttle 0.000 brake 0.333  at rest\n"), 1u)
        << held.out;
    // The time is measured from the end of the hold: (90 - 480) / 60 = -6.5 s.
    EXPECT_EQ(count(held.out,
                    "lt_stand on c2: recorded 1500 ms; at rest after braking at step 90 (-6.500 s after the hold)\n"),
              1u)
        << held.out;
    // A stream without records: 120 steps, never braked, never at rest.
    const Output empty = run(kelvtool::cmd_ai, disc(), {"demo-run", "lt_empty"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(count(empty.out, " m  "), 2u) << empty.out;
    EXPECT_EQ(count(empty.out, "lt_empty on c2: recorded 300 ms; at rest after braking at step -1 (0.000 s after the hold)\n"),
              1u)
        << empty.out;

    // Without a hold the car is free from step 0, and where it comes to rest depends on the
    // simulation. The test therefore reads the step from the summary and checks the other figures
    // against it.
    const Output free = run(kelvtool::cmd_ai, disc(), {"demo-run", "lt_stand", "hold=0"});
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(count(free.out, "  at rest\n"), 1u) << free.out;
    // The recording brakes from record 90: the car is at rest there or later, and the summary
    // gives that step and its time after the hold of 0.
    const std::size_t at = free.out.find("at rest after braking at step ");
    ASSERT_NE(at, std::string::npos) << free.out;
    // 30 is the length of the searched phrase, so the number starts right behind it.
    const int rest = std::atoi(free.out.c_str() + at + 30);
    EXPECT_GE(rest, 90);
    char summary[96];
    std::snprintf(summary, sizeof summary, "at step %d (%.3f s after the hold)\n", rest, rest / 60.0);
    EXPECT_EQ(count(free.out, summary), 1u) << free.out;
    char line[32];
    std::snprintf(line, sizeof line, "  %5d  ", rest);
    // One line is expected whether or not the rest step also falls on a multiple of 60.
    EXPECT_EQ(count(free.out, line), 1u) << "the rest step's line";

    // Three refusals with different causes: the event's course is not on the disc, the
    // demonstration's name is no event, and there is no demonstration of that name.
    const Output nofile = run(kelvtool::cmd_ai, disc(), {"demo-run", "lt_nofile"});
    EXPECT_EQ(nofile.status, 1);
    EXPECT_EQ(nofile.err, "error: no course crs/c5\n");
    const Output noevent = run(kelvtool::cmd_ai, disc(), {"demo-run", "zz_notevent"});
    EXPECT_EQ(noevent.status, 1);
    EXPECT_EQ(noevent.err, "error: zz_notevent: the demonstration's event is not in the disc's car database\n");
    const Output absent = run(kelvtool::cmd_ai, disc(), {"demo-run", "absent"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "error: absent: no demonstration replay/license/absent\n");
}

// Checks only whether a control comes back. An empty value means none, even after an earlier word
// with an index, while a bad index such as -1 still gives one.
TEST(BVexControl, TheLastWordCountsAndBadIndicesDoNothing) {
    const kelv::sim::Program program;
    EXPECT_FALSE(kelvtool::bvex_control({"ring"}, program));
    EXPECT_FALSE(kelvtool::bvex_control({"bvex="}, program));
    EXPECT_FALSE(kelvtool::bvex_control({"bvex=1", "bvex="}, program)) << "the last bvex= word counts";
    EXPECT_TRUE(kelvtool::bvex_control({"bvex=", "bvex=0"}, program));
    EXPECT_TRUE(kelvtool::bvex_control({"bvex=-1"}, program));
}

// A recorded race's recording (event 1 on c1, two cars on full throttle) and the places a
// recorded race of it gives, step by step, in a replay file beside the test.
struct Recorded {
    kelv::test::TempDir dir;
    std::vector<std::uint8_t> raw;
    kelv::race::ReplayFile replay;

    // Makes the reference by loading the encoded bytes back and running those, so the stored
    // places come from the same data that the command will read.
    explicit Recorded(Disc& disc, kelv::db::SpecDb& db) {
        const kelv::sim::Program program = kelv::sim::Program::load(disc, kelv::test::fake_spec());
        const auto demo = recording(2, std::vector<PadRecord>(700, pad(4096)), 9999, "RaceArcadeSingle", 1);
        raw = kelv::race::recording_file(demo, program, 1700000000u);
        std::string why;
        const auto run = kelv::sim::ai::DemoRun::load_replay(raw, program, "made", &why);
        // gtest's ASSERT macros cannot be used in a constructor, so a failed load is thrown.
        if (!run) throw std::runtime_error("the recording does not load: " + why);
        kelv::race::RecordedRace race(disc, db, *run, kelv::test::fake_spec());
        const std::uint64_t steps = race.recorded_steps();
        // The places are stored after each step, so entry s holds the state after step s + 1. The
        // cars are copied, since the session goes on changing its own.
        for (std::uint64_t s = 0; s < steps; ++s) {
            race.step();
            const auto cars = race.session().cars();
            replay.steps.emplace_back(cars.begin(), cars.end());
        }
        replay.course = "c1";
        replay.entries = {{"a", 0}, {"b", 0}};
        // The recording travels inside the replay file as a tagged section, beside the places it
        // led to.
        replay.sections = {{kelv::race::ReplayFile::kRecording, raw}};
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::string path = (dir / name).string();
        // EXPECT is used because the function returns a value; a failed write is recorded and the
        // test goes on.
        EXPECT_TRUE(torv::write_host_file(path, bytes));
        return path;
    }
};

TEST_F(DemoDisc, RecordingComparesEveryStepWithTheStoredPlaces) {
    Recorded r(disc(), world_->volume.parts.db());
    ASSERT_EQ(r.replay.steps.size(), 700u);
    // The stored run went somewhere (the computer driver of car 1 drives off after the
    // countdown): a comparison of standing cars would prove little.
    const auto& first = r.replay.steps.front()[1].position;
    const auto& last = r.replay.steps.back()[1].position;
    // Measured over components 0 and 2, leaving component 1 out of the distance.
    ASSERT_GT(std::hypot(last[0] - first[0], last[2] - first[2]), 0.01f);

    const std::string same = r.write("same.kelvrep", r.replay.encode());
    const Output o = run(kelvtool::cmd_race, disc(), {"recording", same});
    ASSERT_EQ(o.thrown, "");
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(count(o.out, "RaceArcadeSingle, mode 0, 2 entries, 700 steps, 9999 ms, best lap -1 ms\n"), 1u) << o.out;
    // The run does not reach the recorded 9999 ms, but the status above is still 0: equal places
    // in all 700 steps decide it.
    EXPECT_EQ(count(o.out, "(not the recorded time); 700 of 700 steps compared: every car's place equal in every bit\n"),
              1u)
        << o.out;
    EXPECT_EQ(count(o.out, " from the run's at step "), 0u);

    kelv::race::ReplayFile flipped = r.replay;
    // Refers into the copy, so r.replay stays whole for the other runs.
    float& z = flipped.steps[600][1].position[2];
    std::uint32_t bits = 0;
    std::memcpy(&bits, &z, 4);
    // Flips the lowest bit of the float, the smallest change it can have. The distance prints as
    // 0.000000 m and is still reported, which shows that the comparison goes by bits and not by a
    // tolerance. Entry 600 is reported as step 601, since the steps are numbered from 1 there.
    bits ^= 1u;
    std::memcpy(&z, &bits, 4);
    const Output apart = run(kelvtool::cmd_race, disc(), {"recording", r.write("flipped.kelvrep", flipped.encode())});
    EXPECT_EQ(apart.status, 1);
    EXPECT_EQ(count(apart.out, "  car 1 is 0.000000 m from the run's at step 601\n"), 1u) << apart.out;
    EXPECT_EQ(count(apart.out, " from the run's at step "), 1u) << "only the first difference";
    EXPECT_EQ(count(apart.out, "; 700 of 700 steps compared: apart\n"), 1u) << apart.out;

    // The recording alone: no comparison, and off the recorded time is no failure.
    const Output plain = run(kelvtool::cmd_race, disc(), {"recording", r.write("raw.bin", r.raw)});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(count(plain.out, "  ran to -1 ms (not the recorded time)\n"), 1u) << plain.out;
    EXPECT_EQ(count(plain.out, "compared"), 0u);
}

TEST_F(DemoDisc, RecordingRefusesWhatItCannotRunOrWrite) {
    Recorded r(disc(), world_->volume.parts.db());
    kelv::race::ReplayFile empty = r.replay;
    // The stored places remain, but without the recording there is nothing to run.
    empty.sections.clear();
    const std::string none = r.write("none.kelvrep", empty.encode());
    const Output o = run(kelvtool::cmd_race, disc(), {"recording", none});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: " + none + " holds no recording\n");
    EXPECT_EQ(o.out, "") << "nothing run";

    const std::string same = r.write("same.kelvrep", r.replay.encode());
    const auto before = torv::read_host_file(same);
    // The output path is the input spelled with an extra "." folder. A comparison of the two texts
    // would miss that they are the same file, and writing would destroy the input.
    const Output self = run(kelvtool::cmd_race, disc(), {"recording", same, (r.dir / "." / "same.kelvrep").string()});
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.out, "");
    EXPECT_EQ(self.err, "error: " + (r.dir / "." / "same.kelvrep").string() + " is the file read; not overwritten\n");
    EXPECT_EQ(torv::read_host_file(same), before) << "the input stays as it was";

    const Output unwritable =
        run(kelvtool::cmd_race, disc(), {"recording", same, (r.dir / "no" / "such" / "folder" / "out").string()});
    EXPECT_EQ(unwritable.status, 1);
    // Compared as a prefix, because the reason after the colon comes from the system.
    EXPECT_EQ(kelv::test::errors(unwritable.err)
                  .rfind("error: cannot write " + (r.dir / "no" / "such" / "folder" / "out").string() + ": ", 0),
              0u)
        << unwritable.err;

    const Output missing = run(kelvtool::cmd_race, disc(), {"recording", (r.dir / "absent").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "error: cannot read " + (r.dir / "absent").string() + "\n");
}

// The written recording against the "RPLD" block an outside script takes from the replay
// file: zlib body after the 16-byte header, three texts, laps, cars with their texts and
// paints, the step count, the frames of 242 bytes a car, then tagged sections.
TEST_F(DemoDisc, TheWrittenRecordingIsTheBlockAnOutsideReaderFinds) {
    if (!kelv::test::require_program("python3") || !kelv::test::require_program("sha256sum")) return;
    Recorded r(disc(), world_->volume.parts.db());
    const std::string file = r.write("a.kelvrep", r.replay.encode());
    const std::string out = (r.dir / "b.bin").string();
    // The second path asks the command to write the recording out; this is the copy that is put to
    // the test.
    const Output o = run(kelvtool::cmd_race, disc(), {"recording", file, out});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string script = (r.dir / "rpld.py").string();
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(R"(import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'KELVRPL1'
body = zlib.decompress(data[16:])
at = 0
def u32():
    global at
    v = struct.unpack_from('<I', body, at)[0]
    at += 4
    return v
def text():
    global at
    n = u32()
    at += n
for _ in range(3):
    text()
u32()
cars = u32()
for _ in range(cars):
    text()
    u32()
steps = u32()
at += steps * cars * 242
while at < len(body):
    tag = body[at:at + 4]
    at += 4
    n = u32()
    if tag == b'RPLD':
        open(sys.argv[2], 'wb').write(body[at:at + n])
        break
    at += n
)",
               f);
    // Closing flushes the script to disc before Python is started on it.
    std::fclose(f);
    const std::string taken = (r.dir / "taken.bin").string();
    // A failed assert or a body that does not unpack ends Python with a non-zero status and stops
    // the test here.
    ASSERT_EQ(kelv::test::run_command("python3 " + script + " " + file + " " + taken), 0);
    const std::string sums = (r.dir / "sums").string();
    // Had the script met no RPLD section, taken.bin would not exist and sha256sum would report
    // failure.
    ASSERT_EQ(kelv::test::run_command("sha256sum " + out + " " + taken + " >" + sums), 0);
    const auto l = lines(kelv::test::read_file(sums));
    ASSERT_EQ(l.size(), 2u);
    // The first 64 characters of each line are the digest in hex; the file names after them
    // differ.
    EXPECT_EQ(l[0].substr(0, 64), l[1].substr(0, 64));
    // Ties the result to the bytes that went in, which two equal digests alone would not do.
    EXPECT_EQ(torv::read_host_file(out)->size(), r.raw.size());
}

} // namespace
