// The settings rows that need the GPU, on an App drawing through Mesa's software Vulkan in a
// window on Xvfb: anti-aliasing levels the device offers, the gamma slider and its Square, the
// graphics driver's name, and the Views & replays rows picked with the pad.

#include "game/screens/settings/settings_screen.h"

#include "engine/render/gpu_context.h"
#include "game/app/app.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;
namespace fs = std::filesystem;

ScreenTable no_screens() { return {}; }

const PageRow* row(const SettingsScreen& s, std::string_view label) {
    for (const PageRow& r : s.rows().rows)
        if (r.label == label) return &r;
    return nullptr;
}

std::string value(const SettingsScreen& s, std::string_view label) {
    const PageRow* r = row(s, label);
    return r ? r->value : std::string("(no row)");
}

std::string focused(const SettingsScreen& s) {
    const int f = s.rows().focus;
    return f < 0 || f >= static_cast<int>(s.rows().rows.size()) ? std::string()
                                                                 : s.rows().rows[static_cast<std::size_t>(f)].label;
}

bool focus_on(ScreenHarness& h, SettingsScreen& s, std::string_view label) {
    for (int i = 0; i < 40 && focused(s) != label; ++i) h.frame(ScreenHarness::press(PadButton::Down));
    return focused(s) == label;
}

class SettingsGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        SDL_setenv_unsafe("DISPLAY", x.display().c_str(), 1);
    }
    void TearDown() override { SDL_setenv_unsafe("SDL_VIDEODRIVER", "offscreen", 1); }

    std::unique_ptr<ScreenHarness> start(const std::string& config) {
        auto h = std::make_unique<ScreenHarness>(
            std::vector<std::string>{},
            [&](const fs::path& d) {
                if (!config.empty()) test::write_file(d / "config.ini", config);
            },
            &no_screens, true);
        return h;
    }

    test::Xvfb x;
};

TEST_F(SettingsGpu, TheDisplayRowsReadTheDevice) {
    auto h = start("");
    ASSERT_TRUE(h->up());
    torv::render::GpuContext* gpu = h->app().gpu();
    ASSERT_NE(gpu, nullptr) << "no GPU context on the X server";
    SettingsScreen& s = h->open(std::make_unique<SettingsScreen>(h->app(), 0, ""));
    for (const char* on : {"Gamma", "Anti-aliasing", "3D resolution", "Dynamic resolution", "Cars and prizes in menus"})
        EXPECT_TRUE(row(s, on)->enabled) << on;
    EXPECT_EQ(row(s, "Anisotropic filtering")->enabled, gpu->anisotropy_available());
    EXPECT_EQ(value(s, "Graphics driver"), "Vulkan");

    // The levels the device offers, from "None".
    const std::vector<std::uint32_t> levels = gpu->msaa_levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front(), 1u);
    EXPECT_NE(std::find(levels.begin(), levels.end(), 4u), levels.end());
    ASSERT_TRUE(focus_on(*h, s, "Anti-aliasing"));
    std::vector<std::string> offered;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        offered.push_back(value(s, "Anti-aliasing"));
        h->frame(ScreenHarness::press(PadButton::Right));
    }
    std::sort(offered.begin(), offered.end());
    EXPECT_TRUE(std::binary_search(offered.begin(), offered.end(), "None"));
    EXPECT_TRUE(std::binary_search(offered.begin(), offered.end(), "4x MSAA"));
    EXPECT_EQ(offered.size(), levels.size());
    // Came round to the level it started on, which the device now uses.
    const std::string shown = value(s, "Anti-aliasing");
    const int in_use = 1 << static_cast<int>(gpu->sample_count());
    EXPECT_EQ(shown, in_use < 2 ? std::string("None") : std::to_string(in_use) + "x MSAA");
}

TEST_F(SettingsGpu, GammaStoresExactlyOneOnItsMarkAndSquareResetsIt) {
    auto h = start("[video]\ngamma = 0.9\n");
    ASSERT_TRUE(h->up());
    ASSERT_NE(h->app().gpu(), nullptr);
    SettingsScreen& s = h->open(std::make_unique<SettingsScreen>(h->app(), 0, ""));
    EXPECT_EQ(value(s, "Gamma"), "0.90");
    ASSERT_TRUE(focus_on(*h, s, "Gamma"));
    h->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Gamma"), "0.95");
    h->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(h->app().video().gamma, 1.0f);
    EXPECT_EQ(value(s, "Gamma"), "1.00, unchanged");
    EXPECT_EQ(h->config().find("gamma"), std::string::npos) << h->config();
    for (int i = 0; i < 7; ++i) h->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Gamma"), "1.35");
    EXPECT_NE(h->config().find("gamma = 1.35"), std::string::npos);
    EXPECT_EQ(row(s, "Gamma")->square_hint, "unchanged");
    h->frame(ScreenHarness::press(PadButton::Square));
    EXPECT_EQ(h->app().video().gamma, 1.0f);
    EXPECT_EQ(value(s, "Gamma"), "1.00, unchanged");
    // Dragged to the far ends.
    row(s, "Gamma")->drag(0.0f);
    h->frame();
    EXPECT_EQ(value(s, "Gamma"), "0.50");
    row(s, "Gamma")->drag(1.0f);
    h->frame();
    EXPECT_EQ(value(s, "Gamma"), "2.00");
}

TEST_F(SettingsGpu, ViewsRowsWriteNothingUntilPickedThenTheKeyAndSave) {
    auto h = start("[cameras]\nrace_views = ALL\n[video]\ndepth_of_field = blurry\n");
    ASSERT_TRUE(h->up());
    ASSERT_NE(h->app().gpu(), nullptr);
    const std::string before = h->config();
    SettingsScreen& s = h->open(std::make_unique<SettingsScreen>(h->app(), 3, ""));
    for (const PageRow& r : s.rows().rows) EXPECT_TRUE(r.enabled) << r.label;
    EXPECT_EQ(value(s, "Views"), "All");
    EXPECT_EQ(value(s, "Depth of field"), "High");
    h->frame();
    EXPECT_EQ(h->config(), before);
    ASSERT_TRUE(focus_on(*h, s, "Views"));
    h->frame(ScreenHarness::press(PadButton::Left));
    EXPECT_EQ(value(s, "Views"), "The game's three");
    EXPECT_NE(h->config().find("race_views = original"), std::string::npos) << h->config();
    EXPECT_NE(h->config().find("depth_of_field = blurry"), std::string::npos) << h->config();
    ASSERT_TRUE(focus_on(*h, s, "Depth of field"));
    h->frame(ScreenHarness::press(PadButton::Right));
    EXPECT_EQ(value(s, "Depth of field"), "Not drawn");
    EXPECT_NE(h->config().find("depth_of_field = off"), std::string::npos) << h->config();
}

} // namespace
} // namespace kelv
