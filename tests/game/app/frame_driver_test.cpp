// The frame driver on a clock the test moves: pacing, steps, the fixed game clock, the fps,
// pictures, statistics and the warnings of long frames.

#include "game/app/frame_driver.h"

#include "engine/base/frame_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using kelv::FrameDriver;

namespace {

// Nanoseconds in a millisecond; the driver's clock counts in nanoseconds.
constexpr std::uint64_t kMs = 1'000'000;

// Time moves when the test adds to now or when the driver waits. A wait is recorded and also
// advances now, so the driver sees the time it asked for go by. The functions from clock() point
// to this object, which must therefore stay in place and outlive the driver's use of them.
struct FakeClock {
    std::uint64_t now = 5'000 * kMs;
    std::vector<std::uint64_t> delays;
    FrameDriver::Clock clock() {
        return {[this] { return now; },
                [this](std::uint64_t ns) {
                    delays.push_back(ns);
                    now += ns;
                }};
    }
};

// Stands in for the picture writer: it notes each path, writes no file and reports success.
struct Saved {
    std::vector<std::string> paths;
    std::function<bool(const std::string&)> save() {
        return [this](const std::string& p) {
            paths.push_back(p);
            return true;
        };
    }
};

} // namespace

TEST(FrameDriver, RealStepsAreClampedAndPacedRunsWait) {
    FakeClock c;
    FrameDriver d;
    d.configure({}, c.clock());
    d.start();
    c.now += 20 * kMs;
    EXPECT_DOUBLE_EQ(d.begin(60).dt, 0.02);
    c.now += 500 * kMs;
    EXPECT_DOUBLE_EQ(d.begin(60).dt, 0.1); // clamped
    EXPECT_TRUE(c.delays.empty());
    // Game time adds up the clamped steps, 20 + 100 ms, and not the 520 ms that passed on the
    // clock.
    EXPECT_EQ(d.game_time_ns(), 120 * kMs);
    EXPECT_FALSE(torv::frame_clock::fixed());

    FakeClock p;
    FrameDriver paced;
    paced.configure({.pace = 50}, p.clock());
    paced.start();
    p.now += 5 * kMs;
    FrameDriver::Step step = paced.begin(60);
    ASSERT_EQ(p.delays.size(), 1u);
    // 50 frames a second allow 20 ms each, and 5 ms have already passed.
    EXPECT_EQ(p.delays[0], 15 * kMs); // to 20 ms a frame
    // The step includes the wait: 5 + 15 ms.
    EXPECT_DOUBLE_EQ(step.dt, 0.02);
    // The display's rate, unknown: 60 a second.
    FakeClock q;
    FrameDriver display;
    // With a pace of -1 the rate comes from the argument of begin, and the 0 given there means
    // unknown. No time has passed, so the whole frame of 1,000,000,000 / 60 ns is waited for.
    display.configure({.pace = -1}, q.clock());
    display.start();
    display.begin(0);
    ASSERT_EQ(q.delays.size(), 1u);
    EXPECT_EQ(q.delays[0], 16'666'666u);
}

// Tests that enter the fixed mode do so in a child process: the mode lasts for the process.
TEST(FrameDriver, FixedStepRunsDriveTheEnginesClock) {
    kelv::test::in_child([] {
        FakeClock c;
        FrameDriver d;
        d.configure({.fixed_step = true, .shot_path = "/tmp/s.png", .hold_shot_pace = false}, c.clock());
        d.start();
        ASSERT_TRUE(torv::frame_clock::fixed());
        // The engine's clock belongs to the process, so the test measures from its present value
        // and does not expect it to start at 0.
        const std::uint64_t before = torv::frame_clock::now_ns();
        for (int i = 0; i < 3; ++i) {
            c.now += 90 * kMs;
            // The 90 ms that pass on the clock have no effect on the step.
            EXPECT_DOUBLE_EQ(d.begin(60).dt, 1.0 / 60.0);
        }
        EXPECT_TRUE(c.delays.empty()); // --fast: not held
        // Each step adds whole nanoseconds, so three make 49,999,998 and not 50,000,000.
        EXPECT_EQ(torv::frame_clock::now_ns() - before, 3 * 16'666'666u);
        EXPECT_EQ(d.game_time_ns(), 3 * 16'666'666u);
    });
}

