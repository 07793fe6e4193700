/*
 * Checks how HUD element places are read from a program's tables, how they are mapped from canvas
 * to frame pixels, and how wide screens and touch controls move them. The layout tests write rows
 * with put_table, name the image as a release and compare the places read. The placement tests run
 * the code against plain_place and plain_text_start, a second form of the same arithmetic, and
 * compare bits. The adjustments are state shared by the whole process, so their tests use a
 * fixture that resets it before and after.
 */
#include "game/race/hud/display_layout.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kelv::race;
using kelv::sim::Release;
using kelv::test::FakeProgram;

// The nine words of a table row in their stored order, 36 bytes. Element 0 would mark the end of a
// table, so the default is 1 and a row left at its defaults is a valid place.
struct Row {
    std::uint32_t element = 1;
    std::uint32_t reserved = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;
    std::uint32_t v_align = 0;
    std::uint32_t reserved2 = 0;
};

// Rows at `address`, then an end row unless `end` is false.
void put_table(FakeProgram& p, std::uint32_t address, const std::vector<Row>& rows, bool end = true) {
    std::uint32_t at = address;
    for (const Row& r : rows) {
        const std::uint32_t w[9] = {r.element, r.reserved, std::uint32_t(r.x), std::uint32_t(r.y), r.width, r.height,
                                    r.flags, r.v_align, r.reserved2};
        for (std::uint32_t v : w) {
            p.put32(at, v);
            at += 4;
        }
    }
    // The end row is nine zero words. Without it, unset bytes further on in the image would also
    // read as zeros and end the table, so a test for a missing end must let the image stop at the
    // last row.
    if (end)
        for (int i = 0; i < 9; ++i, at += 4) p.put32(at, 0);
}

// Table values of the given ids for a release (id + 1, or id - 3 in the JP release), padded
// to four rows with element numbers from `pad`.
std::vector<Row> rows_of(std::vector<std::uint32_t> ids, bool japan, std::uint32_t pad = 100) {
    std::vector<Row> rows;
    // Position comes from the id, which lets a test recognize a place: 4360 gets x 520 and y 40,
    // well within the accepted range. For JP the id must be at least 3, or the unsigned difference
    // wraps.
    for (std::uint32_t id : ids) rows.push_back({japan ? id - 3 : id + 1, 0, int(id % 640), int(id % 480)});
    while (rows.size() < 4) rows.push_back({pad++});
    return rows;
}

// Every table of a well-formed program at its release's addresses; the image spans from
// 0x100000 to past the last table so that unset bytes read as zero.
FakeProgram full_tables(bool japan) {
    FakeProgram p;
    const int r = japan ? 1 : 0;
    // The single-race and total-time layouts join this table with their own, which is why 4864 and
    // 4360 are not repeated there. The split tables are read alone and carry both ids themselves.
    put_table(p, kCommonPlaces[r], rows_of({4864, 4360}, japan));
    put_table(p, kSingleRacePlaces[r], rows_of({5016}, japan));
    put_table(p, kTotalTimePlaces[r], rows_of({5176, 5288, 5512}, japan));
    put_table(p, kMode1Places[r], rows_of({5016, 5176, 5288}, japan));
    put_table(p, kStackedPlaces[r], rows_of({5016, 4360, 5624, 4864}, japan));
    put_table(p, kSideBySidePlaces[r], rows_of({5016, 4360, 5624, 4864, 9516}, japan));
    p.put32(0x100000, 0x12345678);
    p.put32(0x6B0000, 0);
    return p;
}

// Owns what a view refers to. The span points into records, so views must not be used after their
// Named is gone.
struct Named {
    std::shared_ptr<const torv::CoreImage> image;
    std::vector<kelv::sim::ReleaseCode> records;
    ProgramView view() const { return ProgramView(image->memory, image->load, std::span(records)); }
};

// The image named as `release` by a record over its first bytes.
Named named(const FakeProgram& p, Release release) {
    Named n{p.image(), {}};
    // The record alone decides the release. Tables laid out for one release can therefore be named
    // as another, which the address tests below depend on.
    n.records = {kelv::test::record_for(*n.image, release, {{{0x100000, 0x100010}, {0x100000, 0x100008}, {0x100004, 0x100010}}})};
    return n;
}

