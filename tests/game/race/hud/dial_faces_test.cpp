/*
 * Checks how dial face tables are read from a program image, how a face is picked for a maximum,
 * and the HUD arithmetic for needle, rev bar, time texts and colors. The table tests write rows
 * and names into a FakeProgram with put_faces, turn it into an image carrying a release name with
 * named, and read it back through a ProgramView. Tables must be written before named is called,
 * because the image is made there. The remaining tests need no program and compare conversions
 * with literal figures around their limits.
 */
#include "game/race/hud/dial_faces.h"

#include "game/session/lap_time.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kelv::race;
using kelv::sim::Release;
using kelv::test::FakeProgram;

constexpr std::uint32_t kNames = 0x6B0000;

// One table row as a test states it. A name_at other than 0 is written into the row unchanged and
// the name itself is not placed, which lets a case point outside the image.
struct FaceRow {
    std::uint32_t up_to = 0; // bit pattern
    float scale_max = 0;
    float scale_min = 0; // rev rows only
    std::string name;    // placed in the name area
    std::uint32_t name_at = 0; // 0: where the name was placed
};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A face table at `address` with its names from kNames on.
void put_faces(FakeProgram& p, std::uint32_t address, bool rev, const std::vector<FaceRow>& rows) {
    // The start depends on the low byte of the table address, so tables whose low bytes differ get
    // different name places. The highest start is 0x800 + 0xFF0 = 0x17F0 past kNames, below the
    // byte that named writes at 0x4000.
    std::uint32_t name_place = kNames + (rev ? 0x800 : 0) + (address & 0xFF) * 0x10;
    std::uint32_t at = address;
    for (const FaceRow& r : rows) {
        std::uint32_t name_at = r.name_at;
        if (name_at == 0) {
            name_at = name_place;
            for (char c : r.name) p.put8(name_place++, static_cast<std::uint8_t>(c));
            // An empty name still gets its zero byte, so its row holds a valid address of a string
            // of length 0.
            p.put8(name_place++, 0);
        }
        p.put32(at, r.up_to);
        p.put32(at + 4, bits(r.scale_max));
        // A rev row takes 16 bytes with the name address at offset 12. A speed row has no minimum,
        // so it takes 12 bytes with the name address at offset 8.
        if (rev) {
            p.put32(at + 8, bits(r.scale_min));
            p.put32(at + 12, name_at);
            at += 16;
        } else {
            p.put32(at + 8, name_at);
            at += 12;
        }
    }
}

// Keeps the image and the release records together. The view's span points into records, so a
// Named must outlive the views made from it; a temporary is enough only within one statement.
struct Named {
    std::shared_ptr<const torv::CoreImage> image;
    std::vector<kelv::sim::ReleaseCode> records;
    ProgramView view() const { return ProgramView(image->memory, image->load, std::span(records)); }
};

// Takes the program by value because it adds to it: a word at 0x100000 and a byte past the names
// stretch the image over everything between. The release comes from a record made over the image's
// first 16 bytes, not from the tables in it.
Named named(FakeProgram p, Release release) {
    p.put32(0x100000, 0x12345678);
    p.put8(kNames + 0x4000, 0);
    Named n{p.image(), {}};
    n.records = {kelv::test::record_for(*n.image, release, {{{0x100000, 0x100010}, {0x100000, 0x100008}, {0x100004, 0x100010}}})};
    return n;
}

TEST(DialFaces, MarkedFirstRowIsTheOnlyFace) {
    FakeProgram p;
    put_faces(p, kRevFaces[0], true, {{kLastFaceMark, 9000, 0, "r9"}});
    const auto faces = read_rev_faces(named(p, Release::us).view());
    ASSERT_EQ(faces.size(), 1u);
    // The mark is not kept as a bound: the face read back has 1.0e30 instead. DialFace also lists
    // the minimum before the maximum, the reverse of FaceRow.
    EXPECT_EQ(faces[0], (DialFace{1.0e30f, 0, 9000, "rev_r9"}));
    // 3.0e38 lies above the 1.0e30 bound and still gets the face, so the last face serves whatever
    // exceeds all bounds.
    for (float m : {0.0f, 7000.0f, 1.0e29f, 3.0e38f}) EXPECT_EQ(pick_face(faces, m), &faces[0]) << m;
    EXPECT_EQ(pick_face({}, 1), nullptr);
}

