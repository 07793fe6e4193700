// A page with one row of each kind in a real window (Xvfb, x11, Mesa's software Vulkan,
// neutral gamma), saved with --shot and read back by a python3 PNG decoder: the focused bar
// has kHighlight at its centre, the other bars kPanel.

#include "game/screens/page_header.h"
#include "game/screens/page_rows.h"

#include "game/app/app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelv {
namespace {

// The indices follow from build(): 0 heading, 1 action, 2 information, 3 choice, 4 slider, 5
// disabled action. The checks at the end of the test depend on this order.
class KindsPage final : public Screen {
public:
    PageRows rows;
    std::size_t choice = 1;
    float slider = 30;

    void update(App& app, double) override {
        build();
        rows.update(app);
    }
    void render(App& app, torv::Ui& ui) override {
        build();
        page_header(app, ui, "ROWS", "one of each", "< Back");
        rows.render(ui, {20, 30, 400, 170}, true);
    }

private:
    // Clears the row list but not the PageRows object, so the focus and the hits outlive the
    // rebuild. The setters write to this page's members, and the next build reads them back.
    void build() {
        static const std::vector<std::string> choices = {"a", "b", "c"};
        rows.rows.clear();
        rows.heading("H");
        rows.action("A", "", "go", [] {});
        rows.info("I", "i");
        rows.choice("C", choices, choice, [this](std::size_t i) { choice = i; });
        rows.slider("S", slider, 0, 100, 5, [](float v) { return std::to_string(static_cast<int>(v)); },
                    [this](float v) { slider = v; });
        rows.action("D", "", "", [] {}).enabled = false;
    }
};

// Gives six hex digits with the lowest byte first and drops the top byte: a colour whose low bytes
// are 0x34, 0x3a, 0x52 becomes "343a52".
std::string hex(torv::Color c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

TEST(PageRowsPicture, TheFocusedBarIsHighlightedOnScreen) {
    if (!test::require_program("python3")) return;
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the App starts.
    std::ofstream(dir / "config.ini") << "[video]\ngamma = 1.0\n";
    const std::string shot = (dir / "page.png").string();
    SDL_setenv_unsafe("DISPLAY", x.display().c_str(), 1);
    SDL_setenv_unsafe("SDL_VIDEODRIVER", "x11", 1);
    SDL_setenv_unsafe("SDL_AUDIO_DRIVER", "dummy", 1);
    SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
    SDL_setenv_unsafe("KELV_WINDOW", "1280x720", 1);
    std::vector<std::string> args = {"kelv", "--visible", "--shot", shot, "--shot-frame", "4", "--fast"};
    // These pointers lead into the strings of args, so args must stay unchanged for as long as
    // argv is used.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    std::vector<RowHit> hits;
    int focus = -1;
    {
        App app;
        ASSERT_TRUE(app.init(static_cast<int>(argv.size()), argv.data()));
        SDL_unsetenv_unsafe("KELV_WINDOW");
        auto page = std::make_unique<KindsPage>();
        // The App takes ownership of the page. This plain pointer is followed after the check that
        // the page is still on top, and hits and focus are copied out before shutdown.
        KindsPage* kept = page.get();
        app.push(std::move(page));
        SDL_AppResult result = SDL_APP_CONTINUE;
        // The cap ends the loop even if the run never reports success.
        for (int i = 0; i < 200 && result == SDL_APP_CONTINUE; ++i) result = app.iterate();
        EXPECT_EQ(result, SDL_APP_SUCCESS);
        ASSERT_EQ(app.top(), kept);
        hits = kept->rows.hits;
        focus = kept->rows.focus;
        app.shutdown();
    }
    SDL_unsetenv_unsafe("SDL_VIDEODRIVER");
    ASSERT_TRUE(std::filesystem::exists(shot));
    ASSERT_EQ(focus, 1);
    std::string command = "python3 \"" KELV_SCREENS_TESTS "/bar_colours.py\" \"" + shot + "\" 640";
    int bars = 0;
    // Four bars are expected from rows 1, 3, 4 and 5, so the heading must leave no hit here.
    for (const RowHit& hit : hits) {
        if (hit.index == 2) continue; // the information row has no bar
        const torv::Color want = hit.index == focus ? torv::colors::kHighlight : torv::colors::kPanel;
        char spec[96];
        std::snprintf(spec, sizeof spec, " %g,%g,%g,%g,", hit.row.x, hit.row.y, hit.row.w, hit.row.h);
        command += spec + hex(want);
        ++bars;
    }
    EXPECT_EQ(bars, 4);
    EXPECT_EQ(hex(torv::colors::kHighlight), "343a52");
    // Error output is merged in, so a failing script's message shows up in the assertion.
    const test::CommandOutput out = test::command_output(command + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
}

} // namespace
} // namespace kelv
