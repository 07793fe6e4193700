// Livery templates of glTF mod cars over files written by python3 (tests/support/glb_writer.py).
#include "engine/third_game_saves/livery_template.h"

#include "engine/gs/texture_pack.h"
#include "engine/third_game_data/car_database.h"
#include "engine/vfs/vfs.h"
#include "tests/support/glb_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using torv::race::make_glb_livery_template;

// One triangle of uvs `uvs` painted with a w x h embedded picture named `name`.
std::vector<std::uint8_t> painted(std::uint32_t w, std::uint32_t h, const std::string& name, const std::string& uvs) {
    // Pixel i gets the colour i with full alpha, so every pixel of these pictures differs from the
    // others. The product is taken in 64 bits so that large sizes cannot wrap.
    std::string pixels;
    for (std::uint64_t i = 0; i < std::uint64_t(w) * h; ++i) pixels += (i ? "," : "") + std::to_string(0xFF000000u | (i & 0xFFFFFFu));
    // The three blocks are the positions, the texture coordinates and the picture, and the buffer
    // views 0, 1 and 2 refer to them in that order. The material is called "Paint", which makes
    // its texture a body texture.
    return kelv::test::write_glb(
        R"({"gltf":{"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],"nodes":[{"mesh":0}],)"
        R"("materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":2,"name":")" + name + R"("}]},)"
        R"("blocks":[{"f32":[0,0,0, 1,0,0, 0,1,0]},{"f32":)" + uvs + R"(},{"png":{"width":)" + std::to_string(w) +
        R"(,"height":)" + std::to_string(h) + R"(,"pixels":[)" + pixels + "]}}]}");
}

// Pictures grow by a whole factor, so the sides keep their proportion, and the guide always gets
// the size of its picture.
TEST(GlbLiveryTemplate, PictureSizesFollowTheTextureAndTheScale) {
    struct Case {
        std::uint32_t w, h;
        int scale;
        std::uint32_t want_w, want_h;
    };
    // The factor is the smaller of the wanted scale, held to 1 to 8, and 1024 divided by the
    // longer side, but at least 1. For 300 x 200 at scale 4 the division gives 3, hence 900 x 600.
    // For 64 x 64 it would allow 16, so the scale decides. For 2048 it gives 0, which is raised to
    // 1.
    const std::vector<Case> cases = {
        {300, 200, 4, 900, 600}, // 1024 / 300 = 3
        {64, 64, 8, 512, 512},
        {64, 64, 12, 512, 512}, // clamped to 8
        {64, 64, 0, 64, 64},
        {2048, 1024, 4, 2048, 1024}, // larger than 1024: kept
    };
    for (const Case& c : cases) {
        const auto file = painted(c.w, c.h, "skin", "[0,0,1,0,0,1]");
        ASSERT_FALSE(file.empty());
        std::string error;
        const auto t = make_glb_livery_template({file}, "mod:car", std::nullopt, 0, c.scale, &error);
        ASSERT_TRUE(t) << error;
        ASSERT_EQ(t->pictures.size(), 1u);
        EXPECT_EQ(t->pictures[0].width, c.want_w) << c.w << " at " << c.scale;
        EXPECT_EQ(t->pictures[0].height, c.want_h) << c.w << " at " << c.scale;
        EXPECT_EQ(t->guides[0].width, c.want_w);
        EXPECT_EQ(t->pictures[0].pixels.back() >> 24, 255u);
        // rfind with position 0 checks how the text begins; what follows the paint line is left
        // open.
        EXPECT_EQ(t->ini.rfind("[livery]\nname = My livery\nauthor = \nmodel = mod:car\npaint = 0", 0), 0u);
    }
}

// Picture names become file names, so only plain characters are kept.
TEST(GlbLiveryTemplate, NamesAreRewrittenFromTheTextures) {
    struct Case {
        std::string name, base;
    };
    // A run of other characters becomes a single dash, so " #" in the first name gives one and not
    // two. Underscores stay, a dash at the start is dropped, a name with nothing left becomes
    // "texture", and the length ends at 40.
    const std::vector<Case> cases = {
        {"Car Body #1", "Car-Body-1"}, {"__x", "__x"}, {"#!?", "texture"}, {std::string(50, 'a'), std::string(40, 'a')},
        {"-lead", "lead"},
    };
    for (const Case& c : cases) {
        const auto t = make_glb_livery_template({painted(2, 2, c.name, "[0,0,1,0,0,1]")}, "mod:car", std::nullopt, 0, 1, nullptr);
        ASSERT_TRUE(t) << c.name;
        const auto& p = t->pictures[0];
        // The name ends in a key of 16 characters and ".png", 20 in all. The key is read back from
        // the name itself, so this checks its place and length but not its value.
        const std::string key = p.name.substr(p.name.size() - 20, 16);
        EXPECT_EQ(p.name, "body-" + c.base + "-" + key + ".png") << c.name;
        EXPECT_EQ(t->guides[0].name, "guide-" + c.base + "-0.png") << c.name;
    }
}