TEST(DialFaces, TablesReadInOrderAndPicked) {
    FakeProgram p;
    put_faces(p, kRevFaces[0], true,
              {{bits(8000.0f), 8000, 500, "a_8"}, {bits(10000.0f), 10000, 0, "B10"}, {kLastFaceMark, 20000, 0, "c"}});
    put_faces(p, kSpeedFacesKmh[0], false, {{bits(200.0f), 200, 0, "speed_200"}, {kLastFaceMark, 400, 0, "speed_400"}});
    put_faces(p, kSpeedFacesMph[0], false, {{kLastFaceMark, 250, 0, "speed_m"}});
    const Named n = named(p, Release::us);
    const auto rev = read_rev_faces(n.view());
    ASSERT_EQ(rev.size(), 3u);
    EXPECT_EQ(rev[0], (DialFace{8000, 500, 8000, "rev_a_8"}));
    // A bound includes its own value: 8000 stays on the first face and 8001 moves to the second.
    EXPECT_EQ(pick_face(rev, 8000)->picture, "rev_a_8");
    EXPECT_EQ(pick_face(rev, 8001)->picture, "rev_B10");
    EXPECT_EQ(pick_face(rev, 5.0e29f)->picture, "rev_c");
    const auto kmh = read_speed_faces(n.view(), false);
    ASSERT_EQ(kmh.size(), 2u);
    EXPECT_EQ(kmh[1], (DialFace{1.0e30f, 0, 400, "speed_400"}));
    const auto mph = read_speed_faces(n.view(), true);
    ASSERT_EQ(mph.size(), 1u);
    // Speed pictures keep the name from the table, while rev pictures get "rev_" put before it.
    EXPECT_EQ(mph[0].picture, "speed_m");
}

TEST(DialFaces, UnmarkedListPicksTheLastForLargeMaxima) {
    const std::vector<DialFace> faces = {{100, 0, 100, "a"}, {200, 0, 200, "b"}};
    EXPECT_EQ(pick_face(faces, 1000)->picture, "b");
}

TEST(DialFaces, JapaneseAddresses) {
    FakeProgram p;
    put_faces(p, kRevFaces[1], true, {{kLastFaceMark, 9000, 0, "jp"}});
    put_faces(p, kSpeedFacesMph[1], false, {{kLastFaceMark, 180, 0, "speed_jp"}});
    EXPECT_EQ(read_rev_faces(named(p, Release::japan).view()).size(), 1u);
    EXPECT_EQ(read_speed_faces(named(p, Release::japan).view(), true).size(), 1u);
    // The same bytes named as US give no rev face, which shows that the release picks the address.
    EXPECT_TRUE(read_rev_faces(named(p, Release::us).view()).empty());
}

// One change to a table of two good rows. The change runs before the table is written, and a
// single bad row is expected to empty the whole list rather than drop out of it.
struct FaceCase {
    std::string name;
    bool rev;
    std::function<void(FakeProgram&, std::vector<FaceRow>&)> change;
    std::size_t faces; // 0: the list is empty
};

class FaceTable : public ::testing::TestWithParam<FaceCase> {};

TEST_P(FaceTable, ReadsOrEmpties) {
    FakeProgram p;
    std::vector<FaceRow> rows = {{bits(100.0f), 100, 0, "speed_a"}, {kLastFaceMark, 300, 0, "speed_b"}};
    GetParam().change(p, rows);
    const std::uint32_t at = GetParam().rev ? kRevFaces[0] : kSpeedFacesKmh[0];
    put_faces(p, at, GetParam().rev, rows);
    const Named n = named(p, Release::us);
    const auto faces = GetParam().rev ? read_rev_faces(n.view()) : read_speed_faces(n.view(), false);
    EXPECT_EQ(faces.size(), GetParam().faces);
}

// Rows with rising bounds 1, 2, 3 and so on, none carrying the last mark, so the reader has to go
// on past all of them.
std::vector<FaceRow> unmarked(std::size_t n) {
    std::vector<FaceRow> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back({bits(float(i + 1)), 1000, 0, "speed_" + std::to_string(i)});
    return rows;
}

