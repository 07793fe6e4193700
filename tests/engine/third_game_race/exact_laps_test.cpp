// The exact field's lap source over race car 0, the course's lap length and the last step's
// crossings; the race distance against exact fractions worked out by python3.

#include "engine/third_game_race/exact_field.h"
#include "tests/support/exact_step_field.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

namespace {

using kelv::test::StepField;
using torv::ee::F;
using torv::ee::from_host;
using torv::race::LapCrossing;
using torv::race::LapSource;

constexpr std::uint32_t kNoTime = 359999999u;

// Two cars are enough here: the lap source answers for car 0, and the other one is there only to
// fill the race.
struct LapsField : StepField {
    LapsField() : StepField(2) {}
    LapSource& laps() { return field->laps; }
    // The loaded course is this field's own: its query may take another lap length.
    void set_lap_length(float length) {
        // The length is changed after the field is built, and the last test changes it for each
        // triple, so the lap source has to read it afresh on every call rather than keep a copy.
        const_cast<torv::sim::exact::CourseQuery&>(*field->course->query).course_length = from_host(length);
    }
};

// A lap has started once laps is above lap_base, and the laps completed are laps - lap_base - 1,
// never below 0. With laps 6 and lap_base 3 the car is on its third lap and has completed 2.
struct LapCase {
    const char* name;
    std::int16_t laps;
    std::uint8_t lap_base;
    float lap_length;
    // May lie outside the lap. Progress is held between 0 and 1, while the distance keeps the raw
    // value: 150 on a lap of 100 gives 1.0 and 150, and -5 gives 0.0 and -5.
    float along;
    bool started;
    int completed;
    float progress;
    double distance;
};

class LapsOfCar0 : public ::testing::TestWithParam<LapCase> {};

TEST_P(LapsOfCar0, CountsProgressAndDistance) {
    const LapCase c = GetParam();
    LapsField s;
    s.set_lap_length(c.lap_length);
    s.car(0).laps = c.laps;
    s.car(0).lap_base = c.lap_base;
    s.car(0).f3e4 = from_host(c.along);
    EXPECT_EQ(s.laps().lap_started(), c.started);
    EXPECT_EQ(s.laps().laps_completed(), c.completed);
    EXPECT_EQ(s.laps().lap_progress(), c.progress);
    // The distance is completed laps times lap length plus the way along: 2 x 100 + 25 = 225 for
    // three_laps_on.
    EXPECT_EQ(s.laps().race_distance(), c.distance);
}

// A lap length of zero must give progress 0 instead of a division, and the distance is then just
// the way along. For base_above_laps the difference is 2 - 200, which has to be taken as a signed
// number: read as unsigned it would count as a started lap.
INSTANTIATE_TEST_SUITE_P(
    Cases, LapsOfCar0,
    ::testing::Values(LapCase{"before_the_start", 3, 3, 100.0f, 12.5f, false, 0, 0.125f, 12.5},
                      LapCase{"first_lap", 4, 3, 100.0f, 50.0f, true, 0, 0.5f, 50.0},
                      LapCase{"three_laps_on", 6, 3, 100.0f, 25.0f, true, 2, 0.25f, 225.0},
                      LapCase{"lap_length_zero", 6, 3, 0.0f, 25.0f, true, 2, 0.0f, 25.0},
                      LapCase{"past_the_line", 1, 0, 100.0f, 150.0f, true, 0, 1.0f, 150.0},
                      LapCase{"behind_the_line", 1, 0, 100.0f, -5.0f, true, 0, 0.0f, -5.0},
                      LapCase{"base_above_laps", 2, 200, 100.0f, 1.0f, false, 0, 0.01f, 1.0},
                      LapCase{"negative_laps", -3, 0, 100.0f, 1.0f, false, 0, 0.01f, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExactLaps, LapTimes) {
    LapsField s;
    // Milliseconds, while the lap source answers in seconds: 62.5 - 50.0 = 12.5.
    s.car(0).x530 = 50000;
    EXPECT_DOUBLE_EQ(s.laps().current_lap_time(62.5), 12.5);
    EXPECT_EQ(s.laps().current_lap_time(40.0), 0.0) << "a lap begun after now (a clock reset)";
    // This value is no lap time but the mark for none, and comes out as -1 instead of being
    // divided by 1000.
    s.car(0).best_lap = kNoTime;
    EXPECT_EQ(s.laps().best_lap_time(), -1.0);
    s.car(0).best_lap = 61500;
    EXPECT_EQ(s.laps().best_lap_time(), 61.5);
    EXPECT_EQ(s.laps().last_lap_time(), -1.0) << "before the first lap";
    // The last lap's time and the completed flag come from the field, where the step leaves them,
    // not from the car.
    s.field->last_lap_time = 62.0;
    s.field->lap_completed = true;
    EXPECT_EQ(s.laps().last_lap_time(), 62.0);
    EXPECT_TRUE(s.laps().lap_completed());
}

TEST(ExactLaps, WrongWayIsBitZero) {
    LapsField s;
    // 0xFE sets all the bits except bit 0, and 0x11 sets bit 0 along with bit 4, so a test for a
    // nonzero byte would fail the first check and a test for the value 1 the second.
    s.car(0).x535 = 0xFE;
    EXPECT_FALSE(s.laps().wrong_way());
    s.car(0).x535 = 0x11;
    EXPECT_TRUE(s.laps().wrong_way());
}

TEST(ExactLaps, OnlyThePlayersCrossings) {
    LapsField s;
    // Slot -1 is the player. Slots -2 and 0 belong to other cars and must be left out, with the
    // remaining crossings kept in their order.
    s.field->crossings = {{-2, {1, false, 0, 100, 100, false}},
                          {-1, {1, false, 0, 200, 200, true}},
                          {0, {2, true, 0, 300, 300, false}},
                          {-1, {2, true, 0, 400, 400, false}}};
    const std::vector<LapCrossing> mine = s.laps().lap_crossings();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].time, 200);
    EXPECT_TRUE(mine[0].from_event);
    EXPECT_EQ(mine[1].time, 400);
    EXPECT_TRUE(mine[1].lap_end);
}

TEST(ExactLaps, ACompletedLapOfARealStepReachesTheLapSource) {
    LapsField s;
    s.car(0).laps = 1;
    s.car(0).x530 = 1000;
    // The script stands for the race step's own work. The field sees laps rise from 1 to 2 and
    // takes the lap time from the two lap starts: 31000 - 1000 = 30000 ms.
    s.script([](torv::sim::exact::ExactRace& r) {
        r.cars[0].laps = 2;
        r.cars[0].x530 = 31000;
    });
    s.step();
    EXPECT_TRUE(s.laps().lap_completed());
    EXPECT_EQ(s.laps().last_lap_time(), 30.0);
    ASSERT_EQ(s.laps().lap_crossings().size(), 1u);
    EXPECT_EQ(s.laps().lap_crossings()[0].lap_time, 30000);
}

TEST(ExactLaps, WithoutARaceEveryAnswerIsNeutral) {
    LapsField s;
    // With both pointers null each answer has to check before it reads. A best lap answers -1, as
    // when no time is set, and the other numbers answer 0.
    s.field->race.reset();
    s.field->course.reset();
    EXPECT_FALSE(s.laps().lap_started());
    EXPECT_EQ(s.laps().laps_completed(), 0);
    EXPECT_EQ(s.laps().current_lap_time(5.0), 0.0);
    EXPECT_EQ(s.laps().best_lap_time(), -1.0);
    EXPECT_EQ(s.laps().lap_progress(), 0.0f);
    EXPECT_FALSE(s.laps().wrong_way());
    EXPECT_EQ(s.laps().race_distance(), 0.0);
}

// Comparing bits instead of values also tells 0.0 from -0.0 and shows a difference in the last
// place.
std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

// python3 rounds laps x length + along once and with the product rounded apart; the lap
// source's distance (one fused multiply-add) equals the first. The second column is for the
// lap records, whose product and sum round apart.
TEST(ExactLaps, RaceDistanceAgainstExactFractions) {
    if (kelv::test::run_command("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    kelv::test::TempDir dir;
    // The fixed seed gives the same triples on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 random(323);
    std::uniform_int_distribution<int> lap_counts(0, 32000);
    std::uniform_int_distribution<std::uint32_t> mantissa(0, 0x7FFFFFu);
    std::uniform_int_distribution<std::uint32_t> length_exponent(120, 150);
    std::uniform_int_distribution<std::uint32_t> along_exponent(100, 150);
    std::uniform_int_distribution<int> sign(0, 7);
    struct Triple {
        int laps;
        std::uint32_t length, along;
    };
    std::vector<Triple> triples;
    std::ostringstream in;
    for (int k = 0; k < 1000; ++k) {
        // Each float is put together from its exponent and mantissa bits. Exponents of 120 to 150
        // give lengths from 2^-7 to just under 2^24, so zero, denormals, infinities and NaN do not
        // occur. About one along in eight is negative.
        Triple t{lap_counts(random), (length_exponent(random) << 23) | mantissa(random),
                 (along_exponent(random) << 23) | mantissa(random) | (sign(random) == 0 ? 0x80000000u : 0u)};
        if (k < 4) t.laps = k; // no lap, and the first ones
        triples.push_back(t);
        char line[64];
        // Hex bit patterns carry the floats to python3 unchanged, with no decimal rounding on the
        // way.
        std::snprintf(line, sizeof line, "%d %08x %08x\n", t.laps, t.length, t.along);
        in << line;
    }
    const auto input = dir.path() / "triples.txt";
    kelv::test::write_file(input, in.str());
    const auto out = kelv::test::command_output("python3 '" KELV_RACE_TEST_DIR "/distance_reference.py' < '" +
                                                input.string() + "'");
    ASSERT_EQ(out.status, 0);
    std::istringstream lines(out.out);
    LapsField s;
    int compared = 0;
    for (const Triple& t : triples) {
        std::string once_hex, apart_hex;
        // The script's output has to hold two hex words per triple, in the order of the input.
        ASSERT_TRUE(lines >> once_hex >> apart_hex);
        const std::uint64_t once = std::stoull(once_hex, nullptr, 16);
        const std::uint64_t apart = std::stoull(apart_hex, nullptr, 16);
        s.set_lap_length(std::bit_cast<float>(t.length));
        // A car that has completed n laps is on lap n + 1, hence the 1 added. The largest count,
        // 32001, still fits an int16.
        s.car(0).laps = static_cast<std::int16_t>(t.laps + 1);
        s.car(0).lap_base = 0;
        s.car(0).f3e4 = F{t.along};
        ASSERT_EQ(s.laps().laps_completed(), t.laps);
        const double distance = s.laps().race_distance();
        EXPECT_EQ(bits_of(distance), once) << t.laps << " " << std::hex << t.length << " " << t.along;
        // A count up to 32000 takes 15 bits and a float 24, so the product needs at most 39 of a
        // double's 53 bits. Only the sum rounds, which is why both columns agree.
        EXPECT_EQ(once, apart) << "an int16 lap count times a float is exact in a double";
        ++compared;
    }
    EXPECT_EQ(compared, 1000);
}

} // namespace
