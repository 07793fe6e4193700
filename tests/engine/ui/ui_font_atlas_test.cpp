// Atlas growth, reset and cut glyphs with a synthesised font of 2048 square glyphs standing
// in for the body and title faces.

#include "engine/ui/ui_font.h"
#include "tests/engine/ui/ui_canvas.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::FontFace;
using torv::UiFontRenderer;
namespace ui_font = torv::ui_font;

const SDL_FColor kWhite{1, 1, 1, 1};

std::string blocks(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) {
        const std::uint32_t c = 0x4E00 + static_cast<std::uint32_t>(i);
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

class BlockAtlas : public kelv::test::UiCanvas {
protected:
    static void SetUpTestSuite() {
        static const std::string data = kelv::test::read_file(std::string(KELV_TEST_FONT_DIR) + "/blocks.ttf");
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        ui_font::replace_font_data(FontFace::body, bytes);
        ui_font::replace_font_data(FontFace::title, bytes);
    }
};

TEST_F(BlockAtlas, TheAtlasDoublesTo2048RowsThenStartsOver) {
    ASSERT_TRUE(ui_font::available());
    UiFontRenderer fonts(renderer);
    // At size 20 a block is 20 by 20 pixels: 12 to a row of 256, 21 pixels a row.
    std::vector<int> heights;
    int drawn = 0;
    while (drawn < 2048) {
        ASSERT_TRUE(fonts.draw(FontFace::body, 20, 0, 20, blocks(drawn, 12), kWhite));
        drawn += 12;
        const auto atlases = fonts.atlases();
        ASSERT_EQ(atlases.size(), 1u);
        EXPECT_EQ(atlases[0].width, 256);
        if (heights.empty() || heights.back() != atlases[0].height) heights.push_back(atlases[0].height);
        if (atlases[0].glyphs < static_cast<std::size_t>(drawn)) break; // started over
    }
    EXPECT_EQ(heights, (std::vector<int>{64, 128, 256, 512, 1024, 2048}));
    const auto after = fonts.atlases()[0];
    EXPECT_EQ(after.height, 2048);
    EXPECT_LT(after.glyphs, 100u) << "the atlas started over empty";
    EXPECT_GT(drawn, 1100);
}

TEST_F(BlockAtlas, AGlyphWiderThanTheAtlasIsCut) {
    UiFontRenderer fonts(renderer);
    // 30 ems at size 11: 330 pixels, cut to 254.
    ASSERT_TRUE(fonts.draw(FontFace::body, 11, 0, 100, "\xE4\xB7\xBF", kWhite));
    EXPECT_EQ(fonts.atlases()[0].width, 256);
    EXPECT_EQ(lit(0, 80, 254, 101), 254 * 8);
    EXPECT_EQ(lit(254, 80, 640, 101), 0);
}

TEST_F(BlockAtlas, OneTextOutgrowingTheWholeAtlasSkipsWhatDoesNotFit) {
    // 2048 different blocks in one line, on an output wide enough to show them all: more
    // than one 2048-row atlas holds.
    make_canvas(2048 * 20 + 16, 48);
    UiFontRenderer fonts(renderer);
    EXPECT_TRUE(fonts.draw(FontFace::body, 20, 0, 20, blocks(0, 2048), kWhite));
    const auto atlases = fonts.atlases();
    ASSERT_EQ(atlases.size(), 1u);
    EXPECT_EQ(atlases[0].height, 2048);
    // The atlas started over twice: the glyphs added before the second start are skipped,
    // not drawn from texels that now hold others; the last ones are drawn.
    EXPECT_EQ(lit(0, 4, 400, 24), 0);
    EXPECT_EQ(lit(2040 * 20, 4, 2048 * 20, 24), 8 * 20 * 20);
    // Drawing again still works.
    EXPECT_TRUE(fonts.draw(FontFace::body, 20, 0, 44, blocks(0, 5), kWhite));
    EXPECT_EQ(lit(0, 28, 100, 48), 100 * 20);
    EXPECT_EQ(lit(100, 28, 640, 48), 0);
}

} // namespace
