/*
 * Checks how the bytes of an STRB file become a StrobeMovie: the limits and range checks that
 * refuse a file, the values that are replaced or kept, and the triangles made from outlines. Files
 * come from strb_file, in places with fields overwritten afterwards by poke_u32 to reach states
 * the builder does not give. error_of turns the outcome of a parse into text, so accepted and
 * refused files are compared in the same way. The last test holds the triangle areas against those
 * of a separate script.
 */
#include "game/race/movie/strobe_movie.h"

#include "engine/base/error.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using race::StrobeMovie;
using Bytes = std::vector<std::uint8_t>;
using Poly = std::vector<std::array<float, 2>>;

// Only a FormatError is turned into its message; another exception passes through and fails the
// test. The word "parsed" stands for success, so one string comparison covers both outcomes.
std::string error_of(const Bytes& bytes) {
    try {
        StrobeMovie::parse(bytes);
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "parsed";
}

// Twice the signed area of the triangles, summed with their signs.
double triangle_area(const std::vector<StrobeMovie::Point>& t) {
    double sum = 0;
    // Each cross product is halved, so a 10 by 10 square sums to 100. Triangles wound the other
    // way count as negative and would pull the sum down.
    for (std::size_t i = 0; i + 2 < t.size(); i += 3)
        sum += ((double(t[i + 1].x) - t[i].x) * (double(t[i + 2].y) - t[i].y) -
                (double(t[i + 1].y) - t[i].y) * (double(t[i + 2].x) - t[i].x)) / 2;
    return sum;
}

// A point is covered when it lies strictly on the same side of all three edges, whatever the
// winding. A point on an edge does not count, so a probe must not lie on the line between two
// triangles.
bool covers(const std::vector<StrobeMovie::Point>& t, float x, float y) {
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        auto side = [&](const StrobeMovie::Point& a, const StrobeMovie::Point& b) {
            return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        };
        const float s0 = side(t[i], t[i + 1]), s1 = side(t[i + 1], t[i + 2]), s2 = side(t[i + 2], t[i]);
        if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) return true;
    }
    return false;
}

// Puts all paths in one group with fill 3. The bounds stay 10 by 10 whatever the paths hold, so
// callers look at the group and not at the bounds.
StrobeMovie one_group(const std::vector<StrbPath>& paths) {
    StrbMovie m;
    m.shapes.push_back({{0, 0, 10, 10}, {3}, {paths}});
    return StrobeMovie::parse(strb_file(m));
}

TEST(StrobeMovie, RefusesWhatIsNoMovieOrHasNoTimeline) {
    Bytes short_file = strb_file(StrbMovie{});
    short_file.resize(191);
    EXPECT_EQ(error_of(short_file), "not an STRB movie");
    Bytes other = strb_file(StrbMovie{});
    other[3] = 'X';
    EXPECT_EQ(error_of(other), "not an STRB movie");
    // With the right tag, 192 bytes get past the header check where 191 do not, and then fail
    // because the zeroed tables hold no timeline.
    Bytes bare(192, 0);
    std::memcpy(bare.data(), "STRB", 4);
    EXPECT_EQ(error_of(bare), "STRB: no timeline");
}

TEST(StrobeMovie, CountsAboveTheLimitsAreTooLongEvenWhenTheyFit) {
    // 65537 zero shapes fit in the file; one fewer parses.
    for (const std::uint32_t count : {65536u, 65537u}) {
        Bytes b = strb_file(StrbMovie{});
        const std::size_t at = b.size();
        // A shape entry takes 24 bytes, so the file really holds the whole table. The refusal at
        // 65537 therefore comes from the limit and not from the end of the file.
        b.resize(at + std::size_t{count} * 24, 0);
        poke_u32(b, 0x38, static_cast<std::uint32_t>(at));
        poke_u32(b, 0x3C, count);
        EXPECT_EQ(error_of(b), count == 65536 ? "parsed" : "STRB: a table is too long") << count;
    }
    for (const std::size_t stops : {64u, 65u}) {
        StrbMovie m;
        m.gradients.push_back(std::vector<std::pair<float, std::uint32_t>>(stops, {0.5f, 0x80FFFFFFu}));
        EXPECT_EQ(error_of(strb_file(m)), stops == 64 ? "parsed" : "STRB: a table is too long") << stops;
    }
    // The sprite table's own limit.
    Bytes b = strb_file(StrbMovie{});
    const std::size_t at = b.size();
    // 4097 is far below the 65536 shapes accepted above, and the entries of 36 bytes fit in the
    // file, so it takes a lower limit for sprites to refuse it.
    b.resize(at + 4097 * 36, 0);
    poke_u32(b, 0x30, static_cast<std::uint32_t>(at));
    poke_u32(b, 0x34, 4097);
    EXPECT_EQ(error_of(b), "STRB: a table is too long");
}

