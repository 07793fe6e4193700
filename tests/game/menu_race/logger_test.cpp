// The data logger's sampling, analysis, view and texts over synthetic runs, with an exact
// python3 sampler as the outside check.

#include "game/menu_race/logger.h"

#include "tests/game/menu_race/logger_kit.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using menu::Logger;
using menu::LoggerPicture;

// Feeds made-up runs to the sampler and to whole analyses and checks the packed words, places,
// view values, texts and log lines that come out. Analysis cases hand a source to a Logger, call
// analyze_start() and repeat analyze_step() until analysing turns false; the view cases then drive
// input() on such a finished logger. The python3 program below is an independent second sampler
// working in exact fractions, so its words can be compared bit for bit and its places within a
// small tolerance.
const char* const kExactSampler = R"PY(
# Samples a run of logger pictures with exact fractions: reads the pictures (little-endian
# f32 distance, speed, accelerator, brake, i32 state, f32 x, z) and the step from the file
# given, prints one line per sample: the word and the place.
import struct, sys
from fractions import Fraction as Q

data = open(sys.argv[1], 'rb').read()
step = Q(struct.unpack_from('<f', data, 0)[0])
pics = [struct.unpack_from('<ffffiff', data, 4 + 28 * i) for i in range((len(data) - 4) // 28)]

def area(p, e, a, b, lo, hi):
    lo_, hi_ = max(p, lo), min(e, hi)
    if hi_ <= lo_:
        return Q(0)
    at = lambda t: a + (b - a) * (t - p) / (e - p)
    return (at(lo_) + at(hi_)) * (hi_ - lo_) / 2

def code(integral, scale, cap):
    return int(min(integral / step * scale + Q(1, 2), cap))

out = []
first = True
for d, v, a, b, state, x, z in pics:
    d, v, a, b, x, z = map(Q, (d, v, a, b, x, z))
    if first:
        start = far = prev = d
        pv, pa, pb, px, pz = v, a, b, x, z
        ints = [Q(0)] * 3
        first = False
        continue
    if d <= far:
        prev = far
        pv, pa, pb, px, pz = v, a, b, x, z
        continue
    far = d
    e, p = d - start, prev - start
    lo = step * len(out)
    hi = lo + step
    segs = ((pv, v), (pa, a), (pb, b))
    ints = [i + area(p, e, s0, s1, lo, hi) for i, (s0, s1) in zip(ints, segs)]
    while hi <= e:
        w = (state & 7) | code(ints[0], 40, 8191) << 3 | code(ints[1], 255, 255) << 16 | code(ints[2], 255, 255) << 24
        t = (lo - p) / (e - p)
        out.append((w, px + (x - px) * t, pz + (z - pz) * t))
        lo += step
        hi += step
        ints = [area(p, e, s0, s1, lo, hi) for s0, s1 in segs]
    prev = d
    pv, pa, pb, px, pz = v, a, b, x, z

for w, x, z in out:
    print(w, repr(float(x)), repr(float(z)))
)PY";

TEST(LoggerSampler, ASteadyRunGivesItsCodesInTheWordLayout) {
    struct Case {
        float speed, accelerator, brake;
        std::int32_t gear;
        // Expected packing: state in bits 0 to 2, speed from bit 3, accelerator from bit 16, brake
        // from bit 24. The speed cap of 8191 is the largest value the 13 bits between state and
        // accelerator hold.
        std::uint32_t word;
    };
    // A speed code is the average times 40 and a pedal code the average times 255, so 27.3 gives
    // 1092, 0.6 gives 153 and 0.2 gives 51. Gear 13 keeps its low three bits, 5.
    const Case cases[] = {
        {27.3f, 0.6f, 0.2f, 13, word(5, 1092, 153, 51)},
        {300, 1, 0, 2, word(2, 8191, 255, 0)},   // speed code capped
        {0, 0, 1, 8, word(0, 0, 0, 255)},        // only the low three state bits
        {-5, -1, 7, 7, word(7, 0, 0, 255)},      // negative values hold at 0, large at the cap
        {NAN, NAN, NAN, 1, word(1, 0, 0, 0)},    // NaN counts as 0
        {INFINITY, -INFINITY, INFINITY, 3, word(3, 8191, 0, 255)},
    };
    for (const Case& c : cases) {
        const menu::LoggerRun run = sampled(steady_run(100, 0.25f, c.speed, c.accelerator, c.brake, c.gear));
        ASSERT_EQ(run.samples.size(), 200u) << c.speed;
        ASSERT_EQ(run.places.size(), 200u);
        for (std::size_t i = 0; i < run.samples.size(); ++i) {
            ASSERT_EQ(menu::logger_word(run.samples[i]), c.word) << c.speed << " at " << i;
            // A place belongs to the start of its sample: sample i starts at 0.5 i metres, and
            // steady_run's map place (2 d, -d) turns that into (i, -0.5 i).
            EXPECT_FLOAT_EQ(run.places[i].x, 1.0f * static_cast<float>(i));
            EXPECT_FLOAT_EQ(run.places[i].z, -0.5f * static_cast<float>(i));
        }
    }
}

// The same pictures through our sampler and an exact one written in python3.
TEST(LoggerSampler, AgreesWithAnExactSamplerOnRandomRuns) {
    TempDir dir;
    const std::string script = (dir.path() / "exact.py").string();
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // python3 opens it.
    std::ofstream(script) << kExactSampler;
    std::mt19937 rnd(2025);
    for (int trial = 0; trial < 6; ++trial) {
        const float step = trial < 3 ? 0.5f : 1.25f;
        std::vector<LoggerPicture> pictures;
        float d = std::uniform_real_distribution<float>(-20, 20)(rnd);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int i = 0; i < 2000; ++i) {
            // One draw picks the kind of move: 10% back by up to 1 m, 5% standing, 5% ahead by up
            // to 4 m, the other 80% ahead by up to 0.4 m.
            const float r = unit(rnd);
            // Mostly small steps, some standing or reversing, some long jumps.
            d += r < 0.1f ? -unit(rnd) : r < 0.15f ? 0.0f : r < 0.2f ? 4 * unit(rnd) : 0.4f * unit(rnd);
            // Braced initializers are evaluated left to right, so the draws reach the fields in a
            // fixed order. States go up to 99, which checks the masking to three bits.
            pictures.push_back({d, 80 * unit(rnd), unit(rnd), unit(rnd), static_cast<std::int32_t>(rnd() % 100),
                                500 * unit(rnd) - 250, 500 * unit(rnd) - 250});
        }
        const std::string input = (dir.path() / "run.bin").string();
        {
            std::ofstream out(input, std::ios::binary);
            // The layout has to match the script's unpacking: a 4-byte step, then 28 bytes a
            // picture. The bytes go out in host order while the script reads little-endian.
            out.write(reinterpret_cast<const char*>(&step), 4);
            for (const auto& p : pictures) {
                const float f[4] = {p.distance, p.speed, p.accelerator, p.brake};
                const float g[2] = {p.x, p.z};
                out.write(reinterpret_cast<const char*>(f), 16);
                out.write(reinterpret_cast<const char*>(&p.gear), 4);
                out.write(reinterpret_cast<const char*>(g), 8);
            }
        }
        const std::string command = "python3 " + script + " " + input;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        // pclose waits for the child and returns its exit status, so a missing python3 or an
        // exception in the script fails here and not as a puzzling mismatch below.
        ASSERT_EQ(pclose(pipe), 0);

        const menu::LoggerRun run = sampled(pictures, step);
        std::istringstream lines(text);
        std::size_t i = 0;
        std::uint32_t w = 0;
        double x = 0, z = 0;
        while (lines >> w >> x >> z) {
            ASSERT_LT(i, run.samples.size()) << trial;
            EXPECT_EQ(menu::logger_word(run.samples[i]), w) << trial << " sample " << i;
            // Words must match exactly, but places may differ by a rounding error that grows with
            // their size: at x = 250 the tolerance is about 0.025.
            EXPECT_NEAR(run.places[i].x, x, 1e-4 * (1 + std::fabs(x))) << trial << " sample " << i;
            EXPECT_NEAR(run.places[i].z, z, 1e-4 * (1 + std::fabs(z))) << trial << " sample " << i;
            ++i;
        }
        // Guards against a short or empty comparison. A picture advances about 0.21 m on average
        // (-0.05 + 0.1 + 0.16), so 2000 of them cover some 420 m, or about 336 samples at the 1.25
        // m step.
        EXPECT_GT(i, 250u) << trial;
        EXPECT_EQ(i, run.samples.size()) << trial;
    }
}

