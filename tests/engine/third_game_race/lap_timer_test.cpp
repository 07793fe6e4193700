/*
 * Drives a LapTimer along a synthetic 3,000 m lap and checks its clock, laps, sectors, display
 * points and wrong-way meter. Most tests build the track with straight_track, turn a race distance
 * into a position with at, and feed samples through update or the drive helper. The timer keeps
 * state between samples, so their order and times matter: a crossing is timed by interpolating
 * between the last sample and the new one. The clock tests call the static functions clock_ms and
 * crossing_ms without a track.
 */
#include "engine/third_game_race/lap_timer.h"

#include "engine/course/road.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::track::LapTimer;
using torv::track::Track;

// A 3,000 m straight along x whose far end is the line: lap distance L lies at x = L for L from
// 15 to 3000, the line (distance 0) at x = 3000, and a lap goes on again at x = 15.
kelv::test::Vxrw straight(std::vector<float> display = {}) {
    // The loop lays 199 checkpoints, 15 m apart, from x = 15 to 2985. The last one stands at x =
    // 3000 but carries distance 0, which makes it the line. Markers of kind 2 become the timer's
    // display points.
    kelv::test::Vxrw v;
    v.head_real = 3000;
    for (int i = 1; i < 200; ++i) {
        const float d = 15.0f * static_cast<float>(i);
        v.checkpoints.push_back({d, -10, d, 10, d, -1, 0, 0});
    }
    v.checkpoints.push_back({3000, -10, 3000, 10, 0, -1, 0, 0});
    for (float d : display) v.markers.push_back({2, d});
    v.markers.push_back({1, 100});
    return v;
}

// Each test that uses this keeps the track in a local declared before its timer, so the track
// outlives the timer.
std::unique_ptr<Track> straight_track(std::vector<float> display = {}) {
    return std::make_unique<Track>(torv::course::Road::parse(straight(std::move(display)).bytes()),
                                   torv::course::AiLines{}, "straight");
}

torv::sim::Vec3 at(double race_distance) {
    // fmod keeps the sign of its dividend, so -900 has to be lifted by a lap to 2100. A lap
    // distance of 0 maps to x = 3000, where the line is; 3015 maps to x = 15.
    double lap = std::fmod(race_distance, 3000.0);
    if (lap < 0) lap += 3000.0;
    return {lap == 0 ? 3000.0f : static_cast<float>(lap), 0, 0};
}

// Samples every 25 m of race distance (never inside the unreachable first 15 m of a lap), one
// each `dt` seconds; returns the laps completed on the way.
int drive(LapTimer& timer, double from, double to, double& t, double dt) {
    // A lap is 120 steps of 25 m, so starting from 15 every lap is sampled at the same places. On
    // return t is one dt past the last sample, ready for the next call; the small tolerance on the
    // end keeps the final sample in.
    int laps = 0;
    for (double r = from; r <= to + 1e-9; r += 25.0) {
        if (timer.update(at(r), t)) ++laps;
        t += dt;
    }
    return laps;
}

TEST(LapTimerClock, ClockTicksAreThirdsOfAMillisecond) {
    struct Case {
        double t;
        std::int64_t ms;
    };
    // Time is rounded to ticks of 1/3000 s, then divided by 3 with the remainder dropped: 0.00084
    // s is 2.52, so 3 ticks and 1 ms, while 0.0005 s is 1.5, so 2 ticks and 0 ms. Negative times
    // and NaN give 0. Infinity is held at 2^53 ticks, and 2^53 / 3 is the value expected here.
    for (const Case& c : {Case{1.0005, 1000}, Case{-1, 0}, Case{0, 0}, Case{0.0001666, 0}, Case{0.0005, 0},
                          Case{0.00084, 1}, Case{3600.25, 3600250}, Case{std::nan(""), 0},
                          Case{std::numeric_limits<double>::infinity(), 3002399751580330}})
        EXPECT_EQ(LapTimer::clock_ms(c.t), c.ms) << c.t;
}

