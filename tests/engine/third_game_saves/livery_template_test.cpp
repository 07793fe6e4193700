// Livery templates of car files built in code (tests/support/car_model_files.h), and the
// triangle filling they draw guides with.
#include "engine/third_game_saves/livery_template.h"

#include "engine/gs/texture_pack.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_saves/custom_paints.h"
#include "engine/vfs/vfs.h"
#include "tests/support/car_model_files.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using kelv::test::Bytes;
using torv::race::LiveryTemplate;
using torv::race::make_livery_template;

// Two 4 x 4 CT32 pictures of different colours, with the 40-byte header that has room for a
// paint table (none here).
Bytes two_picture_set() {
    // Field `i * 32` is used twice, as the texture's address here and as the upload address below,
    // so each texture finds its own texels; changing one without the other breaks that pairing.
    kelv::test::Tex1Builder b;
    b.animation_field = true;
    for (std::uint16_t i = 0; i < 2; ++i) {
        kelv::test::Tex0Fields f;
        f.tbp0 = static_cast<std::uint32_t>(i * 32);
        // Sizes are stored as powers of two: 2 stands for 1 << 2 = 4 texels a side, which matches
        // the 4 x 4 upload.
        f.tw = 2;
        f.th = 2;
        b.texture(f, kelv::test::clamp_word(0, 0, 0, 3, 0, 3));
        std::vector<std::uint8_t> data;
        // Texels are written low byte first. The low byte runs from 0x30 to 0x3F in the first
        // picture and from 0x40 to 0x4F in the second, so the two share no texel value. The top
        // byte is 0x40, not 255, which lets the scale test see that the pictures are made opaque.
        for (int t = 0; t < 16; ++t)
            for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(((0x40102030u + i * 0x10u + static_cast<std::uint32_t>(t)) >> (8 * k)) & 0xFF));
        b.buffer(static_cast<std::uint16_t>(i * 32), 1, 0, 4, 4, std::move(data));
    }
    return b.build();
}

// A well-formed model file with one triangle that is not a car, so that the refusal test covers
// more than empty input.
Bytes rim_file() { return kelv::test::vxtw_file(kelv::test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}})); }

Bytes car(const Bytes& texture_set) { return kelv::test::two_texture_car(texture_set); }

TEST(LiveryTemplate, PicturesFollowTheTexturesAtTheScale) {
    const Bytes file = car(two_picture_set());
    struct Case {
        int scale;
        std::uint32_t side;
    };
    // Scales below 1 count as 1 and those above 8 count as 8: 0 and -3 leave the 4-texel side at
    // 4, 3 gives 12, and 12 gives 4 * 8 = 32 rather than 48.
    for (const Case& c : std::vector<Case>{{0, 4}, {-3, 4}, {1, 4}, {3, 12}, {12, 32}}) {
        std::string error;
        const auto t = make_livery_template(file, "mycar", 0, c.scale, &error);
        ASSERT_TRUE(t) << error;
        ASSERT_EQ(t->pictures.size(), 2u) << c.scale;
        ASSERT_EQ(t->guides.size(), 2u) << c.scale;
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& p = t->pictures[i];
            EXPECT_EQ(p.width, c.side) << c.scale;
            EXPECT_EQ(p.height, c.side) << c.scale;
            EXPECT_TRUE(p.body) << "a single paint makes every picture a body picture";
            // A search with rfind from position 0 can match only at the start, so this is a prefix
            // test. The rest of the name is the texture's key, which the next test reads back.
            EXPECT_EQ(p.name.rfind("body-set0-" + std::to_string(i) + "-", 0), 0u) << p.name;
            ASSERT_EQ(p.pixels.size(), std::size_t(c.side) * c.side);
            for (const std::uint32_t px : p.pixels) ASSERT_EQ(px >> 24, 255u) << p.name;
            EXPECT_EQ(t->guides[i].name, "guide-set0-" + std::to_string(i) + ".png");
        }
        // The text is compared whole, including its spacing and comments, so a change to the
        // template's wording must be made here too. The model and the paint number come from the
        // arguments.
        EXPECT_EQ(t->ini, "[livery]\nname = My livery\nauthor = \nmodel = mycar\npaint = 0            ; the paint the "
                          "pictures go over (they were made from it: keep it)\n; color = #1E3A8A     ; or a colour of "
                          "your own under them\n");
    }
}

