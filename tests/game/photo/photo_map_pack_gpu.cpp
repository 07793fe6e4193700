// The photo shoot's map window on an App with its window and GPU context (Mesa's software
// Vulkan under Xvfb) over a disc whose photo location carries a map model in one grey, with a
// mod whose texture pack replaces that grey by blue: the map draws the pack's picture, with
// texture packs off the disc's, and a bad picture keeps the disc's with one warning.

#include "game/race/photo_screen/photo_screen.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/crpm_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/photo_shoot_kit.h"
#include "tests/support/race_world_app.h"
#include "tests/support/texture_pack_mod.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using test::key_of_grey;
using test::leading;
using test::lit;

constexpr std::uint32_t kMapGrey = 0x80707070u;
constexpr std::uint32_t kBlue = 0xffff0000u;

// The location of the photo kit with a map model: a slab in the map's grey wider than the
// location, so that it fills the map window.
std::string location_with_map() {
    const std::vector<std::uint8_t> map =
        test::textured_box_model_set({-200.0f, -1.0f, -200.0f}, {200.0f, 0.0f, 200.0f}, test::grey_set(kMapGrey));
    std::string list;
    for (std::uint8_t b : map) list += (list.empty() ? "" : ", ") + std::to_string(b);
    std::string recipe = test::kPhotoLocation;
    recipe.insert(recipe.rfind('}'), ", \"map_model\": [" + list + "]");
    return recipe;
}

// The shoot on a GPU App, the menus' one face the map window over the whole output.
struct MapShoot {
    test::ShootApp app;
    std::shared_ptr<test::RecordingMenus> menus = std::make_shared<test::RecordingMenus>();
    ScreenPtr screen;
    std::unique_ptr<torv::Ui> ui;
    int w = 0, h = 0;

    MapShoot(const std::map<std::uint64_t, std::string>& pictures, bool packs)
        : app(test::write_crpm(location_with_map()), {},
              [&](const fs::path& data) { test::write_pack_mod(data, pictures); }, true) {
        App& a = app.run.app;
        if (!packs) {
            settings::Video video = a.video();
            video.texture_packs = false;
            a.set_video(video);
        }
        EXPECT_EQ(a.texture_pack() != nullptr, packs);
        menus->game.next_sequence = "photo_shoot";
        screen = make_photo_screen(a, menus, test::request_for("c1"), test::photo_hooks());
    }
    bool ready() const { return app.run.up && app.run.app.gpu() && menus->shoot; }

    std::vector<std::uint8_t> map_picture() {
        App& a = app.run.app;
        const SDL_FRect rect = test::whole_output(a.renderer(), w, h);
        ui = std::make_unique<torv::Ui>(a.renderer());
        menus->shoot->camera.set_window(rect.w, rect.h);
        menus->faces = {{PhotoFace::map_window, rect}};
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 4; ++i) // the pipelines are built on first use
            out = test::black_frame(a.renderer(), w, h, [&] { screen->render(a, *ui); });
        return out;
    }
};

// Pixels in the map's own grey (0x70 in each channel, give or take 6): the map where the
// location's marks leave it uncovered.
int map_grey(const std::vector<std::uint8_t>& rgba) {
    int n = 0;
    for (std::size_t at = 0; at + 3 < rgba.size(); at += 4) {
        bool near = true;
        for (std::size_t c = 0; c < 3; ++c) near = near && std::abs(int(rgba[at + c]) - 0x70) <= 6;
        n += near ? 1 : 0;
    }
    return n;
}

TEST(PhotoMapTexturePack, TheMapDrawsThePacksPictureAndWithPacksOffTheDiscs) {
    for (bool packs : {true, false}) {
        SCOPED_TRACE(packs ? "packs on" : "packs off");
        MapShoot s({{key_of_grey(kMapGrey), test::png_of(8, kBlue)}}, packs);
        ASSERT_TRUE(s.ready());
        const auto frame = s.map_picture();
        const int most = s.w * s.h / 2;
        if (packs) {
            EXPECT_GT(leading(frame, 2), most) << "the pack's blue";
            EXPECT_EQ(map_grey(frame), 0);
        } else {
            EXPECT_EQ(leading(frame, 2), 0);
            EXPECT_GT(lit(frame), most);
            EXPECT_GT(map_grey(frame), s.w * s.h / 10) << "the disc's grey";
        }
    }
}

// A map picture that is no PNG, and one 4,097 pixels wide: the disc's grey stays, the file
// named in one warning.
TEST(PhotoMapTexturePack, ABadPictureKeepsTheDiscsTextureWithOneWarning) {
    for (const std::string& bad : {std::string("not a picture"), test::too_wide_png()}) {
        SCOPED_TRACE(bad.size());
        test::LogCapture log;
        MapShoot s({{key_of_grey(kMapGrey), bad}}, true);
        ASSERT_TRUE(s.ready());
        const auto frame = s.map_picture();
        EXPECT_EQ(leading(frame, 2), 0);
        EXPECT_GT(lit(frame), s.w * s.h / 2);
        EXPECT_GT(map_grey(frame), s.w * s.h / 10);
        EXPECT_EQ(log.count_containing(test::pack_picture_named(key_of_grey(kMapGrey))), 1);
        EXPECT_EQ(log.count_containing("Texture pack: "), 1);
    }
}

} // namespace
} // namespace kelv