TEST(LapTimerClock, CrossingsInterpolateBetweenSamples) {
    struct Case {
        double d0, d1, d, t0, t1;
        std::int64_t ms;
    };
    // The distance fraction is held to 0 .. 1 and applied to the span in ticks. In the second row,
    // half of the 3000 ticks between 8 s and 9 s is added to 24000, and 25500 / 3 = 8500 ms.
    const Case cases[] = {
        {2990, 3015, 3000, 10.0, 10.1, 10040},  // (30000 + trunc(0.4 x 300)) / 3
        {-50, 50, 0, 8, 9, 8500},
        {10, 10, 10, 1, 2, 2000},               // no progress: the later sample
        {20, 10, 15, 1, 2, 2000},
        {0, 10, -5, 1, 2, 1000},                // clamped to the earlier sample
        {0, 10, 50, 1, 2, 2000},
        {0, 10, 5, 2, 1, 2000},                 // a later sample before the earlier: no span
    };
    for (const Case& c : cases) EXPECT_EQ(LapTimer::crossing_ms(c.d0, c.d1, c.d, c.t0, c.t1), c.ms) << c.d0 << " " << c.d;
}

TEST(LapTimerClock, AgreesWithAnOutsideReckoning) {
    if (kelv::test::run_command("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    kelv::test::TempDir dir;
    const std::string out = (dir.path() / "clock.txt").string();
    ASSERT_EQ(kelv::test::run_command("python3 '" KELV_TRACK_TEST_DIR "/clock_reference.py' 324 > '" + out + "'"), 0);
    std::ifstream in(out);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // Times and distances are read as text and converted with strtod, which also takes
        // spellings such as inf, nan and hexadecimal floats that stream extraction into a double
        // need not accept.
        std::string t0, t1, d0, d1, d;
        std::int64_t c0 = 0, c1 = 0, cross = 0;
        fields >> t0 >> t1 >> d0 >> d1 >> d >> c0 >> c1 >> cross;
        ASSERT_TRUE(fields) << line;
        const double vt0 = std::strtod(t0.c_str(), nullptr), vt1 = std::strtod(t1.c_str(), nullptr);
        EXPECT_EQ(LapTimer::clock_ms(vt0), c0) << line;
        EXPECT_EQ(LapTimer::clock_ms(vt1), c1) << line;
        EXPECT_EQ(LapTimer::crossing_ms(std::strtod(d0.c_str(), nullptr), std::strtod(d1.c_str(), nullptr),
                                        std::strtod(d.c_str(), nullptr), vt0, vt1),
                  cross)
            << line;
        ++rows;
    }
    // Without this count an empty output file would pass.
    EXPECT_EQ(rows, 1000);
}

TEST(LapTimer, StartsWithTheTrackSectorsAndDisplayPoints) {
    const auto track = straight_track({500, 1000, 1500, 2000});
    LapTimer timer(*track, 3);
    EXPECT_EQ(timer.sectors, 3);
    // Three equal sectors of the 3,000 m lap. The fourth display point, 2000, is dropped, and
    // sector counts out of range are held between 1 and kMaxSectors.
    EXPECT_EQ(timer.sector_ends, (std::vector<float>{1000, 2000, 3000}));
    EXPECT_EQ(timer.display_points, (std::vector<float>{500, 1000, 1500}));
    EXPECT_EQ(LapTimer(*track, 0).sectors, 1);
    EXPECT_EQ(LapTimer(*track, -5).sector_ends, (std::vector<float>{3000}));
    EXPECT_EQ(LapTimer(*track, 1 << 30).sectors, torv::track::kMaxSectors);
}

TEST(LapTimer, TimedCarCrossesTheLineAndLaps) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    double t = 0;
    // A first sample just past the line counts as on the lap, so timing starts at once and the lap
    // start stays at clock 0.
    EXPECT_FALSE(timer.update(at(15), t));
    EXPECT_TRUE(timer.timing);
    EXPECT_EQ(timer.lap_start_ms, 0);
    t = 0.1;
    EXPECT_EQ(drive(timer, 40, 2990, t, 0.1), 0);
    ASSERT_DOUBLE_EQ(timer.race_distance(), 2990);
    EXPECT_NEAR(timer.lap_progress(), 2990.0f / 3000.0f, 1e-6f);
    // The last sample was at t = 11.9; the lap end lies 10 m of 25 into the next one.
    const double before = t - 0.1;
    EXPECT_TRUE(timer.update(at(3015), before + 0.1));
    EXPECT_DOUBLE_EQ(timer.race_distance(), 3015);
    EXPECT_EQ(timer.laps, 1);
    const std::int64_t end = LapTimer::crossing_ms(2990, 3015, 3000, before, before + 0.1);
    ASSERT_EQ(timer.crossings.size(), 1u);
    EXPECT_EQ(timer.crossings[0].kind, 1);
    EXPECT_EQ(timer.crossings[0].lap, 0);
    EXPECT_EQ(timer.crossings[0].index, 0);
    EXPECT_EQ(timer.crossings[0].time_ms, end);
    // The lap began at clock 0, so its lap time equals the clock time of the crossing.
    EXPECT_EQ(timer.crossings[0].lap_time_ms, end);
    EXPECT_DOUBLE_EQ(timer.last_lap, static_cast<double>(end) / 1000);
    EXPECT_DOUBLE_EQ(timer.best_lap, timer.last_lap);
    EXPECT_EQ(timer.last_lap_sectors, (std::vector<double>{timer.last_lap}));
    // At the lap end the sector times move to last_lap_sectors, and the running list starts empty
    // for the new lap.
    EXPECT_TRUE(timer.sector_times.empty());
    EXPECT_EQ(timer.lap_start_ms, end);
    EXPECT_EQ(timer.last_lap_end_ms, end);
    EXPECT_FALSE(timer.update(at(3040), before + 0.2));
    // crossings holds the latest update's crossings only; a caller must read them before the next
    // sample.
    EXPECT_TRUE(timer.crossings.empty());
}

