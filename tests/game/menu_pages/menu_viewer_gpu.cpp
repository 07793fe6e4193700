// The game screen with a GPU context (Mesa's software Vulkan under the fixture's X server):
// a race that starts at once in the loading mode "capture" waits behind the loading page,
// which shows the last frame of the menus, and then starts.

#include "engine/base/png.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/session/game_state.h"
#include "game/shell/screen_table.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/game/menu_pages/viewer_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <fstream>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

// An App brought up headless on the fixture's display, with its GPU context, on the fixed
// 1/60 s step (a picture far beyond the frames run fixes it; --fast keeps it from waiting).
struct GpuApp {
    TempDir dir;
    App app;
    bool up = false;

    GpuApp(const std::filesystem::path& iso, const std::string& config, std::vector<std::string> extra) {
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        SDL_setenv_unsafe("KELV_WINDOW", "640x360", 1);
        if (!config.empty()) std::ofstream(dir.path() / "config.ini") << config;
        std::vector<std::string> args = {"kelv",         "--headless", "--pace", "off", iso.string(), "--shot",
                                         (dir.path() / "never.png").string(), "--shot-frame", "100000", "--fast"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        app.set_screens(shell::screen_table());
        up = app.init(static_cast<int>(argv.size()), argv.data());
    }
    ~GpuApp() { app.shutdown(); }
};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A start page filled red, with a text face and a button "Go". The project sets the loading
// mode "capture" when it loads; the button asks for a replay (a race that starts at once) and
// finishes the project.
std::filesystem::path capture_disc(const TempDir& dir) {
    LayoutWidget red("ColorFace");
    red.set("name", std::string("Red"))
        .set("geometry", "rectangle", {"0", "0", "640", "480"})
        .list("color", {{"color", {"255", "0", "0", "255"}, nullptr}});
    LayoutWidget label("TextFace");
    label.set("name", std::string("Label")).set("text", std::string("hello"));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("StartPage")).child(red).child(label).child(layout_button("Go", 10, 10, 40, 20));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const std::string script =
        "MODULE_DEFINE StartRoot x\nFUNCTION_DEFINE onLoad(c)\n"
        "  VARIABLE_PUSH main MSystem 1\n  EVAL\n  ATTRIBUTE_PUSH SetLoadingMode\n  EVAL\n"
        "  STRING_CONST \"capture\"\n  CALL 1\n  POP\n"
        "end\nSET_STATE 0\n"
        "MODULE_DEFINE StartRoot StartPage Go x\nFUNCTION_DEFINE onActivate(c, e, w)\n"
        "  VARIABLE_PUSH main MGame 3\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH next_sequence\n"
        "  STRING_CONST \"replay\"\n  ASSIGN\n  POP\n"
        "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\n"
        "end\nSET_STATE 0\n";
    const std::vector<GameFile> files = {
        viewer_application_script(),
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {page}).text(), false},
        {"projects/start/start.adc", assemble_adch(script, "start"), true},
        // A car and a course, so that the race screen is made.
        {"specdb/DB/GENERIC_CAR.idi", text_of(label_list({{"car1", 1}}, 1))},
        {"specdb/DB/COURSE.idi", text_of(label_list({{"c1", 1}}, 2))},
        {"crs/c1", "course"},
    };
    return make_game_iso(dir / "game.iso", full_disc(files));
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A pixel of a picture the App saved, at fractions of its width and height.
Rgb pixel_of(const std::filesystem::path& png, double fx, double fy) {
    const std::string bytes = read_file(png);
    const torv::PngImage image = torv::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 4096);
    const auto x = static_cast<std::size_t>(fx * image.width);
    const auto y = static_cast<std::size_t>(fy * image.height);
    const std::uint32_t p = image.pixels[y * image.width + x];
    return {static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p >> 16 & 0xFF)};
}

Rgb centre_of(const std::filesystem::path& png) { return pixel_of(png, 0.5, 0.5); }

bool red(const Rgb& c) { return c.r > 200 && c.g < 60 && c.b < 60; }
bool black(const Rgb& c) { return c.r < 16 && c.g < 16 && c.b < 16; }

struct CaptureCase {
    const char* name;
    const char* loading_page; // the video setting
    int frames_shown;         // frames from the menus' end to the race
};

class MenuViewerCapture : public ::testing::TestWithParam<CaptureCase> {};

// The menus end on Cross asking for a replay, in the loading mode "capture". Their pages are
// closed from that frame on, yet the screen stays red: the loading page shows the frame the
// menus drew last, until it is ready (one frame drawn when quick, 1.2 s in the original
// form); then the race screen comes and the loading mode is back to "default".
TEST_P(MenuViewerCapture, TheLoadingPageShowsTheMenusLastFrameUntilTheRace) {
    if (!require_program("xorriso")) return;
    const CaptureCase& c = GetParam();
    TempDir dir;
    const auto iso = capture_disc(dir);
    GpuApp run(iso, std::string("[video]\nloading_page = ") + c.loading_page + "\n", {"--keys", "wait10,cross"});
    ASSERT_TRUE(run.up);
    ASSERT_NE(run.app.gpu(), nullptr) << "no GPU context";
    run.app.iterate();
    run.app.iterate();
    ASSERT_EQ(run.app.screen_count(), 2u);
    RuntimeSpy spy(menu::text_measure().measure);
    int finished_at = -1, race_at = -1;
    std::vector<std::filesystem::path> pictures;
    for (int frame = 0; frame < 200 && race_at < 0; ++frame) {
        pictures.push_back(dir.path() / ("frame" + std::to_string(frame) + ".png"));
        run.app.save_picture(pictures.back().string());
        run.app.iterate();
        ASSERT_NE(spy.runtime, nullptr);
        if (finished_at < 0 && spy.runtime->finished()) {
            finished_at = frame;
            EXPECT_TRUE(spy.runtime->pages().empty()); // nothing of the menus is drawn live
        }
        if (run.app.screen_count() == 3u) race_at = frame;
    }
    ASSERT_GE(finished_at, 0) << "the menus never finished";
    ASSERT_GE(race_at, 0) << "no race came";
    EXPECT_EQ(race_at - finished_at, c.frames_shown);
    ASSERT_GE(finished_at, 1);
    EXPECT_TRUE(red(centre_of(pictures[static_cast<std::size_t>(finished_at - 1)]))) << "the page before the end";
    for (int frame = finished_at; frame < race_at; ++frame) {
        const Rgb shown = centre_of(pictures[static_cast<std::size_t>(frame)]);
        EXPECT_TRUE(red(shown)) << "frame " << frame - finished_at << " after the end: " << shown.r << ", " << shown.g
                                << ", " << shown.b;
        // Over the 4:3 page area only: the border left of it (x0 = 80 of 640) stays black.
        EXPECT_TRUE(black(pixel_of(pictures[static_cast<std::size_t>(frame)], 0.0625, 0.5)));
    }
    EXPECT_EQ(spy.runtime->state().menu_mode, "default");
}

INSTANTIATE_TEST_SUITE_P(Loading, MenuViewerCapture,
                         ::testing::Values(CaptureCase{"quick", "quick", 1}, CaptureCase{"original", "original", 72}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::test
