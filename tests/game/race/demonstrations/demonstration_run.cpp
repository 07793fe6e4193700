// Licence demonstrations run headless on a synthetic disc (an ISO made by xorriso): the step
// limit by recording rate, the refusals, the leader rule of kind 6 held back by the
// countdown, a rolling start held on its line to the line, the judge's surface words, and a
// pinned digest of one run that drives.

#include "game/race/demonstrations/demonstration_run.h"

#include "engine/base/fnv1a.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/race/flow/demo_run.h"
#include "game/race/flow/recording.h"
#include "game/sim/session.h"
#include "tests/support/driving_recorded_race.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_progress.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::race {
namespace {

using replay::PadRecord;

// Events beside the recorded volume's own: course ids as in recorded_race_disc.h.
const std::vector<test::LicenceEvent>& licence_events() {
    static const std::vector<test::LicenceEvent> events = {
        {"lt_drive", 21, 1, {}},            // c1: road and drivers' file
        {"lt_stand", 22, 2, {}},            // c2: road, no drivers' file
        {"lt_lead", 23, 2, {{68, 6}}},      // kind 6: car 0 must not lead
        {"lt_roadless", 24, 3, {}},         // c3: no road
        {"lt_nofile", 25, 5, {}},           // c5: no course file
        {"lt_disc", 26, 2, {}},             // its demonstration lies on the disc
        {"lt_roll", 27, 1, {{20, 0x9C}, {21, 0xFF}, {66, 40}}}, // c1: a rolling start, 100 m back at 40 km/h
        {"lt_grip", 28, 2, {{84, 0xFB}, {85, 30}}}, // c2: grip classes 0, -5, 30 and 0
    };
    return events;
}

// A pad frame whose pedals are analogue (flag 2 in its first byte): a digital frame reads only
// the throttle's low four bits, so 4,096 there is a released pedal.
PadRecord pedal(std::int16_t throttle, std::int16_t brake = 0) {
    PadRecord p;
    p.button_a = 2 | 4;
    p.throttle = throttle;
    p.brake = brake;
    return p;
}

// The stock car of the driving volume, once it is made.
sim::Equipment& the_car() {
    static sim::Equipment car;
    return car;
}

replay::Demonstration demonstration(std::size_t cars, const std::vector<PadRecord>& pads, std::int64_t run_ms = 12345) {
    RecordingSetup s;
    s.kind = "RaceLicense";
    s.laps = 2;
    s.run_ms = run_ms;
    std::vector<sim::Entry> entries(cars);
    for (std::size_t i = 0; i < cars; ++i) {
        entries[i].equipment = the_car();
        entries[i].grid_place = static_cast<std::int32_t>(i);
    }
    return make_recording(s, entries, pads);
}

replay::Demonstration demonstration(std::size_t cars, std::size_t records, std::int16_t throttle,
                                    std::int64_t run_ms = 12345) {
    return demonstration(cars, std::vector<PadRecord>(records, pedal(throttle)), run_ms);
}

struct World {
    test::TempDir dir;
    test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    World() {
        test::driving_recorded_volume(volume, licence_events());
        the_car() = volume.car;
        std::vector<test::GameFile> files = volume.files;
        const std::vector<std::uint8_t> file = test::demonstration_file(demonstration(1, 30, 0, 4321));
        files.push_back({replay::demonstration_path("lt_disc"), std::string(file.begin(), file.end()), false});
        test::GameDiscSpec spec = test::full_disc(files);
        spec.program = test::demonstration_program_file(test::driving_recorded_program_bytes());
        disc = Disc::open(test::make_game_iso(dir / "demo.iso", spec).string());
    }
    db::SpecDb& db() { return volume.parts.db(); }
};

class DemonstrationRuns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::require_program("xorriso")) return;
        world_ = new World();
    }
    static void TearDownTestSuite() {
        delete world_;
        world_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(world_, nullptr); }

    static DemonstrationRun run(const std::string& name, const sim::ai::DemoRun* demo, std::int32_t extra = 60,
                                const std::function<void(std::uint64_t, const sim::Session&)>& on_step = {}) {
        DemonstrationOptions options;
        options.extra_steps = extra;
        options.gadgets = true;
        options.demonstration = demo;
        options.tables = &test::fake_spec();
        options.on_step = on_step;
        return run_demonstration(*world_->disc, world_->db(), name, options);
    }

    static World* world_;
};

