// The photo shoot end to end on an App with its window and GPU context (x11 on the fixture's
// X server, Mesa's software Vulkan): the menu viewer pushes the shoot of a synthetic disc whose
// course has a photo location, the disc's "photo_shoot" project shows the map window and the
// live view, then its page with the render face opens, and the picture the shoot develops is a
// JPEG that djpeg decodes at twice the picture's size.

#include "game/app/app.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/race/photo/photo_shoot.h"
#include "game/session/game_state.h"
#include "game/shell/screen_table.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/game/menu_pages/viewer_fixture.h"
#include "tests/support/crpm_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/photo_shoot_kit.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

LayoutWidget rect_of(const std::string& class_name, const std::string& name, int x, int y, int w, int h) {
    LayoutWidget out(class_name);
    out.set("name", name)
        .set("geometry", "rect", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    return out;
}

LayoutWidget text_face(const std::string& name, const std::string& text) {
    LayoutWidget label("TextFace");
    label.set("name", name).set("text", text);
    return label;
}

// The course "c1" with the photo location, the cars "first" and "a", the viewer's start and
// cursor projects, and the "photo_shoot" project: its first page holds the map window, the
// live view and a text, its second the render face.
std::filesystem::path shoot_disc(const TempDir& dir) {
    RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
    spec.photo_location = write_crpm(kPhotoLocation);
    SessionRaceDisc race = session_race_disc(spec);

    LayoutWidget shoot_page("RootWindow");
    shoot_page.set("name", std::string("ShootPage"))
        .child(rect_of("PhotoMapWindow", "Map", 0, 0, 200, 100))
        .child(rect_of("PhotoViewFace", "View", 300, 40, 160, 120))
        .child(text_face("Caption", "shoot"));
    LayoutWidget render_page("RootWindow");
    render_page.set("name", std::string("RenderPage"))
        .child(rect_of("PhotoRenderFace", "Render", 100, 120, 400, 300))
        .child(text_face("Developing", "developing"));
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(text_face("Label", "start"));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));

    std::vector<GameFile> files = race.files;
    files.push_back(viewer_application_script());
    files.push_back({"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true});
    files.push_back({"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false});
    files.push_back({"projects/photo_shoot/photo_shoot.mproject",
                     layout_root("ShootRoot", {shoot_page, render_page}).text(), false});
    GameDiscSpec disc = full_disc(files);
    disc.program = race.program;
    return make_game_iso(dir / "game.iso", disc);
}

// The game screen on the disc, headless on the fixture's display with its GPU context, on the
// fixed 1/60 s step.
struct GpuApp {
    TempDir dir;
    App app;
    bool up = false;

    GpuApp(const std::filesystem::path& iso, std::vector<std::string> extra) {
        SDL_setenv_unsafe("SDL_VIDEODRIVER", "x11", 1);
        SDL_setenv_unsafe("SDL_AUDIODRIVER", "dummy", 1);
        SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
        SDL_setenv_unsafe("KELV_WINDOW", "640x360", 1);
        std::vector<std::string> args = {"kelv", "--headless", "--pace", "off", iso.string(), "--fast"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        app.set_screens(shell::screen_table());
        up = app.init(static_cast<int>(argv.size()), argv.data());
        SDL_unsetenv_unsafe("KELV_WINDOW");
    }
    ~GpuApp() { app.shutdown(); }
};

TEST(PhotoShootEndToEnd, TheViewerPushesTheShootAndItsRenderFaceDevelopsAJpeg) {
    if (!require_program("xorriso") || !require_program("djpeg")) return;
    TempDir dir;
    const auto iso = shoot_disc(dir);
    const ScopedEnv menus("KELV_MENU", std::string("photo=c1,car=a"));
    // The spy outlives the App: the measure wraps it until the shoot puts the menus' back.
    std::unique_ptr<RuntimeSpy> spy;
    GpuApp run(iso, {});
    ASSERT_TRUE(run.up);
    ASSERT_NE(run.app.gpu(), nullptr) << "no GPU context";

    std::shared_ptr<menu::PhotoPicture> picture;
    bool shoot_seen = false, render_page_seen = false;
    int shoot_frames = 0;
    for (int frame = 0; frame < 400 && !picture; ++frame) {
        run.app.iterate();
        // Once the shoot is up its page drawer measures the texts: the spy learns the Runtime.
        if (!spy && run.app.screen_count() == 3u) spy = std::make_unique<RuntimeSpy>(menu::text_measure().measure);
        if (!spy || !spy->runtime) continue;
        menu::Runtime& rt = *spy->runtime;
        if (const auto& shoot = rt.photo_shoot()) {
            shoot_seen = true;
            EXPECT_EQ(shoot->course_code, "c1");
            EXPECT_EQ(shoot->car_label, "a");
        }
        // After some frames of the map and the live view the project pushes its render page, as
        // its scripts do, through the render context's page native.
        if (++shoot_frames == 20) {
            ASSERT_TRUE(rt.photo_picture() && rt.photo_picture()->jpeg.empty());
            ASSERT_NE(rt.root(), nullptr);
            const auto page = rt.root()->child("RenderPage");
            ASSERT_NE(page, nullptr);
            rt.vm().call(rt.vm().attribute(rt.render_context(), "pushPage"),
                         std::vector<script::Value>{page->as_value()});
        }
        for (const auto& page : rt.pages())
            if (page->name == "RenderPage") render_page_seen = true;
        if (rt.photo_picture() && !rt.photo_picture()->jpeg.empty()) picture = rt.photo_picture();
    }
    ASSERT_NE(spy, nullptr) << "the viewer pushed no shoot";
    ASSERT_NE(spy->runtime, nullptr) << "the shoot's pages were never measured";
    EXPECT_TRUE(shoot_seen);
    EXPECT_TRUE(render_page_seen);
    ASSERT_NE(picture, nullptr) << "no picture was developed";
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(picture->height, 960);

    // The outside check: djpeg reads the developed picture at 1280 x 960.
    const auto jpg = dir / "shot.jpg", ppm = dir / "shot.ppm";
    std::ofstream(jpg, std::ios::binary)
        .write(reinterpret_cast<const char*>(picture->jpeg.data()), static_cast<std::streamsize>(picture->jpeg.size()));
    ASSERT_EQ(run_command("djpeg -pnm -outfile " + ppm.string() + " " + jpg.string()), 0);
    const std::vector<std::uint8_t> decoded = read_bytes(ppm);
    const std::string head = "P6\n1280 960\n255\n";
    ASSERT_GT(decoded.size(), head.size());
    EXPECT_EQ(std::string(decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(head.size())), head);
    EXPECT_EQ(decoded.size(), head.size() + 1280u * 960u * 3u);
}

} // namespace
} // namespace kelv::test
