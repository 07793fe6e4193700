/*
 * Checks how the HUD is fitted into one player's part of a split screen, either stacked
 * (four_three true) or side by side. Scaling is read back from the icon rectangle, and element
 * positions from orange text pixels. Layout rows can be replaced by a table built in the disc's
 * record format and installed through free functions, so an installed table stays in force until
 * it is cleared or replaced. Tests that compare with the built-in rows depend on that order.
 */
#include "tests/engine/third_game_menus/hud_draw_fixture.h"
#include "tests/support/vxdt_builder.h"

#include <gtest/gtest.h>

#include <span>

namespace kelv::test {
namespace {

using torv::race::HudData;
using torv::race::HudMode;
using torv::race::HudPart;
using torv::race::split_layout;

constexpr Pixel kOrangePx{208, 128, 24, 255};

// The battle mode's built-in rows with the position row moved by dx, as the disc's table.
void install_moved_position(HudMode mode, int dx) {
    // Copies each row field by field and shifts only the position row, so a difference seen
    // afterwards can come from nothing else. Ids count up from 0x100, and the mode record lists
    // them in row order to tie it to its details.
    std::vector<std::uint64_t> ids;
    std::vector<std::vector<std::uint8_t>> details;
    for (const auto& row : torv::race::hud_layout(mode)) {
        HudDetail d{0x100 + ids.size(), row.part, row.sub, row.valign, row.anchor, row.variant, row.x, row.y, row.w, row.h};
        if (row.part == static_cast<std::uint8_t>(HudPart::Position)) d.x = static_cast<std::int16_t>(d.x + dx);
        ids.push_back(d.id);
        details.push_back(hud_detail_record(d));
    }
    // A failed ASSERT leaves only this helper; the calling test carries on with whatever table is
    // in force.
    ASSERT_TRUE(torv::race::set_hud_tables(vxdt_file({hud_mode_record(static_cast<std::uint8_t>(mode), ids)}, 272),
                                           vxdt_file(details, 34)));
}

class HudSplit : public HudDraw {
protected:
    // Leftmost orange column in the rectangle, or -1.
    int first_orange(int x0, int y0, int x1, int y1) {
        // Scanning column by column makes the first match the leftmost one. x1 and y1 are
        // exclusive, and the colour must match exactly, so blended edge pixels do not count.
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (at(x, y) == kOrangePx) return x;
        return -1;
    }
};

TEST_F(HudSplit, ViewScalingFromTheIconRectangle) {
    canvas(2560, 1080);
    load(false);
    // Stacked views scale x by 3 and y by 540 / 224 = 2.4107. The 2560-wide view keeps the x scale
    // of the 1920-wide one, and the 640 pixels left over are split evenly as side margins. The
    // side-by-side half uses 1080 × 0.75 / 360 = 2.25 across and 1080 / 448 down.
    const struct {
        const char* name;
        SDL_FRect view;
        bool four_three;
        float sx, sy, extra;
    } cases[] = {
        {"side by side half of 1920 × 1080", {0, 0, 960, 1080}, false, 2.25f, 2.4107143f, 0},
        {"stacked 1920 × 540", {0, 540, 1920, 540}, true, 3, 2.4107143f, 0},
        {"stacked 2560 × 540", {0, 0, 2560, 540}, true, 3, 2.4107143f, 640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HudData d;
        d.event_icon = 1;
        d.icon_offset = {10, 4};
        hud->draw_split(renderer, d, c.view, c.four_three);
        const float s = c.four_three ? 0.7f : 1.0f;
        // The event row of the battle modes: (320, 75) stacked, (213, 165) side by side.
        const float ex = c.four_three ? 320 : 213, ey = c.four_three ? 75 : 165;
        // The icon is 64 × 32 units, reduced to 0.7 when stacked, and centred on the event row
        // plus icon_offset. For the 2560-wide view its width is 64 × 0.7 × 3 = 134.4 and its left
        // edge (320 + 10 - 22.4) × 3 + 320 = 1242.8.
        const SDL_FRect r = hud->icon_rect();
        EXPECT_TRUE(near(r.w, 64 * s * c.sx, 1e-2f)) << r.w;
        EXPECT_TRUE(near(r.h, 32 * s * c.sy, 1e-2f)) << r.h;
        EXPECT_TRUE(near(r.x, c.view.x + (ex + 10 - 32 * s) * c.sx + c.extra / 2, 1e-2f)) << r.x;
        EXPECT_TRUE(near(r.y, c.view.y + (ey + 4 - 16 * s) * c.sy, 1e-2f)) << r.y;
    }
    float width = 0;
    split_layout(true, width);
    EXPECT_EQ(width, 320);
    split_layout(false, width);
    EXPECT_EQ(width, 384);
    HudData none;
    // Data without an event icon must reset the rectangle; otherwise the size from the last case
    // would still be reported.
    hud->draw_split(renderer, none, {0, 0, 960, 1080}, false);
    EXPECT_EQ(hud->icon_rect().w, 0);
    hud->draw_split(renderer, none, {0, 0, 0, 1080}, false);
    EXPECT_EQ(lit(0, 0, 2560, 1080), 0) << "an empty view draws nothing";
}

TEST_F(HudSplit, DiscRowsMoveTheElements) {
    float width = 0;
    // Taken before the table is installed, so the comparison below is with the built-in rows.
    const auto base = split_layout(true, width);
    install_moved_position(HudMode::Battle, 10);
    const auto moved = split_layout(true, width);
    EXPECT_EQ(moved.position_x, base.position_x + 10);
    EXPECT_EQ(moved.lap_x, base.lap_x);
    EXPECT_EQ(split_layout(false, width).position_x, 16) << "the wide layout follows mode 8 only";
    // The pixel checks start from the built-in position again, so the moved row has to go first.
    torv::race::clear_hud_tables();

    // On a 640 × 224 view one design unit is one pixel.
    load(true);
    // Measures where the position text really lands, which shows that draw_split follows the same
    // rows as split_layout. The result is -1 when no text is drawn.
    const auto position_left = [&](int position, int cars) {
        wipe();
        HudData d;
        d.position = position;
        d.cars = cars;
        hud->draw_split(renderer, d, {0, 0, 640, 224}, true);
        return first_orange(0, 40, 200, 70);
    };
    EXPECT_EQ(position_left(3, 8), 24);
    install_moved_position(HudMode::Battle, 10);
    // The row moved by 10 units, which is 10 pixels in this view: 24 becomes 34.
    EXPECT_EQ(position_left(3, 8), 34);
    EXPECT_EQ(position_left(13, 14), -1) << "no text past 12th";
    EXPECT_EQ(position_left(1, 1), -1) << "alone";
}

TEST_F(HudSplit, LapCounterAndTimeLinesByLayout) {
    load(true);
    // hide_lap_line works by layout: 2 removes the third line only in the stacked layout and 1
    // only in the side-by-side one. Lap 0 removes the counter but leaves the time lines.
    const struct {
        const char* name;
        bool four_three;
        int lap;
        std::uint8_t hide;
        bool counter, third_line;
    } cases[] = {
        {"4:3 lap 3", true, 3, 0, true, true},
        {"4:3 lap 0", true, 0, 0, false, true},
        {"4:3 hide 2", true, 2, 2, true, false},
        {"16:9 hide 2", false, 2, 2, true, true},
        {"16:9 hide 1", false, 2, 1, true, false},
        {"16:9 lap 0", false, 0, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wipe();
        HudData d;
        d.lap = c.lap;
        d.total_laps = 5;
        d.hide_lap_line = c.hide;
        const SDL_FRect view = c.four_three ? SDL_FRect{0, 0, 640, 224} : SDL_FRect{0, 0, 426.667f, 448};
        hud->draw_split(renderer, d, view, c.four_three);
        if (c.four_three) {
            // Counter at (615, 36), lines at y 64, 88, 112 drawn 12 units higher.
            EXPECT_EQ(count(kOrangePx, 500, 30, 616, 52) > 0, c.counter);
            EXPECT_GT(count(kOrangePx, 500, 62, 616, 76), 0);
            EXPECT_EQ(count(kOrangePx, 500, 110, 616, 124) > 0, c.third_line);
        } else {
            // sx = 448 × 0.75 / 360: the counter at x 416.667, lines at y 96, 120, 144.
            EXPECT_EQ(count(kOrangePx, 290, 58, 400, 70) > 0, c.counter);
            EXPECT_GT(count(kOrangePx, 250, 94, 390, 106), 0);
            EXPECT_EQ(count(kOrangePx, 250, 142, 390, 154) > 0, c.third_line);
        }
    }
}

} // namespace
} // namespace kelv::test