// The limits lie between neighboring cases: 16 rows are read if the sixteenth is marked, but a
// mark in the seventeenth comes too late. A scale maximum may be 1000000 but not 1000001, and must
// be greater than the minimum, so 100 with a minimum of 100 or 101 fails. "speed_" plus 26 letters
// makes a name of exactly 32.
const FaceCase kFaceCases[] = {
    {"two_speed_faces", false, [](auto&, auto&) {}, 2},
    {"speed_name_without_prefix", false, [](auto&, auto& r) { r[0].name = "spd_a"; }, 0},
    {"rev_name_needs_no_prefix", true, [](auto&, auto& r) { r[0].name = "plain"; }, 2},
    {"sixteen_with_the_last_marked", false, [](auto&, auto& r) { r = unmarked(15); r.push_back({kLastFaceMark, 10, 0, "speed_z"}); }, 16},
    {"sixteen_unmarked", false, [](auto&, auto& r) { r = unmarked(16); r.push_back({kLastFaceMark, 10, 0, "speed_z"}); }, 0},
    {"name_of_32", false, [](auto&, auto& r) { r[0].name = "speed_" + std::string(26, 'x'); }, 2},
    {"name_with_a_space", false, [](auto&, auto& r) { r[0].name = "speed_a b"; }, 0},
    {"name_with_a_high_byte", false, [](auto&, auto& r) { r[0].name = "speed_\xC3\xA9"; }, 0},
    {"empty_name", true, [](auto&, auto& r) { r[1].name = ""; }, 0},
    {"name_below_the_image", true, [](auto&, auto& r) { r[1].name_at = 0x1000; }, 0},
    {"name_past_the_image", true, [](auto&, auto& r) { r[1].name_at = 0x7FFFFFF0; }, 0},
    {"scale_max_1e6", false, [](auto&, auto& r) { r[0].scale_max = 1000000; }, 2},
    {"scale_max_above_1e6", false, [](auto&, auto& r) { r[0].scale_max = 1000001; }, 0},
    {"scale_max_nan", false, [](auto&, auto& r) { r[0].scale_max = std::nanf(""); }, 0},
    {"scale_max_equal_min", true, [](auto&, auto& r) { r[0].scale_min = r[0].scale_max; }, 0},
    {"scale_min_above_max", true, [](auto&, auto& r) { r[0].scale_min = 101; }, 0},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FaceTable, ::testing::ValuesIn(kFaceCases),
                         [](const auto& info) { return info.param.name; });

TEST(DialFaces, LongNamesKeepTheirFirst32) {
    FakeProgram p;
    const std::string name40(40, 'q');
    put_faces(p, kRevFaces[0], true, {{kLastFaceMark, 9000, 0, name40}});
    const auto faces = read_rev_faces(named(p, Release::us).view());
    ASSERT_EQ(faces.size(), 1u);
    // A name without an end in its first 32 characters is cut, not refused. The prefix comes on
    // top, so the picture has 36 characters.
    EXPECT_EQ(faces[0].picture, "rev_" + std::string(32, 'q'));
}

TEST(DialFaces, TablesCutOrBelowTheImage) {
    FakeProgram p;
    put_faces(p, kRevFaces[0], true, {{bits(1.0f), 100, 0, "a"}, {kLastFaceMark, 100, 0, "b"}});
    const Named n = named(p, Release::us);
    // Cut inside the second row.
    const auto cut = p.image(0x100000, kRevFaces[0] + 16 + 15);
    EXPECT_TRUE(read_rev_faces(cut->memory, cut->load).empty());
    const auto above = p.image(kRevFaces[0] + 1, kNames + 0x4000);
    EXPECT_TRUE(read_rev_faces(above->memory, above->load).empty());
    EXPECT_EQ(read_rev_faces(n.view()).size(), 2u);
    EXPECT_TRUE(read_speed_faces({}, 0, true).empty());
}

TEST(DialArithmetic, RevDialMaximum) {
    // Rounding up to the next thousand begins 100 past a thousand, so 7099 still gives 7000.
    EXPECT_EQ(rev_dial_maximum(7100), 8000.0f);
    EXPECT_EQ(rev_dial_maximum(7099), 7000.0f);
    EXPECT_EQ(rev_dial_maximum(0), 0.0f);
}

// The result is the angle between the two ends plus 90: 50 of 100 lies at 0 between -120 and 120
// and gives 90. Values below the minimum stop at the start, -120 + 90 = -30. Above the maximum the
// needle may run on by 2 at most: 100.5 gives 121.2 + 90, while 500 stops at 122 + 90.
TEST(DialArithmetic, NeedleOvershootsTheEndOnlyByTwo) {
    EXPECT_FLOAT_EQ(needle_angle(50, 0, 100, -120, 120), 90.0f);
    EXPECT_FLOAT_EQ(needle_angle(-10, 0, 100, -120, 120), -30.0f);
    EXPECT_FLOAT_EQ(needle_angle(100.5f, 0, 100, -120, 120), 211.2f);
    EXPECT_FLOAT_EQ(needle_angle(500, 0, 100, -120, 120), 212.0f);
    EXPECT_FLOAT_EQ(needle_angle(5, 3, 3, 0, 100), 192.0f); // d raised to 1e-6
}