World* DemonstrationRuns::world_ = nullptr;

// The digest run's length: enough for the computer's car to lap the ring.
constexpr std::uint64_t kDigestSteps = 4200;

TEST_F(DemonstrationRuns, TheStepLimitFollowsTheRecordingRateAndTheExtraSteps) {
    struct Case {
        int rate;
        std::int32_t extra;
        std::uint64_t steps;
    };
    // A car that stands never finishes, so each run goes to its limit.
    const Case cases[] = {{60, 60, 660}, {50, 60, 780}, {60, -5, 600}, {50, 0, 720}, {60, 0, 600}};
    for (const Case& c : cases) {
        const auto demo = sim::ai::DemoRun::from_demonstration("lt_stand", demonstration(1, 600, 0), c.rate);
        ASSERT_EQ(demo.rate(), c.rate);
        std::uint64_t calls = 0, last = 0;
        const DemonstrationRun r = run("lt_stand", &demo, c.extra, [&](std::uint64_t s, const sim::Session&) {
            ++calls;
            last = s;
        });
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.steps, c.steps) << c.rate << " " << c.extra;
        EXPECT_EQ(calls, c.steps);
        EXPECT_EQ(last + 1, c.steps);
        EXPECT_EQ(r.ours_ms, -1) << "no end";
        EXPECT_EQ(r.fail, 0);
        EXPECT_EQ(r.recorded_ms, 12345);
        EXPECT_EQ(r.course, "c2");
        EXPECT_EQ(demonstration_steps(demo, c.extra), c.steps);
    }
}

TEST_F(DemonstrationRuns, ARecordingWithoutStreamsRunsOnlyTheExtraSteps) {
    replay::Demonstration streamless = demonstration(1, 10, 0);
    streamless.recorders.clear();
    const auto bare = sim::ai::DemoRun::from_demonstration("lt_stand", streamless, 60);
    EXPECT_EQ(demonstration_steps(bare, 60), 60u);
    EXPECT_EQ(demonstration_steps(bare, -5), 0u);
    const DemonstrationRun r = run("lt_stand", &bare, 7);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.steps, 7u);
}

TEST_F(DemonstrationRuns, RefusalsSayWhyAndRunNothing) {
    const auto demo = sim::ai::DemoRun::from_demonstration("x", demonstration(1, 30, 0, 777), 60);
    struct Case {
        const char* name;
        bool given;
        const char* message;
        std::int32_t recorded;
    };
    const Case cases[] = {
        {"lt_absent", false, "no demonstration replay/license/lt_absent", -1},
        {"no_such_event", true, "no event no_such_event", 777},
        {"lt_nofile", true, "no course c5", 777},
        {"lt_roadless", true, "no road", 777},
    };
    for (const Case& c : cases) {
        int calls = 0;
        const DemonstrationRun r =
            run(c.name, c.given ? &demo : nullptr, 60, [&](std::uint64_t, const sim::Session&) { ++calls; });
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.steps, 0u) << c.name;
        EXPECT_EQ(r.ours_ms, -1) << c.name;
        EXPECT_EQ(r.recorded_ms, c.recorded) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
    }
}

// The event row's four grip class bytes at 83 are the session's grip class, a zero read as the
// single race's 20, as the race world and the recorded races set it.
TEST_F(DemonstrationRuns, TheSessionsGripClassIsTheEventRowsWithZeroAsTwenty) {
    const auto demo = sim::ai::DemoRun::from_demonstration("lt_grip", demonstration(1, 10, 0), 60);
    for (const auto& [name, grip] : {std::pair{"lt_grip", std::array<std::int8_t, 4>{20, -5, 30, 20}},
                                     std::pair{"lt_stand", std::array<std::int8_t, 4>{20, 20, 20, 20}}}) {
        std::vector<std::array<std::int8_t, 4>> seen;
        const DemonstrationRun r = run(name, &demo, 0, [&](std::uint64_t, const sim::Session& session) {
            seen.push_back(session.rules_tables.class_grip);
        });
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_FALSE(seen.empty()) << name;
        for (const auto& g : seen) EXPECT_EQ(g, grip) << name;
    }
}

