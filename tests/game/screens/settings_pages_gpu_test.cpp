// The settings rows that need the GPU, on an App drawing through Mesa's software Vulkan in a
// window on Xvfb: anti-aliasing levels the device offers, the gamma slider and its Square, the
// graphics driver's name, the Views & replays rows picked with the pad, and the colours of
// warning rows as a saved picture shows them (decoded by python3).

#include "game/screens/settings/settings_screen.h"

#include "engine/render/gpu_context.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/screens/page_rows.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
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

std::string hex(torv::Color c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

// A drawn text and the colour its glyphs have on screen.
struct Look {
    std::string text;
    torv::Color colour;
};

// Saves the next frame's picture and checks, in the box of each text as that frame drew it,
// that some of its pixels have the text's colour and none has one of the others. Glyph edges
// blend into what lies under them: that can make white look grey, nothing else.
void expect_looks(ScreenHarness& h, const std::vector<Look>& looks) {
    ASSERT_TRUE(test::require_program("python3"));
    const std::string picture = (h.data_dir() / "looks.png").string();
    h.app().save_picture(picture);
    h.frame();
    ASSERT_TRUE(fs::exists(picture));
    char canvas[32];
    std::snprintf(canvas, sizeof canvas, "%g", h.app().ui()->width);
    std::string command = "python3 '" KELV_SCREENS_TESTS "/colour_counts.py' '" + picture + "' " + canvas + " 12";
    for (const Look& look : looks) {
        const torv::UiDraw* d = h.text(look.text);
        ASSERT_NE(d, nullptr) << "no text \"" << look.text << "\" was drawn";
        char box[96];
        std::snprintf(box, sizeof box, " %g,%g,%g,%g,", d->x - 1, d->y - 2, d->w + 2, d->h + 4);
        command += box + hex(look.colour) + ",40,100000";
        for (const torv::Color other : {torv::colors::kBad, torv::colors::kDim, torv::colors::kText})
            if (other != look.colour && !(look.colour == torv::colors::kText && other == torv::colors::kDim))
                command += box + hex(other) + ",0,0";
    }
    const test::CommandOutput out = test::command_output(command + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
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

// A failed opening's label stands out in the warning colour; the missing image's row keeps its
// grey name beside its warning value, and the reason's lines stay grey.
TEST_F(SettingsGpu, AFailedOpeningIsLabelledInTheWarningColour) {
    auto h = start("[video]\ngamma = 1.0\n[game]\nrecent1 = /nowhere/gone.iso\n");
    ASSERT_TRUE(h->up());
    ASSERT_NE(h->app().gpu(), nullptr);
    SettingsScreen& s = h->open(std::make_unique<SettingsScreen>(h->app(), SettingsScreen::kDiscPage, ""));
    const fs::path junk = h->data_dir() / "junk.iso";
    test::write_file(junk, "not a disc image");
    h->app().request_disc(junk.string());
    h->frame();
    h->frame();
    const std::string reason = h->app().disc_error();
    ASSERT_FALSE(reason.empty());
    ASSERT_NE(row(s, "The last one could not be opened"), nullptr);
    const std::vector<std::string> lines = torv::Ui::wrap(reason, 560);
    ASSERT_FALSE(lines.empty());
    expect_looks(*h, {{"The last one could not be opened", torv::colors::kBad},
                      {lines.front(), torv::colors::kDim},
                      {"gone.iso", torv::colors::kDim},
                      {"not found", torv::colors::kBad}});
}

// The row kit's warning rows: one without a value has its label in the warning colour, the
// others keep their labels as rows without the warning draw them and their values warn.
TEST_F(SettingsGpu, WarningRowsColourTheirValueOrWithoutOneTheirLabel) {
    auto h = start("[video]\ngamma = 1.0\n");
    ASSERT_TRUE(h->up());
    ASSERT_NE(h->app().gpu(), nullptr);
    auto page = std::make_unique<test::CallScreen>();
    page->on_render = [kept = std::make_shared<PageRows>()](App&, torv::Ui& ui) {
        PageRows& rows = *kept;
        rows.rows.clear();
        rows.action("Focused action", "its value", "go", [] {}).warn = true;
        rows.info("Information", "said").warn = true;
        rows.action("Action", "done", "go", [] {}).warn = true;
        PageRow& off = rows.action("Disabled", "unusable", "", [] {});
        off.warn = true;
        off.enabled = false;
        rows.info("Warning alone", "").warn = true;
        rows.info("Plain alone", "");
        rows.action("Plain action", "quiet", "go", [] {});
        rows.focus = 0;
        rows.render(ui, {20, 48, 600, 273}, true);
    };
    h->open(std::move(page));
    expect_looks(*h, {{"Focused action", torv::colors::kText},
                      {"its value", torv::colors::kBad},
                      {"Information", torv::colors::kText},
                      {"said", torv::colors::kBad},
                      {"Action", torv::colors::kDim},
                      {"done", torv::colors::kBad},
                      {"Disabled", torv::colors::kDim},
                      {"unusable", torv::colors::kBad},
                      {"Warning alone", torv::colors::kBad},
                      {"Plain alone", torv::colors::kDim},
                      {"Plain action", torv::colors::kDim},
                      {"quiet", torv::colors::kDim}});
}

} // namespace
} // namespace kelv