// Resetting in SetUp makes each test start from the first values whatever ran before; resetting in
// TearDown leaves nothing behind for tests that do not use this fixture.
class Adjustments : public ::testing::Test {
protected:
    void SetUp() override { reset_display_adjustments(); }
    void TearDown() override { reset_display_adjustments(); }
};

// A change to four good rows and whether the table survives it. A refused table gives no places at
// all, not the rows before the bad one.
struct TableCase {
    std::string name;
    std::function<void(std::vector<Row>&, bool& end)> change;
    bool kept;
};

// The side-by-side split table changed case by case.
class SplitTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(SplitTable, KeptOrEmptied) {
    FakeProgram p;
    p.put32(0x100000, 0x12345678);
    std::vector<Row> rows = rows_of({5016, 4360, 5624, 4864}, false);
    bool end = true;
    GetParam().change(rows, end);
    // Nothing is written above this table, so the image ends with it. With end false the reader
    // then runs into the image's end instead of finding zeros that look like an end row.
    put_table(p, kSideBySidePlaces[0], rows, end);
    const Named n = named(p, Release::us);
    const DisplayLayout layout = read_split_layout(n.view(), true);
    EXPECT_EQ(!layout.places.empty(), GetParam().kept);
    if (GetParam().kept) {
        EXPECT_EQ(layout.places.size(), rows.size());
    }
}