// Coordinates beyond 1 repeat the picture, so only their fraction counts: 3.2 falls on pixel 2 of
// 10 and 3.4 on pixel 4.
TEST(GlbLiveryTemplate, TiledCoordinatesLandOnThePicture) {
    const auto t = make_glb_livery_template({painted(10, 10, "skin", "[3.2,3.2,3.4,3.2,3.2,3.4]")}, "mod:car", std::nullopt, 0, 1, nullptr);
    ASSERT_TRUE(t);
    const auto& g = t->guides[0];
    ASSERT_EQ(g.width, 10u);
    // The triangle (2, 2) (4, 2) (2, 4) of the 10 x 10 picture.
    EXPECT_NE(g.pixels[2 * 10 + 2], 0u);
    // Pixels are stored row by row, so this is (8, 8). It and the corner lie outside the triangle,
    // where the guide stays empty.
    EXPECT_EQ(g.pixels[8 * 10 + 8], 0u);
    EXPECT_EQ(g.pixels[0], 0u);
}

// Having no file at all gives the general message. Three bytes that are no model give the loader's
// own message, whose wording is left open; it only has to be there and be a different one.
TEST(GlbLiveryTemplate, RefusesModelsWithoutTexturesAndLoaderErrors) {
    std::string error;
    EXPECT_FALSE(make_glb_livery_template({}, "mod:car", std::nullopt, 0, 1, &error));
    EXPECT_EQ(error, "its model has no textures or paint with texture coordinates to paint on");
    EXPECT_FALSE(make_glb_livery_template({std::vector<std::uint8_t>{1, 2, 3}}, "mod:car", std::nullopt, 0, 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(error, "its model has no textures or paint with texture coordinates to paint on");
}

// One triangle over a 4 x 4 picture of one texel (white unless given) named `image`, drawn
// with the material `material`.
std::vector<std::uint8_t> white(const std::string& image, const std::string& material, std::uint32_t texel = 0xFFFFFFFFu) {
    std::string pixels;
    for (int i = 0; i < 16; ++i) pixels += std::string(i ? "," : "") + std::to_string(texel);
    return kelv::test::write_glb(
        R"({"gltf":{"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},)"
        R"({"bufferView":1,"componentType":5126,"count":3,"type":"VEC2"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":1},"material":0}]}],"nodes":[{"mesh":0}],)"
        R"("materials":[{"name":")" + material + R"(","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"bufferView":2,"name":")" + image + R"("}]},)"
        R"("blocks":[{"f32":[0,0,0, 1,0,0, 0,1,0]},{"f32":[0,0,1,0,0,1]},{"png":{"width":4,"height":4,"pixels":[)" +
        pixels + "]}}]}");
}

// A database holding the mod car "mini", whose models are files in a temporary folder.
struct GlbCar {
    kelv::test::TempDir dir;
    torv::Vfs vfs{nullptr};
    torv::data::CarDatabase db;
    torv::data::ModCar car;

    // The label "mini" is what the key "mod:mini" in make() refers to.
    GlbCar() { car.label = "mini"; }
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        kelv::test::write_file(dir / name, std::string(bytes.begin(), bytes.end()));
        return (dir / name).string();
    }
    // Starts from an empty database each time, so a test can change the car and call again without
    // the earlier "mini" still being listed. Changes to the car take effect only through this
    // call.
    std::optional<torv::race::LiveryTemplate> make(int paint, std::string* error) {
        db = torv::data::CarDatabase();
        db.add_mod_car(car);
        return torv::race::make_livery_template(vfs, db, "mod:mini", paint, 1, error);
    }
};

// Shortens names to kind and texture, leaving out the key. The search starts at 5, past the dash
// of "body-" or "part-", so "body-skin-" and its key become "body-skin". A texture name with a
// dash in it would be cut there.
std::vector<std::string> names(const std::vector<torv::race::LiveryTemplate::Picture>& pictures) {
    std::vector<std::string> out;
    for (const auto& p : pictures) out.push_back(p.name.substr(0, p.name.find('-', 5)));
    return out;
}