TEST(StrobeMovie, TablesStringsAndListsPastTheEndAreOutside) {
    StrbMovie m;
    m.fonts = {"race"};
    m.actions = {{0x06, 0x00}};
    const Bytes good = strb_file(m);
    ASSERT_EQ(error_of(good), "parsed");
    const std::uint32_t fonts = good[0x50] | good[0x51] << 8;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
    } cases[] = {
        {"the font table", 0x54, 1000},
        {"a font name", fonts + 12, 1000},
        {"an action list", 0xAC, 3},
        {"the sprite table", 0x30, static_cast<std::uint32_t>(good.size() - 10)},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        // 0xAC only marks this case and its value 3 is not used. The length to overwrite lies in
        // the list's own entry, which is found through the offset at 0xA8.
        if (c.at == 0xAC) {
            // The one action list's byte length.
            const std::uint32_t list = b[0xA8] | b[0xA9] << 8;
            poke_u32(b, list + 4, static_cast<std::uint32_t>(good.size()));
        } else {
            poke_u32(b, c.at, c.value);
        }
        EXPECT_EQ(error_of(b), "STRB: a table is outside the file") << c.what;
    }
}

TEST(StrobeMovie, HeaderValuesFallBackAsTheFormatSays) {
    struct Case {
        float fps;
        float expected;
    } cases[] = {{0, 30}, {-4, 30}, {1000, 30}, {5000, 30}, {NAN, 30}, {24, 24}, {999.5f, 999.5f}};
    // A rate counts only above 0 and below 1000, and NaN is outside that range too. So 999.5 stays
    // and 1000 becomes 30.
    for (const Case& c : cases) {
        StrbMovie m;
        m.frame_rate = c.fps;
        m.width = 320;
        m.height = 240;
        const StrobeMovie movie = StrobeMovie::parse(strb_file(m));
        EXPECT_EQ(movie.fps, c.expected) << c.fps;
        EXPECT_EQ(movie.width, 320);
        EXPECT_EQ(movie.height, 240);
    }
    for (const std::int32_t frames : {0, -7, 1, 12}) {
        StrbMovie m;
        m.loop_frames = frames;
        m.sprites.push_back({{}, {}, {}, frames});
        const StrobeMovie movie = StrobeMovie::parse(strb_file(m));
        EXPECT_EQ(movie.sprites[0].frames, std::max(frames, 1));
        EXPECT_EQ(movie.sprites[1].frames, std::max(frames, 1));
    }
}