// Limits are inclusive: 64 places, 2000 either way for x and up to 2000 for width, 15 for flags, 3
// for v_align. Element 65536 passes because it stands for id 65535, the largest that fits 16 bits.
// A height of -1 is read as a huge unsigned number and refused. Both reserved words must be 0. The
// added rows count up from element 204, so they repeat no id.
const TableCase kTableCases[] = {
    {"four_places", [](auto&, bool&) {}, true},
    {"sixty_four_places", [](auto& r, bool&) { while (r.size() < 64) r.push_back({200 + std::uint32_t(r.size())}); }, true},
    {"sixty_five_places", [](auto& r, bool&) { while (r.size() < 65) r.push_back({200 + std::uint32_t(r.size())}); }, false},
    {"x_2000", [](auto& r, bool&) { r[1].x = 2000; }, true},
    {"x_minus_2000", [](auto& r, bool&) { r[1].x = -2000; }, true},
    {"x_2001", [](auto& r, bool&) { r[1].x = 2001; }, false},
    {"x_minus_2001", [](auto& r, bool&) { r[1].x = -2001; }, false},
    {"y_2001", [](auto& r, bool&) { r[1].y = 2001; }, false},
    {"width_2000", [](auto& r, bool&) { r[1].width = 2000; }, true},
    {"width_2001", [](auto& r, bool&) { r[1].width = 2001; }, false},
    {"height_minus_one", [](auto& r, bool&) { r[1].height = 0xFFFFFFFF; }, false},
    {"flags_15", [](auto& r, bool&) { r[1].flags = 15; }, true},
    {"flags_16", [](auto& r, bool&) { r[1].flags = 16; }, false},
    {"v_align_3", [](auto& r, bool&) { r[1].v_align = 3; }, true},
    {"v_align_4", [](auto& r, bool&) { r[1].v_align = 4; }, false},
    {"element_65536", [](auto& r, bool&) { r.push_back({65536}); }, true},
    {"element_65537", [](auto& r, bool&) { r.push_back({65537}); }, false},
    {"first_reserved_word", [](auto& r, bool&) { r[2].reserved = 1; }, false},
    {"last_reserved_word", [](auto& r, bool&) { r[3].reserved2 = 0x80000000; }, false},
    {"required_id_missing", [](auto& r, bool&) { r[2].element = 7; }, false},
    {"no_end_row", [](auto&, bool& end) { end = false; }, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitTable, ::testing::ValuesIn(kTableCases),
                         [](const auto& info) { return info.param.name; });

// The mode-1 layout needs three ids: three places before the end row are still too few.
TEST(DisplayLayouts, EndRowAfterThreePlacesEmptiesTheLayout) {
    for (std::size_t count : {3u, 4u}) {
        FakeProgram p;
        p.put32(0x100000, 0x12345678);
        std::vector<Row> rows = rows_of({5016, 5176, 5288}, false);
        // rows_of has already padded the list to four. Cutting it to three drops the padding row
        // and keeps the three required ids, so only the count can empty the layout.
        rows.resize(count);
        put_table(p, kMode1Places[0], rows);
        const DisplayLayout layout = read_mode1_layout(named(p, Release::us).view());
        EXPECT_EQ(layout.places.size(), count == 3 ? 0u : 4u);
    }
}

TEST(DisplayLayouts, EveryLayoutReadsWithItsRequiredIds) {
    const Named n = named(full_tables(false), Release::us);
    const ProgramView v = n.view();
    EXPECT_FALSE(v.japan());
    // Four places from the common table and four from the layout's own.
    EXPECT_EQ(read_single_race_layout(v).places.size(), 8u);
    EXPECT_EQ(read_total_race_layout(v).places.size(), 8u);
    EXPECT_EQ(read_mode1_layout(v).places.size(), 4u);
    EXPECT_EQ(read_split_layout(v, false).places.size(), 4u);
    EXPECT_EQ(read_split_layout(v, true).places.size(), 5u);
    // 9516 may be absent, as SplitTable keeps tables without it. The layout is a temporary, so the
    // pointer is only compared with null here.
    ASSERT_NE(read_split_layout(v, true).find(9516), nullptr);
}

// One id names one element in every release: the table value minus 1 (US, EU), plus 3 (JP),
// each release's tables read at its own addresses only.
TEST(DisplayLayouts, JapaneseTablesAtTheirAddressesWithIdsPlusThree) {
    const Named jp = named(full_tables(true), Release::japan);
    ASSERT_TRUE(jp.view().japan());
    const DisplayLayout layout = read_single_race_layout(jp.view());
    ASSERT_EQ(layout.places.size(), 8u);
    const DisplayPlace* p = layout.find(4360);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->x, 4360 % 640);
    EXPECT_EQ(layout.places[0].id, 4864u);
    // The common table comes first, so index 2 is its first padding row. The stored 100 gives 100
    // + 3 = 103 here and 100 - 1 = 99 in the EU layout below.
    EXPECT_EQ(layout.places[2].id, 103u); // padding element 100
    EXPECT_EQ(read_split_layout(jp.view(), true).places.size(), 5u);
    // The same image not named JP reads the US addresses, where nothing is.
    const Named us = named(full_tables(true), Release::us);
    EXPECT_TRUE(read_single_race_layout(us.view()).places.empty());
    // And US tables read as JP find nothing at the JP addresses.
    EXPECT_TRUE(read_single_race_layout(named(full_tables(false), Release::japan).view()).places.empty());
    const Named eu = named(full_tables(false), Release::europe);
    const DisplayLayout eu_layout = read_single_race_layout(eu.view());
    ASSERT_EQ(eu_layout.places.size(), 8u);
    EXPECT_EQ(eu_layout.places[2].id, 99u);
}

TEST(DisplayLayouts, FieldsCopiedAndNarrowed) {
    FakeProgram p = full_tables(false);
    std::vector<Row> rows = rows_of({5016}, false);
    // Row 1 of the second table is place 5, after the four common places. The stored 300 becomes
    // id 299 and the two reserved words are dropped; row 0 keeps the required 5016.
    rows[1] = {300, 0, -7, 1999, 12, 34, 13, 2, 0};
    put_table(p, kSingleRacePlaces[0], rows);
    const DisplayLayout layout = read_single_race_layout(named(p, Release::us).view());
    ASSERT_EQ(layout.places.size(), 8u);
    EXPECT_EQ(layout.places[5], (DisplayPlace{299, -7, 1999, 12, 34, 13, 2}));
}

