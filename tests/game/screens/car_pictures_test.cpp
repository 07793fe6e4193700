// The save editor's car picture: a Tex1 set in a mod folder, drawn on SDL's software renderer
// and read back, and the cache that reads a picture file once for a code.

#include "game/screens/save_editor/save_editor_screen.h"

#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/vfs/vfs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;

// Checks the car picture cache from file to pixel: a test writes image files and, through mod_ini,
// a mod folder, lets a Vfs scan it, then draws by code and reads the renderer back. The files must
// be on disk before scan_mods runs. The first test compares drawn pixels with those of the decoder
// called directly. The second counts reads, so that a code that gives no texture is still
// remembered as tried.
class CarPicturesTest : public test::UiCanvas {
protected:
    test::TempDir dir;
    fs::path mods() const { return dir / "mods"; }

    void picture(const std::string& code, const std::vector<std::uint8_t>& bytes) const {
        // The Vfs name is the part below "files": CAR_0001 is written here and read back as
        // piece/car_pict/CAR_0001.img.
        const fs::path path = mods() / "pictures" / "files" / "piece" / "car_pict" / (code + ".img");
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    void mod_ini() const {
        fs::create_directories(mods() / "pictures");
        std::ofstream(mods() / "pictures" / "mod.ini") << "[mod]\nname = Pictures\n";
    }
    test::Pixel at(int x, int y) const {
        // Reads the whole target for one pixel, then converts it to RGBA32, whose bytes lie as
        // red, green, blue, alpha on either byte order. Both surfaces belong to the caller and are
        // destroyed after the pixel is copied out.
        SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
        EXPECT_NE(shot, nullptr);
        SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
        const test::Pixel p{row[0], row[1], row[2], row[3]};
        SDL_DestroySurface(rgba);
        SDL_DestroySurface(shot);
        return p;
    }
};

TEST_F(CarPicturesTest, ThePictureHoldsTheDecodersPixels) {
    // 16 by 12 texels, so that the 4:3 picture area maps them one to one.
    const std::vector<std::uint8_t> set = test::ramp_t8_set(test::clamp_word(2, 2, 0, 15, 0, 11)).build();
    const torv::Tex1 parsed = torv::Tex1::parse(set);
    auto memory = std::make_unique<torv::GsMemory>();
    parsed.upload(set, *memory);
    const torv::Tex1::Image expected = parsed.decode(*memory, 0);
    ASSERT_EQ(expected.width, 16u);
    ASSERT_EQ(expected.height, 12u);
    mod_ini();
    picture("CAR_0001", set);
    torv::Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);
    // Stops here if the mod file is not found, so that a failure below concerns the drawing.
    ASSERT_TRUE(vfs.read("piece/car_pict/CAR_0001.img"));

    CarPictures pictures;
    pictures.draw(renderer, &vfs, "CAR_0001", 100, 50, 16);
    ASSERT_NE(pictures.texture(), nullptr);
    int differ = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t c = expected.pixels[static_cast<std::size_t>(y * 16 + x)];
            // An opaque texel cannot mix with the background, so its three color bytes can be
            // compared exactly.
            ASSERT_EQ(c >> 24, 255u);
            const test::Pixel want{static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                                   static_cast<int>(c >> 16 & 0xFF), 255};
            if (at(100 + x, 50 + y) != want) ++differ;
        }
    EXPECT_EQ(differ, 0);
    // The area starts at x 100 and is 16 wide, so 99 and 116 are its nearest neighbors on either
    // side.
    EXPECT_EQ(at(99, 50), (test::Pixel{0, 0, 0, 255})); // nothing outside the area
    EXPECT_EQ(at(116, 50), (test::Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pictures.reads(), 1);
    pictures.draw(renderer, &vfs, "CAR_0001", 0, 0, 16);
    EXPECT_EQ(pictures.reads(), 1); // the same code is not read again
}

TEST_F(CarPicturesTest, MissingAndDamagedPicturesDrawNothingAndAreReadOnce) {
    mod_ini();
    std::vector<std::uint8_t> damaged = test::ramp_t8_set().build();
    damaged.resize(damaged.size() / 2);
    picture("CUT", damaged);
    // Asks for 2,048 texels a side: the format's 1,024 at most are made, from empty memory.
    test::Tex1Builder big;
    test::Tex0Fields f;
    f.psm = torv::kPsmT8;
    // Sizes are powers of two: 11 means 2^11, or 2,048.
    f.tw = 11;
    f.th = 11;
    big.texture(f);
    picture("HUGE", big.build());
    picture("JUNK", std::vector<std::uint8_t>(64, 0xEE));
    torv::Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);

    CarPictures pictures;
    for (const char* code : {"NONE", "CUT", "JUNK"}) {
        wipe();
        const int before = pictures.reads();
        pictures.draw(renderer, &vfs, code, 0, 0, 64);
        EXPECT_EQ(pictures.texture(), nullptr) << code;
        // The second draw finds the failed code remembered, so the count rises by one for the two
        // draws.
        pictures.draw(renderer, &vfs, code, 0, 0, 64);
        EXPECT_EQ(pictures.reads(), before + 1) << code;
        EXPECT_EQ(at(10, 10), (test::Pixel{0, 0, 0, 255})) << code;
    }
    pictures.draw(renderer, &vfs, "HUGE", 0, 0, 64);
    ASSERT_NE(pictures.texture(), nullptr);
    float w = 0, h = 0;
    SDL_GetTextureSize(pictures.texture(), &w, &h);
    EXPECT_EQ(w, 1024.0f);
    EXPECT_EQ(h, 1024.0f);
    // An empty code reads nothing and drops the picture.
    pictures.draw(renderer, &vfs, "", 0, 0, 64);
    // NONE, CUT, JUNK and HUGE made one read apiece; the empty code adds none.
    EXPECT_EQ(pictures.reads(), 4);
    EXPECT_EQ(pictures.code(), "");
    EXPECT_EQ(pictures.texture(), nullptr);
}

} // namespace
} // namespace kelv
