/*
 * Reads place tables into layouts, converts display units to canvas pixels through a frame, and
 * positions HUD elements under process-wide adjustments. Each layout reader appends one or two
 * tables with read_table and hands the result to kept, which empties it on a failed check or a
 * missing id. place_x applies the wide push, the half extra and the touch shift in that order, and
 * place_rect adds size and alignment to its result. Both also collect the lower boxes without the
 * touch shift, until take_lower_box hands a box over and clears it.
 */
#include "game/race/hud/display_layout.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelv::race {

namespace ee = torv::ee;

namespace {

// `present` tells an empty box from a real one of zero size at 0, 0; without it the first union
// would stretch to the screen's corner.
struct LowerBox {
    DisplayRect box;
    bool present = false;
};

constexpr float kFirstWidePush = 96.0f;
float g_wide_push = kFirstWidePush;
float g_half_extra = 0.0f;
// Signed offsets that place_x adds as they are; the right one is stored negated.
float g_touch_shift[2] = {0.0f, 0.0f}; // left, right
LowerBox g_lower_box[2];               // left, right

void grow(LowerBox& side, const DisplayRect& r) {
    if (!side.present) {
        side.box = r;
        side.present = true;
        return;
    }
    // The far edges are taken before the box is overwritten. Spans 10..30 and 25..50 join to x 10,
    // width 40.
    const float x = std::min(side.box.x, r.x);
    const float y = std::min(side.box.y, r.y);
    const float far_x = std::max(side.box.x + side.box.w, r.x + r.w);
    const float far_y = std::max(side.box.y + side.box.h, r.y + r.h);
    side.box = {x, y, far_x - x, far_y - y};
}

bool in_range(std::int32_t v, std::int32_t limit) { return v >= -limit && v <= limit; }

// Appends the rows of one table; false when it fails a check (rows read stay appended).
bool read_table(const ProgramView& program, const std::uint32_t (&address)[2], std::vector<DisplayPlace>& out) {
    const std::uint64_t first = program.pick(address[0], address[1]);
    if (!program.has(first, kPlaceRowBytes)) return false;
    std::uint32_t appended = 0;
    for (std::uint64_t row = first;; row += kPlaceRowBytes) {
        std::uint32_t w[9];
        for (int i = 0; i < 9; ++i)
            if (!program.u32(row + 4u * i, w[i])) return false;
        // The end row is tested after its nine words were read, so it too must lie whole inside
        // the image.
        if (w[0] == 0) return appended >= kMinTablePlaces;
        // Positions are signed, so 0xFFFFFFF6 reads as -10. Sizes stay unsigned, and a negative
        // one fails the upper bound below.
        const auto x = static_cast<std::int32_t>(w[2]);
        const auto y = static_cast<std::int32_t>(w[3]);
        if (w[0] > 65536 || w[1] != 0 || w[8] != 0 || !in_range(x, 2000) || !in_range(y, 2000) || w[4] > 2000 ||
            w[5] > 2000 || w[6] > 15 || w[7] > 3)
            return false;
        DisplayPlace place;
        // Element 5017, or 5013 in the JP program, becomes id 5016. The end test above has ruled
        // out 0, so the subtraction cannot wrap.
        place.id = program.japan() ? w[0] + 3 : w[0] - 1;
        place.x = x;
        place.y = y;
        place.width = w[4];
        place.height = w[5];
        place.flags = static_cast<std::uint8_t>(w[6]);
        place.v_align = static_cast<std::uint8_t>(w[7]);
        out.push_back(place);
        ++appended;
        // 64 places followed by the end row pass; a 65th place fails the table.
        if (appended > kMaxTablePlaces) return false;
        if (!program.has(row + kPlaceRowBytes, kPlaceRowBytes)) return false;
    }
}

// Drops the rows that a failed read_table left behind, so callers see a complete layout or an
// empty one.
DisplayLayout kept(bool read, DisplayLayout layout, std::initializer_list<std::uint32_t> required) {
    if (!read) return {};
    for (std::uint32_t id : required)
        if (!layout.find(id)) return {};
    return layout;
}

// The left edge, and the right edge where it moves with the push.
std::pair<float, float> edges(float push) {
    // The negated test sends NaN to the plain frame as well.
    if (!(push > 0.001f)) return {0.0f, 640.0f};
    // The margin is (480 x 16 / 9 - 640) / 2 = 106.67. Both constants lie one float step nearer
    // zero than the host's -push and 640 + push would, which bit-exact placement depends on.
    if (std::fabs(push - 106.666664f) <= 0.01f)
        return {std::bit_cast<float>(0xC2D55554u), std::bit_cast<float>(0x443AAAAAu)};
    return {-push, 640.0f + push};
}

// A double holds the product of two 24-bit fractions exactly, so rounding happens once, in
// from_double.
ee::F product(ee::F a, ee::F b) { return ee::from_double(ee::to_double(a) * ee::to_double(b)); }
// The frames' quotients truncated toward zero, as the HUD's placement rounds every step
// (the divider's own result differs in the last bit: 2 / 640 gives 0x3B4CCCCD, not ...CC).
ee::F quotient(ee::F a, ee::F b) { return ee::from_double(ee::to_double(a) / ee::to_double(b)); }

// Subtracts in 64 bits, since text_start can pass coordinates already saturated at the ends of
// int.
int sat_sub(int a, int b) {
    const std::int64_t d = std::int64_t(a) - b;
    return static_cast<int>(std::clamp<std::int64_t>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// With duplicate ids the earlier row wins. The pointer refers into `places` and is lost when that
// vector changes.
const DisplayPlace* DisplayLayout::find(std::uint32_t id) const {
    for (const DisplayPlace& p : places)
        if (p.id == id) return &p;
    return nullptr;
}

DisplayLayout read_single_race_layout(const ProgramView& program) {
    DisplayLayout layout;
    // The common table goes first, so find prefers its row when both tables hold the same id. If
    // it fails, the second table is not read.
    const bool read = read_table(program, kCommonPlaces, layout.places) &&
                      read_table(program, kSingleRacePlaces, layout.places);
    return kept(read, std::move(layout), {5016, 4864, 4360});
}

DisplayLayout read_total_race_layout(const ProgramView& program) {
    DisplayLayout layout;
    const bool read = read_table(program, kCommonPlaces, layout.places) &&
                      read_table(program, kTotalTimePlaces, layout.places);
    return kept(read, std::move(layout), {4864, 5176, 5288, 5512});
}

DisplayLayout read_mode1_layout(const ProgramView& program) {
    DisplayLayout layout;
    const bool read = read_table(program, kMode1Places, layout.places);
    return kept(read, std::move(layout), {5016, 5176, 5288});
}

DisplayLayout read_split_layout(const ProgramView& program, bool side_by_side) {
    DisplayLayout layout;
    const bool read = read_table(program, side_by_side ? kSideBySidePlaces : kStackedPlaces, layout.places);
    return kept(read, std::move(layout), {5016, 4360, 5624, 4864});
}

DisplayLayout read_single_race_layout(std::span<const std::uint8_t> image, std::uint32_t base) {
    return read_single_race_layout(ProgramView(image, base));
}
DisplayLayout read_total_race_layout(std::span<const std::uint8_t> image, std::uint32_t base) {
    return read_total_race_layout(ProgramView(image, base));
}
DisplayLayout read_mode1_layout(std::span<const std::uint8_t> image, std::uint32_t base) {
    return read_mode1_layout(ProgramView(image, base));
}
DisplayLayout read_split_layout(std::span<const std::uint8_t> image, std::uint32_t base, bool side_by_side) {
    return read_split_layout(ProgramView(image, base), side_by_side);
}

DisplayFrame single_frame(float push) {
    const auto [left, right] = edges(push);
    return {left, right, 0.0f, 480.0f, 640, 448, 0.0f};
}

// Both frames span 240 units over 224 pixel rows, but player 0's starts at -10, so the same y
// lands 10 units lower: display y 110 gives row 112 there, and 120 gives row 112 for the other
// player.
DisplayFrame stacked_frame(int player, float push) {
    const auto [left, right] = edges(push);
    return {left, right, player == 0 ? -10.0f : 0.0f, player == 0 ? 230.0f : 240.0f, 640, 224, 0.0f};
}

// The push widens the outer left edge alone; the right edge stays at 320. With push 96, 416 units
// share 320 pixels.
DisplayFrame side_by_side_frame(float push) {
    return {edges(push).first, 320.0f, 0.0f, 480.0f, 320, 448, 0.0f};
}

// Goes through a -1..1 space with y upwards, then scales to the canvas. In the plain single frame,
// x 320 gives nx 0 and pixel 320; y 120 gives ny 0.5 and pixel 112. Regrouping the steps can
// change the last bits of the result.
std::pair<float, float> frame_place(const DisplayFrame& frame, float x, float y) {
    const ee::F left = ee::from_host(frame.left);
    const ee::F right = ee::from_host(frame.right);
    const ee::F top = ee::from_host(frame.top);
    const ee::F bottom = ee::from_host(frame.bottom);
    const ee::F two = ee::from_host(2.0f);
    const ee::F one = ee::from_host(1.0f);
    const ee::F sx = quotient(two, ee::sub(right, left));
    const ee::F sy = quotient(two, ee::sub(top, bottom));
    const ee::F ox = quotient(ee::add(left, right), ee::sub(left, right));
    ee::F oy = quotient(ee::add(bottom, top), ee::sub(bottom, top));
    const ee::F shift = ee::from_host(frame.y_shift);
    // A positive shift raises the point by that many display units.
    if (!ee::is_zero(shift)) oy = ee::add(oy, product(sy, -shift));
    const ee::F nx = ee::add(product(ee::from_host(x), sx), ox);
    const ee::F ny = ee::add(product(ee::from_host(y), sy), oy);
    const ee::F half = ee::from_host(0.5f);
    const ee::F cx = ee::mul(ee::mul(ee::add(nx, one), ee::from_int(frame.width)), half);
    const ee::F cy = ee::mul(ee::mul(ee::sub(one, ny), ee::from_int(frame.height)), half);
    return {ee::to_host(cx), ee::to_host(cy)};
}

// Inverts frame_place's x mapping apart from rounding; frame.width must not be 0.
float frame_to_canvas_x(const DisplayFrame& frame, float x) {
    return frame.left + (frame.right - frame.left) * x / static_cast<float>(frame.width);
}

float frame_to_canvas_y(const DisplayFrame& frame, float y) {
    return frame.top + (frame.bottom - frame.top) * y / static_cast<float>(frame.height);
}

std::pair<float, int> text_start(const DisplayFrame& frame, float x, float y, int align, float text_width,
                                 int ascent, int cell_height, float scale) {
    const auto [px, py] = frame_place(frame, x, y);
    // The point becomes whole pixels before alignment, so text width and ascent are subtracted
    // from integers.
    const int ix = torv::saturate_cast<int>(px);
    const int iy = torv::saturate_cast<int>(py);
    float out_x = 0.0f;
    switch (align & 3) {
    case 0: out_x = static_cast<float>(ix); break;
    case 1: out_x = 0.0f; break;
    case 2: out_x = ee::to_host(ee::sub(ee::from_int(ix), ee::from_host(text_width))); break;
    default: {
        // With x 320 and text 100 wide this is 0 + 540 / 2 = 270; another x moves the text off
        // centre by its distance from 320.
        const ee::F from_middle = ee::sub(ee::from_int(ix), ee::from_int(320));
        const ee::F room = ee::sub(ee::from_int(640), ee::from_host(text_width));
        out_x = ee::to_host(ee::add(from_middle, ee::mul(room, ee::from_host(0.5f))));
    }
    }
    int out_y = iy;
    const int v = (align >> 2) & 3;
    // An ascent of 20 at scale 0.5 lifts the start by 10 pixels. Values 1 and 2 leave y as it is.
    if (v == 0) out_y = sat_sub(iy, ee::to_int(ee::mul(ee::from_int(ascent), ee::from_host(scale))));
    else if (v == 3) out_y = sat_sub(iy, ee::to_int(ee::mul(ee::from_int(cell_height >> 1), ee::from_host(scale))));
    return {out_x, out_y};
}

float place_x(const DisplayPlace& place, bool wide) {
    float x = static_cast<float>(place.x);
    const bool side = (place.flags & 4) != 0;
    const bool right = (place.flags & 8) != 0;
    // Side places move outwards: with push 96, x 600 becomes 696 on the right and x 40 becomes -56
    // on the left.
    if (wide && side) x += right ? g_wide_push : -g_wide_push;
    if (g_half_extra > 0.0f) {
        // Measured from the wide left edge and after the push: x below about 35.6 moves by the
        // full extra, below about 177.8 by half, and the rest stays. With extra 30, x 100 becomes
        // 85.
        const float e = x + 106.666664f;
        if (e < 142.22234f) x -= g_half_extra;
        else if (e < 284.44467f) x -= g_half_extra * 0.5f;
    }
    if (place.y >= 240 && side) {
        // The box takes the anchor before the shift is added; otherwise its position would follow
        // the shift already in force.
        grow(g_lower_box[right ? 1 : 0], {x, static_cast<float>(place.y), 0.0f, 0.0f});
        x += g_touch_shift[right ? 1 : 0];
    }
    return x;
}

DisplayRect place_rect(const DisplayPlace& place, float default_w, float default_h, bool wide) {
    const float w = place.width > 0 ? static_cast<float>(place.width) : default_w;
    const float h = place.height > 0 ? static_cast<float>(place.height) : default_h;
    float x = place_x(place, wide);
    switch (place.flags & 3) {
    case 0: break;
    case 1: x -= w; break;
    // Covers 2 and 3, both centred: x 320 with width 50 starts at 295.
    default: x -= w * 0.5f;
    }
    float y = static_cast<float>(place.y);
    switch (place.v_align) {
    case 0: break;
    case 1: y -= h; break;
    default: y -= h * 0.5f;
    }
    if (place.y >= 240 && (place.flags & 4)) {
        const int side = (place.flags & 8) ? 1 : 0;
        // place_x has already added the touch shift, so it is taken out again to match the anchor
        // point stored there.
        grow(g_lower_box[side], {x - g_touch_shift[side], y, w, h});
    }
    return {x, y, w, h};
}

void set_wide_push(float push) { g_wide_push = push; }
void set_half_extra(float extra) { g_half_extra = extra > 0.0f ? extra : 0.0f; }
// After a right shift of 20, a right-side place at 600 moves to 580, and touch_shift(true) returns
// -20.
void set_touch_shift(float right, float left) {
    g_touch_shift[0] = left;
    g_touch_shift[1] = -right;
}
// Clearing here makes the next box start afresh; without it, places no longer drawn would keep
// stretching the box.
DisplayRect take_lower_box(bool right_side) {
    LowerBox& side = g_lower_box[right_side ? 1 : 0];
    const DisplayRect box = side.present ? side.box : DisplayRect{};
    side = {};
    return box;
}
float wide_push() { return g_wide_push; }
float half_extra() { return g_half_extra; }
float touch_shift(bool right_side) { return g_touch_shift[right_side ? 1 : 0]; }
void reset_display_adjustments() {
    g_wide_push = kFirstWidePush;
    g_half_extra = 0.0f;
    g_touch_shift[0] = g_touch_shift[1] = 0.0f;
    g_lower_box[0] = g_lower_box[1] = {};
}

} // namespace kelv::race