TEST(DisplayLayouts, TablesOutsideTheImageEmptyTheLayout) {
    const FakeProgram p = full_tables(false);
    const auto whole = p.image();
    // Base above the common table.
    auto above = p.image(kCommonPlaces[0] + 4, 0x6B0000);
    EXPECT_TRUE(read_single_race_layout(above->memory, above->load).places.empty());
    // Image ending inside the common table's end row (the later of the two), and right after it.
    const std::uint32_t end_row = kCommonPlaces[0] + 4 * kPlaceRowBytes;
    // One byte of the end row is missing. The next image holds exactly that byte more and is read
    // in full, so the end row must lie wholly inside the image.
    auto cut = p.image(0x100000, end_row + kPlaceRowBytes - 1);
    EXPECT_TRUE(read_single_race_layout(cut->memory, cut->load).places.empty());
    auto exact = p.image(0x100000, end_row + kPlaceRowBytes);
    EXPECT_EQ(read_single_race_layout(exact->memory, exact->load).places.size(), 8u);
    // A table without an end row up to the image's end.
    FakeProgram open;
    // This table is the only thing written, so no zeros follow its four rows.
    put_table(open, kMode1Places[0], rows_of({5016, 5176, 5288}, false), false);
    auto no_end = open.image();
    EXPECT_TRUE(read_mode1_layout(no_end->memory, no_end->load).places.empty());
    EXPECT_TRUE(read_mode1_layout({}, 0).places.empty());
    // Base near the top of the address space: no sum wraps.
    EXPECT_TRUE(read_mode1_layout(whole->memory, 0xFFFFFF00u).places.empty());
}

TEST(DisplayFrames, EdgesByPush) {
    EXPECT_EQ(single_frame(0).left, 0.0f);
    EXPECT_EQ(single_frame(0).right, 640.0f);
    // Compared as bits to pin the last digit: a push of 106.67 does not come out as given but
    // moves the left edge to about -106.66666 and the right one to about 746.66663. A push of 50
    // is used unchanged, and NaN counts as 0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(single_frame(106.67f).left), 0xC2D55554u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(single_frame(106.67f).right), 0x443AAAAAu);
    EXPECT_EQ(single_frame(50).left, -50.0f);
    EXPECT_EQ(single_frame(50).right, 690.0f);
    EXPECT_EQ(single_frame(std::nanf("")).left, 0.0f);
    const DisplayFrame top = stacked_frame(0, 50);
    // The upper half lies 10 higher than the lower one: -10 to 230 against 0 to 240. Its push of
    // 50 widens it sideways and does not explain the offset.
    EXPECT_EQ(top.top, -10.0f);
    EXPECT_EQ(top.bottom, 230.0f);
    EXPECT_EQ(top.height, 224);
    EXPECT_EQ(stacked_frame(1, 0).top, 0.0f);
    EXPECT_EQ(stacked_frame(1, 0).bottom, 240.0f);
    const DisplayFrame side = side_by_side_frame(106.67f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(side.left), 0xC2D55554u);
    // The push moves only the outer left edge; the inner edge stays at 320.
    EXPECT_EQ(side.right, 320.0f);
    EXPECT_EQ(side.width, 320);
    EXPECT_EQ(side.height, 448);
}

TEST(DisplayFrames, PlainFrameTruncatesTowardZero) {
    const DisplayFrame f = single_frame(0);
    EXPECT_EQ(frame_place(f, 0, 0), std::make_pair(0.0f, 0.0f));
    const auto [x, y] = frame_place(f, 320, 240);
    // 320 of 640 would be exactly the middle, but the console's arithmetic drops the low bits
    // instead of rounding, so the result falls just short. Cut to a whole pixel it becomes 319.
    // The way back to the canvas gives exact values for these inputs.
    EXPECT_EQ(x, 319.99997f);
    EXPECT_EQ(y, 223.99998f);
    EXPECT_EQ(frame_to_canvas_x(f, 320), 320.0f);
    EXPECT_EQ(frame_to_canvas_y(f, 224), 240.0f);
}

namespace ee = torv::ee;