TEST(StrobeMovie, TracksSortStablyByDepthAndKeepTheirRecords) {
    StrbMovie m;
    const char* names[] = {"a", "b", "c", "d", "e"};
    const std::uint16_t depths[] = {5, 1, 5, 0, 1};
    for (int i = 0; i < 5; ++i) {
        StrbAnimator t;
        t.kind = 2;
        t.start = static_cast<std::int16_t>(i);
        t.third = 9;
        t.shape = 1;
        t.depth = depths[i];
        t.name = names[i];
        m.animators.push_back(t);
    }
    m.animators[2].events = {{0x0041, 7}, {0x0002, -1}};
    m.animators[2].keys = {{2, 3, 4, 5, {1, 2, 3, 4}, 0.5f, {9, 8, 7, 6}}, {1, 1, 40, 50}};
    const StrobeMovie movie = StrobeMovie::parse(strb_file(m));
    const auto& tracks = movie.sprites[0].tracks;
    ASSERT_EQ(tracks.size(), 5u);
    std::string order;
    for (const auto& t : tracks) order += t.name;
    // By depth, d has 0, b and e have 1, a and c have 5. Equal depths keep their order in the
    // file, so b stays before e and a before c.
    EXPECT_EQ(order, "dbeac");
    const auto& c = tracks[4];
    EXPECT_EQ(c.kind, 2);
    EXPECT_EQ(c.first, 2);
    EXPECT_EQ(c.end, 9);
    EXPECT_EQ(c.index, 1);
    ASSERT_EQ(c.events.size(), 2u);
    EXPECT_EQ(c.events[0].flags, 0x41u);
    EXPECT_EQ(c.events[0].action, 7);
    EXPECT_EQ(c.events[1].action, -1);
    // key_at clamps into the keys, before the first frame and after the last key.
    EXPECT_EQ(c.key_at(0).rotation, 0.5f);
    EXPECT_EQ(c.key_at(0).scale_x, 2);
    EXPECT_EQ(c.key_at(0).multiply, 0x04030201u);
    EXPECT_EQ(c.key_at(0).offset, 0x06070809u);
    EXPECT_EQ(c.key_at(2).x, 4);
    EXPECT_EQ(c.key_at(3).x, 40);
    EXPECT_EQ(c.key_at(500).y, 50);
    const auto& none = tracks[0].key_at(3);
    // A track without keys hands out a reference to one shared key, hence the comparison of
    // addresses.
    EXPECT_EQ(&none, &StrobeMovie::Track::none);
    EXPECT_EQ(none.scale_x, 1);
    EXPECT_EQ(none.multiply, 0x80808080u);
}

TEST(StrobeMovie, LabelsMatchWithoutCaseAndStringsLoseOnlyTrailingZeros) {
    StrbMovie m;
    m.labels = {{0, "Start"}, {10, "PAUSE"}};
    // The explicit length is needed, as a plain literal would end at the first zero. Of the six
    // bytes only the last two go, leaving four with a zero among them.
    m.fonts = {std::string("ab\0c\0\0", 6)};
    m.text_fields.push_back({{1, 2, 3, 4}, 0x80112233u, 2, 250, 2, "Lap"});
    m.externals.push_back({{5, 6, 7, 8}, "photo\0"});
    // Neither these sprites nor the action exist in this movie. Parsing keeps such numbers as they
    // are, so code that uses them has to check the range.
    m.buttons.push_back({1, 2, 3, 4, {{0x0004, 6}}});
    const StrobeMovie movie = StrobeMovie::parse(strb_file(m));
    EXPECT_EQ(movie.sprites[0].label("pause"), 10);
    EXPECT_EQ(movie.sprites[0].label("START"), 0);
    EXPECT_EQ(movie.sprites[0].label("paused"), -1);
    EXPECT_EQ(movie.fonts[0], std::string("ab\0c", 4));
    ASSERT_EQ(movie.text_fields.size(), 1u);
    const auto& f = movie.text_fields[0];
    EXPECT_EQ(f.box[3], 4);
    EXPECT_EQ(f.colour, 0x80112233u);
    EXPECT_EQ(f.font, 2);
    // The stored height is in twentieths: 250 / 20 = 12.5.
    EXPECT_EQ(f.height, 12.5f);
    EXPECT_EQ(f.align, 2);
    EXPECT_EQ(f.text, "Lap");
    EXPECT_EQ(movie.externals[0].name, "photo");
    ASSERT_EQ(movie.buttons[0].conditions.size(), 1u);
    EXPECT_EQ(movie.buttons[0].hit, 4);
    EXPECT_EQ(movie.buttons[0].conditions[0].action, 6u);
}

TEST(StrobeMovie, TextureSetsAreViewsCheckedWhenAsked) {
    StrbMovie m;
    m.images.push_back({{1, 2, 3, 4, 5}, 8, 8});
    Bytes b = strb_file(m);
    const StrobeMovie movie = StrobeMovie::parse(b);
    const auto set = movie.texture_set(0);
    ASSERT_EQ(set.size(), 5u);
    EXPECT_EQ(set[4], 5);
    EXPECT_TRUE(movie.texture_set(1).empty());
    // A set reaching past the end is read without complaint and refused when asked.
    const std::uint32_t textures = b[0xB0] | b[0xB1] << 8;
    poke_u32(b, textures + 4, 1u << 30);
    const StrobeMovie damaged = StrobeMovie::parse(b);
    EXPECT_TRUE(damaged.texture_set(0).empty());
}

