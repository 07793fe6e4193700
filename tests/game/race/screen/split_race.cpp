// The two-player split race: KELV_RACE's items, the view words and cycle, the race row's
// start and tyre damage, the course sections, the pad frames' car inputs, the arrivals and
// gaps over a hand-set flow, a rail race of two computer-driven cars to the finish and its
// replay, the state dumps of repeated and swapped runs (sha256sum), the program tables and
// tyre fitting of the build, a session car's feel, the controller-loss rule, and the
// screen's construction, frame, pause and leaving over a recording fake of the menus.

#include "game/race/screen/split_race.h"

#include "game/app/app.h"
#include "game/program/program.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/session_feel.h"
#include "game/race/sources/world_sources.h"
#include "game/session/game_state.h"
#include "game/sim/record/equipment.h"
#include "game/sim/fittings.h"
#include "game/sim/session.h"
#include "game/sim/stock.h"
#include "tests/support/log_capture.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/split_ring_race.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::LogCapture;
using test::ScopedEnv;

// The text is applied over a default SplitSetup, so an expectation on a field that the text does
// not name reads that field's default.
SplitSetup parsed(const std::string& text) {
    SplitSetup s;
    apply_split_text(s, text);
    return s;
}

TEST(SplitText, EachKeyAsItsRuleSays) {
    // Laps are held to 1 through 99: 0 becomes 1 and 250 becomes 99. Digits too long for an
    // integer saturate by their sign before the limits apply, so they end at 99 or 1 and do not
    // wrap round into the range. A value without digits ends at 1, as zero does.
    EXPECT_EQ(parsed("laps=0").laps, 1);
    EXPECT_EQ(parsed("laps=250").laps, 99);
    EXPECT_EQ(parsed("laps=99999999999999999999").laps, 99);
    EXPECT_EQ(parsed("laps=-99999999999999999999").laps, 1);
    EXPECT_EQ(parsed("laps=abc").laps, 1);
    EXPECT_EQ(parsed("laps= 7 ").laps, 7);
    // The key runs opposite to the byte: mt=1 stores 0 and mt=0 stores 1. The suffix 2 addresses
    // the second player alone, so after mt2=1 the first player's byte is still at its default of
    // 1.
    EXPECT_EQ(parsed("mt=0").choice[0].bytes[0], 1);
    EXPECT_EQ(parsed("mt=1").choice[0].bytes[0], 0);
    EXPECT_EQ(parsed("mt2=1").choice[1].bytes[0], 0);
    EXPECT_EQ(parsed("mt2=1").choice[0].bytes[0], 1);
    // The switch is not read as a word: "no" turns the computer drivers on for both cars, and "0"
    // is what turns them off. The item split=no below leaves both halves on for the same reason.
    EXPECT_EQ(parsed("ai=no").autodrive, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(parsed("ai=0").autodrive, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(parsed("drive2=auto").autodrive, (std::array<bool, 2>{false, true}));
    // The value is compared with its case, so AUTO does not count as auto and the player keeps
    // driving.
    EXPECT_EQ(parsed("drive=AUTO").autodrive, (std::array<bool, 2>{false, false}));
    // The three words give the numbers 6, 0 and 1, the same set that view_of_word gives for the
    // menus' words, so both roads into a race end in the same view numbers.
    EXPECT_EQ(parsed("view=roof").view[0], 6);
    EXPECT_EQ(parsed("view=in").view[0], 0);
    EXPECT_EQ(parsed("view=chase").view[0], 1);
    EXPECT_EQ(parsed("view2=roof").view, (std::array<std::int32_t, 2>{0, 6}));
    EXPECT_FALSE(parsed("wide=0").wide);
    EXPECT_TRUE(parsed("wide=1").wide);
    EXPECT_FALSE(parsed("split=0").split);
    EXPECT_TRUE(parsed("split=no").split);
    EXPECT_FALSE(parsed("hud=0").hud);
    // Skip, replay and paint cannot go below 0, so -5 becomes 0. The handicap further down keeps
    // its sign, since -30 is a meaningful value there and must not be cut off.
    EXPECT_EQ(parsed("skip=-5").skip, 0);
    EXPECT_EQ(parsed("replay=-1").replay, 0);
    EXPECT_EQ(parsed("replay=30").replay, 30);
    EXPECT_EQ(parsed("paint=-3").paint[0], 0);
    EXPECT_EQ(parsed("paint2=4").paint[1], 4);
    EXPECT_EQ(parsed("tires=2,handicap=-30,boost=0").handicap, -30);
    EXPECT_EQ(parsed("tires=2").tire_damage, 2);
    EXPECT_EQ(parsed("boost=0").boost, 0);
    // Commas part the items first, then blanks are dropped round both the key and the value, so "
    // course = c1 " names the course "c1" and not " c1 ".
    const SplitSetup named = parsed(" course = c1 ,car=car_a,car2=car_b");
    EXPECT_EQ(named.course, "c1");
    EXPECT_EQ(named.car, (std::array<std::string, 2>{"car_a", "car_b"}));
}

TEST(SplitText, ItemsWithoutEqualsAndUnknownKeysChangeNothing) {
    const SplitSetup plain;
    // The list holds an empty text, empty items, known keys without "=", unknown keys, a key in
    // the wrong case and an item with no key. A bare "laps" or "mt" must not be taken as a key
    // with an empty value, which would read as zero and could change the setup.
    for (const char* text : {"", ",,,", "laps", "players=2", "colour=3", "LAPS=5", "course", "=5", "mt"}) {
        SCOPED_TRACE(text);
        const SplitSetup s = parsed(text);
        EXPECT_EQ(s.course, plain.course);
        EXPECT_EQ(s.laps, plain.laps);
        EXPECT_EQ(s.car, plain.car);
        EXPECT_EQ(s.choice[0].bytes, plain.choice[0].bytes);
        EXPECT_EQ(s.autodrive, plain.autodrive);
        EXPECT_EQ(s.view, plain.view);
    }
    // The first "=" splits; the rest belongs to the value.
    EXPECT_EQ(parsed("course=a=b").course, "a=b");
}

TEST(SplitViews, WordsAndTheButtonsCycle) {
    EXPECT_EQ(view_of_word("BONNET"), 6);
    EXPECT_EQ(view_of_word("OVERLOOK"), 1);
    EXPECT_EQ(view_of_word("SUBJECTIVE"), 0);
    // The words are compared with their case, and a word that is not known falls back on view 0.
    // The other direction does the same: a number without a word, such as 5, gives the word of
    // view 0.
    EXPECT_EQ(view_of_word("bonnet"), 0);
    EXPECT_EQ(view_of_word(""), 0);
    EXPECT_STREQ(word_of_view(1), "OVERLOOK");
    EXPECT_STREQ(word_of_view(6), "BONNET");
    EXPECT_STREQ(word_of_view(0), "SUBJECTIVE");
    EXPECT_STREQ(word_of_view(5), "SUBJECTIVE");
    // The button goes 0, 1, 6 and back to 0. A number outside the cycle goes to 1, just as 0 does,
    // so a stray view cannot leave the button stuck.
    const std::map<std::int32_t, std::int32_t> cycle{{0, 1}, {1, 6}, {6, 0}, {5, 1}, {-1, 1}, {100, 1}};
    for (const auto& [from, to] : cycle) EXPECT_EQ(next_split_view(from), to) << from;
}

TEST(SplitRaceData, TheRowsStartAndTyreDamage) {
    using race::StartType;
    using Start = std::pair<StartType, std::int32_t>;
    // Byte 64 holds the start type and byte 65 its value, so a row needs at least 66 bytes. The
    // row of 65 nines is one byte short: its type byte must not be used on its own, and the result
    // is the same standing start as for an empty row.
    EXPECT_EQ(race::capped_row_start(std::vector<std::uint8_t>{}), (Start{StartType::kStanding, 0}));
    EXPECT_EQ(race::capped_row_start(std::vector<std::uint8_t>(65, 9)), (Start{StartType::kStanding, 0}));
    std::vector<std::uint8_t> row(66, 0);
    // The type 7 lies past the last known start and is capped to kAtOnce. The value 200 has to
    // stay unsigned, since read as a signed byte it would come out as -56.
    row[64] = 7;
    row[65] = 200;
    EXPECT_EQ(race::capped_row_start(row), (Start{StartType::kAtOnce, 200})) << "capped at the start at once";
    row[64] = 1;
    EXPECT_EQ(race::capped_row_start(row), (Start{StartType::kStandingShort, 200}));
    // A row longer than 66 bytes is read at the same two places. Its type 0 is kStandingTimed,
    // which differs from the kStanding that a missing or short row gives.
    std::vector<std::uint8_t> long_row(106, 0);
    long_row[64] = 0;
    long_row[65] = 5;
    EXPECT_EQ(race::capped_row_start(long_row), (Start{StartType::kStandingTimed, 5}));
    // Both arguments have to agree: the first must be 0 or 1, and the flag must be set. The last
    // line repeats the 0 that passed above with the flag cleared to show that the flag alone can
    // refuse.
    EXPECT_TRUE(race::row_takes_tire_damage(0, true));
    EXPECT_TRUE(race::row_takes_tire_damage(1, true));
    EXPECT_FALSE(race::row_takes_tire_damage(2, true));
    EXPECT_FALSE(race::row_takes_tire_damage(3, true));
    EXPECT_FALSE(race::row_takes_tire_damage(0, false));
}

TEST(SplitNumbers, LeadingSignAndDigits) {
    EXPECT_EQ(leading_number("12abc"), 12);
    EXPECT_EQ(leading_number("-5"), -5);
    EXPECT_EQ(leading_number("+5"), 5);
    // Reading stops at the first character that is not a digit and keeps what came before, so
    // "12abc" is 12. With no digit at the start, or a sign alone, the result is 0, which callers
    // cannot tell from a written 0.
    EXPECT_EQ(leading_number("x5"), 0);
    EXPECT_EQ(leading_number(""), 0);
    EXPECT_EQ(leading_number("-"), 0);
    EXPECT_EQ(leading_number("99999999999999999999999"), 2147483647);
    // The lowest int is written as a subtraction because 2147483648 does not fit an int: the
    // literal would take a wider type before the minus applied.
    EXPECT_EQ(leading_number("-99999999999999999999999"), -2147483647 - 1);
}

// Everything past the four tag bytes is 0xEE, so a section can carry the right tag and size and
// still hold nonsense. Below four bytes the tag is left out, since copying it would write past the
// vector.
std::vector<std::uint8_t> with_magic(const char* magic, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0xEE);
    if (size >= 4) std::memcpy(bytes.data(), magic, 4);
    return bytes;
}

TEST(SplitSections, ShortOrForeignSectionsAreIgnoredAndBrokenOnesLogged) {
    std::map<int, std::vector<std::uint8_t>> sections;
    // The lambda holds the map by reference, so the second block serves its own sections by
    // assigning the map anew. A number without an entry gives an empty span. The spans point into
    // the map's vectors, which therefore must stay unchanged while read_split_sections runs.
    const auto read = [&](int n) -> std::span<const std::uint8_t> {
        const auto it = sections.find(n);
        return it == sections.end() ? std::span<const std::uint8_t>{} : std::span<const std::uint8_t>(it->second);
    };
    {
        LogCapture log;
        // Sections 44 and 52 are each one byte short, 63 of 64 and 31 of 32, and section 53 is
        // long enough but has a foreign tag. They count as absent, which is ordinary for a course,
        // so the log has to stay silent.
        sections = {{44, with_magic("REP4", 63)}, {52, with_magic("Mot1", 31)}, {53, with_magic("XXXX", 64)},
                    {55, std::vector<std::uint8_t>(7, 1)}};
        const race::SplitSections s = race::read_split_sections(read);
        EXPECT_TRUE(s.replay.records.empty());
        EXPECT_TRUE(s.start_motion.clips.empty());
        EXPECT_TRUE(s.replay_motion.clips.empty());
        EXPECT_EQ(log.count_containing("Split:"), 0);
    }
    {
        LogCapture log;
        // Now the tags and sizes pass, so the contents are parsed and fail on the 0xEE bytes. Each
        // failure is logged and leaves its part empty without stopping the load: one line for the
        // cameras, and two for the shots, from sections 52 and 53.
        sections = {{44, with_magic("REP4", 64)}, {52, with_magic("Mot1", 32)}, {53, with_magic("Mot1", 40)}};
        const race::SplitSections s = race::read_split_sections(read);
        EXPECT_TRUE(s.replay.records.empty());
        EXPECT_EQ(log.count_containing("Split: the cameras: "), 1);
        EXPECT_EQ(log.count_containing("Split: the start's shots: "), 2);
        EXPECT_TRUE(s.checkpoints.empty());
    }
}

// The car input of a pad frame: steering opposite to the pad's, the larger pedal as throttle.
TEST(SplitInputs, PadFramesToCarInputs) {
    struct Case {
        std::uint8_t analog;
        std::int32_t steer, accel, reverse, brake;
        float want_steer, want_throttle, want_brake;
        std::uint8_t want_reverse;
    };
    // Bit 1 of analog marks the steering as analog, bit 4 the brake, and 2 with 8 the throttle and
    // reverse pedals. An analog value is divided by 4096, so steering of 2048 gives -0.5. Without
    // its bit a value counts by sign alone: a steer of 5 is full lock and a brake of 9 is 1.0. Of
    // two equal pedals reverse wins: 1024 against 1024 gives throttle 0.25 with reverse set.
    const Case cases[] = {
        {1, 2048, 0, 0, 0, -0.5f, 0, 0, 0},          {1, -4096, 0, 0, 0, 1.0f, 0, 0, 0},
        {0, 5, 0, 0, 0, -1.0f, 0, 0, 0},             {0, -5, 0, 0, 0, 1.0f, 0, 0, 0},
        {0, 0, 1, 0, 0, 0, 1.0f, 0, 0},              {2 | 8, 0, 2048, 1024, 0, 0, 0.5f, 0, 0},
        {2 | 8, 0, 1024, 2048, 0, 0, 0.5f, 0, 1},    {2 | 8, 0, 1024, 1024, 0, 0, 0.25f, 0, 1},
        {4, 0, 0, 0, 2048, 0, 0, 0.5f, 0},           {0, 0, 0, 0, 9, 0, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        sim::rules::PadFrame f;
        f.analog = c.analog;
        f.steer = static_cast<std::int16_t>(c.steer);
        f.accel = static_cast<std::int16_t>(c.accel);
        f.reverse = static_cast<std::int16_t>(c.reverse);
        f.brake = static_cast<std::int16_t>(c.brake);
        const race::CarInput in = frame_input(f);
        // The cast to int makes the trace print a number, since a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message() << int(c.analog) << " " << c.steer << " " << c.accel << " " << c.reverse);
        EXPECT_FLOAT_EQ(in.steer, c.want_steer);
        EXPECT_FLOAT_EQ(in.throttle, c.want_throttle);
        EXPECT_FLOAT_EQ(in.brake, c.want_brake);
        EXPECT_EQ(in.reverse, c.want_reverse);
    }
}

TEST(SplitArrivals, TheFinishSoundOncePerRaceEnd) {
    // The first argument counts the cars that finish in this step, and the flag tells that both
    // are done after it. A count of 1 with the flag set therefore means that the other car
    // finished earlier and has already had the sound.
    EXPECT_FALSE(SplitRace::finish_sound_due(0, false));
    EXPECT_TRUE(SplitRace::finish_sound_due(1, false));  // the first of two finishes
    EXPECT_FALSE(SplitRace::finish_sound_due(1, true));  // the second, in a later step
    EXPECT_TRUE(SplitRace::finish_sound_due(2, true));   // both in one step
}

// A flow of two racing cars, started, on their first lap, car 0 leading.
race::RaceFlow racing_flow() {
    race::FlowSetup setup;
    setup.race_laps = 3;
    setup.lap_length = 1000;
    race::RaceFlow flow;
    // The flow is begun first and the fields are set by hand afterwards, so that these values
    // stand over whatever begin wrote. With no hold left and one crossing behind each car, the
    // cars count as racing on a lap not yet completed.
    flow.begin(setup, std::vector<race::CarState>(2));
    flow.hold_left = 0;
    flow.since_go = 10;
    // The clock counts three units to a millisecond, so this is 12 seconds into the race. Gaps
    // divide by the same 3.
    flow.clock = 3 * 12000;
    for (auto& car : flow.cars) {
        car.crossings = 1;
        car.laps = 0;
    }
    flow.order = {0, 1};
    return flow;
}

TEST(SplitArrivals, TwoCheckpointsInOneStepKeepTheLaterSector) {
    race::RaceFlow flow = racing_flow();
    std::array<SplitRace::Half, 2> halves{};
    race::ArrivalBoard board;
    const std::vector<float> points{100, 110, 500};
    // Slot i of the board belongs to checkpoint i of the points, and the board has one slot more
    // than there are checkpoints.
    board.points.resize(points.size() + 1);
    const std::vector<float> start{95, 50};
    // The first step after a start shows no sector (last distance -1).
    SplitRace::arrivals(flow, start, points, halves, board);
    EXPECT_EQ(halves[0].time_timer, -1);
    EXPECT_EQ(halves[0].last_distance, 95.0f);
    const std::vector<float> on{115, 60};
    // Car 0 goes from 95 to 115 and passes the points at 100 and 110 in one step. Both arrivals go
    // on the board, but the half has room for one time, so the later sector stays: 2, counted from
    // 1. Car 1 goes from 50 to 60 and passes nothing, so its timer keeps the -1 that means not
    // running.
    SplitRace::arrivals(flow, on, points, halves, board);
    EXPECT_EQ(halves[0].time_timer, 0);
    EXPECT_EQ(halves[0].time_sector, 2);
    EXPECT_EQ(halves[0].time_lap, 0);
    EXPECT_EQ(board.points[0].arrivals.size(), 1u);
    EXPECT_EQ(board.points[1].arrivals.size(), 1u);
    EXPECT_EQ(halves[1].time_timer, -1);
}

TEST(SplitArrivals, TheCarBehindGetsAPositiveGapAndTheLeaderTheNegativeOne) {
    race::RaceFlow flow = racing_flow();
    std::array<SplitRace::Half, 2> halves{};
    race::ArrivalBoard board;
    const std::vector<float> points{100};
    board.points.resize(points.size() + 1);
    SplitRace::arrivals(flow, std::vector<float>{90, 80}, points, halves, board);
    // Car 0 passes 100 here and its arrival is booked, but a gap needs a second arrival at the
    // same point. Until car 1 gets there even the leader's gap timer stays at -1.
    SplitRace::arrivals(flow, std::vector<float>{101, 85}, points, halves, board);
    EXPECT_EQ(halves[0].gap_timer, -1);
    flow.clock += 3 * 1500;
    // Car 1 goes from 85 to exactly 100, and reaching the point counts as passing it. The clock
    // has moved on by 4500 units since car 0's arrival, so the gap is 4500 / 3 = 1500 ms. Both
    // halves start their gap in this step with opposite signs.
    SplitRace::arrivals(flow, std::vector<float>{120, 100}, points, halves, board);
    EXPECT_EQ(halves[1].gap_timer, 0);
    EXPECT_EQ(halves[1].gap_ms, 1500);
    EXPECT_EQ(halves[0].gap_timer, 0);
    EXPECT_EQ(halves[0].gap_ms, -1500);
    // Handled once: a later step starts no new gap.
    halves[0].gap_timer = halves[1].gap_timer = -1;
    // Neither car passes 100 in this step: they go from 120 to 130 and from 100 to 105. The timers
    // were put back to -1 by hand, so starting the old gap a second time would show as a 0.
    SplitRace::arrivals(flow, std::vector<float>{130, 105}, points, halves, board);
    EXPECT_EQ(halves[0].gap_timer, -1);
    EXPECT_EQ(halves[1].gap_timer, -1);
}

// A ring course whose rail race runs to the finish: car "a" (model m1) and "b" (m2, with a
// wheelbase of its own, so that the rail cars are told apart).
test::RaceDiscSpec ring_disc() {
    test::RaceDiscSpec spec = test::split_ring_disc();
    spec.cars[1].wheelbase_mm = 2900; // the default car's is 2.6 m
    return spec;
}

SplitSetup ring_race(const std::string& car, const std::string& car2) { return test::split_ring_race(car, car2); }

// Opens the driving race disc of `spec` with its program: the error, empty if none.
std::string open_driving_disc(test::DiscApp& disc, const test::RaceDiscSpec& spec) {
    // The race files and the program are made together and have to go onto the disc as a pair. An
    // empty return means success, which is why callers compare it with "".
    const test::SessionRaceDisc files = test::driving_race_disc(spec);
    test::GameDiscSpec game = test::full_disc(files.files);
    game.program = files.program;
    return disc.open(game);
}

// Steps until both cars finish (at most `limit` steps); the steps run.
int run_to_finish(SplitRace& race, int limit) {
    const std::array<input::RaceInput, 2> none{};
    int n = 0;
    while (n < limit && !(race.finished(0) && race.finished(1))) {
        race.step(none, false);
        ++n;
    }
    return n;
}

TEST(SplitRaceRun, BothComputerCarsDriveCountTheLapAndFinishThenTheReplayPlaysToItsEnd) {
    test::DiscApp disc(ring_disc());
    LogCapture log;
    SplitRace race(world_sources(disc.app), ring_race("a", "b"));
    ASSERT_EQ(race.world->simulation->cars().size(), 2u);
    // At 60 steps a second the limit stands for two minutes of racing, countdown included, so a
    // car that never arrives fails the test instead of hanging it.
    const int steps = run_to_finish(race, 60 * 120);
    ASSERT_TRUE(race.finished(0) && race.finished(1)) << steps;
    EXPECT_EQ(race.flow.cars[0].laps, 1);
    EXPECT_EQ(race.flow.cars[1].laps, 1);
    EXPECT_EQ(log.count_containing("Split: player 1 finishes, place "), 1);
    EXPECT_EQ(log.count_containing("Split: player 2 finishes, place "), 1);
    EXPECT_EQ(race.halves[0].finish_timer >= 0, true);
    EXPECT_EQ(race.frames.size(), static_cast<std::size_t>(steps));
    // The halves' last laps were booked.
    EXPECT_EQ(race.halves[0].last_laps, 1);
    EXPECT_EQ(race.halves[1].last_laps, 1);
    // The replay plays every frame, then ends.
    race.start_replay();
    ASSERT_TRUE(race.replay);
    const std::array<input::RaceInput, 2> none{};
    // The replay starts on frame 0 and each step moves on by one, so steps - 1 calls reach the
    // last frame without ending. The end is flagged by the call after that, so the last frame gets
    // its own step. One call more or fewer here would miss the boundary.
    for (int i = 0; i + 1 < steps; ++i) race.step(none, false);
    EXPECT_FALSE(race.replay_ended);
    EXPECT_EQ(race.replay_index, race.frames.size() - 1);
    race.step(none, false);
    EXPECT_TRUE(race.replay_ended);
    // A fresh run starts from the start again.
    race.begin_run();
    EXPECT_FALSE(race.replay);
    EXPECT_TRUE(race.frames.empty());
    EXPECT_FALSE(race.finished(0));
}

// Every call opens a disc and builds a race of its own, so no state can pass from one run to the
// next and equal results mean that the simulation repeats itself. The frames are returned as a
// copy, since the race that owns them ends with the call.
std::vector<std::vector<race::CarState>> frames_of(const SplitSetup& setup, int steps) {
    test::DiscApp disc(ring_disc());
    SplitRace race(world_sources(disc.app), setup);
    const std::array<input::RaceInput, 2> none{};
    for (int i = 0; i < steps; ++i) race.step(none, false);
    return race.frames;
}

// Floats are compared exactly, without a tolerance: two runs of the same setup have to agree to
// the last bit. The sizes are compared first, so a shorter run gives false and is never indexed
// past its end.
bool same_states(const std::vector<std::vector<race::CarState>>& a, const std::vector<std::vector<race::CarState>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t c = 0; c < a[i].size(); ++c)
            if (a[i][c].position != b[i][c].position || a[i][c].distance != b[i][c].distance) return false;
    }
    return true;
}