// Runs the same pictures twice, once with four useless ones slipped in at 10 m, and expects equal
// words. If a step back moved the point that area is measured from, the picture at 10.25 m would
// add ground already covered.
TEST(LoggerSampler, StandingAndReversingPicturesAddNoAreaAndNoSample) {
    const auto run = steady_run(20, 0.25f, 30, 0.5f, 0.25f, 1);
    menu::LoggerRun halting;
    menu::Logger::Sampler sampler;
    sampler.reset(halting, 0.5, 1000);
    for (const auto& p : run) {
        sampler.sample(p);
        if (p.distance != 10) continue;
        const std::size_t before = halting.samples.size();
        for (const float d : {10.0f, 4.0f, NAN, -INFINITY}) {
            LoggerPicture still = p;
            still.distance = d;
            sampler.sample(still);
            EXPECT_EQ(halting.samples.size(), before) << d;
            EXPECT_EQ(sampler.furthest, 10) << d;
        }
    }
    const menu::LoggerRun plain = sampled(run);
    EXPECT_EQ(words(halting), words(plain));
    ASSERT_EQ(halting.places.size(), plain.places.size());
    EXPECT_FLOAT_EQ(halting.places.back().x, plain.places.back().x);
}

TEST(LoggerSampler, AJumpCompletesSeveralSamplesWithInterpolatedPlaces) {
    menu::LoggerRun run;
    menu::Logger::Sampler sampler;
    sampler.reset(run, 0.5, 1000);
    sampler.sample({0, 10, 0, 1, 4, 0, 0});
    EXPECT_TRUE(run.samples.empty());
    // The accelerator averages 0.125, 0.375, 0.625 and 0.875 over the four samples, which times
    // 255 rounds to 32, 96, 159 and 223; the brake mirrors it. The state is this picture's 6, not
    // the earlier 4.
    sampler.sample({2, 20, 1, 0, 6, 8, 4});
    // Speeds 10 to 20 over 2 m: averages 11.25, 13.75, 16.25 and 18.75 over the four steps.
    EXPECT_EQ(words(run), (std::vector<std::uint32_t>{word(6, 450, 32, 223), word(6, 550, 96, 159),
                                                      word(6, 650, 159, 96), word(6, 750, 223, 32)}));
    ASSERT_EQ(run.places.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(run.places[i].x, 2.0f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(run.places[i].z, 1.0f * static_cast<float>(i));
    }
    // Half a step more completes nothing yet; the next half does.
    sampler.sample({2.25f, 20, 1, 0, 1, 9, 4.5f});
    EXPECT_EQ(run.samples.size(), 4u);
    sampler.sample({2.5f, 20, 1, 0, 1, 10, 5});
    EXPECT_EQ(words(run).back(), word(1, 800, 255, 0));
}

TEST(LoggerSampler, ALongRunKeepsTheFirst16384Samples) {
    const auto run = steady_run(9000, 0.25f, 20, 1, 0, 0);
    const menu::LoggerRun kept = sampled(run);
    EXPECT_EQ(kept.samples.size(), menu::kLoggerMaxSamples);
    ASSERT_EQ(kept.places.size(), menu::kLoggerMaxSamples);
    EXPECT_FLOAT_EQ(kept.places.back().x, 16383.0f);
    // One picture that jumps a million metres stops at the cap too.
    const menu::LoggerRun jump = sampled({{0, 1, 0, 0, 0, 0, 0}, {1e6f, 1, 0, 0, 0, 0, 0}});
    EXPECT_EQ(jump.samples.size(), menu::kLoggerMaxSamples);
}

std::unique_ptr<Logger> analysed(const std::shared_ptr<menu::LoggerSource>& source) {
    auto logger = std::make_unique<Logger>();
    logger->source = source;
    logger->analyze_start();
    while (logger->analysing) logger->analyze_step(10);
    return logger;
}

// The expected steps follow length / 16383, the spacing that lays 16384 samples from end to end,
// with 0.5 m as the least: 16383 gives 1, 32766 gives 2, and zero, negative and NaN lengths fall
// back to 0.5.
TEST(LoggerAnalysis, TheStepFollowsTheCourseLength) {
    const struct {
        float length, step;
    } cases[] = {{0, 0.5f}, {1000, 0.5f}, {8191.5f, 0.5f}, {16383, 1}, {32766, 2}, {NAN, 0.5f}, {-50, 0.5f}};
    for (const auto& c : cases) {
        const auto logger = analysed(logger_source(steady_run(40, 0.25f, 10, 0, 0, 0), std::nullopt, c.length));
        EXPECT_FLOAT_EQ(logger->sample_spacing, c.step) << c.length;
    }
}

// With no track A, run 0 gets the samples of run 1 while its present flag stays false, so lookups
// on either track find data.
TEST(LoggerAnalysis, OnlyTrackBShowsTrackBOnBoth) {
    const auto logger = analysed(logger_source(std::nullopt, steady_run(60, 0.25f, 40, 1, 0, 3)));
    EXPECT_TRUE(logger->speeds_ready);
    EXPECT_FALSE(logger->runs[0].present);
    EXPECT_EQ(logger->runs[0].samples.size(), 120u);
    EXPECT_EQ(words(logger->runs[0]), words(logger->runs[1]));
    EXPECT_FLOAT_EQ(logger->speed_at(0, 30), 40);
    float x = 0, z = 0;
    EXPECT_TRUE(logger->place_at(0, 30, x, z));
    EXPECT_FLOAT_EQ(x, 60);
}

// After the shift track A covers 5 to 55 m, track B 0 to 80 m. That is 100 and 160 samples, both
// cut to 100, and the length counts the 99 gaps between them: 49.5 m.
TEST(LoggerAnalysis, TwoTracksAreCutToTheShorterAndStartAtTheEarlierStart) {
    auto a = steady_run(50, 0.25f, 30, 1, 0, 0);
    auto b = steady_run(80, 0.25f, 20, 0, 1, 0);
    for (auto& p : a) p.distance += 5;
    const auto logger = analysed(logger_source(a, b));
    EXPECT_EQ(logger->runs[0].samples.size(), 100u);
    EXPECT_EQ(logger->runs[1].samples.size(), 100u);
    EXPECT_EQ(logger->runs[1].places.size(), 100u);
    EXPECT_FLOAT_EQ(logger->analysed_start, 0);
    EXPECT_FLOAT_EQ(logger->length, 49.5f);
    EXPECT_FLOAT_EQ(logger->analysed_end, 49.5f);
    EXPECT_FLOAT_EQ(logger->view_centre, 49.5f / 2);
    EXPECT_FLOAT_EQ(logger->zoom, 10); // 640 / 49.5 capped
    EXPECT_EQ(logger->times[0], 61234);
    EXPECT_EQ(logger->times[1], 3600000);
}

// Pictures at 0, 0.25 and 0.5 m complete exactly one sample, which leaves no gap to measure. The
// zoom, otherwise face width over length, must then settle at its limit of 10.
TEST(LoggerAnalysis, OneSampleGivesLengthZeroAndTheLargestZoom) {
    const auto logger = analysed(logger_source(steady_run(0.6f, 0.25f, 10, 0, 0, 0), std::nullopt));
    EXPECT_EQ(logger->runs[0].samples.size(), 1u);
    EXPECT_EQ(logger->length, 0);
    EXPECT_EQ(logger->zoom, 10);
    EXPECT_EQ(logger->view_centre, 0);
}

// Speeds are in m/s and the graph top in km/h: 50 is 180 km/h and gives 280, 100 is 360 and gives
// 460. At 250 the top is 800, and a standing car still gets 100.
TEST(LoggerAnalysis, TheTopSpeedSetsTheGraphTopAndScale) {
    const struct {
        float speed, top, scale;
    } cases[] = {{50, 280, 1}, {100, 460, 3}, {250, 800, 9}, {0, 100, 1}};
    for (const auto& c : cases) {
        const auto logger = analysed(logger_source(steady_run(400, 2, c.speed, 0, 0, 0), std::nullopt, 2000));
        EXPECT_EQ(logger->graph_top, c.top) << c.speed;
        EXPECT_EQ(logger->vertical_scale, c.scale) << c.speed;
        EXPECT_FLOAT_EQ(logger->zoom, 640.0f / 399.5f) << c.speed;
    }
}

TEST(LoggerAnalysis, LogsWhatItAnalysesAndWhatItFound) {
    LogCapture log;
    const auto logger = analysed(logger_source(std::nullopt, steady_run(100, 0.25f, 50, 0, 0, 0)));
    EXPECT_TRUE(log.contains(
        "Analyzer: analysis of Track A empty, Track B run (401 pictures, a sample every 0.500 m)"));
    EXPECT_TRUE(log.contains("Analyzer: 200 samples, 99.5 m, top 180.0 km/h, the speed graph's top 280, scale 1"));
}

TEST(LoggerAnalysis, EmptyTracksEndAtOnce) {
    auto no_provider = logger_source(steady_run(10, 1, 1, 0, 0, 0), steady_run(10, 1, 1, 0, 0, 0));
    no_provider->lap = nullptr;
    auto no_function = logger_source(std::nullopt, std::nullopt);
    no_function->track_a = no_function->track_b = true;
    no_function->lap = [](int) { return std::optional<menu::LoggerLap>(menu::LoggerLap{1u << 20, nullptr}); };
    auto no_lap = logger_source(std::nullopt, std::nullopt);
    no_lap->track_a = true;
    // No source, a source without a lap function, laps without a run function, and a lap function
    // that yields no lap although track A is marked present. Each has to end inside analyze_start,
    // with no step needed.
    const std::shared_ptr<menu::LoggerSource> sources[] = {nullptr, no_provider, no_function, no_lap};
    for (const auto& source : sources) {
        LogCapture log;
        Logger logger;
        logger.source = source;
        logger.analyze_start();
        EXPECT_FALSE(logger.analysing);
        EXPECT_FALSE(logger.speeds_ready);
        EXPECT_FALSE(logger.analyze_step(1));
        EXPECT_TRUE(log.contains("Analyzer: analysis of Track A empty, Track B empty"));
        EXPECT_EQ(logger.speed_at(0, 5), 0);
        float x = 7, z = 8;
        EXPECT_FALSE(logger.place_at(1, 5, x, z));
        EXPECT_EQ(x, 7);
        EXPECT_EQ(z, 8);
    }
}

// The lap announces 2^40 pictures but yields three million. The announced number may be stored as
// the total, but memory must follow what is really sampled.
TEST(LoggerAnalysis, AHugeAnnouncedCountReservesNothing) {
    auto source = logger_source(std::nullopt, std::nullopt);
    source->track_a = true;
    source->lap = [](int) -> std::optional<menu::LoggerLap> {
        return generated_lap(
            3'000'000, [](std::uint64_t i) { return LoggerPicture{static_cast<float>(i) * 0.01f, 5, 0, 0, 0, 0, 0}; },
            1ull << 40);
    };
    Logger logger;
    logger.source = source;
    logger.analyze_start();
    EXPECT_EQ(logger.total, 1ull << 40);
    while (logger.analysing) logger.analyze_step(10);
    // Pictures are still counted after the samples reach their limit: three million at 0.01 m
    // reach about 30 km, far beyond the 8192 m that 16384 half-metre samples cover.
    EXPECT_EQ(logger.progress, 3'000'000u);
    EXPECT_EQ(logger.runs[0].samples.size(), menu::kLoggerMaxSamples);
    EXPECT_LE(logger.runs[0].samples.capacity(), 2 * menu::kLoggerMaxSamples);
}

TEST(LoggerAnalysis, AStepStopsAtThe64thPassThatFindsTheBudgetSpent) {
    Logger logger;
    logger.source = logger_source(steady_run(1000, 0.25f, 10, 0, 0, 0), steady_run(200, 0.25f, 10, 0, 0, 0));
    double now = 0;
    // Each reading moves this clock on by 0.1, so where a step stops depends on how often it reads
    // the time and not on the machine's speed.
    logger.clock = [&now] { return now += 0.1; };
    logger.analyze_start();
    // Reads at the start (0.1) and at passes 63 (0.2), 127 (0.3), 191 (0.4 > 0.1 + 0.25).
    EXPECT_FALSE(logger.analyze_step(0.25));
    EXPECT_EQ(logger.counts[0], 191u);
    EXPECT_EQ(logger.progress, 191u);
    EXPECT_TRUE(logger.analysing);
    // A clock that stands still never spends the budget, so one step finishes both laps: 1000 /
    // 0.25 + 1 = 4001 pictures and 200 / 0.25 + 1 = 801.
    logger.clock = [] { return 0.0; };
    EXPECT_TRUE(logger.analyze_step(0.25));
    EXPECT_FALSE(logger.analysing);
    EXPECT_TRUE(logger.speeds_ready);
    EXPECT_EQ(logger.counts[0], 4001u);
    EXPECT_EQ(logger.counts[1], 801u);
    EXPECT_FALSE(logger.analyze_step(0.25));
}

TEST(LoggerAnalysis, StoppingDropsTheLapsAndKeepsWhatWasSampled) {
    Logger logger;
    logger.source = logger_source(steady_run(1000, 0.25f, 10, 0, 0, 0), std::nullopt);
    double now = 0;
    logger.clock = [&now] { return now += 1; };
    logger.analyze_start();
    EXPECT_FALSE(logger.analyze_step(0.5));
    const std::size_t kept = logger.runs[0].samples.size();
    EXPECT_GT(kept, 0u);
    logger.analyze_stop();
    EXPECT_FALSE(logger.analysing);
    EXPECT_FALSE(logger.speeds_ready);
    EXPECT_FALSE(logger.laps[0]);
    // Stopping lets go of the lap but not of the samples, although speeds_ready stays false.
    EXPECT_EQ(logger.runs[0].samples.size(), kept);
    EXPECT_FALSE(logger.analyze_step(0.5));
}

TEST(LoggerTexts, TimesAndTenths) {
    const std::string empty = "\x7f'\x7f\x7f.\x7f\x7f\x7f";
    // Hours appear from 3600000 ms on. 359999999, which would read 99:59'59.999, already counts as
    // no time, as do negative values.
    const struct {
        std::int64_t ms;
        std::string text;
    } cases[] = {{0, "0'00.000"},          {59999, "0'59.999"},     {61234, "1'01.234"},
                 {3599999, "59'59.999"},   {3600000, "1:00'00.000"}, {359999998, "99:59'59.998"},
                 {359999999, empty},       {-1, empty},             {std::numeric_limits<std::int64_t>::min(), empty}};
    for (const auto& c : cases) EXPECT_EQ(menu::logger_time_text(c.ms), c.text) << c.ms;
    EXPECT_EQ(empty.size(), 8u);
    // In integers -5 / 10 is 0, which would lose the sign. The smallest int is tried as well
    // because its negation does not fit in an int.
    EXPECT_EQ(menu::logger_tenths(-5), "-0.5");
    EXPECT_EQ(menu::logger_tenths(1234), "123.4");
    EXPECT_EQ(menu::logger_tenths(std::numeric_limits<int>::min()), "-214748364.8");
}

// A finished two-track logger for the view tests: 200 samples a track, length 99.5, and graph top
// 280 at scale 1 from the faster track's 50 m/s.
Logger ready_logger() {
    Logger logger;
    logger.source = logger_source(steady_run(100, 0.25f, 50, 1, 0, 0), steady_run(100, 0.25f, 40, 0, 1, 0));
    logger.analyze_start();
    while (logger.analysing) logger.analyze_step(10);
    return logger;
}

TEST(LoggerView, PushingPastAnEndHoldsThereAndWrapsAfterTheStickIsLetGo) {
    Logger logger = ready_logger();
    // At zoom 1 a full push moves the centre by 2 * 1^1.5 / 1 = 2 m, so 99 would become 101, past
    // the end at 99.5.
    logger.zoom = 1;
    logger.view_centre = 99;
    logger.input(1, 0, 0, 0); // 2 m on: past the end
    EXPECT_FLOAT_EQ(logger.view_centre, 99.5f);
    logger.input(1, 0, 0, 0); // still held: stays at the end
    EXPECT_FLOAT_EQ(logger.view_centre, 99.5f);
    logger.input(0, 0, 0, 0); // let go
    logger.input(1, 0, 0, 0); // pushed again: wraps to the start
    EXPECT_FLOAT_EQ(logger.view_centre, 0);
    logger.input(-1, 0, 0, 0); // at the start, pushed back
    EXPECT_FLOAT_EQ(logger.view_centre, 0);
    logger.input(0, 0, 0, 0);
    logger.input(-0.5f, 0, 0, 0);
    EXPECT_FLOAT_EQ(logger.view_centre, 99.5f);
    logger.input(-1, 0, 0, 0); // inside again: moves by 2 |c|^1.5 / zoom
    EXPECT_FLOAT_EQ(logger.view_centre, 97.5f);
}

TEST(LoggerView, ZoomScaleAndScrollStayInTheirRanges) {
    Logger logger = ready_logger();
    for (int i = 0; i < 500; ++i) logger.input(0, 0, 1, 1);
    EXPECT_FLOAT_EQ(logger.zoom, 10);
    EXPECT_FLOAT_EQ(logger.vertical_scale, 4);
    for (int i = 0; i < 500; ++i) logger.input(0, 0, -1, -1);
    EXPECT_FLOAT_EQ(logger.zoom, 0.4f);
    EXPECT_FLOAT_EQ(logger.vertical_scale, 0.5f);
    // Graph top 280 at scale 0.5: 10 + 4 + 100 + 560 + 75 = 749, 475 above the face's 274.
    EXPECT_FLOAT_EQ(logger.graph_height(), 749);
    for (int i = 0; i < 500; ++i) logger.input(0, -1, 0, 0);
    EXPECT_FLOAT_EQ(logger.vertical_offset, 475);
    for (int i = 0; i < 500; ++i) logger.input(0, 1, 0, 0);
    EXPECT_FLOAT_EQ(logger.vertical_offset, 0);
    // A NaN stick must not reach the stored view, since a NaN centre would stay NaN through later
    // additions.
    logger.input(NAN, INFINITY, NAN, -INFINITY);
    EXPECT_FLOAT_EQ(logger.zoom, 0.4f);
    EXPECT_TRUE(std::isfinite(logger.view_centre));
}

TEST(LoggerView, TheGraphHeightCountsTheShownStrips) {
    Logger logger = ready_logger();
    // 10 and 75 count in each case, a shown track adds 50 of strips, and the 4 comes only with
    // strips. At scale 1 the speed graph takes its full top of 280.
    EXPECT_FLOAT_EQ(logger.graph_height(), 10 + 4 + 100 + 280 + 75);
    logger.show_b = false;
    EXPECT_FLOAT_EQ(logger.graph_height(), 10 + 4 + 50 + 280 + 75);
    logger.throttle_strips = logger.brake_strips = false;
    EXPECT_FLOAT_EQ(logger.graph_height(), 10 + 280 + 75);
}

TEST(LoggerView, FaceSizesOfZeroAndABillionKeepTheViewInRange) {
    for (const float size : {0.0f, 1e9f}) {
        Logger logger;
        logger.source = logger_source(steady_run(100, 0.25f, 50, 1, 0, 0), std::nullopt);
        // Set before the analysis, which works out the zoom from the face width: 0 / 99.5 is
        // raised to 0.4 and 1e9 / 99.5 is held at 10.
        logger.face_width = size;
        logger.face_height = size;
        logger.analyze_start();
        ASSERT_TRUE(logger.analyze_step(10));
        EXPECT_FLOAT_EQ(logger.zoom, size == 0 ? 0.4f : 10.0f) << size;
        for (int i = 0; i < 300; ++i) logger.input(1, -1, 0, 0);
        EXPECT_GE(logger.view_centre, 0) << size;
        EXPECT_LE(logger.view_centre, logger.length) << size;
        // The scroll range is the graph height less the face height: all of it on a face of height
        // 0, none when the face is taller than the graph.
        EXPECT_FLOAT_EQ(logger.vertical_offset, size == 0 ? logger.graph_height() : 0) << size;
    }
}

} // namespace
} // namespace kelv::test
