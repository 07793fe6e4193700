// The kelv program run on a synthetic race disc with a scripted race (KELV_RACE): windowless
// and with a window under the test's X server, on Mesa's software Vulkan. The pictures the key
// script asks for are decoded by python3's zlib, the program's log read back.

#include "engine/base/png.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string log;
};

// Two cars and one course "c1" whose runway is a ring of 16 gates (a lap of about 250 m).
std::filesystem::path race_disc(const TempDir& dir) {
    RaceDiscSpec spec;
    spec.course = "c1";
    spec.checkpoints = 16;
    spec.ring_radius = 40;
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const DbBytes courses = label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return make_game_iso(dir / "game.iso", full_disc(race_disc_files(spec)));
}

// Runs kelv on the disc under the X server: `race` is KELV_RACE, `env` more variables,
// `keys` the key script; `windowed` shows the run in a window, otherwise --headless. Textures
// are read without anisotropy: lavapipe's anisotropic filter takes minutes over a texture seen
// edge-on as a car passes the camera.
ProgramRun run_race(const TempDir& dir, const Xvfb& x, const std::string& race, const std::string& env,
             const std::string& keys, bool windowed) {
    const std::filesystem::path iso = race_disc(dir);
    write_file(dir / "config.ini", "[video]\nanisotropy = 1\n");
    const std::string command =
        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
        "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ASAN_OPTIONS=detect_leaks=0 "
        "SDL_VIDEODRIVER=x11 DISPLAY=" + x.display() + " SDL_AUDIO_DRIVER=dummy KELV_WINDOW=320x240 KELV_DATA_DIR=" +
        dir.path().string() + " KELV_RACE=\"" + race + "\" " + env + " \"" KELV_BINARY "\" " + iso.string() +
        " --screen race " + (windowed ? "--visible" : "--headless") + " --fast --shot " + (dir / "last.png").string() +
        " --shot-frame 1000000 --keys \"" + keys + "\"";
    ProgramRun r;
    CommandOutput run = command_output(command + " 2>&1");
    r.status = run.status;
    r.out = std::move(run.out);
    r.log = read_file(dir / "kelv.log");
    return r;
}

// The pictures' lines from race_program_png.py: "<w> <h> <lit>" a picture, "diff <n>" and
// "box <n>" against the one before.
std::vector<std::string> picture_lines(const std::vector<std::filesystem::path>& pictures, const std::string& box = {}) {
    std::string command = "python3 " KELV_RACE_TEST_DIR "/race_program_png.py";
    for (const auto& p : pictures) command += " " + p.string();
    if (!box.empty()) command += " --box " + box;
    const CommandOutput run = command_output(command + " 2>&1");
    const std::string& out = run.out;
    EXPECT_EQ(run.status, 0) << out;
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

struct RunStep {
    std::size_t step = 0;
    double distance = 0;
    int lap = 0;
};

// Car `car`'s run-log lines in the order logged.
std::vector<RunStep> run_steps(const std::string& log, std::size_t car) {
    std::vector<RunStep> steps;
    std::size_t at = 0;
    const std::string head = "Drive: run step ";
    while ((at = log.find(head, at)) != std::string::npos) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end - at);
        at = end;
        RunStep s;
        std::size_t which = 0;
        double kmh = 0, x = 0, z = 0;
        int gear = 0;
        if (std::sscanf(line.c_str(), "Drive: run step %zu car %zu: d %lf at %lf km/h (%lf, %lf) gear %d lap %d", &s.step,
                        &which, &s.distance, &kmh, &x, &z, &gear, &s.lap) == 8 &&
            which == car)
            steps.push_back(s);
    }
    return steps;
}

class RaceProgramRun : public ::testing::TestWithParam<bool> {};

std::string run_kind(const ::testing::TestParamInfo<bool>& info) { return info.param ? "windowed" : "windowless"; }

// The scripted race runs windowless (--headless) and in a window: the cars move, and the
// pictures at 1 s and 3 s have the window's width, are not black and differ.
TEST_P(RaceProgramRun, AScriptedRaceDrawsTheCarsMoving) {
    if (!require_program("xorriso") || !require_program("python3")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const ProgramRun r = run_race(dir, x, "course=c1,car=car_a,cars=2,laps=1,ai=1,sim=rail,start=none,view=1",
                                  "KELV_RUN_LOG=60", "wait60,shot:one,wait120,shot:two,quit", GetParam());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<RunStep> steps = run_steps(r.log, 0);
    ASSERT_GE(steps.size(), 2u) << r.log;
    EXPECT_EQ(steps[0].step, 60u);
    EXPECT_EQ(steps[1].step, 120u);
    EXPECT_GT(steps[1].distance, steps[0].distance + 5) << r.log;
    const std::vector<std::string> lines = picture_lines({dir / "one.png", dir / "two.png"});
    ASSERT_EQ(lines.size(), 3u);
    int w[2] = {}, h[2] = {};
    long lit[2] = {};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(std::sscanf(lines[static_cast<std::size_t>(i)].c_str(), "%d %d %ld", &w[i], &h[i], &lit[i]), 3);
    EXPECT_EQ(w[0], 320);
    EXPECT_EQ(w[1], 320);
    EXPECT_EQ(h[0], h[1]);
    EXPECT_GT(lit[0], 0);
    EXPECT_GT(lit[1], 0);
    long differ = 0;
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "diff %ld", &differ), 1) << lines[2];
    EXPECT_GT(differ, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, RaceProgramRun, ::testing::Values(false, true), run_kind);

} // namespace
} // namespace kelv::test