TEST(SplitRaceRun, TwoRunsRecordEqualFramesAndTheCarsMove) {
    SplitSetup setup = ring_race("a", "b");
    setup.laps = 5;
    // The 1200 steps are 20 seconds, half of them countdown. A run that stopped within the
    // countdown could compare equal while the cars had hardly driven, and would show little about
    // repeatability.
    const auto first = frames_of(setup, 1200);
    const auto second = frames_of(setup, 1200);
    ASSERT_EQ(first.size(), 1200u);
    // The run made progress: both cars left their start places.
    EXPECT_NE(first.back()[0].position, first.front()[0].position);
    EXPECT_NE(first.back()[1].position, first.front()[1].position);
    EXPECT_TRUE(same_states(first, second));
    // Each car follows its own side of the line.
    EXPECT_NE(first.back()[0].position, first.back()[1].position);
}

// The recorded frames as bytes: every car's position, axes, speed, engine speed, gear,
// distance and wheels, in the order recorded.
std::string dump_of(const std::vector<std::vector<race::CarState>>& frames) {
    // Fields are appended one by one and not as whole CarState objects, because padding bytes
    // between members have no set value and could make equal states differ. The bytes are in the
    // machine's own order, so digests are comparable between runs on one kind of machine and are
    // not fit to be stored as constants.
    std::string out;
    const auto put = [&out](const auto& value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    };
    for (const auto& frame : frames)
        for (const race::CarState& car : frame) {
            put(car.position);
            put(car.forward);
            put(car.speed);
            put(car.engine_rpm);
            put(car.gear);
            put(car.distance);
            for (const race::CarState::Wheel& w : car.wheels) {
                put(w.position);
                put(w.steer);
                put(w.spin_angle);
            }
        }
    return out;
}