TEST(LapTimer, LapEndsAtTheInterpolatedClock) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    double t = 0;
    drive(timer, 15, 2990, t, 0.05);
    // Sampling the same place again at 10.0 resets the start of the interpolation. Otherwise it
    // would run from the drive's last sample, at about 5.95 s. The line is then 10 m of 25 into
    // the step, at 10.04 s.
    EXPECT_FALSE(timer.update(at(2990), 10.0));
    EXPECT_TRUE(timer.update(at(3015), 10.1));
    EXPECT_EQ(timer.crossings.at(0).time_ms, 10040);
}

TEST(LapTimer, FirstSampleBehindTheLineWaitsForIt) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    EXPECT_FALSE(timer.update(at(2100), 0));
    // 2100 is more than half a lap, so the car is taken to be 900 m short of the line (2100 -
    // 3000) and no lap time runs yet.
    EXPECT_DOUBLE_EQ(timer.race_distance(), -900);
    EXPECT_FALSE(timer.timing);
    EXPECT_EQ(timer.current_lap_time(5), 0);
    EXPECT_EQ(timer.lap_progress(), 0);
    double t = 1;
    drive(timer, -875, -50, t, 0.01);
    EXPECT_FALSE(timer.timing);
    EXPECT_DOUBLE_EQ(timer.race_distance(), -50);
    const double t0 = timer.last_time;
    EXPECT_FALSE(timer.update(at(50), 9.0));
    // Drove -50 to 50 between the samples at t0 and 9.0: the line halfway.
    ASSERT_TRUE(timer.timing);
    // The expected value repeats the tick arithmetic. The last sample was at about 1.33 s, or 3990
    // ticks, and 9.0 s is 27000, so halfway is 15495 ticks, or 5165 ms.
    const long long k0 = std::llround(t0 * 3000);
    EXPECT_EQ(timer.lap_start_ms, (k0 + (27000 - k0) / 2) / 3);
    EXPECT_GT(timer.lap_start_ms, static_cast<std::int64_t>(t0 * 1000));
    EXPECT_LT(timer.lap_start_ms, 9000);
    // Reaching the line for the first time starts the lap; it doesn't complete one.
    EXPECT_EQ(timer.laps, 0);
    EXPECT_NEAR(timer.current_lap_time(10), (10000 - timer.lap_start_ms) / 1000.0, 1e-9);
}