// The day, evening and night models are one file here, and it gives one picture and not three. The
// menu model adds its own texture after it.
TEST(GlbLiveryTemplateByKey, TakesTheDayModelsOnceThenTheMenuModel) {
    GlbCar g;
    const std::string day = g.file("day.glb", white("skin", "Paint"));
    const std::string menu = g.file("menu.glb", white("trim", "Paint", 0xFF808080u));
    g.car.day_model = g.car.eve_model = g.car.night_model = day;
    g.car.menu_model = menu;
    std::string error;
    auto t = g.make(0, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(names(t->pictures), (std::vector<std::string>{"body-skin", "body-trim"}));
    ASSERT_EQ(t->guides.size(), 2u);
    EXPECT_EQ(t->guides[0].name, "guide-skin-0.png");
    // The number counts on across the models, so guides from different files do not share a name.
    EXPECT_EQ(t->guides[1].name, "guide-trim-1.png");
    EXPECT_EQ(t->ini, torv::race::detail::template_ini("mod:mini", 0));

    // The menu model alone when the others are missing; none readable refuses the car.
    g.car.day_model = g.car.eve_model = (g.dir / "missing.glb").string();
    g.car.night_model.clear();
    t = g.make(0, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(names(t->pictures), (std::vector<std::string>{"body-trim"}));
    g.car.menu_model = (g.dir / "gone.glb").string();
    EXPECT_FALSE(g.make(0, &error));
    EXPECT_EQ(error, "mini: its model cannot be read");
}

// The picture is white, so multiplying it by the paint gives exactly the paint's colour in every
// pixel.
TEST(GlbLiveryTemplateByKey, TheModCarsPaintColoursThePicture) {
    GlbCar g;
    g.car.menu_model = g.file("car.glb", white("skin", "Paint"));
    struct Case {
        std::vector<std::array<float, 3>> paints;
        int paint;
        std::uint32_t pixel;
    };
    // Pixels hold alpha in the top byte and red in the lowest, so green is 0xFF00FF00 and blue
    // 0xFFFF0000.
    const std::vector<Case> cases = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 4, 0xFF00FF00u}, // 4 mod 3: the second paint
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2, 0xFFFF0000u},
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, -2, 0xFF0000FFu}, // negative: the first
        {{}, 3, 0xFFFFFFFFu},                                 // no paints: the file's own colour
    };
    for (const Case& c : cases) {
        // The car is shared by all cases, so the paints of the case before must go first.
        g.car.paints.clear();
        for (const auto& rgb : c.paints) g.car.paints.push_back({"p", rgb[0], rgb[1], rgb[2]});
        std::string error;
        const auto t = g.make(c.paint, &error);
        ASSERT_TRUE(t) << error;
        ASSERT_EQ(t->pictures.size(), 1u);
        // ASSERT ends the test at the first wrong pixel and so reports one failure, not sixteen.
        for (const std::uint32_t px : t->pictures[0].pixels) ASSERT_EQ(px, c.pixel) << c.paint;
    }
}

// Neither "Rim" nor "Seat" counts as a body material. With no body texture in any of the models,
// all pictures are marked as body, so the template still has something to paint on.
TEST(GlbLiveryTemplateByKey, WithoutABodyTextureEveryPictureIsABodyPicture) {
    GlbCar g;
    g.car.day_model = g.file("rim.glb", white("rim", "Rim"));
    g.car.menu_model = g.file("seat.glb", white("seat", "Seat", 0xFF404040u));
    std::string error;
    const auto t = g.make(0, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(names(t->pictures), (std::vector<std::string>{"body-rim", "body-seat"}));
    for (const auto& p : t->pictures) EXPECT_TRUE(p.body) << p.name;
    for (const auto& p : t->guides) EXPECT_TRUE(p.body) << p.name;

    // With a body texture among them, the others are parts and follow it.
    g.car.menu_model = g.file("body.glb", white("skin", "Paint", 0xFF202020u));
    const auto mixed = g.make(0, &error);
    ASSERT_TRUE(mixed) << error;
    EXPECT_EQ(names(mixed->pictures), (std::vector<std::string>{"body-skin", "part-rim"}));
    EXPECT_EQ(mixed->guides[0].name, "guide-skin-1.png") << "guides keep the numbers they were made with";
}

} // namespace
