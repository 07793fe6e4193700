/*
 * Checks how layout text becomes graph, frame and tooltip settings, and the geometry, colours and
 * scroll positions worked out from them. The graph and frame tests call functions and compare the
 * results. The tooltip tests start one scroll object and step it a frame at a time, following its
 * state number, counter and target, so the number of steps before each check matters.
 */
#include "game/menu_actors/face_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace kelv::menu;

Widget layout(const std::string& body) { return parse_layout("GraphFace { " + body + " }"); }

struct GraphTypeCase {
    const char* name;
    const char* body;
    bool line;
};

class GraphType : public testing::TestWithParam<GraphTypeCase> {};

TEST_P(GraphType, DecidesLineOrSegments) {
    // A missing type means separate segments. A type string selects a line for "0" or "line" by
    // exact text, so "00" does not count, and it takes precedence over graph_type.
    EXPECT_EQ(graph_face_settings(layout(GetParam().body)).line, GetParam().line);
}

const GraphTypeCase kGraphTypes[] = {
    {"none", "", false},
    {"type_0", "type string { \"0\" }", true},
    {"type_1", "type string { \"1\" }", false},
    {"type_line", "type string { \"line\" }", true},
    {"type_00", "type string { \"00\" }", false},
    {"graph_type_0", "graph_type digit { 0 }", true},
    {"graph_type_2", "graph_type digit { 2 }", false},
    {"type_wins", "type string { \"1\" } graph_type digit { 0 }", false},
};

// GoogleTest accepts just letters, digits and underscores in these names, and they must be unique,
// so new table rows have to keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, GraphType, testing::ValuesIn(kGraphTypes),
                         [](const testing::TestParamInfo<GraphTypeCase>& info) { return std::string(info.param.name); });

TEST(GraphFace, PointsPairUpAndSegmentsFollowTheKind) {
    const GraphFaceSettings s = graph_face_settings(
        layout("points vector { 0 0.5 1 0.25 0.5 1 0.75 0 1 1 9 } line_width float { 3 } color [ 2 ] { color { 1 2 3 4 } color { 9 9 9 9 } }"));
    // Eleven numbers make five pairs; the unpaired 9 at the end is dropped.
    ASSERT_EQ(s.points.size(), 5u);
    EXPECT_EQ(s.points[1].x, 1);
    EXPECT_EQ(s.points[1].y, 0.25f);
    EXPECT_EQ(s.line_width, 3);
    // The first colour in the list is used, with red in the lowest byte and alpha in the highest:
    // 1 2 3 4 packs to 0x04030201.
    EXPECT_EQ(s.color, 0x04030201u);
    // Without line, points are taken two at a time, so the fifth has no partner and draws nothing.
    EXPECT_EQ(graph_segments(s).size(), 2u);
    GraphFaceSettings line = s;
    line.line = true;
    const auto segments = graph_segments(line);
    // As a line, neighbouring points are joined, so five points give four segments that share
    // their ends.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[3].first.x, 0.75f);
    EXPECT_EQ(segments[3].second.x, 1);
    // A single number makes no pair, so there is no point.
    EXPECT_TRUE(graph_face_settings(layout("points vector { 1 }")).points.empty());
    EXPECT_EQ(graph_face_settings(layout("")).color, 0xFFFFFFFFu);
    EXPECT_EQ(graph_face_settings(layout("")).line_width, 2);
}