// sha256sum's digest of a dump written to a file.
std::string sha256_of(const test::TempDir& dir, const std::string& name, const std::string& bytes) {
    test::write_file(dir / name, bytes);
    const test::CommandOutput run = test::command_output("sha256sum '" + (dir / name).string() + "'");
    EXPECT_EQ(run.status, 0);
    // The tool prints the digest, a blank and the file name, so cutting at the first blank leaves
    // the digest. The name is not part of what is hashed, which lets dumps in files of different
    // names compare equal.
    return run.out.substr(0, run.out.find(' '));
}

TEST(SplitRaceRun, TwoRunsDumpEqualStatesAndARunWithTheCarsSwappedDiffers) {
    if (!test::require_program("sha256sum")) return;
    SplitSetup setup = ring_race("a", "b");
    setup.laps = 5;
    const auto first = frames_of(setup, 1200);
    const auto second = frames_of(setup, 1200);
    // Only the cars change places; laps and steps stay as they were, so a different digest comes
    // from which car stands where. Without this run a dump that ignored the cars' states would
    // also pass.
    setup.car = {"b", "a"};
    const auto swapped = frames_of(setup, 1200);
    ASSERT_EQ(first.size(), 1200u);
    ASSERT_EQ(swapped.size(), 1200u);
    // The runs made progress: past the 600 steps of the countdown both cars are well on their
    // way round the ring.
    EXPECT_GT(first.back()[0].speed, 5.0f);
    EXPECT_GT(first.back()[1].speed, 5.0f);
    EXPECT_GT(swapped.back()[0].speed, 5.0f);
    test::TempDir dir;
    const std::string a = sha256_of(dir, "first", dump_of(first));
    // SHA-256 gives 256 bits, which is 64 hex digits. The length also rules out that the next line
    // compares two empty outputs and finds them equal.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a, sha256_of(dir, "second", dump_of(second)));
    EXPECT_NE(a, sha256_of(dir, "swapped", dump_of(swapped)));
    // The longer wheelbase goes with car "b" to the other side of the grid.
    const auto wheelbase = [](const race::CarState& car) {
        const auto& front = car.wheels[0].position;
        const auto& rear = car.wheels[2].position;
        return std::hypot(front[0] - rear[0], front[2] - rear[2]);
    };
    EXPECT_LT(wheelbase(first.back()[0]), wheelbase(first.back()[1]));
    EXPECT_GT(wheelbase(swapped.back()[0]), wheelbase(swapped.back()[1]));
}

