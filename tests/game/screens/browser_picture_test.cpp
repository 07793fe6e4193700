// The program itself run on a synthetic disc under Xvfb (x11, Mesa's software Vulkan,
// neutral gamma) with --browse on a texture file and --shot: python3 decodes the picture and
// finds the texture's texels at twice their size, centred in the preview box, and the
// checkerboard through its transparent half.

#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;

// 16 x 16 texels, texel (x, y) of palette entry i = x + 16 y: entries below 128 are opaque
// red i, green 255 - i; the others are clear.
std::string picture_set() {
    test::Tex1Builder b;
    test::Tex0Fields f;
    f.psm = 0x13; // T8
    f.tw = 4;
    f.th = 4;
    f.cbp = 64;
    b.texture(f);
    std::vector<std::uint8_t> texels(256);
    for (std::size_t k = 0; k < texels.size(); ++k) texels[k] = static_cast<std::uint8_t>(k);
    b.buffer(0, 1, 0x13, 16, 16, texels);
    std::vector<std::uint32_t> colours = test::ramp_colours(256);
    for (std::size_t i = 128; i < colours.size(); ++i) colours[i] &= 0x00FFFFFF;
    b.clut(64, colours);
    const std::vector<std::uint8_t> bytes = b.build();
    return std::string(bytes.begin(), bytes.end());
}

TEST(BrowserPicture, TheFirstTextureIsCentredOverTheCheckerboard) {
    if (!test::require_program("python3")) return;
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::TempDir dir;
    const fs::path iso = test::make_game_iso(dir / "game.iso", test::full_disc({{"tex/picture.tex", picture_set()},
                                                                                 {"tex/other.bin", "other"}}));
    const fs::path data = dir / "data";
    test::write_file(data / "config.ini", "[video]\ngamma = 1.0\n");
    const fs::path shot = dir / "browser.png";
    const std::string command = "DISPLAY=" + x.display() + " SDL_VIDEODRIVER=x11 SDL_AUDIO_DRIVER=dummy KELV_DATA_DIR='" +
                                data.string() + "' KELV_WINDOW=1280x720 '" KELV_PROGRAM "' '" + iso.string() +
                                "' --browse tex/picture.tex --visible --shot '" + shot.string() +
                                "' --shot-frame 4 --fast 2>&1";
    const test::CommandOutput run = test::command_output(command);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists(shot)) << run.out;

    // Twice 16 texels centred in (268, 58, 360, 232): from (432, 158) to (464, 190).
    std::string points;
    auto point = [&](double px, double py, unsigned r, unsigned g, unsigned b) {
        char spec[48];
        std::snprintf(spec, sizeof spec, " %g,%g,%02x%02x%02x", px, py, r, g, b);
        points += spec;
    };
    for (const auto& [tx, ty] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {7, 3}, {14, 6}, {3, 5}, {15, 0}}) {
        const unsigned i = static_cast<unsigned>(tx + 16 * ty);
        point(432 + 2 * tx + 1, 158 + 2 * ty + 1, i, 255 - i, 0);
    }
    // The clear half: 8-unit cells from the picture's corner, 0x3C3C42 where the column's and
    // the row's parities differ, else 0x2C2C32.
    for (int cy = 2; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            const bool differ = (cx % 2) != (cy % 2);
            point(432 + 8 * cx + 4, 158 + 8 * cy + 4, differ ? 0x3C : 0x2C, differ ? 0x3C : 0x2C, differ ? 0x42 : 0x32);
        }
    // Outside the picture, the panel.
    point(300, 100, 0x1C, 0x1E, 0x26);
    const test::CommandOutput out =
        test::command_output("python3 '" KELV_SCREENS_TESTS "/texel_colours.py' '" + shot.string() + "' 640 4" + points + " 2>&1");
    EXPECT_EQ(out.status, 0) << out.out;
}

} // namespace
} // namespace kelv