TEST(LapTimer, FromZeroStartsTheLapAtClockZero) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    timer.from_zero = true;
    timer.update(at(2900), 3);
    // With from_zero the lap time runs before the line is reached, unless run_before_line is
    // cleared, as below.
    EXPECT_NEAR(timer.current_lap_time(4), 4.0, 1e-9);
    timer.run_before_line = false;
    EXPECT_EQ(timer.current_lap_time(4), 0);
    timer.update(at(2975), 4);
    timer.update(at(3025), 5);
    EXPECT_TRUE(timer.timing);
    // The car goes from 25 m before the line to 25 m past it between 4 s and 5 s. Interpolation
    // would give 4500 ms, but from_zero keeps the start at 0.
    EXPECT_EQ(timer.lap_start_ms, 0);
}

TEST(LapTimer, BackwardsJumpAcrossTheLineIsAShortStep) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    timer.update(at(60), 0);
    // From 60 to 2940 is 2880 m forwards or 120 m backwards across the line. The shorter step is
    // taken, so the distance is 60 - 120 = -60, and the meter stops at its limit of 30.
    timer.update(at(2940), 0.1);
    EXPECT_DOUBLE_EQ(timer.race_distance(), -60);
    EXPECT_EQ(timer.backwards, 30);
    EXPECT_TRUE(timer.wrong_way);
    EXPECT_EQ(timer.laps, 0);
}

TEST(LapTimer, WrongWayMeterHasItsHysteresis) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    timer.update(at(1000), 0);
    struct Step {
        float move;
        float meter;
        bool wrong_way;
    };
    // The meter adds metres driven backwards, takes off metres driven forwards and stays within 0
    // .. 30. The flag comes on between 14 and 16 and goes off only between 6 and 2, so a meter of
    // 14 leaves it on while falling but off in the last step.
    const Step steps[] = {
        {-4, 4, false},  {-4, 8, false},  {-4, 12, false}, {-4, 16, true}, {-4, 20, true},  {-4, 24, true},
        {-4, 28, true},  {-4, 30, true},  {-4, 30, true},  {4, 26, true},  {4, 22, true},   {4, 18, true},
        {4, 14, true},   {4, 10, true},   {4, 6, true},    {4, 2, false},  {4, 0, false},   {-14, 14, false},
    };
    double r = 1000, t = 0;
    for (const Step& s : steps) {
        r += s.move;
        t += 0.1;
        timer.update(at(r), t);
        EXPECT_NEAR(timer.backwards, s.meter, 1e-3f) << r;
        EXPECT_EQ(timer.wrong_way, s.wrong_way) << r;
    }
}

TEST(LapTimer, SectorDistancesAreSortedAndEndAtTheLap) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    // The distances are sorted to 100, 200, 500, and the last is then replaced by the lap length,
    // so the final sector always ends at the line.
    timer.set_sector_distances({500, 200, 100});
    EXPECT_EQ(timer.sectors, 3);
    EXPECT_EQ(timer.sector_ends, (std::vector<float>{100, 200, 3000}));
    // An empty list is ignored and leaves the three sectors.
    timer.set_sector_distances({});
    EXPECT_EQ(timer.sectors, 3);
    // Only the finite 700 is left, and as the last entry it becomes 3000, which gives one sector.
    timer.set_sector_distances({std::nanf(""), 700, std::numeric_limits<float>::infinity()});
    EXPECT_EQ(timer.sector_ends, (std::vector<float>{3000}));
    timer.set_sector_distances(std::vector<float>(5000, 1.0f));
    EXPECT_EQ(timer.sectors, torv::track::kMaxSectors);
    EXPECT_EQ(timer.sector_ends.back(), 3000);
}