TEST(SplitRaceRun, TheRunLogEveryNSteps) {
    test::DiscApp disc(ring_disc());
    for (const char* value : {"", "0", "-1", "x"}) {
        SCOPED_TRACE(value);
        // The empty entry stands for a variable that is not set at all, which ScopedEnv takes as
        // nullopt. Zero, a negative count and a word likewise mean no log, so zero must not be
        // used as a divisor for the step count.
        ScopedEnv env("KELV_RUN_LOG", *value ? std::optional<std::string>(value) : std::nullopt);
        LogCapture log;
        SplitRace race(world_sources(disc.app), ring_race("a", "b"));
        const std::array<input::RaceInput, 2> none{};
        for (int i = 0; i < 130; ++i) race.step(none, false);
        EXPECT_EQ(log.count_containing("Split: step "), 0);
    }
    ScopedEnv env("KELV_RUN_LOG", std::string("60"));
    LogCapture log;
    SplitRace race(world_sources(disc.app), ring_race("a", "b"));
    const std::array<input::RaceInput, 2> none{};
    for (int i = 0; i < 130; ++i) race.step(none, false);
    EXPECT_EQ(log.count_containing("Split: step 60 car 0: d "), 1);
    EXPECT_EQ(log.count_containing("Split: step 60 car 1: d "), 1);
    EXPECT_EQ(log.count_containing("Split: step 120 car 1: d "), 1);
    // Within 130 steps 60 and 120 are the multiples of 60, and each gives one line per car: 2 x 2
    // = 4. The total also shows that nothing is logged at the start or between those steps.
    EXPECT_EQ(log.count_containing("Split: step "), 4);
}

TEST(SplitRaceRun, PathLikeLabelsAreAFailedBuild) {
    test::DiscApp disc(ring_disc());
    for (const char* label : {"../c1", "a/b", "..", ""}) {
        SCOPED_TRACE(label);
        SplitSetup s = ring_race("a", "b");
        s.course = label;
        // The label becomes part of a path on the disc, so parent steps, slashes and an empty
        // course are refused by throwing. The expectation names the base class, because the caller
        // needs the build to fail and not a particular error type.
        EXPECT_THROW(SplitRace(world_sources(disc.app), s), std::exception);
        s = ring_race("a", label);
        // The empty label is tried as a course only; what an empty car name does is not stated by
        // this test.
        if (*label) {
            EXPECT_THROW(SplitRace(world_sources(disc.app), s), std::exception);
        }
    }
}

