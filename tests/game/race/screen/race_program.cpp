// The kelv program run on a synthetic race disc with a scripted race (KELV_RACE): windowless
// and with a window under the test's X server, on Mesa's software Vulkan. The pictures the key
// script asks for are decoded by python3's zlib (their colours by the engine's PNG reader), a
// photo by djpeg, the program's log read back.

#include "engine/base/png.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vxm1_model_fixture.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string log;
};

// Two cars and one course "c1" whose runway is a ring of 16 gates of `radius` metres (40: a
// lap of about 250 m); `scenery` the course's scenery section when not empty.
std::filesystem::path race_disc(const TempDir& dir, float radius, const CourseBytes& scenery = {}) {
    RaceDiscSpec spec;
    spec.scenery = scenery;
    spec.course = "c1";
    spec.checkpoints = 16;
    spec.ring_radius = radius;
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const DbBytes courses = label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return make_game_iso(dir / "game.iso", full_disc(race_disc_files(spec)));
}

// Runs kelv on the disc under the X server: `race` is KELV_RACE, `env` more variables,
// `keys` the key script; `windowed` shows the run in a window, otherwise --headless; `radius`
// the ring's, `scenery` the course's scenery section when not empty. Textures
// are read without anisotropy: lavapipe's anisotropic filter takes minutes over a texture seen
// edge-on as a car passes the camera.
ProgramRun run_race(const TempDir& dir, const Xvfb& x, const std::string& race, const std::string& env,
             const std::string& keys, bool windowed, float radius = 40, const CourseBytes& scenery = {}) {
    const std::filesystem::path iso = race_disc(dir, radius, scenery);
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

// A key script with the frames it takes: a wait its count, a picture one, a press eight.
struct KeyScript {
    std::string keys;
    std::size_t frames = 0;
    void wait(std::size_t n) {
        add("wait" + std::to_string(n));
        frames += n;
    }
    void shot(const std::string& name) {
        add("shot:" + name);
        frames += 1;
    }
    void press(const std::string& button) {
        add(button);
        frames += 8;
    }
    std::string with_quit() const { return keys + "quit"; }

private:
    void add(const std::string& token) { keys += token + ","; }
};

// The index of the first run-log line from `from` on whose lap count differs from `lap` in
// the way asked (above it, or below it); -1 when there is none.
long first_lap(const std::vector<RunStep>& steps, std::size_t from, int lap, bool above) {
    for (std::size_t i = from; i < steps.size(); ++i)
        if (above ? steps[i].lap > lap : steps[i].lap < lap) return static_cast<long>(i);
    return -1;
}

// Car 0 finishes its `laps` laps before the Cross at frame `crossed`, and no step runs after
// the Cross: no new run begins.
void expect_finish_then_no_run(const std::vector<RunStep>& steps, int laps, std::size_t crossed, const std::string& log) {
    const int first_lap_count = steps[0].lap;
    const long finished = first_lap(steps, 0, first_lap_count + laps - 1, true);
    ASSERT_GE(finished, 0) << "car 0 never finished its " << laps << " laps\n" << log;
    EXPECT_LT(steps[static_cast<std::size_t>(finished)].step, crossed) << "car 0 finished after the Cross";
    EXPECT_LE(steps.back().step, crossed) << "a run went on after the Cross\n" << log;
}

// Where `line` was logged; the log's size when it was not.
std::size_t logged_at(const std::string& log, const std::string& line) {
    const std::size_t at = log.find(line);
    return at == std::string::npos ? log.size() : at;
}

struct Timing {
    std::size_t frames = 0;
    double mean = 0, median = 0, p99 = 0, worst = 0;
};

// The end-of-race log's timing line for `what` ("work per frame", "frame interval").
std::optional<Timing> timing_of(const std::string& log, const std::string& what) {
    const std::string head = "Drive: " + what + " over ";
    const std::size_t at = log.find(head);
    if (at == std::string::npos) return std::nullopt;
    Timing t;
    const std::string line = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    if (std::sscanf(line.c_str(), "%zu frames: mean %lf ms, median %lf, 99%% %lf, worst %lf", &t.frames, &t.mean,
                    &t.median, &t.p99, &t.worst) != 5)
        return std::nullopt;
    return t;
}

// The width and height of a JPEG file as djpeg decodes it to a PNM (0 0 when it does not),
// the whole raster read.
std::pair<int, int> jpeg_size(const std::filesystem::path& jpeg, const std::filesystem::path& pnm) {
    const CommandOutput run = command_output("djpeg -pnm -outfile " + pnm.string() + " " + jpeg.string() + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.out;
    if (run.status != 0) return {0, 0};
    const std::string bytes = read_file(pnm);
    int w = 0, h = 0, most = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &most, &used) != 3 || most != 255) return {0, 0};
    const std::size_t raster = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(used) + 1 + raster) << "the PNM's raster is not whole";
    return {w, h};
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