TEST(LiveryTemplate, PictureNamesCarryTheTexturesKeys) {
    const Bytes file = car(two_picture_set());
    const auto t = make_livery_template(file, "mycar", 0, 1, nullptr);
    ASSERT_TRUE(t);
    // At scale 1 the picture is the texture with alpha 255; its key names the file.
    for (const auto& p : t->pictures) {
        // The key is parsed out of the name and formatted again, and that spelling must occur in
        // the name. Writer and parser of the names therefore have to agree on one form.
        const auto key = torv::texture_pack::key_in_file_name(p.name);
        ASSERT_TRUE(key) << p.name;
        EXPECT_NE(p.name.find(torv::texture_pack::key_name(*key)), std::string::npos);
    }
    EXPECT_NE(t->pictures[0].name, t->pictures[1].name);
}

TEST(LiveryTemplate, GuidesShowTheTrianglesAndLeaveTheRestClear) {
    // Scale 8 turns the 4-texel side into 32 pixels, which leaves room for points well inside the
    // triangle and well away from its edges.
    const auto t = make_livery_template(car(two_picture_set()), "mycar", 0, 8, nullptr);
    ASSERT_TRUE(t);
    const auto& guide = t->guides[1]; // texture 1: the triangle (0,0) (16,0) (0,16) of 32 x 32
    ASSERT_EQ(guide.width, 32u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return guide.pixels[y * guide.width + x]; };
    // The long edge of the triangle is x + y = 16. This point has a sum of 62 and the next one 40,
    // both far outside, while (4, 4) with a sum of 8 lies inside and clear of the edge lines.
    EXPECT_EQ(at(31, 31), 0u) << "outside every triangle and edge";
    EXPECT_EQ(at(20, 20), 0u);
    const std::uint32_t inside = at(4, 4);
    EXPECT_NE(inside, 0u);
    // Normals along +x give the +X tint.
    EXPECT_EQ(inside, torv::race::kGuideSide[1]);
    EXPECT_GT(at(0, 0) >> 24, 0x60u) << "an edge pixel is blended over the fill";
}

TEST(LiveryTemplate, TexturesThatChangeWithThePaintAreBodyPicturesAndComeFirst) {
    // Texture 1 switches colour tables between the red and the blue paint; texture 0 does not.
    const Bytes file = car(kelv::test::painted_texture_set({0x0000FFu, 0xFF0000u}, 1));
    for (const int paint : {0, 1}) {
        std::string error;
        const auto t = make_livery_template(file, "mycar", paint, 1, &error);
        ASSERT_TRUE(t) << error;
        ASSERT_EQ(t->pictures.size(), 2u);
        ASSERT_EQ(t->guides.size(), 2u);
        const auto& body = t->pictures[0];
        const auto& part = t->pictures[1];
        // The order in the list changes but the number in the name does not: texture 1 comes first
        // and is still called 1. Code that needs the texture's number has to take it from the
        // name, not from the position.
        EXPECT_EQ(body.name.rfind("body-set0-1-", 0), 0u) << body.name;
        EXPECT_EQ(part.name.rfind("part-set0-0-", 0), 0u) << part.name;
        EXPECT_TRUE(body.body);
        EXPECT_FALSE(part.body);
        EXPECT_EQ(t->guides[0].name, "guide-set0-1.png");
        EXPECT_EQ(t->guides[1].name, "guide-set0-0.png");
        EXPECT_TRUE(t->guides[0].body);
        EXPECT_FALSE(t->guides[1].body);
        // Each guide moved with its picture: texture 1 lies under the corner triangle only.
        const auto px = [](const LiveryTemplate::Picture& g, std::uint32_t x, std::uint32_t y) { return g.pixels[y * g.width + x]; };
        // Pixel (5, 1) tells the two guides apart, since texture 0's triangles cover it and
        // texture 1's do not. If the pictures were reordered without their guides, this check and
        // the next would both fail.
        EXPECT_EQ(px(t->guides[0], 5, 1), 0u);
        EXPECT_NE(px(t->guides[1], 5, 1), 0u);
        EXPECT_NE(px(t->guides[0], 1, 1), 0u);
        // The body picture shows the chosen paint: red shades, then blue shades.
        std::uint32_t red = 0, blue = 0;
        // The largest value of a channel over the whole picture is 0 just when no pixel has any of
        // that colour, so the test does not depend on the exact shades.
        for (const std::uint32_t v : body.pixels) {
            red = std::max(red, v & 0xFFu);
            blue = std::max(blue, (v >> 16) & 0xFFu);
        }
        EXPECT_EQ(red > 0, paint == 0) << paint;
        EXPECT_EQ(blue > 0, paint == 1) << paint;
    }
    // The same body picture is named by the key of the paint's texels.
    const auto red = make_livery_template(file, "mycar", 0, 1, nullptr);
    const auto blue = make_livery_template(file, "mycar", 1, 1, nullptr);
    ASSERT_TRUE(red && blue);
    // Changing the paint changes the texels of the body picture and with them its key and name.
    // The other texture has the same texels under both paints and keeps its name.
    EXPECT_NE(red->pictures[0].name, blue->pictures[0].name);
    EXPECT_EQ(red->pictures[1].name, blue->pictures[1].name);
}