TEST(SplitRaceRun, SkippedStepsRunAtOnceAndAReplayCountStartsTheReplay) {
    test::DiscApp disc(ring_disc());
    SplitSetup s = ring_race("a", "b");
    s.autodrive = {false, false};
    s.skip = 200;
    SplitRace skipped(world_sources(disc.app), s);
    // The skipped steps run inside the constructor, so 200 frames are recorded before step is
    // called for the first time. Neither car has a computer driver and no pad is held, yet the
    // first car is already moving by then.
    EXPECT_EQ(skipped.frames.size(), 200u);
    EXPECT_GT(skipped.world->simulation->cars()[0].speed, 1.0f);
    // The skip is set back to 0 because the setup is used again. With replay=50 the constructor
    // records 50 frames and then switches to the replay, which adds no frames of its own, so the
    // count stays at 50.
    s.skip = 0;
    s.replay = 50;
    SplitRace replayed(world_sources(disc.app), s);
    EXPECT_TRUE(replayed.replay);
    EXPECT_EQ(replayed.frames.size(), 50u);
}

// The build goes on past a program it cannot read (with its warning); the race world then
// refuses the release with its own error.
TEST(SplitRaceBuild, AProgramThatDoesNotLoadIsLogged) {
    test::DiscApp disc;
    test::GameDiscSpec spec = test::race_world_disc(ring_disc());
    spec.program = "not a program";
    // Opening the disc succeeds even with this program, so the exception below comes from the
    // race's build and not from the disc.
    ASSERT_EQ(disc.open(spec), "");
    LogCapture log;
    EXPECT_THROW(SplitRace(world_sources(disc.app), ring_race("a", "b")), std::runtime_error);
    EXPECT_EQ(log.count_containing("Split: the program: the disc's program cannot be read: "), 1);
    // A program that loads logs nothing of the kind.
    test::DiscApp good(ring_disc());
    LogCapture quiet;
    SplitRace race(world_sources(good.app), ring_race("a", "b"));
    EXPECT_EQ(quiet.count_containing("Split: the program: "), 0);
}

// A disc whose cars "a" and "b" have the full car's stock parts and a part record "CARS/<id>"
// offering front and rear tyres of kinds 3 and 11.
struct TyreDisc {
    static constexpr std::int64_t kFront3 = sim::part_id(sim::kFrontTireTable, 7003);
    static constexpr std::int64_t kRear3 = sim::part_id(sim::kRearTireTable, 8003);
    static constexpr std::int64_t kFront11 = sim::part_id(sim::kFrontTireTable, 7011);
    static constexpr std::int64_t kRear11 = sim::part_id(sim::kRearTireTable, 8011);
    test::DiscApp disc;
    std::array<sim::Equipment, 2> stock{};

    TyreDisc() {
        test::RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
        spec.checkpoints = 16;
        spec.ring_radius = 40;
        std::vector<test::GameFile> files = test::race_disc_files(spec);
        test::add_stock_parts(files, spec);
        test::GameDiscSpec game = test::full_disc(files);
        game.program = test::race_program();
        // The cars' ids, read from a first disc.
        {
            test::DiscApp first;
            EXPECT_EQ(first.open(game), "");
            const sim::Program program = sim::Program::load(*first.app.disc());
            for (std::size_t c = 0; c < 2; ++c)
                EXPECT_TRUE(sim::stock_car(*first.app.db(), program, c == 0 ? "a" : "b", stock[c]));
        }
        // A record is an 8-byte head with the entry count in byte 0, then 16 bytes for each entry:
        // the part id in bytes 0 to 7, the tyre kind in byte 8, and zeros. Four entries make 8 + 4
        // x 16 = 72 bytes.
        std::string record(8, '\0');
        const std::vector<std::pair<std::int64_t, std::uint8_t>> entries{
            {kFront3, 3}, {kFront11, 11}, {kRear3, 3}, {kRear11, 11}};
        record[0] = static_cast<char>(entries.size());
        for (const auto& [part, kind] : entries) {
            std::string entry(16, '\0');
            // The id is written lowest byte first, whatever the machine's own order. The cast to
            // an unsigned type keeps the shift free of sign bits.
            for (int b = 0; b < 8; ++b) entry[static_cast<std::size_t>(b)] = static_cast<char>(static_cast<std::uint64_t>(part) >> (8 * b));
            entry[8] = static_cast<char>(kind);
            record += entry;
        }
        for (const sim::Equipment& e : stock) {
            char name[64];
            // The file name is the car's id as 16 upper-case hex digits, padded with zeros. With
            // the 15 characters of the folder and the closing zero that needs 32 bytes of the 64.
            std::snprintf(name, sizeof name, "specdb/DB/CARS/%016llX",
                          static_cast<unsigned long long>(e.part(sim::place::car)));
            files.push_back({name, record});
        }
        // The disc description is built anew because the first one was made before the records
        // were added to the list.
        game = test::full_disc(files);
        game.program = test::race_program();
        EXPECT_EQ(disc.open(game), "");
    }
};

TEST(SplitRaceBuild, EachPlayersTyreChoiceIsFittedFromTheCarsPartRecord) {
    TyreDisc tyres;
    SplitSetup s = ring_race("a", "b");
    // A choice of -1 means none. The first car's kind 3 has to change both axles, front and rear,
    // while the car part itself stays the stock one.
    s.tire_choice = {3, -1};
    LogCapture log;
    SplitRace race(world_sources(tyres.disc.app), s);
    EXPECT_EQ(log.count_containing("Split: the program: "), 0);
    ASSERT_EQ(race.world->setup.entries.size(), 2u);
    const WorldEntry& first = race.world->setup.entries[0];
    const WorldEntry& second = race.world->setup.entries[1];
    ASSERT_TRUE(first.has_equipment);
    EXPECT_EQ(first.equipment.part(sim::place::front_tire), TyreDisc::kFront3);
    EXPECT_EQ(first.equipment.part(sim::place::rear_tire), TyreDisc::kRear3);
    EXPECT_EQ(first.equipment.part(sim::place::car), tyres.stock[0].part(sim::place::car));
    // No choice: the car keeps the stock parts the world gives it.
    EXPECT_FALSE(second.has_equipment);
    // A kind the record does not offer leaves the stock tyres.
    s.tire_choice = {5, 11};
    SplitRace other(world_sources(tyres.disc.app), s);
    const WorldEntry& kept = other.world->setup.entries[0];
    ASSERT_TRUE(kept.has_equipment);
    EXPECT_EQ(kept.equipment.part(sim::place::front_tire), tyres.stock[0].part(sim::place::front_tire));
    EXPECT_EQ(other.world->setup.entries[1].equipment.part(sim::place::rear_tire), TyreDisc::kRear11);
}