TEST(FrameFace, PartsAndCornerColours) {
    const auto parts = frame_parts(parse_layout("FrameImageFace { frame_width float { 10 } }"), 100, 50);
    EXPECT_STREQ(parts[0].property, "image_path");
    EXPECT_EQ(parts[0].rect.x, 10);
    // The layout sets a width but no height, and the border height is then 16: the middle part
    // starts at y 16 and is 50 - 2 * 16 = 18 high.
    EXPECT_EQ(parts[0].rect.y, 16);
    EXPECT_EQ(parts[0].rect.width, 80);
    EXPECT_EQ(parts[0].rect.height, 18);
    EXPECT_STREQ(parts[8].property, "br_image_path");
    EXPECT_EQ(parts[8].rect.x, 90);
    // The bottom right part ends at the frame's corner: 100 - 10 = 90 across and 50 - 16 = 34
    // down.
    EXPECT_EQ(parts[8].rect.y, 34);
    // Top left white, the rest black with alpha 255: the middle of the frame is grey.
    const std::vector<std::uint32_t> corners{0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    const auto c = frame_part_colors(corners, Rect{0, 0, 50, 25}, 100, 50);
    ASSERT_EQ(c.size(), 4u);
    // The results run round the part's rectangle, so entry 2 is the corner opposite entry 0. It
    // lies at the middle of the frame, where white weighs a quarter: 255 / 4 = 63.75, cut to 0x3F.
    // The two beside it weigh a half, 127.5, cut to 0x7F.
    EXPECT_EQ(c[0], 0xFFFFFFFFu);
    EXPECT_EQ(c[1], 0xFF7F7F7Fu);
    EXPECT_EQ(c[2], 0xFF3F3F3Fu);
    EXPECT_EQ(c[3], 0xFF7F7F7Fu);
    // A list that does not hold four colours comes back unchanged.
    EXPECT_EQ(frame_part_colors({1, 2, 3}, Rect{0, 0, 5, 5}, 10, 10), (std::vector<std::uint32_t>{1, 2, 3}));
    // Outside the frame the blend runs past the corners and is clamped.
    const auto far = frame_part_colors(corners, Rect{-100, -50, 1, 1}, 100, 50);
    // One whole frame up and left of the corner, white would weigh 2 * 2 = 4, giving 1020 per
    // channel, which is held at 255.
    EXPECT_EQ(far[0], 0xFFFFFFFFu);
    const auto nan = frame_part_colors(corners, Rect{NAN, 0, 1, 1}, 100, 50);
    // A NaN position gives zero in every channel, alpha included.
    EXPECT_EQ(nan[0], 0u);
}

TEST(FrameFace, CornerColourScales) {
    // With true, red, green and blue are divided by 128 and may exceed 1, as 255 does here; alpha
    // is still divided by 255.
    const SDL_FColor console = corner_color(0x80FF4080u, 1, true);
    EXPECT_EQ(console.r, 1);
    EXPECT_EQ(console.g, 0.5f);
    EXPECT_FLOAT_EQ(console.b, 255.0f / 128);
    EXPECT_FLOAT_EQ(console.a, 128.0f / 255);
    const SDL_FColor plain = corner_color(0xFFFF0000u, 2, false);
    EXPECT_EQ(plain.b, 1);
    // The second argument multiplies alpha, and the product 2 is capped at 1.
    EXPECT_EQ(plain.a, 1);
    EXPECT_EQ(corner_color(0xFF000000u, NAN, false).a, 0);
}

TEST(ToolTip, AFittingTextSlidesInAndStays) {
    ToolTipScroll t;
    t.start(50, 100, 40);
    EXPECT_TRUE(t.fits);
    // Text that fits is centred: (100 - 50) / 2 = 25. It starts one box height down, at y 40.
    EXPECT_EQ(t.target_x, 25);
    EXPECT_EQ(t.x, 25);
    EXPECT_EQ(t.y, 40);
    t.step(); // the wait ends
    EXPECT_EQ(t.state, 2);
    EXPECT_FLOAT_EQ(t.y, 40);
    t.step();
    EXPECT_EQ(t.state, 100);
    EXPECT_EQ(t.target_y, 0);
    // The first sliding step covers 12 of the 40 units; the target is already 0 while the drawn
    // position follows it.
    EXPECT_FLOAT_EQ(t.y, 28);
    for (int i = 0; i < 100; ++i) t.step();
    EXPECT_EQ(t.state, 100);
    EXPECT_NEAR(t.y, 0, 1e-6);
    EXPECT_EQ(t.x, 25);
}

TEST(ToolTip, AWideTextPausesScrollsAwayAndStartsOver) {
    ToolTipScroll t;
    // The text may be as wide as the box less 5, so 96 in a box of 100 has to scroll, starting at
    // the left margin of 5.
    t.start(96, 100, 40); // 96 > 95
    EXPECT_FALSE(t.fits);
    EXPECT_FLOAT_EQ(t.target_x, 5);
    t.step();
    t.step();
    EXPECT_EQ(t.state, 3);
    EXPECT_EQ(t.counter, 30);
    // Thirty steps run the counter down and one more changes the state.
    for (int i = 0; i < 31; ++i) t.step();
    EXPECT_EQ(t.state, 10);
    const float before = t.target_x;
    t.step();
    // The target moves 80 units a second at 60 steps a second, 1.3333 a step.
    EXPECT_FLOAT_EQ(t.target_x, before - 1.3333334f);
    // Starts at 1 because the step just above already scrolled. The bound of 1000 ends the loop if
    // the state never changes.
    int steps = 1;
    while (t.state == 10 && steps < 1000) {
        t.step();
        ++steps;
    }
    EXPECT_EQ(t.state, 11);
    EXPECT_LT(t.target_x, -96);
    EXPECT_EQ(steps, 76); // (5 + 96) / (80 / 60) = 75.75
    EXPECT_EQ(t.counter, 60);
    // After the text has left, a pause of 60 steps and one more put everything back to the
    // starting values, so the cycle repeats.
    for (int i = 0; i < 61; ++i) t.step();
    EXPECT_EQ(t.state, 1);
    EXPECT_EQ(t.counter, 60);
    EXPECT_FLOAT_EQ(t.target_y, 40);
    EXPECT_FLOAT_EQ(t.target_x, 5);
}

TEST(ToolTip, HostileWidthsEnd) {
    ToolTipScroll t;
    t.start(NAN, INFINITY, NAN);
    // Nothing is checked for the NaN and infinite sizes beyond each step returning.
    for (int i = 0; i < 600; ++i) t.step();
    ToolTipScroll huge;
    huge.start(1e30f, 1e30f, 1e30f);
    for (int i = 0; i < 600; ++i) huge.step();
    EXPECT_EQ(huge.state, 2); // still sliding in from far below
}

} // namespace