TEST(LapTimer, SectorsSplitTheLapTime) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    // The 2500 is moved to 3000, so the third sector is 1000 m long, not 500.
    timer.set_sector_distances({1000, 2000, 2500});
    double t = 0;
    EXPECT_EQ(drive(timer, 15, 3015, t, 0.1), 1);
    ASSERT_EQ(timer.last_lap_sectors.size(), 3u);
    // Samples every 25 m from 15 at 0.1 s: distance D is passed at (D - 15) / 250 s.
    EXPECT_NEAR(timer.last_lap_sectors[0], 985.0 / 250, 0.002);
    EXPECT_NEAR(timer.last_lap_sectors[1], 1000.0 / 250, 0.002);
    EXPECT_NEAR(timer.last_lap_sectors[2], 1000.0 / 250, 0.002);
    double sum = 0;
    for (double s : timer.last_lap_sectors) sum += s;
    // The sectors must add up to the lap time itself, which is far tighter than the 2 ms allowed
    // against the ideal speed.
    EXPECT_NEAR(sum, timer.last_lap, 1e-9);
    EXPECT_NEAR(timer.last_lap, 2985.0 / 250, 0.002);
}

TEST(LapTimer, OnlyThreeDisplayCheckpointsAreTimed) {
    const auto track = straight_track({500, 1000, 1500, 2000});
    LapTimer timer(*track, 1);
    double t = 0;
    std::vector<LapTimer::Crossing> seen;
    for (double r = 15; r <= 3015; r += 25) {
        timer.update(at(r), t);
        // Crossings are gathered after each update because the next one replaces them.
        seen.insert(seen.end(), timer.crossings.begin(), timer.crossings.end());
        t += 0.1;
    }
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].kind, 0);
        EXPECT_EQ(seen[i].index, i);
        EXPECT_EQ(seen[i].lap, 0);
        // 25 m in 0.1 s is 0.25 m per millisecond, so the 500 m point is passed at 485 / 0.25 =
        // 1940 ms.
        EXPECT_NEAR(seen[i].time_ms, (500.0 * (i + 1) - 15) / 0.25, 1.5);
        EXPECT_EQ(seen[i].lap_time_ms, seen[i].time_ms);
    }
    EXPECT_EQ(seen[3].kind, 1);
    // The index counts crossings within the lap, so the lap end follows the three display points
    // as number 3. The point at 2000 leaves no entry.
    EXPECT_EQ(seen[3].index, 3);
}

TEST(LapTimer, BestLapKeepsTheFastest) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    double t = 0;
    drive(timer, 15, 3015, t, 0.1);
    const double first = timer.last_lap;
    EXPECT_NEAR(first, 2985.0 / 250, 0.002);
    // At 0.2 s a step this lap takes about 23.8 s against 11.9 s for the first, so the best stays.
    // The third, at 0.05 s, takes about 6.2 s and replaces it.
    drive(timer, 3040, 6015, t, 0.2);
    EXPECT_EQ(timer.laps, 2);
    EXPECT_GT(timer.last_lap, first + 5);
    EXPECT_DOUBLE_EQ(timer.best_lap, first);
    drive(timer, 6040, 9015, t, 0.05);
    EXPECT_LT(timer.last_lap, first - 5);
    EXPECT_DOUBLE_EQ(timer.best_lap, timer.last_lap);
    EXPECT_EQ(timer.laps, 3);
}