// An event race with the catch-up boost over the session: the boost's row bytes (100 and 104 to
// 106) reach the field's pace as its balance bytes 1, 5, 6 and 7, and each half's g meter is its
// car record's longitudinal acceleration over -9.81.
TEST(SplitRaceRun, TheBoostReachesTheFieldsPaceAndTheGMeterIsTheCarsLongitudinalAcceleration) {
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    const test::DbBytes events = test::label_list({{"ev1", 100}}, 35);
    const test::DbBytes rows = test::plain_table(160, {{100, test::db_row(160, {{0, 2}})}});
    spec.extra.push_back({"specdb/DB/RACE.idi", std::string(events.begin(), events.end())});
    spec.extra.push_back({"specdb/DB/RACE.dbt", std::string(rows.begin(), rows.end())});
    test::DiscApp disc;
    ASSERT_EQ(open_driving_disc(disc, spec), "");
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    // Each case is a boost setting and the four balance bytes it must lead to. Boost 0 is told
    // apart by 255 in the first byte, where 1 and 2 have 0; the other three bytes then are 0.
    struct Case {
        std::int32_t boost;
        std::array<std::uint8_t, 4> bytes; // balance bytes 1, 5, 6 and 7
    } cases[] = {{1, {0, 7, 20, 20}}, {2, {0, 20, 10, 20}}, {0, {255, 0, 0, 0}}};
    for (const Case& c : cases) {
        SplitSetup s = ring_race("a", "b");
        s.event = "ev1";
        s.boost = c.boost;
        s.autodrive = {false, true};
        SplitRace race(world_sources(disc.app), s, hooks);
        ASSERT_NE(race.world->session, nullptr);
        ASSERT_NE(race.world->field, nullptr);
        const auto& pace = race.world->field->pace.balance_bytes;
        EXPECT_EQ((std::array<std::uint8_t, 4>{pace[1], pace[5], pace[6], pace[7]}), c.bytes) << c.boost;
        // Driving 900 steps is needed for the g meter alone, which does not depend on the boost,
        // so one of the three cases is enough.
        if (c.boost != 1) continue;
        std::array<input::RaceInput, 2> pads{};
        // The value 2 marks the throttle as analog, and 4096 is its full travel, so frame_input
        // gives a throttle of 1.0.
        pads[0].frame.analog = 2;
        pads[0].frame.accel = 4096;
        bool moved = false;
        for (int i = 0; i < 900; ++i) {
            race.step(pads, false);
            const sim::Session& session = *race.world->session;
            for (std::size_t car = 0; car < 2; ++car) {
                const float a = torv::ee::to_host(session.sim_cars[car].a_x);
                moved = moved || a != 0;
                // Exact equality holds because the meter is the same single division of the value
                // just read after this step. A smoothed meter, or one a step late, would fail
                // here.
                ASSERT_EQ(race.halves[car].g, a / -9.81f) << "car " << car << " step " << i;
            }
        }
        // A car at rest gives 0 on both sides of the comparison above, so the loop could pass
        // without testing anything; this asks for at least one acceleration other than zero.
        EXPECT_TRUE(moved) << "the cars accelerated";
    }
}