TEST(StrobeMovie, ShapesBecomeTriangles) {
    // A closed square of four lines whose last point repeats the start: two triangles.
    StrbPath square = strb_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const StrobeMovie one = one_group({square});
    ASSERT_EQ(one.shapes[0].groups.size(), 1u);
    const auto& t = one.shapes[0].groups[0].triangles;
    // Four points remain once the repeated start is dropped, and n points make n - 2 triangles: 2
    // * 3 = 6 vertices.
    EXPECT_EQ(t.size(), 6u);
    EXPECT_NEAR(triangle_area(t), 100, 1e-4);
    EXPECT_EQ(one.shapes[0].groups[0].fill, 3);

    // A square holding a smaller square: a ring, the hole left uncovered.
    const StrobeMovie ring = one_group({square, strb_polygon({{3, 3}, {7, 3}, {7, 7}, {3, 7}})});
    const auto& r = ring.shapes[0].groups[0].triangles;
    // The area is 100 - 16 = 84. Both squares run in the same direction, so a hole need not be
    // wound against its outline.
    EXPECT_NEAR(triangle_area(r), 84, 1e-3);
    EXPECT_FALSE(covers(r, 5, 5));
    EXPECT_TRUE(covers(r, 1.5f, 5));

    // Collinear points: no ear, a fan from the first point.
    const StrobeMovie line = one_group({strb_polygon({{0, 0}, {1, 0}, {2, 0}, {3, 0}})});
    const auto& fan = line.shapes[0].groups[0].triangles;
    // The triangles are points 0, 1, 2 and 0, 2, 3, so vertices 0 and 3 are both the first point
    // and vertex 5 is the last.
    ASSERT_EQ(fan.size(), 6u);
    EXPECT_EQ(fan[0].x, 0);
    EXPECT_EQ(fan[3].x, 0);
    EXPECT_EQ(fan[5].x, 3);

    // Out along a line and back: nothing, and no error.
    StrbPath back;
    back.segments = {{2.5f, 0, 5, 0}, {2.5f, 0, 0, 0}};
    EXPECT_TRUE(one_group({back}).shapes[0].groups[0].triangles.empty());

    // A curve adds four points, a line one: a line and a curve back make five points.
    StrbPath bow;
    bow.segments = {{5, 0, 10, 0}, {5, 10, 0, 0}};
    // The start, one point of the line and four of the curve make six. The last repeats the start
    // and is dropped, which leaves five points, three triangles and nine vertices.
    EXPECT_EQ(one_group({bow}).shapes[0].groups[0].triangles.size(), 9u);
    // A control point 0.005 off the midpoint still draws a line.
    StrbPath near_line;
    near_line.segments = {{5, 0, 10, 0}, {10.005f, 5.005f, 10, 10}, {5, 5, 0, 0}};
    // Three points give one triangle. Had the second segment counted as a curve, there would be
    // six points and twelve vertices.
    EXPECT_EQ(one_group({near_line}).shapes[0].groups[0].triangles.size(), 3u);
}

TEST(StrobeMovie, ATriangleOfThreePointsIsKeptEvenWhenFlat) {
    std::vector<StrobeMovie::Point> out;
    std::uint64_t work = 1000;
    EXPECT_TRUE(race::strobe_triangulate({{0, 0}, {1, 0}, {2, 0}}, out, work));
    EXPECT_EQ(out.size(), 3u);
}