// A one-lap race runs to its finish and shows the plain results table (the disc has no
// results movie) until Cross; the run's replay plays to
// its end, and then, with no menus to go back to, the screen leaves to the home screen: no new
// run begins, the run's frame timing is logged as it leaves.
TEST_P(RaceProgramRun, AFinishedRaceShowsItsResultsAndLeavesToTheHomeScreenAfterItsReplay) {
    if (!require_program("xorriso") || !require_program("python3")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    // On the 20 m ring car 0 finishes near step 520.
    KeyScript keys;
    keys.wait(300);
    keys.shot("mid");
    keys.wait(300);
    keys.shot("results");
    keys.press("cross");
    const std::size_t crossed = keys.frames;
    keys.wait(60);
    keys.shot("replay");
    keys.wait(crossed + 240);
    keys.shot("home");
    const ProgramRun r = run_race(dir, x, "course=c1,car=car_a,cars=2,laps=1,ai=1,sim=rail,start=none",
                                  "KELV_RUN_LOG=60", keys.with_quit(), GetParam(), 20);
    ASSERT_EQ(r.status, 0) << r.out;

    const std::vector<RunStep> steps = run_steps(r.log, 0);
    ASSERT_FALSE(steps.empty()) << r.log;
    expect_finish_then_no_run(steps, 1, crossed, r.log);
    if (::testing::Test::HasFatalFailure()) return;

    // The panel at (140, 144) to (500, 216) of the 640 x 360 page: the table darkens all of it
    // and leaves the sky above it as it was; after Cross the panel is gone again.
    const std::vector<std::filesystem::path> pictures = {dir / "mid.png", dir / "results.png", dir / "replay.png",
                                                         dir / "home.png"};
    const std::vector<std::string> panel = picture_lines(pictures, "70 72 250 108");
    const std::vector<std::string> sky = picture_lines(pictures, "0 0 320 60");
    ASSERT_EQ(panel.size(), 10u);
    ASSERT_EQ(sky.size(), 10u);
    int w = 0, h = 0;
    long lit = 0;
    ASSERT_EQ(std::sscanf(panel[0].c_str(), "%d %d %ld", &w, &h, &lit), 3) << panel[0];
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 180);
    const long box = 180 * 36, above = 320 * 60;
    long shown = 0, closed = 0, sky_shown = 0, sky_closed = 0, sky_home = 0;
    ASSERT_EQ(std::sscanf(panel[3].c_str(), "box %ld", &shown), 1) << panel[3];
    ASSERT_EQ(std::sscanf(panel[6].c_str(), "box %ld", &closed), 1) << panel[6];
    ASSERT_EQ(std::sscanf(sky[3].c_str(), "box %ld", &sky_shown), 1) << sky[3];
    ASSERT_EQ(std::sscanf(sky[6].c_str(), "box %ld", &sky_closed), 1) << sky[6];
    ASSERT_EQ(std::sscanf(sky[9].c_str(), "box %ld", &sky_home), 1) << sky[9];
    EXPECT_GT(shown, box * 9 / 10) << "the results table is not drawn";
    EXPECT_GT(closed, box * 9 / 10) << "the results table stays after Cross";
    EXPECT_LT(sky_shown, above / 20);
    EXPECT_LT(sky_closed, above / 20);
    // The home screen's header and rows where the race's sky was.
    EXPECT_GT(sky_home, above / 10) << "the race is still on screen";

    const std::optional<Timing> work = timing_of(r.log, "work per frame");
    const std::optional<Timing> interval = timing_of(r.log, "frame interval");
    ASSERT_TRUE(work.has_value()) << r.log;
    ASSERT_TRUE(interval.has_value()) << r.log;
    for (const Timing& t : {*work, *interval}) {
        EXPECT_GT(t.frames, crossed / 2);
        EXPECT_GT(t.mean, 0);
        EXPECT_LE(t.median, t.p99);
        EXPECT_LE(t.p99, t.worst);
        EXPECT_LE(t.mean, t.worst);
    }
    EXPECT_LT(logged_at(r.log, "Drive: work per frame over "), logged_at(r.log, (dir / "home.png").string()))
        << "the report is logged when the race leaves";
}

