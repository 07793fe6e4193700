/*
 * Checks keys and regions on a set of two textures, and that a set's keys are remembered between
 * lookups. big_set builds the set, and SetLookup puts a 512 x 512 picture in a pack under the key
 * of texture 0 alone, leaving texture 1 without one. Each picture texel holds its own index, so a
 * result's corner values tell where it was cut from.
 */
#include "engine/gs/texture_pack.h"
#include "engine/gs/texture_set.h"

#include "engine/base/png.h"
#include "engine/scene/scene.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

namespace torv::texture_pack {
namespace {

using kelv::test::Tex0Fields;
using kelv::test::Tex1Builder;
using Bytes = std::vector<std::uint8_t>;

// A 256 x 256 CT32 texture (and a second, 16 x 16) whose texels depend on `seed`.
Bytes big_set(std::uint8_t seed) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = kPsmCt32;
    // tw and th are powers of two: 8 means 256 texels a side. tbw counts units of 64 texels, so 4
    // is the same width.
    f.tw = 8;
    f.th = 8;
    f.tbw = 4;
    b.texture(f);
    // Block addresses count 256 bytes. The first texture fills 256 x 256 x 4 bytes, or 1024
    // blocks, so one starting at 2048 does not overlap it.
    f.tbp0 = 2048;
    f.tbw = 1;
    f.tw = 4;
    f.th = 4;
    b.texture(f);
    Bytes pixels(256 * 256 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
    b.buffer(0, 4, kPsmCt32, 256, 256, pixels);
    b.buffer(2048, 1, kPsmCt32, 16, 16, Bytes(16 * 16 * 4, seed));
    return b.build();
}

class SetLookup : public ::testing::Test {
protected:
    void SetUp() override {
        picture_.width = picture_.height = 512;
        for (std::uint32_t i = 0; i < 512 * 512; ++i) picture_.texels.push_back(i);
        const auto png = encode_png(512, 512, picture_.texels);
        kelv::test::write_file(dir_ / "p.png", std::string(png.begin(), png.end()));
        pack_ = std::make_shared<Pack>();
        pack_->add_file(keys_of_set(set_, 0).at(0), (dir_ / "p.png").string(), "m");
    }

    kelv::test::TempDir dir_;
    Bytes set_ = big_set(1);
    Image picture_;
    std::shared_ptr<Pack> pack_;
};

TEST_F(SetLookup, KeysAreThoseOfTheDecodedTextures) {
    std::vector<scene::Texture> textures;
    // Decoded without a pack, since a replaced texture would no longer have the texels its key is
    // made from.
    vxm1::decode_texture_set(set_, textures, "", 0, nullptr, nullptr, nullptr, nullptr, false);
    const std::vector<std::uint64_t> keys = keys_of_set(set_, 0);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1], key_of(16, 16, textures[1].texels.data()));
}

TEST_F(SetLookup, ARegionMapsToItsPartOfThePicture) {
    const std::optional<Image> block = replacement(pack_.get(), set_, 0, Tex1::Region{64, 0, 64, 64});
    ASSERT_TRUE(block);
    EXPECT_EQ(block->width, 128u);
    EXPECT_EQ(block->height, 128u);
    EXPECT_EQ(block->texels.front(), 128u);
    // Row 127, column 255 of the 512-wide picture: the region doubled is 128 x 128 at (128, 0).
    EXPECT_EQ(block->texels.back(), 127u * 512 + 255);
    const std::optional<Image> whole = replacement(pack_.get(), set_, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->texels, picture_.texels);
    EXPECT_FALSE(replacement(pack_.get(), set_, 0, Tex1::Region{300, 0, 8, 8})); // past the texture: empty block
}

TEST_F(SetLookup, NoneForOtherBytesIndicesAndTexturesWithoutPictures) {
    EXPECT_FALSE(replacement(pack_.get(), Bytes(64, 0), 0));
    EXPECT_FALSE(replacement(pack_.get(), set_, 1)); // no picture for it
    EXPECT_FALSE(replacement(pack_.get(), set_, 2));
    EXPECT_FALSE(replacement(pack_.get(), set_, 2, Tex1::Region{0, 0, 1, 1}));
    Tex1::Image decoded{256, 256, {}};
    EXPECT_TRUE(replace_decoded(pack_.get(), set_, 0, decoded));
    EXPECT_EQ(decoded.width, 512u);
    EXPECT_EQ(decoded.pixels, picture_.texels);
    EXPECT_FALSE(replacement(nullptr, set_, 0));
    EXPECT_FALSE(replace_decoded(nullptr, set_, 0, decoded));
}

TEST_F(SetLookup, KeysAreComputedOncePerThreadAndSet) {
    const Bytes other = big_set(2);
    // Makes the other set the latest one looked up, so the first lookup in set_ below has to
    // compute its keys.
    replacement(pack_.get(), other, 0, Tex1::Region{0, 0, 8, 8});
    const std::uint64_t before = detail::set_key_computations();
    replacement(pack_.get(), set_, 0, Tex1::Region{0, 0, 8, 8});
    replacement(pack_.get(), set_, 0, Tex1::Region{8, 0, 8, 8});
    EXPECT_EQ(detail::set_key_computations(), before + 1);
    // One set's keys are remembered at a time: going back to other computes again, and so does
    // returning to set_, which adds two to the one above.
    replacement(pack_.get(), other, 0, Tex1::Region{0, 0, 8, 8});
    replacement(pack_.get(), set_, 0, Tex1::Region{0, 0, 8, 8});
    EXPECT_EQ(detail::set_key_computations(), before + 3);
}

} // namespace
} // namespace torv::texture_pack