TEST_F(DemonstrationRuns, TheDiscsOwnDemonstrationIsLoadedByName) {
    const DemonstrationRun r = run("lt_disc", nullptr, 10);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.recorded_ms, 4321);
    EXPECT_EQ(r.steps, 40u) << "30 records at 60 a second and 10 more";
    EXPECT_EQ(r.message, "");
}

TEST_F(DemonstrationRuns, KindSixFailsOnceCarZeroLeadsButOnlyAfterTheCountdown) {
    std::vector<std::uint64_t> racing; // the session's racing steps after each run step
    const auto two = sim::ai::DemoRun::from_demonstration("lt_lead", demonstration(2, 600, 0), 60);
    const DemonstrationRun r = run("lt_lead", &two, 60, [&](std::uint64_t, const sim::Session& session) {
        racing.push_back(session.step_count);
    });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.kind, 6);
    EXPECT_EQ(r.fail, 6);
    EXPECT_EQ(r.ours_ms, -1);
    ASSERT_EQ(racing.size(), r.steps);
    ASSERT_GE(racing.size(), 2u) << "the countdown holds the first steps";
    // Every held step ran no check; the first racing step is the one that fails.
    for (std::size_t i = 0; i + 1 < racing.size(); ++i) EXPECT_EQ(racing[i], 0u) << i;
    EXPECT_GE(racing.back(), 1u);

    const auto one = sim::ai::DemoRun::from_demonstration("lt_lead", demonstration(1, 600, 0), 60);
    const DemonstrationRun alone = run("lt_lead", &one, 0);
    ASSERT_TRUE(alone.ok) << alone.message;
    EXPECT_EQ(alone.fail, 0) << "a car alone cannot fail the leader rule";
    EXPECT_EQ(alone.steps, 600u) << "past the countdown to its limit";
}

// A rolling start on the ring: the session holds the car (its held byte 1) and so the computer
// drivers hold it rolling on its line round the ring, on the road, until it crosses the line,
// where it is released and drives on. (A car the drivers do not hold runs straight off the
// ring and never reaches the line.)
TEST_F(DemonstrationRuns, ARollingStartFollowsItsLineToTheLineAndIsReleasedThere) {
    const auto demo = sim::ai::DemoRun::from_demonstration("lt_roll", demonstration(1, 900, 2048), 60);
    struct Step {
        bool on_road;
        std::uint8_t held;
        std::int32_t crossings;
    };
    std::vector<Step> steps;
    const DemonstrationRun r = run("lt_roll", &demo, 0, [&](std::uint64_t, const sim::Session& session) {
        const CarState& c = session.cars()[0];
        sim::GroundHit hit;
        const course::Vec3 above{c.position[0], c.position[1] + 2, c.position[2]};
        steps.push_back({session.road->cast_down(above, hit), c.computer_driven, c.crossings});
    });
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(steps.size(), 900u);
    ASSERT_EQ(steps.front().crossings, -1) << "the start lies behind the line";
    std::size_t crossed = 0;
    while (crossed < steps.size() && steps[crossed].crossings < 0) ++crossed;
    ASSERT_LT(crossed, steps.size()) << "the held car reaches the line";
    for (std::size_t s = 0; s < crossed; ++s) {
        ASSERT_TRUE(steps[s].on_road) << "held on its line, on the road, step " << s;
        ASSERT_EQ(steps[s].held, 1) << "held until the line, step " << s;
    }
    EXPECT_EQ(steps[crossed].held, 0) << "released as it crosses the line";
    EXPECT_EQ(steps.back().held, 0);
    EXPECT_TRUE(steps.back().on_road);
}

