/*
 * Checks lookups by texture set and region: the set's bytes give each texture's key, and
 * replacement returns the part of the pack's picture that covers the region asked for. PackOf
 * supplies a pack with one picture under a chosen key, and font_texture supplies the set. The
 * picture's texels encode their own position, so a single texel shows which part came back.
 */
#include "engine/gs/texture_pack.h"

#include "engine/base/png.h"
#include "tests/support/font_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::texture_pack;

// Needs w and h of at most 4096: texel (x, y) is opaque with y in bits 12 to 23 and x in bits 0 to
// 11, so larger sides would mix the fields.
struct PackOf {
    // The pack reads the picture at its first lookup, so the folder must live as long as the pack
    // is used.
    kelv::test::TempDir dir;
    PackOf(std::uint64_t key, std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint32_t> texels(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) texels[std::size_t{y} * w + x] = 0xFF000000u | (y << 12) | x;
        const auto png = torv::encode_png(w, h, texels);
        kelv::test::write_file(dir.path() / "p.png", std::string(png.begin(), png.end()));
        pack = std::make_shared<Pack>();
        pack->add_file(key, (dir.path() / "p.png").string(), "test");
    }
    std::shared_ptr<Pack> pack;
};

TEST(TextureReplacement, KeysFollowTheDecodedTexels) {
    const std::uint32_t red = 0xff0000ff, green = 0xff00ff00;
    EXPECT_EQ(key_of(1, 1, &red), 0x928ec31e57324841ull);
    const std::uint32_t two[2] = {red, green};
    EXPECT_EQ(key_of(2, 1, two), 0x303eeb385d47dc0eull);
    EXPECT_EQ(key_of(1, 2, two), 0x1385dc7a40f1e0efull);
}

TEST(TextureReplacement, RegionsScaleIntoThePicture) {
    const auto set = kelv::test::font_texture(8, 8, 1, [](int, std::uint32_t x, std::uint32_t y) { return x * 7 + y; });
    const auto keys = keys_of_set(set, 0);
    ASSERT_EQ(keys.size(), 1u);
    PackOf pack(keys[0], 512, 512);
    // The texture is 256 wide and the picture 512, a factor of 2: the 64 x 64 region at (64, 0)
    // becomes 128 x 128 at (128, 0), with its last texel at x 255, y 127.
    const auto part = replacement(pack.pack.get(), set, 0, torv::Tex1::Region{64, 0, 64, 64});
    ASSERT_TRUE(part.has_value());
    EXPECT_EQ(part->width, 128u);
    EXPECT_EQ(part->height, 128u);
    EXPECT_EQ(part->texels[0], 0xFF000000u | 128);
    EXPECT_EQ(part->texels[127 * 128 + 127], 0xFF000000u | (127u << 12) | 255);
    const auto whole = replacement(pack.pack.get(), set, 0, torv::Tex1::Region{0, 0, 256, 256});
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->width, 512u);
    // The set has one texture, so index 1 gives nothing; bytes that are no set do the same,
    // without throwing.
    EXPECT_FALSE(replacement(pack.pack.get(), set, 1, torv::Tex1::Region{0, 0, 256, 256}).has_value());
    EXPECT_FALSE(replacement(pack.pack.get(), std::vector<std::uint8_t>{'N', 'o', 'p', 'e'}, 0, torv::Tex1::Region{0, 0, 1, 1})
                     .has_value());
    EXPECT_FALSE(replacement(pack.pack.get(), set, 0, torv::Tex1::Region{300, 0, 10, 10}).has_value()); // nothing left after clamping
}

TEST(TextureReplacement, NothingWithoutAPackOrPicture) {
    const auto set = kelv::test::font_texture(2, 2, 1, [](int, std::uint32_t x, std::uint32_t) { return x; });
    EXPECT_FALSE(replacement(nullptr, set, 0, torv::Tex1::Region{0, 0, 4, 4}).has_value());
    PackOf pack(12345, 8, 8);
    EXPECT_FALSE(replacement(pack.pack.get(), set, 0, torv::Tex1::Region{0, 0, 4, 4}).has_value());
    // An empty pack counts as none.
    const auto empty = std::make_shared<Pack>();
    EXPECT_FALSE(replacement(empty.get(), set, 0, torv::Tex1::Region{0, 0, 4, 4}).has_value());
}

} // namespace
