// The kelv program running the scripted two-player battle (KELV_RACE players=2) windowless on
// a synthetic disc under the test's X server, on Mesa's software Vulkan: both computer-driven
// cars finish their lap, Cross starts the replay, and the program's log is read back. Two runs
// log the same steps (their sha256sum digests agree); without KELV_RUN_LOG no step is logged.

#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

// Cars car_a and car_b and one course "c1": a ring of 16 gates of 20 m.
std::filesystem::path split_disc(const TempDir& dir) {
    return make_game_iso(dir / "game.iso", full_disc(race_disc_files(two_car_ring(20))));
}

struct BattleRun {
    int status = -1;
    std::string out;
    std::string log;
};

// After the countdown's 600 steps both cars finish their lap of the 20 m ring before step
// 1450; Cross at frame 1500 starts the replay of those steps, which ends before the quit. A
// frame may run more than one step (at most four) when it took longer than a step, so the
// steps of a frame are not fixed.
constexpr int kCross = 1500;
constexpr int kFinished = 1440;
constexpr const char* kBattleKeys = "wait1500,cross,wait1600,quit";

BattleRun run_battle(const TempDir& dir, const Xvfb& x, const std::string& env, const std::string& keys) {
    const std::filesystem::path iso = split_disc(dir);
    write_file(dir / "config.ini", "[video]\nanisotropy = 1\n");
    const std::string command =
        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
        "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ASAN_OPTIONS=detect_leaks=0 "
        "SDL_VIDEODRIVER=x11 DISPLAY=" + x.display() + " SDL_AUDIO_DRIVER=dummy KELV_WINDOW=320x240 KELV_DATA_DIR=" +
        dir.path().string() + " KELV_RACE=\"players=2,course=c1,car=car_a,car2=car_b,ai=1,laps=1\" " + env + " \"" KELV_BINARY
        "\" " + iso.string() + " --screen race --headless --fast --keys \"" + keys + "\" 2>&1";
    const CommandOutput run = command_output(command);
    return {run.status, run.out, read_file(dir / "kelv.log")};
}

// The log's lines that hold `head`, from `head` on (the time and level before it dropped).
std::vector<std::string> lines_with(const std::string& log, const std::string& head) {
    std::vector<std::string> lines;
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1))
        lines.push_back(log.substr(at, log.find('\n', at) - at));
    return lines;
}

// The step lines of steps up to `last`.
std::vector<std::string> to_step(const std::vector<std::string>& lines, int last) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        int step = 0;
        if (std::sscanf(line.c_str(), "Split: step %d", &step) == 1 && step <= last) out.push_back(line);
    }
    return out;
}

std::string digest_of(const TempDir& dir, const std::vector<std::string>& lines, const std::string& name) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    write_file(dir / name, text);
    const CommandOutput run = command_output("sha256sum '" + (dir / name).string() + "'");
    EXPECT_EQ(run.status, 0);
    return run.out.substr(0, run.out.find(' '));
}

TEST(SplitProgram, BothCarsFinishTheReplayFollowsAndTwoRunsLogTheSameSteps) {
    if (!require_program("xorriso") || !require_program("sha256sum")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir first_dir, second_dir, quiet_dir;
    const BattleRun first = run_battle(first_dir, x, "KELV_RUN_LOG=60", kBattleKeys);
    ASSERT_EQ(first.status, 0) << first.out;
    const std::vector<std::string> finishes = lines_with(first.log, "Split: player ");
    ASSERT_EQ(finishes.size(), 2u) << first.log;
    int place = 0;
    double seconds = 0;
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string head = "Split: player " + std::to_string(p + 1) + " finishes, place %d, %lf s";
        bool found = false;
        for (const std::string& line : finishes)
            found = found || std::sscanf(line.c_str(), head.c_str(), &place, &seconds) == 2;
        EXPECT_TRUE(found) << first.log;
        EXPECT_GT(seconds, 1.0);
    }
    const std::vector<std::string> steps = lines_with(first.log, "Split: step ");
    // Both cars every 60 steps until the replay, which steps no race: without it the race
    // would step on for the 1,600 frames to the quit.
    ASSERT_GE(steps.size(), 2u * (kFinished / 60)) << first.log;
    int step = 0, lap = 0, at_place = 0, gear = 0;
    std::size_t car = 0;
    double d = 0, kmh = 0;
    ASSERT_EQ(std::sscanf(steps.back().c_str(), "Split: step %d car %zu: d %lf at %lf km/h gear %d lap %d place %d", &step,
                          &car, &d, &kmh, &gear, &lap, &at_place),
              7)
        << steps.back();
    EXPECT_EQ(car, 1u);
    // Frames are held to at least 1/60 s, so without the replay the race would step at least
    // once a frame to the quit (frame kCross + 1600); how many steps the frames to Cross ran
    // depends on the machine's load.
    EXPECT_LT(step, kCross + 1600);
    EXPECT_EQ(steps.size() % 2, 0u);

    const BattleRun second = run_battle(second_dir, x, "KELV_RUN_LOG=60", kBattleKeys);
    ASSERT_EQ(second.status, 0) << second.out;
    // Both runs' steps to the finish, as logged.
    const std::vector<std::string> raced = to_step(steps, kFinished);
    const std::vector<std::string> raced_again = to_step(lines_with(second.log, "Split: step "), kFinished);
    ASSERT_EQ(raced.size(), 2u * (kFinished / 60));
    for (std::size_t i = 0; i < raced.size() && i < raced_again.size(); ++i)
        if (raced[i] != raced_again[i]) {
            ADD_FAILURE() << "the runs part at\n" << raced[i] << "\n" << raced_again[i];
            break;
        }
    const std::string a = digest_of(first_dir, raced, "steps.txt");
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a, digest_of(second_dir, raced_again, "steps.txt"));
    std::printf("the battle's step lines: sha256 %s\n", a.c_str());

    const BattleRun quiet = run_battle(quiet_dir, x, "KELV_RUN_LOG=0", "wait1500,quit");
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_TRUE(lines_with(quiet.log, "Split: step ").empty());
    EXPECT_EQ(lines_with(quiet.log, "Split: player ").size(), 2u) << quiet.log;
}

} // namespace
} // namespace kelv::test