TEST(LiveryTemplate, RefusesWhatItCannotUse) {
    std::string error;
    EXPECT_FALSE(make_livery_template(rim_file(), "mycar", 0, 1, &error));
    EXPECT_EQ(error, "not a car file");
    EXPECT_FALSE(make_livery_template(Bytes{}, "mycar", 0, 1, &error));
    EXPECT_EQ(error, "not a car file");
    // With an empty texture set the file still passes as a car, so the refusal comes from a later
    // step and the message carries the car's label, unlike the two above.
    const Bytes untextured = car({});
    EXPECT_FALSE(make_livery_template(untextured, "mycar", 0, 1, &error));
    EXPECT_EQ(error, "mycar: no textured triangles at full detail");
}

TEST(LiveryTemplate, TheTemplateTextReadsBack) {
    std::string error;
    // What the template writer produces must be accepted by the reader of custom paints. The paint
    // line ends in a comment after a semicolon, so getting 2 back also shows that such a comment
    // is cut off before the number is read.
    const auto paint = torv::race::parse_custom_paint(torv::race::detail::template_ini("mycar", 2), &error);
    ASSERT_TRUE(paint) << error;
    EXPECT_EQ(paint->name, "My livery");
    EXPECT_EQ(paint->author, "");
    EXPECT_EQ(paint->model, "mycar");
    EXPECT_EQ(paint->paint, 2);
    // The colour line in the template starts with a semicolon, so it counts as a comment until the
    // user removes that mark.
    EXPECT_FALSE(paint->has_colour);
    // The writer puts any number into the text unchecked; the reader is the one that refuses -1.
    EXPECT_FALSE(torv::race::parse_custom_paint(torv::race::detail::template_ini("mycar", -1), &error));
    EXPECT_EQ(error, "finish: not a paint number: -1");
}