// The placement written out one console operation a line.
std::pair<float, float> plain_place(const DisplayFrame& f, float x, float y) {
    ee::F two = ee::from_host(2.0f);
    ee::F one = ee::from_host(1.0f);
    ee::F half = ee::from_host(0.5f);
    ee::F left = ee::from_host(f.left);
    ee::F right = ee::from_host(f.right);
    ee::F top = ee::from_host(f.top);
    ee::F bottom = ee::from_host(f.bottom);
    ee::F width_span = ee::sub(right, left);
    double sx_quotient = ee::to_double(two) / ee::to_double(width_span);
    ee::F sx = ee::from_double(sx_quotient);
    // Top minus bottom makes the y scale negative, so the upper edge lands at 1 and the lower at
    // -1. Subtracting from one further down turns this round again: y = 0 in a 0 to 480 frame
    // gives pixel 0.
    ee::F height_span = ee::sub(top, bottom);
    double sy_quotient = ee::to_double(two) / ee::to_double(height_span);
    ee::F sy = ee::from_double(sy_quotient);
    ee::F lr_sum = ee::add(left, right);
    ee::F lr_diff = ee::sub(left, right);
    double ox_quotient = ee::to_double(lr_sum) / ee::to_double(lr_diff);
    ee::F ox = ee::from_double(ox_quotient);
    ee::F bt_sum = ee::add(bottom, top);
    ee::F bt_diff = ee::sub(bottom, top);
    double oy_quotient = ee::to_double(bt_sum) / ee::to_double(bt_diff);
    ee::F oy = ee::from_double(oy_quotient);
    // Adding sy * -y_shift to the offset has the effect of placing the point at y - y_shift.
    if (f.y_shift != 0) {
        ee::F shift = ee::from_host(-f.y_shift);
        double shift_product = ee::to_double(sy) * ee::to_double(shift);
        ee::F lift = ee::from_double(shift_product);
        oy = ee::add(oy, lift);
    }
    double x_product = ee::to_double(ee::from_host(x)) * ee::to_double(sx);
    ee::F xs = ee::from_double(x_product);
    ee::F nx = ee::add(xs, ox);
    double y_product = ee::to_double(ee::from_host(y)) * ee::to_double(sy);
    ee::F ys = ee::from_double(y_product);
    ee::F ny = ee::add(ys, oy);
    ee::F nx1 = ee::add(nx, one);
    ee::F w = ee::from_int(f.width);
    ee::F xw = ee::mul(nx1, w);
    ee::F cx = ee::mul(xw, half);
    ee::F ny1 = ee::sub(one, ny);
    ee::F h = ee::from_int(f.height);
    ee::F yh = ee::mul(ny1, h);
    ee::F cy = ee::mul(yh, half);
    return {ee::to_host(cx), ee::to_host(cy)};
}

// Finds where a text starts. The low two bits of align choose the horizontal rule and the next two
// the vertical one; horizontal 1 leaves x at 0, and vertical 1 and 2 leave y at the point itself.
std::pair<float, int> plain_text_start(const DisplayFrame& f, float x, float y, int align, float tw, int ascent,
                                       int cell, float scale) {
    auto [px, py] = plain_place(f, x, y);
    // The point is cut to whole pixels before any text measure is applied: 99.99997 counts as 99,
    // not 100. Cutting at the end instead would shift some texts by a pixel.
    int ix = torv::saturate_cast<int>(px);
    int iy = torv::saturate_cast<int>(py);
    float out_x = 0;
    int h = align & 3;
    if (h == 0) out_x = float(ix);
    if (h == 2) {
        ee::F fx = ee::from_int(ix);
        ee::F fw = ee::from_host(tw);
        ee::F d = ee::sub(fx, fw);
        out_x = ee::to_host(d);
    }
    // Centers the text on x by way of the 640-wide canvas: its start when centered there, plus the
    // distance of x from 320. This equals x minus half the width, but the steps stay separate so
    // that the bits agree.
    if (h == 3) {
        ee::F fx = ee::from_int(ix);
        ee::F mid = ee::from_int(320);
        ee::F a = ee::sub(fx, mid);
        ee::F full = ee::from_int(640);
        ee::F fw = ee::from_host(tw);
        ee::F room = ee::sub(full, fw);
        ee::F half = ee::from_host(0.5f);
        ee::F b = ee::mul(room, half);
        ee::F sum = ee::add(a, b);
        out_x = ee::to_host(sum);
    }
    int out_y = iy;
    int v = (align >> 2) & 3;
    if (v == 0) {
        ee::F fa = ee::from_int(ascent);
        ee::F fs = ee::from_host(scale);
        ee::F p = ee::mul(fa, fs);
        // The scaled ascent is cut to a whole number before the subtraction, so y stays whole: 12
        // * 1.5 moves the text up by 18.
        out_y = iy - ee::to_int(p);
    }
    if (v == 3) {
        // Halves toward minus infinity, where plain division goes toward zero: -7 gives -4, not
        // -3, and 21 gives 10. The random cells below go down to -10 and reach this branch.
        int halved = cell >= 0 ? cell / 2 : -((-cell + 1) / 2);
        ee::F fc = ee::from_int(halved);
        ee::F fs = ee::from_host(scale);
        ee::F p = ee::mul(fc, fs);
        out_y = iy - ee::to_int(p);
    }
    return {out_x, out_y};
}