TEST(LapTimer, StoppedTimerTracksDistanceOnly) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    double t = 0;
    drive(timer, 15, 2990, t, 0.1);
    // The next sample would have ended the lap; a stopped timer still moves its race distance on
    // to 3015.
    timer.stopped = true;
    EXPECT_FALSE(timer.update(at(3015), t));
    EXPECT_EQ(timer.laps, 0);
    EXPECT_DOUBLE_EQ(timer.race_distance(), 3015);
    timer.reset(20);
    EXPECT_FALSE(timer.stopped);
    EXPECT_FALSE(timer.located);
    EXPECT_EQ(timer.lap_start_ms, 20000);
    // -1 stands for no best lap yet. The 20 s given to reset becomes the lap start of 20000 ms.
    EXPECT_EQ(timer.best_lap, -1);
    EXPECT_EQ(timer.race_distance(), 0);
}

TEST(LapTimer, NonFiniteSamplesAreIgnored) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    double t = 0;
    drive(timer, 15, 2990, t, 0.1);
    const double before = timer.race_distance();
    const float nan = std::nanf("");
    EXPECT_FALSE(timer.update({nan, 0, 0}, t));
    EXPECT_FALSE(timer.update({3000, 0, 0}, std::nan("")));
    EXPECT_FALSE(timer.update({std::numeric_limits<float>::infinity(), 0, 0}, t));
    EXPECT_TRUE(timer.crossings.empty());
    EXPECT_EQ(timer.race_distance(), before);
    // The lap still ends normally, which shows that the ignored samples did not disturb the last
    // good position.
    EXPECT_TRUE(timer.update(at(3015), t));
}

TEST(LapTimer, TeleportKeepsTheLapUnlessFarAway) {
    const auto track = straight_track();
    LapTimer timer(*track, 1);
    double t = 0;
    drive(timer, 15, 3515, t, 0.1);
    ASSERT_EQ(timer.laps, 1);
    timer.update(at(3515 - 20), t);
    EXPECT_TRUE(timer.backwards > 0);
    // x = 1000 is matched to the nearest race distance, 4000, and the 20 m on the backwards meter
    // is cleared.
    timer.teleport(at(4000));
    EXPECT_DOUBLE_EQ(timer.race_distance(), 4000);
    EXPECT_EQ(timer.backwards, 0);
    EXPECT_FALSE(timer.wrong_way);
    // From 4000, x = 2900 is 1900 m ahead or 1100 m behind, so the shorter way back gives 2900.
    // The lap count stays at 1 even though that distance lies in the first lap.
    timer.teleport(at(5900));  // more than half a lap on: the lap before
    EXPECT_DOUBLE_EQ(timer.race_distance(), 2900);
    EXPECT_EQ(timer.laps, 1);
}

TEST(LapTimer, TrackWithoutALapLengthIsOnlyLocated) {
    const auto track = std::make_unique<Track>(torv::course::Road{}, torv::course::AiLines{}, "empty");
    LapTimer timer(*track, 2);
    EXPECT_FALSE(timer.update({1, 0, 1}, 1));
    EXPECT_FALSE(timer.located);
    EXPECT_EQ(timer.lap_progress(), 0);
    // These are set by hand so that a change can be seen: with no lap length, teleport clears the
    // meter and the flag but leaves the race distance alone.
    timer.backwards = 20;
    timer.wrong_way = true;
    timer.race_dist = 7;
    timer.teleport({1, 0, 1});
    EXPECT_EQ(timer.backwards, 0);
    EXPECT_FALSE(timer.wrong_way);
    EXPECT_EQ(timer.race_dist, 7);
}

TEST(LapTimer, OneLapEndPerUpdateHoweverFar) {
    const auto track = straight_track();
    LapTimer timer(*track, 4);
    double t = 0;
    drive(timer, 15, 2990, t, 0.1);
    // 8990 is the same place on the track as 2990, so the next sample is still a 25 m step, to
    // 9015. That is past the ends of three laps, yet one update reports a single lap end.
    timer.race_dist = 8990;  // as if several laps were skipped
    EXPECT_TRUE(timer.update(at(3015), t));
    EXPECT_EQ(timer.laps, 1);
    EXPECT_EQ(timer.crossings.size(), 1u);
}

} // namespace
