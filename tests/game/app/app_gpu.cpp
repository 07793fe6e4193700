// The App's display members with a GPU context on Mesa's software Vulkan, under the
// renderer tests' private X server.

#include "game/app/app.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::LogCapture;

const char* const kBuilding = "VX4's 3D pipelines: building 3";
const char* const kWarmed = "VX4's 3D pipelines warmed: 3 in ";

// An App on the X server; `args` after the program name.
struct GpuApp {
    test::TempDir dir;
    App app;
    bool up = false;
    explicit GpuApp(std::vector<std::string> args, const char* window = "640x360", const std::string& config = {}) {
        if (!config.empty()) std::ofstream(dir / "config.ini") << config;
        // SDL keeps its own copy of the environment once it is up.
        SDL_setenv_unsafe("SDL_VIDEODRIVER", "x11", 1);
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        SDL_setenv_unsafe("KELV_WINDOW", window, 1);
        args.insert(args.begin(), "kelv");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        up = app.init(static_cast<int>(argv.size()), argv.data());
        SDL_unsetenv_unsafe("KELV_WINDOW");
    }
    ~GpuApp() { app.shutdown(); }
};

// False when the warm lines do not come within a minute.
bool wait_warmed(LogCapture& log, int count) {
    for (int waited = 0; log.count_containing(kWarmed) < count; ++waited) {
        if (waited > 60000) return false;
        SDL_Delay(1);
    }
    return true;
}

TEST(AppGpu, MsaaRestartsTheWarmerAnisotropyLeavesIt) {
    LogCapture log;
    GpuApp t({"--headless", "--pace", "off"}, "640x360", "[video]\nmsaa = 4\n");
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    ASSERT_TRUE(wait_warmed(log, 1)); // started at init

    settings::Video v = t.app.video();
    ASSERT_EQ(v.msaa, 4);
    v.anisotropy = v.anisotropy == 8 ? 16 : 8;
    t.app.set_video(v);
    EXPECT_EQ(t.app.gpu()->anisotropy(), v.anisotropy);
    t.app.warmer.stop(); // a thread started by mistake has logged by now
    EXPECT_EQ(log.count_containing(kBuilding), 1);

    v.msaa = 8;
    t.app.set_video(v);
    EXPECT_TRUE(t.app.warmer.running());
    ASSERT_TRUE(wait_warmed(log, 2));
    EXPECT_EQ(log.count_containing(kBuilding), 2);
    EXPECT_EQ(t.app.settings().get("video", "msaa"), "8");

    // The same settings again change nothing.
    t.app.set_video(v);
    t.app.warmer.stop();
    EXPECT_EQ(log.count_containing(kBuilding), 2);
}

struct DynamicCase {
    std::optional<float> stored;
    float scale;
    float ceiling;
};

TEST(AppGpu, DynamicScaleRulesOnALargeWindow) {
    GpuApp t({}, "3840x2160"); // an attended run
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(t.app.window(), &w, &h);
    ASSERT_EQ(w, 3840);
    ASSERT_EQ(h, 2160);
    EXPECT_FALSE(t.app.dynamic_on());
    EXPECT_EQ(t.app.gpu()->render_ceiling(), 0.0f);

    settings::Video v = t.app.video();
    v.dynamic_resolution = true;
    for (const DynamicCase& c : {DynamicCase{std::nullopt, 1.0f, 1.0f}, DynamicCase{0.75f, 0.75f, 0.75f}}) {
        v.render_scale = c.stored;
        t.app.set_video(v);
        EXPECT_TRUE(t.app.dynamic_on());
        EXPECT_FLOAT_EQ(t.app.gpu()->render_scale(), c.scale);
        EXPECT_FLOAT_EQ(t.app.gpu()->render_ceiling(), c.ceiling);
    }
    v.dynamic_resolution = false;
    t.app.set_video(v);
    EXPECT_FALSE(t.app.dynamic_on());
    EXPECT_EQ(t.app.gpu()->render_ceiling(), 0.0f);
    EXPECT_FLOAT_EQ(t.app.gpu()->render_scale(), 0.75f);
}

TEST(AppGpu, UnattendedRunNeverScalesDynamically) {
    GpuApp t({"--headless", "--pace", "off"}, "3840x2160");
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    settings::Video v = t.app.video();
    v.dynamic_resolution = true;
    t.app.set_video(v);
    EXPECT_FALSE(t.app.dynamic_on());
    EXPECT_EQ(t.app.gpu()->render_ceiling(), 0.0f);
    t.app.iterate();
    EXPECT_FALSE(t.app.dynamic_on());
}

} // namespace
} // namespace kelv
