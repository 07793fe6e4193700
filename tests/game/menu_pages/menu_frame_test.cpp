// The viewer's frame picture on the software renderer: straight pages without a transition,
// the texture's size from the logical presentation, trails of the kept frame, darkening, the
// mosaic cells, and the timing lines.

#include "game/menu_pages/menu_frame.h"
#include "tests/support/log_capture.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelv::test {
namespace {

class MenuFrameTest : public UiCanvas {
protected:
    // What the page drawer would do: fill the page area of the pass.
    void draw_page(const MenuFrame::Pass& pass, Uint8 r, Uint8 g, Uint8 b) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer, r, g, b, 255);
        const SDL_FRect page{pass.offset, 0, 640 * pass.scale, 480 * pass.scale};
        SDL_RenderFillRect(renderer, &page);
    }
};

TEST_F(MenuFrameTest, WithoutATransitionThePagesGoStraightAndNoTextureIsKept) {
    MenuFrame frame;
    const menu::TransitionPicture picture;
    const MenuFrame::Pass pass = frame.begin(renderer, picture, false, 80);
    EXPECT_FALSE(pass.through_texture);
    EXPECT_FLOAT_EQ(pass.offset, 80);
    EXPECT_FLOAT_EQ(pass.scale, 0.75f);
    draw_page(pass, 255, 0, 0);
    frame.present(renderer, picture, 80);
    frame.mosaic(renderer, picture, 80);
    frame.end(picture);
    EXPECT_EQ(frame.frame(), nullptr);
    EXPECT_EQ(frame.copy(), nullptr);
    EXPECT_EQ(frame.kept(), nullptr);
    EXPECT_EQ(at(320, 180), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(79, 180), (Pixel{0, 0, 0, 255}));
}

TEST_F(MenuFrameTest, ALogicalPresentation1920WideMakesA1440By1080Texture) {
    make_canvas(1920, 1080);
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    EXPECT_EQ(MenuFrame::texture_size(renderer), (std::pair<int, int>{1440, 1080}));
    MenuFrame frame;
    menu::TransitionPicture picture;
    picture.magnify = true;
    const MenuFrame::Pass pass = frame.begin(renderer, picture, false, 80);
    EXPECT_TRUE(pass.through_texture);
    EXPECT_FLOAT_EQ(pass.offset, 0);
    EXPECT_FLOAT_EQ(pass.scale, 2.25f);
    float w = 0, h = 0;
    ASSERT_TRUE(SDL_GetTextureSize(frame.frame(), &w, &h));
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 1080);
    draw_page(pass, 0, 255, 0);
    frame.present(renderer, picture, 80);
    frame.end(picture);
    EXPECT_EQ(at(960, 540), (Pixel{0, 255, 0, 255})); // the page area, 4:3 in the middle
    EXPECT_EQ(at(100, 540), (Pixel{0, 0, 0, 255}));
}

TEST_F(MenuFrameTest, ATrailDrawsTheKeptFrameOverTheNextOne) {
    MenuFrame frame;
    menu::TransitionPicture picture;
    picture.magnify = true;
    picture.magnify_alpha = 1;
    MenuFrame::Pass pass = frame.begin(renderer, picture, false, 80);
    ASSERT_TRUE(pass.through_texture);
    draw_page(pass, 255, 0, 0);
    frame.present(renderer, picture, 80);
    frame.end(picture);
    EXPECT_NE(frame.kept(), nullptr);
    // The next frame's pages are blue; the trail at alpha 1 shows the kept red over them.
    wipe();
    pass = frame.begin(renderer, picture, false, 80);
    draw_page(pass, 0, 0, 255);
    frame.present(renderer, picture, 80);
    frame.end(picture);
    EXPECT_EQ(at(320, 180), (Pixel{255, 0, 0, 255}));
    // At half alpha the two meet halfway.
    wipe();
    picture.magnify_alpha = 0.5f;
    pass = frame.begin(renderer, picture, false, 80);
    draw_page(pass, 0, 0, 255);
    frame.present(renderer, picture, 80);
    const Pixel p = at(320, 180);
    EXPECT_NEAR(p.r, 128, 2);
    EXPECT_NEAR(p.b, 127, 2);
    frame.end(picture);
    // The transition over: the kept frame and the frame texture go.
    frame.end(menu::TransitionPicture{});
    EXPECT_EQ(frame.kept(), nullptr);
    EXPECT_EQ(frame.frame(), nullptr);
}

TEST_F(MenuFrameTest, DarkeningVeilsTheFrameWithBlackOfAlpha25) {
    MenuFrame frame;
    menu::TransitionPicture picture;
    picture.magnify = true;
    picture.with_black = true;
    const MenuFrame::Pass pass = frame.begin(renderer, picture, false, 80);
    draw_page(pass, 255, 255, 255);
    frame.present(renderer, picture, 80);
    frame.end(picture);
    EXPECT_NEAR(at(320, 180).r, 230, 1);
}

TEST_F(MenuFrameTest, TheMosaicDrawsTheCopiedFrameCellByCell) {
    MenuFrame frame;
    std::vector<float> cells(32 * 24, 0.0f);
    cells[0] = 1;         // cell (0, 0)
    cells[32 * 2 + 3] = 2; // cell (3, 2), alpha clamped to 1
    menu::TransitionPicture picture;
    picture.cells = &cells;
    picture.cells_fresh = true;
    MenuFrame::Pass pass = frame.begin(renderer, picture, false, 80);
    ASSERT_TRUE(pass.through_texture);
    draw_page(pass, 255, 0, 0);
    frame.present(renderer, picture, 80);
    wipe(); // only the cells remain to be seen
    frame.mosaic(renderer, picture, 80);
    EXPECT_NE(frame.copy(), nullptr);
    EXPECT_EQ(at(80 + 7, 7), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(80 + 45 + 7, 30 + 7), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(80 + 15 + 7, 7), (Pixel{0, 0, 0, 255}));
    frame.end(picture);
    // Without a table the copy is released.
    frame.mosaic(renderer, menu::TransitionPicture{}, 80);
    EXPECT_EQ(frame.copy(), nullptr);
}

TEST(MenuTimingLines, ASlowFrameAndTheMeansOf300Frames) {
    LogCapture log;
    MenuTiming timing;
    double now = 1000;
    timing.frame(now, 2, "TopRoot");
    now += 40;
    timing.frame(now, 3, "TopRoot");
    EXPECT_EQ(log.count("Menu timing: a frame of 40.0 ms on TopRoot (pages drawn in 3.0 ms)"), 1u);
    for (int i = 2; i < 300; ++i) {
        now += 10;
        timing.frame(now, 1, "-");
    }
    // 299 intervals: one of 40 and 298 of 10; drawing 2 + 3 + 298 × 1 over 300 frames.
    EXPECT_EQ(log.count("Menu timing on -: frame 10.10 ms (max 40.00), pages drawn in 1.01 ms"), 1u);
    EXPECT_EQ(log.starting("Menu timing: a frame").size(), 1u);
}

} // namespace
} // namespace kelv::test