TEST(FrameDriver, ShotFramesAreHeldToSixtyASecond) {
    kelv::test::in_child([] {
        FakeClock c;
        FrameDriver d;
        // hold_shot_pace is left at its default, which holds the pace even in a fixed-step run.
        d.configure({.fixed_step = true, .shot_path = "/tmp/s.png"}, c.clock());
        d.start();
        c.now += 6 * kMs;
        d.begin(60);
        ASSERT_EQ(c.delays.size(), 1u);
        // 16.67 ms a frame less the 6 ms already used; the tolerance of 1 ns allows for rounding.
        EXPECT_NEAR(static_cast<double>(c.delays[0]), 10'666'666.0, 1.0);
    });
}

TEST(FrameDriver, PicturesAndTheShotFrame) {
    kelv::test::in_child([] {
        kelv::test::TempDir dir;
        FakeClock c;
        FrameDriver d;
        d.configure({.fixed_step = true, .shot_path = "/out/s.png", .shot_frame = 3, .hold_shot_pace = false}, c.clock());
        d.start();
        Saved saved;
        // A named shot goes to the folder of shot_path with .png added, while save_picture uses
        // its path as given. Both are saved by the next take_pictures, in the order they were
        // asked for.
        d.name_next_shot("first");
        d.save_picture("/else/p.png");
        EXPECT_FALSE(d.take_pictures(16, dir.path().string() + "/", saved.save()));
        EXPECT_EQ(saved.paths, (std::vector<std::string>{"/out/first.png", "/else/p.png"}));
        EXPECT_FALSE(d.take_pictures(16, "", saved.save()));
        // take_pictures counts the frames itself, as begin is not called here, and returns true on
        // reaching shot_frame.
        EXPECT_TRUE(d.take_pictures(16, "", saved.save())); // the third frame
        EXPECT_EQ(saved.paths.back(), "/out/s.png");
        EXPECT_EQ(d.frames(), 3);

        // F12 pictures go to the screenshots folder.
        d.picture_wanted();
        d.take_pictures(16, dir.path().string() + "/", saved.save());
        // rfind from position 0 tests the beginning of the path; the rest of the name is left
        // unchecked.
        EXPECT_EQ(saved.paths.back().rfind(dir.path().string() + "/screenshots/KELV ", 0), 0u) << saved.paths.back();
    });
}

TEST(FrameDriver, FpsAndStatistics) {
    kelv::test::TempDir dir;
    const std::string stats = (dir / "stats.txt").string();
    FakeClock c;
    FrameDriver d;
    d.configure({.stats_path = stats, .windowless = true}, c.clock());
    d.start();
    Saved saved;
    for (int i = 0; i < 120; ++i) {
        c.now += 10 * kMs;
        FrameDriver::Step step = d.begin(60);
        d.set_readback_ms(1);
        // Each frame reports 10 ms, less 1 ms of read-back, so the first 60 average 9.00. Frame 70
        // falls in the second 60 and adds 5 ms there: (60 * 9 + 5) / 60 = 9.08.
        d.take_pictures(step.elapsed_ms + (i == 70 ? 5 : 0), "", saved.save());
        d.presented(step.start, c.now);
    }
    EXPECT_DOUBLE_EQ(d.fps(), 100);
    // The driver is still alive here, so its lines must reach the file as they are made and not
    // when it is destroyed.
    std::istringstream lines(kelv::test::read_file(dir / "stats.txt"));
    std::string line;
    // Each line is cut at its third space, which leaves the three fields that do not vary from run
    // to run.
    std::vector<std::string> got;
    while (std::getline(lines, line)) got.push_back(line.substr(0, line.find(' ', line.find(' ', line.find(' ') + 1) + 1)));
    // frame, seconds, mean work (the read-back taken off), then the longest and the memory.
    EXPECT_EQ(got, (std::vector<std::string>{"60 0.6 9.00", "120 1.2 9.08"}));
}

TEST(FrameDriver, LongPhasesAreWarnedAbout) {
    FakeClock c;
    FrameDriver d;
    d.configure({}, c.clock());
    d.start();
    kelv::test::LogCapture log;
    c.now += 10 * kMs;
    FrameDriver::Step step = d.begin(60);
    c.now += 300 * kMs; // work
    // Marks the end of the work and the start of presenting: the driver measures work from
    // step.start to here, and presenting from here to the time of the presented call.
    const std::uint64_t present_start = c.now;
    c.now += 260 * kMs; // presenting
    d.presented(step.start, present_start);
    c.now += 400 * kMs; // gap
    // The gap is known when the next frame begins, so this call is needed for the third warning,
    // which still names frame 0.
    d.begin(60);
    EXPECT_TRUE(log.has("Frame 0: its work took 300 ms"));
    EXPECT_TRUE(log.has("Frame 0: presenting took 260 ms"));
    EXPECT_TRUE(log.has("Frame 0: 400 ms between frames"));
}
