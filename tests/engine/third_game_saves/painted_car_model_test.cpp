// A paint file in a mod folder colours a car model built by the car model loader: the loaded
// registry is published, and its resolver hands the loader the computed paint. Publishes
// process-wide state: this file is its own test program.
#include "engine/third_game_saves/custom_paints.h"

#include "engine/base/vxdt_table.h"
#include "engine/car_visuals/car_model.h"
#include "engine/vfs/vfs.h"
#include "tests/support/car_model_files.h"
#include "tests/support/carcolor_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kelv::test::Bytes;

constexpr std::uint32_t kRed = 0x0000FFu, kBlue = 0xFF0000u;

void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    kelv::test::write_file(path, bytes);
}

// "mycar" with the disc paints red and blue, and a mod's green paint file for it.
struct PaintedMod {
    kelv::test::TempDir dir;
    torv::Vfs vfs{nullptr};
    PaintedMod() {
        const std::string key = std::to_string(torv::db::id_hash("mycar"));
        const auto table = kelv::test::write_carcolor(R"({"base": 100, "cars": [[)" + key +
                                                      R"(, 2, 0]], "words": [[100, [1, 2]]], "table": 120,
            "colors": [[1, 255], [2, 16711680]]})");
        put(dir / "mods/paints/mod.ini", "[mod]\nname = Paints\n");
        put(dir / "mods/paints/files/database/carcolor.db", std::string(table.begin(), table.end()));
        put(dir / "mods/paints/liveries/green.ini", "[livery]\nmodel = mycar\ncolor = #00C000\npaint = 0\n");
        vfs.scan_mods((dir / "mods").string(), nullptr);
    }
};

const torv::scene::Texture& texture(const torv::scene::Model& model, const std::string& name) {
    for (const auto& t : model.textures)
        if (t.name == name) return t;
    ADD_FAILURE() << "no texture " << name;
    static const torv::scene::Texture none;
    return none;
}

torv::scene::Model build(const Bytes& file, int paint) {
    torv::CarModelOptions options;
    options.lod = 0;
    options.paint = paint;
    options.resolve_paint = true;
    return torv::load_car_model(file, options, "mycar");
}

TEST(PaintedCarModel, ACustomColourRecoloursOnlyTheTexturesThatSwitchColourTables) {
    PaintedMod mod;
    const auto registry = torv::race::load_custom_paints(mod.vfs);
    ASSERT_TRUE(registry->problems.empty()) << registry->problems.front();
    ASSERT_EQ(registry->disc_count("mycar"), 2);
    ASSERT_NE(registry->at("mycar", 2), nullptr);
    torv::race::set_custom_paints(registry);

    const Bytes file = kelv::test::two_texture_car(kelv::test::painted_texture_set({kRed, kBlue}, 0));
    const auto red = build(file, 0), blue = build(file, 1), green = build(file, 2);
    const auto& body_red = texture(red, "set0_0");
    const auto& body_blue = texture(blue, "set0_0");
    const auto& body_green = texture(green, "set0_0");
    ASSERT_EQ(body_green.texels.size(), 64u);
    EXPECT_NE(body_red.texels, body_blue.texels) << "the disc paints differ on the body texture";
    EXPECT_NE(body_green.texels, body_red.texels);
    EXPECT_NE(body_green.texels, body_blue.texels);
    int greener = 0;
    for (const std::uint32_t v : body_green.texels) {
        const std::uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF;
        EXPECT_GE(g, r);
        EXPECT_GE(g, b);
        greener += g > r && g > b;
    }
    EXPECT_GT(greener, 32) << "the custom paint's colour shows";
    // The part texture keeps its colours under every paint.
    EXPECT_EQ(texture(green, "set0_1").texels, texture(red, "set0_1").texels);
    EXPECT_EQ(texture(blue, "set0_1").texels, texture(red, "set0_1").texels);
    // A disc paint index is built as on the disc; an index past the custom paints too.
    EXPECT_EQ(texture(build(file, 3), "set0_0").texels, body_red.texels);
}

} // namespace