// A two-lap race with the photo pause on runs to its results; Cross starts the replay, Select
// opens the photo pause there, Cross takes a 1280 x 960 photo (KELV_PHOTO_OUT, decoded by
// djpeg), Select closes the pause back to the replay, Start ends the replay early and the
// screen leaves to the home screen.
TEST_P(RaceProgramRun, APhotoTakenInTheReplayIsWrittenAndStartEndsTheReplay) {
    if (!require_program("xorriso") || !require_program("python3") || !require_program("djpeg")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const std::filesystem::path photo = dir / "photo.jpg";
    // On the 20 m ring car 0 finishes its two laps near step 920.
    KeyScript keys;
    keys.wait(1000);
    keys.press("cross");
    const std::size_t crossed = keys.frames;
    keys.wait(60);
    keys.press("select");
    keys.wait(30);
    keys.shot("pause");
    keys.press("cross");
    keys.wait(90);
    keys.press("select");
    keys.wait(30);
    keys.shot("replay");
    keys.press("start");
    keys.wait(180);
    keys.shot("home");
    const ProgramRun r = run_race(dir, x, "course=c1,car=car_a,cars=2,laps=2,ai=1,sim=rail,start=none,photo=1",
                                  "KELV_RUN_LOG=60 KELV_PHOTO_OUT=" + photo.string(), keys.with_quit(), GetParam(), 20);
    ASSERT_EQ(r.status, 0) << r.out;

    EXPECT_NE(r.log.find("Photo pause: a photo of 1280 x 960"), std::string::npos) << r.log;
    // The pause covers the 4:3 canvas beside its preview in black; back in the replay the
    // scene shows there again.
    const std::vector<std::string> canvas = picture_lines({dir / "pause.png", dir / "replay.png"}, "230 10 270 100");
    ASSERT_EQ(canvas.size(), 4u);
    long covered = 0;
    ASSERT_EQ(std::sscanf(canvas[3].c_str(), "box %ld", &covered), 1) << canvas[3];
    EXPECT_GT(covered, 40 * 90 * 9 / 10) << "the photo pause did not show or did not close";
    ASSERT_TRUE(std::filesystem::is_regular_file(photo)) << r.log;
    EXPECT_EQ(jpeg_size(photo, dir / "photo.pnm"), (std::pair<int, int>{1280, 960}));

    const std::vector<RunStep> steps = run_steps(r.log, 0);
    ASSERT_FALSE(steps.empty()) << r.log;
    expect_finish_then_no_run(steps, 2, crossed, r.log);
    // The replay, far from its end, ends on Start: the race leaves with its report before the
    // last picture, which shows the home screen where the race's sky was.
    const std::size_t left = logged_at(r.log, "Drive: work per frame over ");
    EXPECT_LT(logged_at(r.log, (dir / "replay.png").string()), left);
    EXPECT_LT(left, logged_at(r.log, (dir / "home.png").string())) << r.log;
    const std::vector<std::string> sky = picture_lines({dir / "replay.png", dir / "home.png"}, "0 0 320 60");
    ASSERT_EQ(sky.size(), 4u);
    long changed = 0;
    ASSERT_EQ(std::sscanf(sky[3].c_str(), "box %ld", &changed), 1) << sky[3];
    EXPECT_GT(changed, 320 * 60 / 10) << "the race is still on screen";
}

// The course's scenery is one VXM1 quad facing up, the ground under the whole ring, textured
// magenta over white vertex colours: the race draws the ground in the texture's colour, not in
// the flat white of its vertices.
TEST(RaceProgram, TheCourseSceneryShowsItsTexture) {
    if (!require_program("xorriso")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const float y = -0.05f, far = 300;
    const CourseBytes ground =
        textured_quad_model(0x80FF00FFu, {{{-far, y, -far}, {-far, y, far}, {far, y, -far}, {far, y, far}}});
    const ProgramRun r = run_race(dir, x, "course=c1,car=car_a,cars=2,laps=1,ai=1,sim=rail,start=none,view=1", "",
                                  "wait30,shot:ground,quit", false, 40, ground);
    ASSERT_EQ(r.status, 0) << r.out;
    const torv::PngImage picture = torv::decode_png(read_bytes(dir / "ground.png"), 4096);
    ASSERT_EQ(picture.width, 320u);
    int magenta = 0, white = 0;
    for (const std::uint32_t p : picture.pixels) {
        const int red = p & 0xFF, green = p >> 8 & 0xFF, blue = p >> 16 & 0xFF;
        magenta += red > 120 && blue > 120 && green < red / 3 && green < blue / 3 ? 1 : 0;
        white += red > 200 && green > 200 && blue > 200 ? 1 : 0;
    }
    const int all = static_cast<int>(picture.pixels.size());
    EXPECT_GT(magenta, all / 5) << "the ground does not show its texture\n" << r.log;
    EXPECT_LT(white, all / 10) << "the ground keeps the flat white of its vertices";
}

INSTANTIATE_TEST_SUITE_P(Runs, RaceProgramRun, ::testing::Values(false, true), run_kind);

} // namespace
} // namespace kelv::test