TEST(DisplayFrames, PlacementMatchesPlainFormBitForBit) {
    std::vector<DisplayFrame> frames = {single_frame(0),        single_frame(50),       single_frame(106.67f),
                                        stacked_frame(0, 0),    stacked_frame(1, 106.67f), side_by_side_frame(0),
                                        side_by_side_frame(33)};
    DisplayFrame shifted = single_frame(20);
    shifted.y_shift = 17.25f;
    frames.push_back(shifted);
    // A fixed seed makes a failing point come back on the next run. Each value is drawn in a
    // statement of its own, because the order in which call arguments are evaluated is not fixed.
    std::mt19937 random(157);
    // The range goes well past the canvas on both sides, so places outside the frame are compared
    // too.
    std::uniform_real_distribution<float> coord(-800.0f, 1400.0f);
    std::uniform_real_distribution<float> width(0.0f, 700.0f);
    std::uniform_real_distribution<float> scale(0.1f, 3.0f);
    for (const DisplayFrame& f : frames) {
        for (int i = 0; i < 400; ++i) {
            const float x = coord(random);
            const float y = coord(random);
            const auto got = frame_place(f, x, y);
            const auto want = plain_place(f, x, y);
            // Bits are compared because == on floats takes 0 and -0 as equal.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got.first), std::bit_cast<std::uint32_t>(want.first)) << x << "," << y;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got.second), std::bit_cast<std::uint32_t>(want.second)) << x << "," << y;
            // Values 0 to 15 cover all pairs of horizontal and vertical rules.
            const int align = int(random() % 16);
            const float tw = width(random);
            const int ascent = int(random() % 40);
            const int cell = int(random() % 61) - 10;
            const float s = scale(random);
            const auto t = text_start(f, x, y, align, tw, ascent, cell, s);
            const auto pt = plain_text_start(f, x, y, align, tw, ascent, cell, s);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(t.first), std::bit_cast<std::uint32_t>(pt.first)) << align;
            ASSERT_EQ(t.second, pt.second) << align;
        }
    }
}

TEST(DisplayFrames, TextStartCases) {
    const DisplayFrame f = single_frame(0);
    // (100, 100) lands at (99.99997, 93.3) on the plain frame: pixel (99, 93).
    EXPECT_EQ(text_start(f, 100, 100, 0 | 4, 50, 12, 20, 1).first, 99.0f);
    EXPECT_EQ(text_start(f, 100, 100, 1 | 4, 50, 12, 20, 1).first, 0.0f);
    EXPECT_EQ(text_start(f, 100, 100, 2 | 4, 50, 12, 20, 1).first, 49.0f);
    EXPECT_EQ(text_start(f, 100, 100, 3 | 4, 40, 12, 20, 1).first, 79.0f); // -221 + 300
    EXPECT_EQ(text_start(f, 100, 100, 4, 50, 12, 20, 1).second, 93);
    EXPECT_EQ(text_start(f, 100, 100, 0, 50, 12, 20, 1.5f).second, 75);  // 93 - 18
    EXPECT_EQ(text_start(f, 100, 100, 12, 50, 12, 21, 2).second, 73);    // 93 - 10 x 2
}