TEST(LicenceSurface, WordsRepeatEveryThirtyTwoBytesAndForelapNeverCounts) {
    // The first 24 words are the program's surface table; every third one is set.
    std::map<std::uint32_t, std::uint8_t> bytes;
    std::array<bool, 24> set{};
    for (std::uint32_t k = 0; k < 24; ++k) {
        set[k] = k % 3 == 0;
        for (std::uint32_t b = 0; b < 4; ++b)
            bytes[kLicenceSurfaceWords + 4 * k + b] = set[k] && b == k % 4 ? static_cast<std::uint8_t>(0x10 + k) : 0;
    }
    const sim::Program full = test::spec_program(bytes);
    ASSERT_TRUE(full.full_game);
    const OffSurface off = licence_surface_check(full);
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        if (b % 32 < 24) {
            EXPECT_EQ(off(byte), set[b % 32]) << b;
        }
        EXPECT_EQ(off(byte), full.u32(kLicenceSurfaceWords + 4 * (b % 32)) != 0) << b;
        if (b + 32 < 256) {
            EXPECT_EQ(off(byte), off(static_cast<std::uint8_t>(b + 32))) << b;
        }
    }

    test::FakeProgram fake;
    for (std::uint32_t k = 0; k < 32; ++k) fake.put32(kLicenceSurfaceWords + 4 * k, 0xFFFFFFFFu);
    const sim::Program forelap = sim::Program::from_core(fake.image(), true);
    ASSERT_TRUE(forelap.forelap);
    const OffSurface never = licence_surface_check(forelap);
    for (unsigned b = 0; b < 256; ++b) EXPECT_FALSE(never(static_cast<std::uint8_t>(b))) << b;
}

TEST_F(DemonstrationRuns, APinnedDigestOfADrivingRunCatchesChanges) {
    // Two cars on the ring with the drivers' file: car 0 on its recorded analogue pedals (full
    // throttle for about four seconds after the start hold, then the brake), car 1 driven by its
    // computer driver once the countdown is over, through a lap.
    std::vector<PadRecord> pads(kDigestSteps, pedal(0, 4096));
    for (std::size_t k = 0; k < 870; ++k) pads[k] = pedal(4096);
    const auto demo = sim::ai::DemoRun::from_demonstration("lt_drive", demonstration(2, pads), 60);
    std::uint64_t digest = torv::kFnv1aBasis;
    std::vector<CarState> first, last;
    std::optional<test::RaceProgress> progress;
    float fastest = 0;
    const DemonstrationRun r = run("lt_drive", &demo, 0, [&](std::uint64_t s, const sim::Session& session) {
        for (const CarState& c : session.cars())
            for (float v : c.position) {
                std::array<std::uint8_t, 4> bytes{};
                std::memcpy(bytes.data(), &v, 4);
                digest = torv::fnv1a64(bytes, digest);
            }
        if (s == 0) {
            first.assign(session.cars().begin(), session.cars().end());
            progress.emplace(*session.runway);
        }
        last.assign(session.cars().begin(), session.cars().end());
        progress->see(session.cars());
        // A car's crossings are its completed laps: -1 on a grid place behind the line.
        for (std::size_t i = 0; i < last.size(); ++i) progress->laps(i, last[i].crossings);
        fastest = std::max(fastest, last[0].speed);
    });
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.steps, kDigestSteps);
    ASSERT_EQ(last.size(), 2u);
    // The run did what it stands for before its digest counts.
    ASSERT_TRUE(progress);
    // Car 0 has no steering on its pads and is asked to stop; the computer's car laps.
    ASSERT_EQ(progress->failure({0, 1}), "");
    ASSERT_GT(fastest, 4.0f) << "car 0 pulls away under its recorded throttle";
    ASSERT_GT(last[0].distance, first[0].distance + 15.0f) << "car 0 moves forward along the lap";
    ASSERT_LT(last[0].speed, 0.5f) << "and stops under its recorded brake";
    ASSERT_GE(progress->laps_of(1), 1) << "the computer's car laps";
    ASSERT_GT(progress->top_speed(), 10.0f);
    EXPECT_EQ(digest, 11158708233163066164ull) << std::hex << digest;
}

} // namespace
} // namespace kelv::race
