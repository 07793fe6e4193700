// The Cars viewer and the asset browser's model viewer on an App with its window and GPU
// context (Mesa's software Vulkan under Xvfb) over a disc whose car and model set carry grey
// textures, with a mod whose texture pack replaces them: the viewers draw the pack's pictures,
// with texture packs off the disc's, and a bad picture keeps the disc's with one warning.

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/screens/screens.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/game_disc.h"
#include "tests/support/home_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/texture_pack_mod.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::key_of_grey;
using test::leading;
using test::lit;

// Stored CT32 greys (console alpha 0x80 is opaque), one per texture so that the keys differ.
constexpr std::uint32_t kBodyGrey = 0x80606060u;
constexpr std::uint32_t kWheelGrey = 0x80303030u;
constexpr std::uint32_t kSetGrey = 0x80a0a0a0u;

// The pack's pictures, 8 x 8 (the disc's are 4 x 4).
constexpr std::uint32_t kBlue = 0xffff0000u;
constexpr std::uint32_t kRed = 0xff0000ffu;
constexpr std::uint32_t kSide = 8;

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// The car "car_a": a body box of a car's size in one grey, four box wheels in another.
Bytes textured_box_car() {
    test::CarParts parts;
    parts.body = test::textured_box_model_set({-1.0f, 0.0f, -2.2f}, {1.0f, 1.2f, 2.2f}, test::grey_set(kBodyGrey));
    parts.wheel =
        test::textured_box_model_set({-0.5f, -1.0f, -1.0f}, {0.5f, 1.0f, 1.0f}, test::grey_set(kWheelGrey), 4);
    return test::car_of(parts);
}

// The database with the cars' models, the car "car_a" and the model-set file "model/box.mdl".
test::GameDiscSpec viewer_disc() {
    std::vector<test::GameFile> files = test::home_disc_files({});
    files.push_back(test::car_model_labels());
    files.push_back({"car/lod/car_a", text_of(textured_box_car()), false});
    files.push_back({"model/box.mdl",
                     text_of(test::textured_box_model_set({-2.0f, -1.0f, -2.0f}, {2.0f, 1.0f, 2.0f},
                                                          test::grey_set(kSetGrey))),
                     false});
    return test::full_disc(files);
}

std::map<std::uint64_t, std::string> viewer_pictures() {
    return {{key_of_grey(kBodyGrey), test::png_of(kSide, kBlue)},
            {key_of_grey(kWheelGrey), test::png_of(kSide, kBlue)},
            {key_of_grey(kSetGrey), test::png_of(kSide, kRed)}};
}

// An App on the viewers' disc with the mod "pics"; the viewers draw the model alone, still.
struct ViewerApp {
    test::ScopedEnv preset{"KELV_VIEWER", std::string("clean=1,spin=0")};
    test::WindowApp t;
    std::unique_ptr<torv::Ui> ui;
    App::FrameInput next;
    int w = 0, h = 0;

    explicit ViewerApp(const std::map<std::uint64_t, std::string>& pictures)
        : t([&](const fs::path& data) { test::write_pack_mod(data, pictures); }) {}

    bool open(bool packs) {
        if (!t.up || !t.app.renderer() || !t.app.gpu()) return false;
        if (t.open(viewer_disc()) != "") return false;
        if (!packs) {
            settings::Video video = t.app.video();
            video.texture_packs = false;
            t.app.set_video(video);
        }
        if ((t.app.texture_pack() != nullptr) != packs) return false;
        test::whole_output(t.app.renderer(), w, h);
        ui = std::make_unique<torv::Ui>(t.app.renderer());
        t.app.set_input_source([this] { return std::exchange(next, App::FrameInput{}); });
        return true;
    }
    void push(ScreenPtr screen) {
        t.app.push(std::move(screen));
        t.app.apply_screen_changes();
    }
    void frame(torv::PadButton pressed) {
        next.menu.pressed = next.menu.held = torv::pad_bit(pressed);
        t.app.iterate();
    }
    void frame() { t.app.iterate(); }
    // The top screen drawn over black, read back.
    std::vector<std::uint8_t> picture() {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 4; ++i) // the pipelines are built on first use
            out = test::black_frame(t.app.renderer(), w, h, [&] { t.app.top()->render(t.app, *ui); });
        return out;
    }
};

// The Cars viewer of the first car, as the developer page opens it.
std::vector<std::uint8_t> cars_viewer(ViewerApp& v) {
    v.push(make_cars_screen(v.t.app));
    v.frame(); // the first car loads
    return v.picture();
}

// The browser on "model/box.mdl", Square to view its model sets, the first one loaded.
std::vector<std::uint8_t> browser_models(ViewerApp& v) {
    v.push(make_browser_screen("model/box.mdl"));
    v.frame(); // the file opens
    const std::size_t under = v.t.app.screen_count();
    v.frame(torv::PadButton::Square);
    EXPECT_EQ(v.t.app.screen_count(), under + 1) << "the browser pushed no model viewer";
    v.frame(); // the first set loads
    return v.picture();
}

struct Viewer {
    const char* name;
    std::function<std::vector<std::uint8_t>(ViewerApp&)> open;
    int channel; // the pack picture's leading channel
};

const Viewer kViewers[] = {{"cars viewer", cars_viewer, 2}, {"browser", browser_models, 0}};

TEST(ViewerTexturePack, TheViewersDrawThePacksPicturesAndWithPacksOffTheDiscs) {
    for (const Viewer& viewer : kViewers) {
        for (bool packs : {true, false}) {
            SCOPED_TRACE(std::string(viewer.name) + (packs ? ", packs on" : ", packs off"));
            ViewerApp v(viewer_pictures());
            ASSERT_TRUE(v.open(packs));
            const auto frame = viewer.open(v);
            const int many = v.w * v.h / 50;
            EXPECT_GT(lit(frame), many) << "the model is drawn";
            if (packs)
                EXPECT_GT(leading(frame, viewer.channel), many) << "in the pack's colour";
            else
                EXPECT_EQ(leading(frame, viewer.channel), 0) << "in the disc's grey";
        }
    }
}

// The car's body picture is no PNG and the model set's is 4,097 pixels wide: each viewer keeps
// the disc's grey, and each picture it asked for is named in one warning.
TEST(ViewerTexturePack, ABadPictureKeepsTheDiscsTextureWithOneWarning) {
    std::map<std::uint64_t, std::string> pictures;
    pictures[key_of_grey(kBodyGrey)] = "not a picture";
    pictures[key_of_grey(kSetGrey)] = test::too_wide_png();
    const std::pair<std::uint64_t, std::uint64_t> asked[] = {{key_of_grey(kBodyGrey), key_of_grey(kSetGrey)},
                                                             {key_of_grey(kSetGrey), key_of_grey(kBodyGrey)}};
    for (std::size_t i = 0; i < std::size(kViewers); ++i) {
        const Viewer& viewer = kViewers[i];
        SCOPED_TRACE(viewer.name);
        ViewerApp v(pictures);
        ASSERT_TRUE(v.open(true));
        test::LogCapture log;
        const auto frame = viewer.open(v);
        EXPECT_GT(lit(frame), v.w * v.h / 50);
        EXPECT_EQ(leading(frame, 0), 0);
        EXPECT_EQ(leading(frame, 2), 0);
        EXPECT_EQ(log.count_containing(test::pack_picture_named(asked[i].first)), 1);
        EXPECT_EQ(log.count_containing(test::pack_picture_named(asked[i].second)), 0);
        EXPECT_EQ(log.count_containing("Texture pack: "), 1);
    }
}

} // namespace
} // namespace kelv