// From y 240 on, a place with flag 4 takes the touch shift and is added to the box of its side; at
// 239 neither happens. Taking a box also empties it, so each check sees only the places since the
// last one.
TEST_F(Adjustments, LowerBoxFromLowerSidePlaces) {
    set_touch_shift(0, 7);
    const DisplayPlace above{1, 30, 239, 10, 10, 4, 0};
    EXPECT_EQ(place_x(above, false), 30.0f);
    place_rect(above, 5, 5, false);
    EXPECT_EQ(take_lower_box(false), DisplayRect{});
    const DisplayPlace at{1, 30, 240, 10, 10, 4, 0};
    EXPECT_EQ(place_x(at, false), 37.0f);
    EXPECT_EQ(take_lower_box(false), (DisplayRect{30, 240, 0, 0}));
    // The place's own 10 x 10 wins over the 5 x 5 passed in. The next place has size 0 and uses
    // the 20 x 8 from the call.
    EXPECT_EQ(place_rect(at, 5, 5, false), (DisplayRect{37, 240, 10, 10}));
    const DisplayPlace other{2, 100, 300, 0, 0, 4 | 1, 1}; // right edge at x, bottom at y
    // x is 100 + 7 - 20 = 87 and y is 300 - 8 = 292. Without the shift the rectangle ends at x 100
    // and y 300, which gives the box below its 70 x 60 from (30, 240).
    EXPECT_EQ(place_rect(other, 20, 8, false), (DisplayRect{87, 292, 20, 8}));
    // Both places (taken back by the shift) and the point of each place_x.
    EXPECT_EQ(take_lower_box(false), (DisplayRect{30, 240, 70, 60}));
    EXPECT_EQ(take_lower_box(false), DisplayRect{});
    EXPECT_EQ(take_lower_box(true), DisplayRect{});
}

TEST_F(Adjustments, RightSideShiftsInwardAndWidePushOutward) {
    // The first value belongs to the right side and is kept negated, the second to the left side.
    set_touch_shift(5, 0);
    EXPECT_EQ(touch_shift(true), -5.0f);
    const DisplayPlace right{1, 600, 400, 0, 0, 4 | 8, 0};
    EXPECT_EQ(place_x(right, true), 600.0f + 96.0f - 5.0f);
    // The box leaves out the touch shift but keeps the wide push: 600 + 96 = 696, while the place
    // itself is at 691.
    EXPECT_EQ(take_lower_box(true), (DisplayRect{696, 400, 0, 0}));
    const DisplayPlace left{1, 20, 100, 0, 0, 4, 0};
    set_wide_push(30);
    EXPECT_EQ(place_x(left, true), -10.0f);
    EXPECT_EQ(place_x(left, false), 20.0f);
    // Without flag 4 a place belongs to neither side, so the wide push leaves it where it is.
    const DisplayPlace centre{1, 20, 100, 0, 0, 0, 0};
    EXPECT_EQ(place_x(centre, true), 20.0f);
}

TEST_F(Adjustments, HalfExtraBySixthsNeverNegative) {
    set_half_extra(-5);
    EXPECT_EQ(half_extra(), 0.0f);
    EXPECT_EQ(place_x({1, 10, 0, 0, 0, 0, 0}, false), 10.0f);
    set_half_extra(std::nanf(""));
    EXPECT_EQ(half_extra(), 0.0f);
    // Here e is x + 106.67 on a screen 853.33 wide, whose sixths end at 142.22 and 284.44. In the
    // first sixth a place moves left by the full 8, in the second by half of it, and in the third
    // not at all: 35 gives 27, 36 gives 32, 178 stays.
    set_half_extra(8);
    EXPECT_EQ(place_x({1, 35, 0, 0, 0, 0, 0}, false), 27.0f);   // e = 141.67
    EXPECT_EQ(place_x({1, 36, 0, 0, 0, 0, 0}, false), 32.0f);   // e = 142.67
    EXPECT_EQ(place_x({1, 177, 0, 0, 0, 0, 0}, false), 173.0f); // e = 283.67
    EXPECT_EQ(place_x({1, 178, 0, 0, 0, 0, 0}, false), 178.0f); // e = 284.67
}

TEST_F(Adjustments, ResetGivesFirstValues) {
    set_wide_push(3);
    set_half_extra(4);
    set_touch_shift(1, 2);
    // Leaves a point in the left box, so the last checks would fail if the reset did not empty it.
    place_x({1, 0, 300, 0, 0, 4, 0}, false);
    reset_display_adjustments();
    EXPECT_EQ(wide_push(), 96.0f);
    EXPECT_EQ(half_extra(), 0.0f);
    EXPECT_EQ(touch_shift(false), 0.0f);
    EXPECT_EQ(touch_shift(true), 0.0f);
    EXPECT_EQ(take_lower_box(false), DisplayRect{});
}

} // namespace
