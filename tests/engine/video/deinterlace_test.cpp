/*
 * Checks the stacked-field detector and the deinterlacer on small frames made in memory. picture()
 * builds frames from a row function; its flat, seamed and ramp variants drive the seam ratio and
 * then the detector, which gathers votes from one frame to the next. column() makes frames one
 * sample wide, so that expected output rows can be worked out by hand. The deinterlacer takes the
 * previous, current and next frame and writes into a frame of the caller's, which may hold an
 * older picture.
 */
#include "engine/video/deinterlace.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using torv::video::can_deinterlace;
using torv::video::deinterlace_fields;
using torv::video::FieldLayoutDetector;
using torv::video::Frame;
using torv::video::seam_ratio;

namespace {

// A frame whose luma rows follow row_luma(row) and whose chroma is flat 128.
Frame picture(int w, int h, const std::function<int(int)>& row_luma, std::int64_t pts = 0) {
    Frame f;
    f.width = w;
    f.height = h;
    f.pts = pts;
    // The row value is narrowed to 8 bits, so row_luma has to stay within 0..255 or the row wraps.
    for (int r = 0; r < h; ++r) f.y.insert(f.y.end(), static_cast<std::size_t>(w), static_cast<std::uint8_t>(row_luma(r)));
    // Chroma has half the size each way, rounded up: 15 x 12 luma gives 8 x 6 samples per plane.
    const std::size_t c = static_cast<std::size_t>((w + 1) / 2) * static_cast<std::size_t>((h + 1) / 2);
    f.cb.assign(c, 128);
    f.cr.assign(c, 128);
    return f;
}

Frame flat() { return picture(16, 16, [](int) { return 90; }); }
// The only step lies between rows 7 and 8, at half height, where two stacked fields of 8 rows
// would meet.
Frame seamed() { return picture(16, 16, [](int r) { return r < 8 ? 50 : 200; }); }
// Rows 10 apart: steps everywhere alike, ratio 1.
Frame ramp() { return picture(16, 16, [](int r) { return 20 + 10 * r; }); }

TEST(SeamRatio, FlatSeamedAndRamp) {
    EXPECT_EQ(seam_ratio(flat()), 0.0);
    EXPECT_GT(seam_ratio(seamed()), 3.0);
    EXPECT_DOUBLE_EQ(seam_ratio(ramp()), 1.0);
    EXPECT_EQ(seam_ratio(picture(16, 6, [](int r) { return r < 3 ? 0 : 255; })), 0.0); // too short
    EXPECT_EQ(seam_ratio(Frame{}), 0.0);
}

TEST(FieldLayoutDetector, CountsVotesAndFreezes) {
    FieldLayoutDetector d;
    EXPECT_FALSE(d.stacked());
    d.add(flat());
    EXPECT_EQ(d.samples, 0); // too flat to count
    d.add(seamed());
    EXPECT_TRUE(d.stacked()); // 1 seam of 1 sample
    d.add(ramp());
    // An even split is not enough; the verdict needs more than half of the samples.
    EXPECT_FALSE(d.stacked()); // 1 of 2
    d.add(seamed());
    EXPECT_TRUE(d.stacked()); // 2 of 3

    FieldLayoutDetector late;
    for (int i = 0; i < 16; ++i) late.add(ramp());
    // The count stops at 16, so these frames change nothing. If they were counted, 40 seams of 56
    // samples would turn the verdict.
    for (int i = 0; i < 40; ++i) late.add(seamed());
    EXPECT_EQ(late.samples, 16);
    EXPECT_EQ(late.seams, 0);
    EXPECT_FALSE(late.stacked());
}

struct ShapeCase {
    const char* name;
    int width, height;
    bool ok;
    int chroma_shortfall = 0;
};

class CanDeinterlace : public testing::TestWithParam<ShapeCase> {};

TEST_P(CanDeinterlace, Shape) {
    const ShapeCase& c = GetParam();
    // Width 0 is set after a frame of width 1 is built, so that case has filled planes and only
    // its width is bad.
    Frame f = picture(std::max(c.width, 1), c.height, [](int) { return 1; });
    f.width = c.width;
    // Only cr is shortened, so a check of cb alone would not notice.
    if (c.chroma_shortfall) f.cr.resize(f.cr.size() - static_cast<std::size_t>(c.chroma_shortfall));
    EXPECT_EQ(can_deinterlace(f), c.ok);
}

// Height must split twice: into two fields, and again for their chroma. Height 12 has 6 chroma
// rows, 3 per field, but heights 10 and 14 have 5 and 7, which do not halve.
INSTANTIATE_TEST_SUITE_P(Shapes, CanDeinterlace,
                         testing::Values(ShapeCase{"h8", 16, 8, true}, ShapeCase{"h12_odd_width", 15, 12, true},
                                         ShapeCase{"h4_too_short", 16, 4, false},
                                         ShapeCase{"h10_not_multiple_of_4", 16, 10, false},
                                         ShapeCase{"h14_not_multiple_of_4", 16, 14, false},
                                         ShapeCase{"no_width", 0, 8, false},
                                         ShapeCase{"short_chroma", 16, 8, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

Frame column(const std::vector<int>& values, std::int64_t pts) {
    return picture(1, static_cast<int>(values.size()), [&](int r) { return values[static_cast<std::size_t>(r)]; }, pts);
}

// One column of 8 rows: field A rows 0-3, field B rows 4-7. Worked by hand:
// picture 1's last row (7): c = e = 42 (row 4 is clamped to 3), d = (45 + 90) >> 1 = 67,
// diff = max(|45 - 90| >> 1, 2, 2) = 22, s = 42 is below 67 - 22, so 45.
// picture 2's first row (0): c = e = 60 (row -1 clamped to 0), d = (12 + 14) >> 1 = 13,
// diff = max(1, (45 + 45) >> 1, 2) = 45, s = 60 is above 13 + 45, so 58.
TEST(DeinterlaceFields, HandComputedRows) {
    const Frame prev = column({10, 20, 30, 40, 15, 25, 35, 45}, 0);
    const Frame cur = column({12, 22, 32, 42, 60, 70, 80, 90}, 3600);
    const Frame next = column({14, 24, 34, 44, 62, 72, 82, 92}, 7200);
    Frame out;
    deinterlace_fields(prev, cur, next, out);
    EXPECT_EQ(out.width, 1);
    EXPECT_EQ(out.height, 16);
    EXPECT_EQ(out.pts, 3600);
    EXPECT_TRUE(out.deinterlaced);
    // Two pictures of 8 rows, one above the other. The first keeps field A on its even rows (12,
    // 22, 32, 42), the second keeps field B on its odd rows (60, 70, 80, 90), and the rows between
    // are interpolated, such as 17 from 12 and 22.
    const std::vector<std::uint8_t> want{12, 17, 22, 27, 32, 37, 42, 45, 58, 60, 65, 70, 75, 80, 85, 90};
    EXPECT_EQ(out.y, want);
    EXPECT_EQ(out.cb, std::vector<std::uint8_t>(8, 128));
    EXPECT_EQ(out.cr.size(), 8u);
}

TEST(DeinterlaceFields, MissingOrOddNeighboursStandInWithCur) {
    const Frame cur = column({12, 22, 32, 42, 60, 70, 80, 90}, 3600);
    Frame alone, with_empty, with_odd;
    deinterlace_fields(cur, cur, cur, alone);
    deinterlace_fields(Frame{}, cur, Frame{}, with_empty);
    const Frame taller = column({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    Frame short_cut = column({1, 1, 1, 1, 1, 1, 1, 1}, 0);
    // The luma size matches cur here, so the missing cb plane alone must rule this neighbour out.
    short_cut.cb.clear();
    deinterlace_fields(taller, cur, short_cut, with_odd);
    EXPECT_EQ(with_empty.y, alone.y);
    EXPECT_EQ(with_odd.y, alone.y);
    // Without motion the other field's lines count as the picture's own.
    EXPECT_EQ(alone.y, (std::vector<std::uint8_t>{12, 22, 22, 32, 32, 42, 42, 90, 12, 60, 60, 70, 70, 80, 80, 90}));
}

TEST(DeinterlaceFields, ReusesTheOutputFrame) {
    const Frame cur = picture(32, 16, [](int r) { return r * 7; }, 5);
    // Starts larger than the result and with another pts, so anything left over from the old
    // picture shows in the checks below.
    Frame out = picture(64, 64, [](int) { return 3; }, 99);
    deinterlace_fields(cur, cur, cur, out);
    EXPECT_EQ(out.y.size(), 32u * 32u);
    EXPECT_EQ(out.cb.size(), 16u * 16u);
    EXPECT_EQ(out.pts, 5);
}

} // namespace
