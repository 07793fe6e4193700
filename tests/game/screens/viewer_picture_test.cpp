// The car viewer drawn on Mesa's software Vulkan under Xvfb over a synthetic disc whose cars
// are box cars: scripted "shot:" pictures, decoded by python3's zlib, show what KELV_VIEWER
// presets do to the camera once the car loads, what clean mode leaves out, and that a mouse
// wheel turns the zoom over the view but not over the list.

#include "game/app/app.h"
#include "game/screens/screens.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/home_disc.h"
#include "tests/support/running_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;

ScreenTable hub_only() {
    ScreenTable table;
    table["hub"] = [](App&, const ScreenArgs& args) { return make_hub_screen(args.flag); };
    return table;
}

struct Counts {
    long model = 0, header = 0, list = 0, view = 0, diff = -1;
};

// viewer_pixels.py's counts of each picture; `diff` against the picture before.
std::vector<Counts> count_pixels(const std::vector<fs::path>& pictures) {
    std::string command = "python3 '" KELV_SCREENS_TESTS "/viewer_pixels.py' 640";
    for (const fs::path& p : pictures) command += " '" + p.string() + "'";
    const test::CommandOutput out = test::command_output(command + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
    std::vector<Counts> counts;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
        Counts c;
        if (std::sscanf(line.c_str(), "model %ld header %ld list %ld view %ld", &c.model, &c.header, &c.list, &c.view) == 4)
            counts.push_back(c);
        else if (long d = 0; std::sscanf(line.c_str(), "diff %ld", &d) == 1 && !counts.empty())
            counts.back().diff = d;
    }
    EXPECT_EQ(counts.size(), pictures.size()) << out.out;
    return counts;
}

class ViewerPicture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::require_program("python3")) GTEST_SKIP();
        ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
        SDL_setenv_unsafe("DISPLAY", x_.display().c_str(), 1);
        std::vector<test::GameFile> files = test::home_disc_files({});
        files.push_back(test::car_model_labels());
        const std::vector<std::uint8_t> car = test::box_car();
        for (const char* model : {"car_a", "car_b", "car_hidden"})
            files.push_back({std::string("car/lod/") + model, std::string(car.begin(), car.end()), false});
        iso_ = test::make_game_iso(dir_ / "game.iso", test::full_disc(files));
    }
    void TearDown() override { SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1); }

    // Opens the car viewer with `preset` and runs `keys`; `between(k)` runs after picture k is
    // saved. The pictures are `names` in the test's folder.
    std::vector<fs::path> run(const std::string& preset, const std::vector<std::string>& names,
                              const std::function<void(App&, std::size_t)>& between = {}) {
        const fs::path out = dir_ / ("shots_" + std::to_string(runs_++));
        fs::create_directories(out);
        std::string keys = "wait30";
        std::vector<fs::path> pictures;
        for (const std::string& name : names) {
            keys += ",shot:" + name + ",wait20";
            pictures.push_back(out / (name + ".png"));
        }
        keys += ",quit";
        const test::ScopedEnv env("KELV_VIEWER", preset);
        test::RunningApp app({iso_.string(), "--screen", "cars", "--keys", keys, "--shot", (out / "last.png").string(),
                              "--shot-frame", "100000", "--fast"},
                             [](const fs::path& data) { test::write_file(data / "config.ini", "[video]\ngamma = 1.0\n"); },
                             &hub_only, true);
        EXPECT_TRUE(app.up);
        if (!app.up) return {};
        EXPECT_NE(app.app.gpu(), nullptr) << "no GPU context on the X server";
        std::size_t seen = 0;
        for (int frame = 0; frame < 2000; ++frame) {
            if (app.app.iterate() != SDL_APP_CONTINUE) break;
            while (seen < pictures.size() && fs::exists(pictures[seen])) {
                if (between) between(app.app, seen);
                ++seen;
            }
        }
        for (const fs::path& p : pictures) EXPECT_TRUE(fs::exists(p)) << p;
        return pictures;
    }

    test::Xvfb x_;
    test::TempDir dir_;
    fs::path iso_;
    int runs_ = 0;
};

// A mouse wheel event at (x, y) in the page's 640 x 360 units.
void wheel(App& app, float x, float y, float turns) {
    float wx = x, wy = y;
    SDL_RenderCoordinatesToWindow(app.renderer(), x, y, &wx, &wy);
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.windowID = SDL_GetWindowID(SDL_GetRenderWindow(app.renderer()));
    e.wheel.y = turns;
    e.wheel.mouse_x = wx;
    e.wheel.mouse_y = wy;
    app.event(e);
}

TEST_F(ViewerPicture, TheWheelZoomsOverTheViewButNotOverTheList) {
    const std::vector<fs::path> shots = run("spin=0,grid=0", {"before", "over_list", "over_view"}, [](App& app, std::size_t k) {
        if (k == 0) wheel(app, 60, 150, 5);
        if (k == 1) wheel(app, 400, 180, 5);
    });
    ASSERT_EQ(shots.size(), 3u);
    const std::vector<Counts> c = count_pixels(shots);
    ASSERT_EQ(c.size(), 3u);
    // The car drawn, the header band and the list shown.
    EXPECT_GT(c[0].view, 2000);
    EXPECT_GT(c[0].header, 1000);
    EXPECT_GT(c[0].list, 1000);
    EXPECT_EQ(c[1].diff, 0);
    // Zoomed in: the car covers more of the view.
    EXPECT_GT(c[2].diff, 1000);
    EXPECT_GT(c[2].view, c[1].view + 1000);
}

TEST_F(ViewerPicture, CleanDrawsOnlyTheCarAndThePresetTurnsAndZoomsTheLoadedView) {
    const std::vector<fs::path> plain = run("clean=1,spin=0,grid=0", {"plain"});
    const std::vector<fs::path> turned = run("clean=1,spin=0,grid=0,yaw=1.2", {"turned"});
    const std::vector<fs::path> near = run("clean=1,spin=0,grid=0,zoom=0.5", {"near"});
    ASSERT_EQ(plain.size() + turned.size() + near.size(), 3u);
    const std::vector<Counts> c = count_pixels({plain[0], turned[0], near[0]});
    ASSERT_EQ(c.size(), 3u);
    for (const Counts& k : c) {
        EXPECT_EQ(k.header, 0);
        EXPECT_EQ(k.list, 0);
    }
    EXPECT_GT(c[0].model, 2000);
    EXPECT_GT(c[1].diff, 1000);
    // Half the fitted distance: about four times the area.
    EXPECT_GT(c[2].model, 2 * c[0].model);
}

} // namespace
} // namespace kelv