TEST(StrobeMovie, AliasedListsAndHugePolygonsSpendTheBudget) {
    // Sixty thousand shapes all naming one group of a thousand-point polygon.
    Poly circle;
    for (int i = 0; i < 1000; ++i)
        circle.push_back({std::cos(i * 0.00628f) * 100, std::sin(i * 0.00628f) * 100});
    StrbMovie m;
    m.shapes.push_back({{0, 0, 1, 1}, {0}, {{strb_polygon(circle)}}});
    Bytes b = strb_file(m);
    const std::uint32_t shapes = b[0x38] | b[0x39] << 8 | b[0x3A] << 16;
    const std::size_t at = b.size();
    b.resize(at + 60000 * 24);
    // 60000 stays under the limit of 65536 shapes, so the count itself is accepted. What is
    // refused is the total: 60000 times 1000 points, 60 million, from a file that stores the
    // polygon once.
    for (std::size_t i = 0; i < 60000; ++i) std::memcpy(b.data() + at + i * 24, b.data() + shapes, 24);
    poke_u32(b, 0x38, static_cast<std::uint32_t>(at));
    poke_u32(b, 0x3C, 60000);
    EXPECT_EQ(error_of(b), "STRB: a table is too long");

    // One path of 200,000 points: the ear-clipping work runs out.
    Poly many;
    for (int i = 0; i < 200000; ++i) {
        const double a = i * 6.283185307179586 / 200000;
        // The alternating radii turn every second point into an inward corner, which cannot be cut
        // off as an ear.
        const double radius = i % 2 ? 100 : 90;
        many.push_back({static_cast<float>(std::cos(a) * radius), static_cast<float>(std::sin(a) * radius)});
    }
    StrbMovie big;
    big.shapes.push_back({{0, 0, 1, 1}, {0}, {{strb_polygon(many)}}});
    EXPECT_EQ(error_of(strb_file(big)), "STRB: a table is too long");
}

// Random polygons with holes: the triangles' area equals the outlines' area less the holes'
// as an independent script works it out with the shoelace formula.
TEST(StrobeMovie, TriangleAreasMatchAnOutsideShoelaceSum) {
    if (!require_program("python3")) return;
    std::mt19937 random(159);
    std::uniform_real_distribution<float> unit(0, 1);
    TempDir dir;
    std::ostringstream text;
    // Nine significant digits bring a float back exactly, so the script works on the same
    // coordinates.
    text.precision(9);
    std::vector<double> ours;
    for (int shape = 0; shape < 40; ++shape) {
        // A star-shaped outline round the origin (radii 60..100) with holes well inside it.
        std::vector<Poly> polys;
        Poly outline;
        const int n = 5 + static_cast<int>(unit(random) * 40);
        for (int i = 0; i < n; ++i) {
            // The random shift is at most half a step, so the angles keep rising and the outline
            // cannot cross itself.
            const float a = 6.2831853f * (static_cast<float>(i) + unit(random) * 0.5f) / static_cast<float>(n);
            const float radius = 60 + unit(random) * 40;
            outline.push_back({std::cos(a) * radius, std::sin(a) * radius});
        }
        // The winding is left to chance, here and for the holes, so the areas must come out right
        // for either direction.
        if (unit(random) < 0.5f) std::reverse(outline.begin(), outline.end());
        polys.push_back(outline);
        const int holes = static_cast<int>(unit(random) * 4);
        for (int h = 0; h < holes; ++h) {
            // Holes in separate quadrants, inside radius 50.
            const float cx = (h % 2 ? 25.0f : -25.0f), cy = (h / 2 ? 25.0f : -25.0f);
            Poly hole;
            const int k = 3 + static_cast<int>(unit(random) * 6);
            for (int i = 0; i < k; ++i) {
                const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(k);
                const float radius = 5 + unit(random) * 12;
                hole.push_back({cx + std::cos(a) * radius, cy + std::sin(a) * radius});
            }
            if (unit(random) < 0.5f) std::reverse(hole.begin(), hole.end());
            polys.push_back(hole);
        }
        std::vector<StrbPath> paths;
        // The script's input for a shape is the number of polygons, then a line for each with its
        // point count and coordinates, outline first.
        text << polys.size() << "\n";
        for (const Poly& p : polys) {
            paths.push_back(strb_polygon(p));
            text << p.size();
            for (const auto& q : p) text << " " << q[0] << " " << q[1];
            text << "\n";
        }
        const StrobeMovie movie = one_group(paths);
        ours.push_back(triangle_area(movie.shapes[0].groups[0].triangles));
    }
    write_file(dir / "shapes.txt", text.str());
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/polygon_area.py";
    ASSERT_EQ(run_command("python3 " + script + " " + (dir / "shapes.txt").string() + " > " +
                          (dir / "areas.txt").string()),
              0);
    std::istringstream areas(read_file(dir / "areas.txt"));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        double expected = 0;
        // The script's numbers are read in the order of the shapes, so a missing one ends the
        // test.
        ASSERT_TRUE(areas >> expected) << i;
        EXPECT_NEAR(ours[i], expected, std::fabs(expected) * 1e-4) << "shape " << i;
    }
}

} // namespace
} // namespace kelv::test