// The split race's flow takes the start course's two values as the race's flow does: its line
// point as the crossing point and its start distance as the start point; no car is timed from
// that point.
TEST(SplitRaceRun, TheFlowTakesTheStartCoursesLinePointAndStartDistance) {
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    test::DiscApp disc;
    ASSERT_EQ(open_driving_disc(disc, spec), "");
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    SplitRace race(world_sources(disc.app), ring_race("a", "b"), hooks);
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_NE(race.world->start_course, nullptr);
    const race::StartRace& start = race.world->start_course->race();
    // The start distance and line point compared below belong to this kind of start, so the test
    // stops here if the start course has a section.
    ASSERT_EQ(start.section, nullptr) << "a race without a conductor starts from the runway";
    const race::FlowSetup& f = race.flow.setup();
    // The values are taken over without conversion, so they are compared exactly. The last two
    // lists have one entry for each of the two cars.
    EXPECT_EQ(f.start_point, start.section_metres);
    EXPECT_EQ(f.target_point, start.line_point);
    EXPECT_EQ(f.start_marks, start.marks);
    EXPECT_EQ(f.timed_from_point, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_EQ(f.start_crossings.size(), 2u);
}

// The session's feel of a player's car under full throttle: the feel applies, with the car's
// own speed and pedals; a car past the session's cars feels nothing.
TEST(SplitFeel, ASessionCarUnderThrottleIsFelt) {
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    test::DiscApp disc;
    ASSERT_EQ(open_driving_disc(disc, spec), "");
    SplitSetup s = ring_race("a", "b");
    s.autodrive = {false, true};
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    SplitRace race(world_sources(disc.app), s, hooks);
    ASSERT_NE(race.world->session, nullptr);
    std::array<input::RaceInput, 2> pads{};
    pads[0].frame.analog = 2;
    pads[0].frame.accel = 4096;
    // Past the 600 steps of the countdown.
    for (int i = 0; i < 900; ++i) race.step(pads, false);
    const sim::Session& session = *race.world->session;
    const input::CarFeel feel = session_car_feel(session, 0);
    const race::CarState& car = session.cars()[0];
    ASSERT_GT(car.speed, 1.0f);
    EXPECT_TRUE(feel.valid);
    // The feel carries the size of the speed without its direction, so a car rolling backwards is
    // felt like one going forwards. The session keeps its numbers in another float form, and
    // to_host turns them into the machine's own.
    EXPECT_NEAR(feel.speed, std::fabs(torv::ee::to_host(session.sim_cars[0].speed)), 1e-6f);
    EXPECT_GT(feel.throttle, 0.5f);
    EXPECT_EQ(feel.brake, 0.0f);
    // One wheel on the ground, front or rear, is enough, since a single wheel may be off the road
    // at the moment the run stops.
    EXPECT_TRUE(feel.wheels[0].contact || feel.wheels[2].contact);
    EXPECT_GE(feel.torque, -1.0f);
    EXPECT_LE(feel.torque, 1.0f);
    // The computer's car gets no pad rumble: its feel does not apply.
    EXPECT_FALSE(session_car_feel(session, 1).valid);
    // The session has two cars, so 7 lies outside it. The call must give an empty feel and not
    // read past the car list.
    const input::CarFeel past = session_car_feel(session, 7);
    EXPECT_FALSE(past.valid);
    EXPECT_EQ(past.speed, 0.0f);
}

TEST(SplitLostDevice, ANamedDeviceThatChangesOrGoesIsLost) {
    // In the current names a missing value means that the player is not watched, while an empty
    // text means the keyboard. The difference matters: an unwatched player's name stays remembered
    // and is compared again when watching resumes, but an empty text after a named device is a
    // loss.
    struct Case {
        std::array<std::string, 2> remembered;
        std::array<std::optional<std::string>, 2> now;
        bool lost;
        std::array<std::string, 2> after;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        // First sight: nothing remembered, nothing lost.
        {{"", ""}, {std::string("Pad"), std::string("Wheel")}, false, {"Pad", "Wheel"}},
        {{"Pad", "Wheel"}, {std::string("Pad"), std::string("Wheel")}, false, {"Pad", "Wheel"}},
        // Unplugged: the player falls back on the keyboard, whose name is empty.
        {{"Pad", "Wheel"}, {std::string(""), std::string("Wheel")}, true, {"", "Wheel"}},
        {{"Pad", "Wheel"}, {std::string("Pad"), std::string("Other")}, true, {"Pad", "Other"}},
        // A keyboard player who takes up a device loses nothing.
        {{"", "Wheel"}, {std::string("Pad"), std::string("Wheel")}, false, {"Pad", "Wheel"}},
        // A player not watched (done, or paused) is neither compared nor remembered.
        {{"Pad", "Wheel"}, {none, std::string("Wheel")}, false, {"Pad", "Wheel"}},
        {{"Pad", "Wheel"}, {none, none}, false, {"Pad", "Wheel"}},
        // Both lost in one frame: player 2's name is still remembered.
        {{"Pad", "Wheel"}, {std::string(""), std::string("")}, true, {"", ""}},
    };
    for (const Case& c : cases) {
        // The call writes the names it has seen back into its argument, so it works on a copy of
        // the constant case.
        std::array<std::string, 2> remembered = c.remembered;
        SCOPED_TRACE(c.remembered[0] + "|" + c.remembered[1]);
        EXPECT_EQ(controllers_lost(remembered, c.now), c.lost);
        // The updated names matter as much as the result: a lost device still remembered would be
        // reported as lost again in the next frame.
        EXPECT_EQ(remembered, c.after);
    }
}

// ---- The screen ----

TEST(SplitScreenBuild, WithoutGpuTheErrorTextAndTheMenusLeaveAtOnce) {
    test::DiscApp disc(ring_disc());
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    menus->game.last_menu_project = "battle";
    menus->game.next_sequence = "split_battle";
    menus->game.during_quick_menu = 1;
    RaceStart start;
    start.course = "c1";
    start.sequence = "split_battle";
    start.menus = menus;
    // The pops are counted before the screen exists, because the constructor itself asks for one
    // when it fails and has menus to return to.
    const int pops = disc.app.pending_pops();
    SplitScreen screen(disc.app, &start);
    EXPECT_EQ(screen.error(), "3D drawing is not available on this system.");
    EXPECT_EQ(screen.race(), nullptr);
    EXPECT_TRUE(screen.left());
    EXPECT_EQ(disc.app.pending_pops(), pops + 1);
    EXPECT_EQ(std::count(menus->calls.begin(), menus->calls.end(), "finish"), 1);
    // On leaving, the sequence goes from next to last, the quick menu flag is cleared, and the
    // menu project to open next is the one that was last open. The menus then come back where the
    // player left them and do not start the race again.
    EXPECT_EQ(menus->game.last_sequence, "split_battle");
    EXPECT_TRUE(menus->game.next_sequence.empty());
    EXPECT_EQ(menus->game.during_quick_menu, 0);
    EXPECT_EQ(menus->game.next_menu_project, "battle");
    // Leaving again changes nothing.
    screen.leave(disc.app);
    EXPECT_EQ(disc.app.pending_pops(), pops + 1);
    EXPECT_EQ(std::count(menus->calls.begin(), menus->calls.end(), "finish"), 1);
}

TEST(SplitScreenBuild, WithoutMenusTrianglePopsOnce) {
    test::DiscApp disc(ring_disc());
    ScopedEnv env("KELV_RACE", std::string("players=2,course=c1,car=a,car2=b"));
    // Without a RaceStart the setup is read from KELV_RACE. With no menus to go back to, the
    // screen stays up and waits for the button, where the one in the test before leaves from its
    // constructor.
    SplitScreen screen(disc.app, nullptr);
    EXPECT_EQ(screen.setup().car[0], "a");
    const int pops = disc.app.pending_pops();
    screen.given_menu = torv::MenuInput{};
    screen.update(disc.app, 1.0 / 60);
    EXPECT_EQ(disc.app.pending_pops(), pops);
    // The button stays pressed through both updates below, so the single pop shows that a screen
    // already left does not ask again; a second pop would close the screen underneath as well.
    screen.given_menu->pressed = race::pad::kTriangle;
    screen.update(disc.app, 1.0 / 60);
    screen.update(disc.app, 1.0 / 60);
    EXPECT_EQ(disc.app.pending_pops(), pops + 1);
}

TEST(SplitScreenBuild, TheMenusRoadReadsTheGameState) {
    test::DiscApp disc(ring_disc());
    ScopedEnv autodrive("KELV_AUTODRIVE", std::string("1"));
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    menu::GameState& g = menus->game;
    g.race_request.car_code = "a";
    g.race_request.car_code_2p = "b";
    // A negative colour becomes paint 0, as paint=-3 does in the text items.
    g.race_request.car_color = -4;
    g.race_request.car_color_2p = 3;
    g.race_request.race_code = "";
    // The menus' manual flag is turned round on its way into byte 0: manual 0 gives 1 and manual 1
    // gives 0, the same inversion as for the mt key. The traction flag goes into byte 1 as it is.
    g.race_request.manual = 0;
    g.race_request.manual_2p = 1;
    g.race_request.assist_tcs = 1;
    g.race_request.assist_tcs_2p = 0;
    g.options["view_type"] = std::string("BONNET");
    g.options["view_type_2p"] = std::string("OVERLOOK");
    // This option must be an integer to turn the split off. The same zero stored as a text does
    // not count, as the second screen at the end of the test shows.
    g.options["replay_2p_split"] = std::int32_t{0};
    g.options["steering_assist_1p"] = std::string("SIMULATION");
    g.options["steering_assist_2p"] = std::string("PROFESSIONAL");
    g.options["active_steering_2p"] = std::int32_t{1};
    g.options["split_race_laps"] = std::int32_t{4};
    RaceStart start;
    // The prefix r_ asks for the reversed layout. This disc has none, so the screen falls back on
    // "c1" driven forward and logs that once, where it could have refused the race.
    start.course = "r_c1";
    start.sequence = "split_battle";
    start.menus = menus;
    LogCapture log;
    SplitScreen screen(disc.app, &start);
    const SplitSetup& s = screen.setup();
    EXPECT_EQ(s.course, "c1");
    EXPECT_EQ(log.count("Split: the disc has no reversed layout crs/r_c1: the course is driven forward"), 1u);
    EXPECT_EQ(s.event, "sample_entry_1");
    EXPECT_EQ(s.paint, (std::array<std::int32_t, 2>{0, 3}));
    EXPECT_EQ(s.view, (std::array<std::int32_t, 2>{6, 1}));
    EXPECT_FALSE(s.split);
    EXPECT_EQ(s.laps, 4);
    EXPECT_EQ(s.autodrive, (std::array<bool, 2>{true, true}));
    EXPECT_EQ(s.choice[0].bytes[0], 1);
    EXPECT_EQ(s.choice[1].bytes[0], 0);
    EXPECT_EQ(s.choice[0].bytes[1], 1);
    EXPECT_EQ(s.choice[1].bytes[1], 0);
    EXPECT_EQ(s.choice[0].bytes[3], 0);
    EXPECT_EQ(s.choice[1].bytes[3], 1);
    // SIMULATION becomes 2 and PROFESSIONAL becomes 1 in byte 4. Byte 3 takes the active steering,
    // and player 1, who has no such option set, gets 0.
    EXPECT_EQ(s.choice[0].bytes[4], 2);
    EXPECT_EQ(s.choice[1].bytes[4], 1);
    EXPECT_GE(s.choice[0].values[0], 0);
    EXPECT_LE(s.choice[0].values[0], 2);
    // "0" as a text still gives both views.
    g.options["replay_2p_split"] = std::string("0");
    SplitScreen texts(disc.app, &start);
    EXPECT_TRUE(texts.setup().split);
}

// A scripted screen with a rail race handed in (no menus).
struct ScriptedScreen {
    // The disc is declared before the screen, so it is destroyed after it: the race that the
    // screen owns is built from sources that belong to this disc's app.
    test::DiscApp disc{ring_disc()};
    std::unique_ptr<SplitScreen> screen;
    explicit ScriptedScreen(std::array<bool, 2> autodrive) {
        ScopedEnv env("KELV_RACE", std::string("course=c1,car=a,car2=b"));
        screen = std::make_unique<SplitScreen>(disc.app, nullptr);
        SplitSetup s = ring_race("a", "b");
        s.autodrive = autodrive;
        // The race is handed in from outside because the screen builds none without a GPU. The
        // given menu and inputs take the place of real devices, so each test sets the buttons for
        // a frame by hand. The variable only has to last while the screen is constructed.
        screen->take_race(std::make_unique<SplitRace>(world_sources(disc.app), s));
        screen->given_menu = torv::MenuInput{};
        screen->given_inputs = std::array<input::RaceInput, 2>{};
    }
    void frame() { screen->update(disc.app, 1.0 / 60); }
};

TEST(SplitScreenFrame, PlayerOnesPauseButtonPausesAndPlayerTwosDoesNot) {
    ScriptedScreen s({false, false});
    // A frame with nothing held comes first, so that the bit set next is a fresh press. Bit 6 of
    // the commands is the pause button.
    s.frame();
    (*s.screen->given_inputs)[1].commands = 1u << 6;
    s.frame();
    EXPECT_FALSE(s.screen->paused());
    (*s.screen->given_inputs)[1].commands = 0;
    (*s.screen->given_inputs)[0].commands = 1u << 6;
    s.frame();
    EXPECT_TRUE(s.screen->paused());
    const std::size_t frames = s.screen->race()->frames.size();
    s.frame();
    // A paused race records nothing, so an unchanged frame count shows that no step ran.
    EXPECT_EQ(s.screen->race()->frames.size(), frames);
    // Start continues.
    s.screen->given_menu->pressed = race::pad::kStart;
    // Player 1's pause bit is still held in this frame. The race continues all the same, so
    // pausing depends on the press and not on the button being down.
    s.frame();
    EXPECT_FALSE(s.screen->paused());
}

TEST(SplitScreenFrame, ThePlayViewButtonCyclesTheHalfsView) {
    ScriptedScreen s({false, false});
    s.frame();
    EXPECT_EQ(s.screen->race()->halves[0].view, 0);
    (*s.screen->given_inputs)[0].views = 1u << 1;
    s.frame();
    EXPECT_EQ(s.screen->race()->halves[0].view, 1);
    s.frame(); // held: no further change
    EXPECT_EQ(s.screen->race()->halves[0].view, 1);
    (*s.screen->given_inputs)[0].views = 0;
    // The frame with the button up is needed: without it the next frame would count as the same
    // press and the view would stay at 1. With it the second press moves on to 6, and player 2's
    // half keeps its own view. Bit 17, used at the end, is the look back and works for that
    // player's half alone.
    s.frame();
    (*s.screen->given_inputs)[0].views = 1u << 1;
    s.frame();
    EXPECT_EQ(s.screen->race()->halves[0].view, 6);
    EXPECT_EQ(s.screen->race()->halves[1].view, 0);
    (*s.screen->given_inputs)[1].views = 1u << 17;
    s.frame();
    EXPECT_TRUE(s.screen->race()->halves[1].look_back);
}

TEST(SplitScreenFrame, ExitWithNothingRecordedLeavesElseTheReplayRunsAndItsEndLeaves) {
    {
        ScriptedScreen s({false, false});
        // The pause is opened before any frame has run, so there is nothing to replay and leaving
        // by Triangle goes straight out.
        s.screen->open_pause(s.disc.app);
        const int pops = s.disc.app.pending_pops();
        s.screen->given_menu->pressed = race::pad::kTriangle;
        s.frame();
        EXPECT_TRUE(s.screen->left());
        EXPECT_EQ(s.disc.app.pending_pops(), pops + 1);
    }
    ScriptedScreen s({true, true});
    for (int i = 0; i < 30; ++i) s.frame();
    const std::size_t recorded = s.screen->race()->frames.size();
    ASSERT_GT(recorded, 0u);
    s.screen->open_pause(s.disc.app);
    s.screen->given_menu->pressed = race::pad::kTriangle;
    s.frame();
    EXPECT_FALSE(s.screen->left());
    EXPECT_TRUE(s.screen->race()->replay);
    // The button is released so that leaving can come only from the replay's end. The loop allows
    // five frames beyond the recorded count and stops as soon as the screen is left.
    s.screen->given_menu->pressed = 0;
    for (std::size_t i = 0; i < recorded + 5 && !s.screen->left(); ++i) s.frame();
    EXPECT_TRUE(s.screen->left());
}

TEST(SplitScreenFrame, ARaceToTheFinishOpensTheResultsAndCrossStartsTheReplay) {
    ScriptedScreen s({true, true});
    for (int i = 0; i < 60 * 120 && !s.screen->race()->either_finished(); ++i) s.frame();
    ASSERT_TRUE(s.screen->race()->either_finished());
    // The results open in a frame after the one in which a car finished, so one more is run. One
    // finished car is enough; the other may still be driving.
    s.frame();
    EXPECT_TRUE(s.screen->results_opened());
    // Once a car finished, the pause button no longer pauses.
    (*s.screen->given_inputs)[0].commands = 1u << 6;
    s.frame();
    EXPECT_FALSE(s.screen->paused());
    s.screen->given_menu->pressed = race::pad::kCross;
    s.frame();
    EXPECT_TRUE(s.screen->race()->replay);
}

TEST(SplitScreenFrame, AFrameWorthMoreThanFourStepsRunsFourAndEmptiesTheAccumulator) {
    ScriptedScreen s({true, true});
    // At 60 steps a second 0.2 s is worth 12 steps. Four run and the other eight are dropped, not
    // carried over, so after a stall the race loses time but does not race to catch up over the
    // next frames.
    s.screen->update(s.disc.app, 0.2);
    EXPECT_EQ(s.screen->race()->frames.size(), 4u);
    EXPECT_EQ(s.screen->accumulator(), 0.0);
}

TEST(SplitScreenLeave, StoresTheViewsAndFinishesTheMenusOnce) {
    ScriptedScreen s({true, true});
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    menu::GameState& g = menus->game;
    g.last_menu_project = "battle";
    g.next_sequence = "split_battle";
    g.during_quick_menu = 1;
    // The menus are handed over after construction, since a screen built with them and without a
    // GPU leaves at once and there would be nothing left to test.
    s.screen->use_menus(menus);
    s.screen->race()->halves[0].view = 6;
    s.screen->race()->halves[1].view = 1;
    const int pops = s.disc.app.pending_pops();
    s.screen->leave(s.disc.app);
    s.screen->leave(s.disc.app);
    EXPECT_EQ(s.disc.app.pending_pops(), pops + 1);
    // The views go back as the menus' words and not as numbers, 6 as BONNET and 1 as OVERLOOK, so
    // the next race reads them through view_of_word. The std::get calls also demand that they are
    // stored as texts.
    EXPECT_EQ(std::get<std::string>(g.options.at("view_type")), "BONNET");
    EXPECT_EQ(std::get<std::string>(g.options.at("view_type_2p")), "OVERLOOK");
    EXPECT_EQ(g.last_sequence, "split_battle");
    EXPECT_TRUE(g.next_sequence.empty());
    EXPECT_EQ(g.during_quick_menu, 0);
    EXPECT_EQ(g.next_menu_project, "battle");
    EXPECT_EQ(std::count(menus->calls.begin(), menus->calls.end(), "finish"), 1);
}

TEST(SplitScreenFrame, AFocusLossPausesUnlessBothPlayersAreDone) {
    {
        ScriptedScreen s({false, false});
        SDL_Event event{};
        event.type = SDL_EVENT_WINDOW_FOCUS_LOST;
        s.screen->on_event(s.disc.app, event);
        EXPECT_TRUE(s.screen->paused());
    }
    // Both cars are driven by the computer here, which counts as both players being done, so
    // nobody needs the race to wait for the window.
    ScriptedScreen s({true, true});
    SDL_Event event{};
    event.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    s.screen->on_event(s.disc.app, event);
    EXPECT_FALSE(s.screen->paused());
}

// The event's start value holds a standing start as the main race's does.
TEST(SplitRaceRun, TheEventsStartValueHoldsTheStart) {
    test::DiscApp disc(ring_disc());
    SplitRace race(world_sources(disc.app), ring_race("a", "b"));
    race.start_kind = race::StartType::kStandingTimed;
    race.start_value = 5;
    // The start kind and value are plain fields that take effect when a run begins, so each change
    // needs another begin_run. The hold is 5 x 60 = 300 steps, and a value of 0 lets the cars go
    // without any hold.
    race.begin_run();
    EXPECT_EQ(race.flow.setup().hold_seconds, 5);
    EXPECT_EQ(race.flow.hold_steps, 300) << "five seconds of steps";
    race.start_value = 0;
    race.begin_run();
    EXPECT_EQ(race.flow.hold_steps, 0);
}

} // namespace
} // namespace kelv