TEST(FillTriangle, FillsCentresInsideEitherWindingAndClips) {
    struct Case {
        const char* name;
        std::array<float, 2> a, b, c;
        std::set<std::pair<int, int>> drawn; // of a 4 x 4 picture
    };
    // A pixel is drawn when its centre, at +0.5, is inside or on an edge: (0, 0) with centre (0.5,
    // 0.5) lies on the diagonal of the first triangle and is drawn. In the partly outside case the
    // long edge is x + y = 2.5, so centre (1.5, 0.5) with sum 2 is in and (1.5, 1.5) with sum 3 is
    // out.
    const std::vector<Case> cases = {
        {"lower-left half", {0, 0}, {4, 4}, {0, 4}, {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {"the other winding", {0, 0}, {0, 4}, {4, 4}, {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}}},
        {"zero area", {0, 0}, {2, 2}, {4, 4}, {}},
        {"wholly outside", {5, 5}, {9, 5}, {5, 9}, {}},
        {"partly outside", {-4, -4}, {6.5f, -4}, {-4, 6.5f}, {{0, 0}, {1, 0}, {0, 1}}},
        {"not a number", {std::numeric_limits<float>::quiet_NaN(), 0}, {4, 0}, {0, 4}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> px(16, 0);
        torv::race::detail::fill_triangle(px.data(), 4, 4, c.a, c.b, c.c, 0xFF0000FFu);
        std::set<std::pair<int, int>> drawn;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if (px[static_cast<std::size_t>(y * 4 + x)] != 0) drawn.insert({x, y});
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST(FillTriangle, BlendsStraightAlphaInIntegers) {
    std::vector<std::uint32_t> px(1, 0);
    // The triangle reaches past the single pixel on all sides; its long edge is x + y = 2 and the
    // pixel's centre has a sum of 1, so the pixel is covered.
    const std::array<float, 2> a{-1, -1}, b{3, -1}, c{-1, 3};
    torv::race::detail::fill_triangle(px.data(), 1, 1, a, b, c, 0x60E08030u);
    EXPECT_EQ(px[0], 0x60E08030u) << "over a clear pixel the colour itself";
    torv::race::detail::fill_triangle(px.data(), 1, 1, a, b, c, 0x60E08030u);
    // sa 96, da 96: F = 96 * 159 = 15264, alpha 96 + 59 = 155; red (48*96 + 15264*48/255) / 155.
    const std::uint32_t f = 96 * 159, alpha = 96 + f / 255;
    // Each division drops its remainder, and the order of the divisions is part of the result. For
    // 0xE0 = 224 this gives (21504 + 13408) / 155 = 225, one more than the colour put in, while
    // 0x80 and 0x30 come back unchanged. The expected pixel is 0x9BE18030.
    const auto ch = [&](std::uint32_t v) { return (v * 96 + (f * v) / 255) / alpha; };
    EXPECT_EQ(px[0], alpha << 24 | ch(0xE0) << 16 | ch(0x80) << 8 | ch(0x30));
}

TEST(LiveryTemplate, PicturesSaveAsPngThatImageMagickReads) {
    if (!kelv::test::require_program("identify") || !kelv::test::require_program("python3")) return;
    const auto t = make_livery_template(car(two_picture_set()), "mycar", 0, 3, nullptr);
    ASSERT_TRUE(t);
    kelv::test::TempDir dir;
    const auto& p = t->pictures[0];
    std::string raw;
    // Bytes go out low byte first, that is red, green, blue, alpha, the order that the rgba: input
    // of ImageMagick expects, whatever the byte order of the machine.
    for (const std::uint32_t v : p.pixels)
        for (int k = 0; k < 4; ++k) raw.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    kelv::test::write_file(dir / "raw.rgba", raw);
    ASSERT_EQ(kelv::test::run_command("convert -size " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                                      " -depth 8 rgba:'" + (dir / "raw.rgba").string() + "' '" + (dir / p.name).string() + "'"),
              0);
    kelv::test::write_file(dir / "cmd.sh", "identify -format '%w %h' '" + (dir / p.name).string() + "' > '" +
                                               (dir / "out.txt").string() + "'");
    ASSERT_EQ(kelv::test::run_command("sh '" + (dir / "cmd.sh").string() + "'"), 0);
    EXPECT_EQ(kelv::test::read_file(dir / "out.txt"), "12 12");
}

} // namespace

namespace {

// The fill as written: twice the area and the three weights as fused sums over the area.
std::vector<std::uint32_t> plain_fill(std::array<float, 2> p0, std::array<float, 2> p1, std::array<float, 2> p2) {
    const float x0 = p0[0], y0 = p0[1], x1 = p1[0], y1 = p1[1], x2 = p2[0], y2 = p2[1];
    std::vector<std::uint32_t> px(16 * 16, 0);
    // This is the signed double area, positive for one winding and negative for the other. The
    // fused form rounds the first product only together with the sum, so replacing it by plain
    // multiplications could move pixels that lie exactly on an edge.
    const float a = std::fma(x1 - x0, y2 - y0, -((x2 - x0) * (y1 - y0)));
    if (std::fabs(a) < 0.000001f) return px;
    for (int row = 0; row < 16; ++row)
        for (int col = 0; col < 16; ++col) {
            const float x = static_cast<float>(col) + 0.5f, y = static_cast<float>(row) + 0.5f;
            // Dividing by the signed area makes the weights positive inside for either winding.
            // For (0,0) (4,4) (0,4) the area term is 16, and centre (0.5, 1.5) gets 4/16, 10/16
            // and 2/16, which add up to 1.
            const float w0 = std::fma(x1 - x0, y - y0, -((x - x0) * (y1 - y0))) / a;
            const float w1 = std::fma(x2 - x1, y - y1, -((x - x1) * (y2 - y1))) / a;
            const float w2 = std::fma(x0 - x2, y - y2, -((x - x2) * (y0 - y2))) / a;
            if (w0 >= 0 && w1 >= 0 && w2 >= 0) px[static_cast<std::size_t>(row * 16 + col)] = 0xFF0000FFu;
        }
    return px;
}

TEST(FillTriangle, MatchesThePlainFormOnRandomTriangles) {
    // The fixed seed makes a failure repeatable on the same library, and the index printed by the
    // assertion tells which triangle it was.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-4.0f, 20.0f);
    // Values ending in .5 are pixel centres, while 8 and 16 are pixel borders. Every third
    // triangle takes its corners from here, so weights of exactly 0 turn up, which random
    // coordinates would hardly give.
    const std::vector<float> grid = {0.5f, 4.5f, 8.0f, 8.5f, 15.5f, 16.0f};
    int drawn = 0;
    for (int i = 0; i < 3000; ++i) {
        std::array<std::array<float, 2>, 3> p;
        for (auto& q : p)
            for (auto& v : q) v = i % 3 == 0 ? grid[rng() % grid.size()] : coord(rng); // exact edges too
        std::vector<std::uint32_t> px(16 * 16, 0);
        torv::race::detail::fill_triangle(px.data(), 16, 16, p[0], p[1], p[2], 0xFF0000FFu);
        ASSERT_EQ(px, plain_fill(p[0], p[1], p[2])) << i;
        drawn += px != std::vector<std::uint32_t>(16 * 16, 0);
    }
    // Two empty pictures also compare equal, so the test demands that more than 1000 of the 3000
    // triangles drew something.
    EXPECT_GT(drawn, 1000);
}

} // namespace

namespace {

// A mod folder serving the car file as "cars/day/mycar".
struct CarFiles {
    kelv::test::TempDir dir;
    torv::Vfs vfs{nullptr};
    CarFiles() {
        const Bytes file = car(two_picture_set());
        std::filesystem::create_directories(dir / "mods/cars/files/cars/day");
        kelv::test::write_file(dir / "mods/cars/files/cars/day/mycar", std::string(file.begin(), file.end()));
        vfs.scan_mods((dir / "mods").string(), nullptr);
    }
};

TEST(LiveryTemplateByKey, FindsTheCarFileThroughTheFileSystem) {
    CarFiles files;
    const torv::data::CarDatabase db;
    std::string error;
    const auto t = make_livery_template(files.vfs, db, "mycar", 0, 2, &error);
    ASSERT_TRUE(t) << error;
    EXPECT_EQ(t->pictures.size(), 2u);
    EXPECT_EQ(t->ini, torv::race::detail::template_ini("mycar", 0));
    // A plain label is turned into a path under cars/day, and the message names that path. A label
    // starting with "mod:" is looked up in the database instead, which is empty here, hence the
    // different message below.
    EXPECT_FALSE(make_livery_template(files.vfs, db, "nsx", 0, 2, &error));
    EXPECT_EQ(error, "cars/day/nsx cannot be read");
    EXPECT_FALSE(make_livery_template(files.vfs, db, "mod:ghost", 0, 2, &error));
    EXPECT_EQ(error, "no mod car ghost");
}

TEST(LiveryTemplateByKey, ListsTheCarsTexturesByKey) {
    CarFiles files;
    const auto textures = torv::race::livery_textures(files.vfs, nullptr, "mycar", 0);
    ASSERT_EQ(textures.size(), 2u);
    // The map's key must be the one computed from the texture's own size and texels, so an entry
    // can be matched with a picture's file name.
    for (const auto& [key, tex] : textures) EXPECT_EQ(key, torv::texture_pack::key_of(tex.width, tex.height, tex.texels.data()));
    // Without a database a mod car cannot be looked up, and a missing file cannot be read. Both
    // give an empty map, since this call has no place for an error text.
    EXPECT_TRUE(torv::race::livery_textures(files.vfs, nullptr, "mod:mycar", 0).empty());
    EXPECT_TRUE(torv::race::livery_textures(files.vfs, nullptr, "nsx", 0).empty());
}

} // namespace