// With 7000 the figures fit a full bar of 10000, or 250 a step, rounded down. 5240 is 20.96 steps
// and gives 20/40; 5260 is 21.04 steps and gives 21/40 = 0.525. A zero maximum and a NaN give an
// empty bar.
TEST(DialArithmetic, RevBarIn40Steps) {
    EXPECT_EQ(rev_bar_fraction(1000, 0), 0.0f);
    EXPECT_EQ(rev_bar_fraction(-5, 7000), 0.0f);
    EXPECT_EQ(rev_bar_fraction(10000, 7000), 1.0f);
    EXPECT_EQ(rev_bar_fraction(5000, 7000), 0.5f);
    EXPECT_EQ(rev_bar_fraction(5240, 7000), 0.5f);
    EXPECT_EQ(rev_bar_fraction(5260, 7000), 0.525f);
    EXPECT_EQ(rev_bar_fraction(std::nanf(""), 7000), 0.0f);
}

struct TimeCase {
    std::string name;
    std::int64_t ms;
    std::string lap;
    std::string total;
};

// The byte 0x7F takes the place of every digit, with the separators left where they are in
// 0'00.000 and 0:00'00.000.
const std::string kLapPlaceholder("\x7F'\x7F\x7F.\x7F\x7F\x7F", 8);
const std::string kTotalPlaceholder("\x7F:\x7F\x7F'\x7F\x7F.\x7F\x7F\x7F", 11);

class TimeFormats : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeFormats, BothTexts) {
    EXPECT_EQ(format_lap_time(GetParam().ms), GetParam().lap);
    EXPECT_EQ(format_total_time(GetParam().ms), GetParam().total);
}

// The two texts leave their ranges at different points. The lap text stops at 999'59.999 from
// 60000000 on and turns into the placeholder at 359999999; the total text still shows that value
// and turns one millisecond later, at 100 hours. Negative times give both placeholders.
const TimeCase kTimeCases[] = {
    {"zero", 0, "0'00.000", "0:00'00.000"},
    {"lap", 83456, "1'23.456", "0:01'23.456"},
    {"hour", 3723004, "62'03.004", "1:02'03.004"},
    {"top_lap", 59999999, "999'59.999", "16:39'59.999"},
    {"past_top_lap", 60000000, "999'59.999", "16:40'00.000"},
    {"last_before_placeholder", 359999998, "999'59.999", "99:59'59.998"},
    {"lap_placeholder", 359999999, kLapPlaceholder, "99:59'59.999"},
    {"total_placeholder", 360000000, kLapPlaceholder, kTotalPlaceholder},
    {"minus_one", -1, kLapPlaceholder, kTotalPlaceholder},
    {"most_negative", INT64_MIN, kLapPlaceholder, kTotalPlaceholder},
};

INSTANTIATE_TEST_SUITE_P(Cases, TimeFormats, ::testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return info.param.name; });

// Each byte is scaled by 255/128, rounded down and held at 255: 0x40 gives 127.5, so 0x7F, and
// 0x03 gives 5.97, so 5. The second argument scales the top byte only, is held within the byte's
// range, and counts as 0 if it is NaN.
TEST(HudColors, HalfIntensityConversion) {
    EXPECT_EQ(gs_color(0x80808080, 1), 0xFFFFFFFFu);
    EXPECT_EQ(gs_color(0x80404040, 0.5f), 0x7F7F7F7Fu);
    EXPECT_EQ(gs_color(0xFFFFFFFF, 1), 0xFFFFFFFFu);
    EXPECT_EQ(gs_color(0x00010203, 1), 0x00010305u);
    EXPECT_EQ(gs_color(0x80000000, 7), 0xFF000000u);
    EXPECT_EQ(gs_color(0x80000000, -1), 0x00000000u);
    EXPECT_EQ(gs_color(0x80102030, std::nanf("")), 0x001F3F5Fu);
}

TEST(HudColors, TireScale) {
    struct Case {
        int value;
        std::uint32_t color;
    };
    // The figures fit straight pieces that meet at 0, 32 and 64. Up to 0 the top byte falls by 4 a
    // step while the middle one rises by 4; then the low byte rises by 8 a step to 0xFC. From 32
    // to 63 the middle byte falls by 4 a step, and from 64 to 127 by 2. Values of -64 and below
    // give 0, and values above 127 keep the last color.
    const Case cases[] = {{-128, 0}, {-64, 0}, {-63, 0xFC0000}, {-1, 0x04F800}, {0, 0x00FC00}, {31, 0x00FCF8},
                          {32, 0x00FCFC}, {63, 0x0080FC}, {64, 0x007EFC}, {127, 0x0000FC}, {500, 0x0000FC}};
    for (const Case& c : cases) EXPECT_EQ(tire_color(c.value), c.color) << c.value;
}

} // namespace
