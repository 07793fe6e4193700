#pragma once

// Where the full edition's race HUD puts its pictures, dials and texts: the place tables of
// the game program image, the canvas frames over the console's 640 x 480 display space for
// one player and for both split-screen arrangements, and the placement of a place or a text
// start inside a frame.
//
// A place table is a run of 36-byte little-endian rows ended by a row whose first word is 0:
//   0 u32 element number (1 to 65,536)   4 u32 reserved (0)   8 i32 x, 12 i32 y (-2,000..2,000)
//   16 u32 width, 20 u32 height (0..2,000)   24 u32 flags (0..15)   28 u32 vertical alignment
//   (0..3)   32 u32 reserved (0)
// A table holds 4 to 64 places. A place's id is the element number minus 1 (US, EU and any
// unknown program) or plus 3 (the JP release), so that one id names one element in every
// release. A table that fails a check, lies below the image or is cut by its end makes its
// layout empty; a layout without its required ids is empty too. Nothing is thrown or logged.
//
// Frame placement runs in the console float, bit for bit. The adjustments (wide-screen push,
// half extra, touch shift, lower boxes) are process-wide and unguarded: main thread only.

#include "game/program/program_view.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kelv::race {

inline constexpr std::uint32_t kMaxTablePlaces = 64;
inline constexpr std::uint32_t kMinTablePlaces = 4;
inline constexpr std::uint32_t kPlaceRowBytes = 36;

// Table addresses: US v1.01 / EU v1.00, then JP v1.05.
inline constexpr std::uint32_t kCommonPlaces[2] = {0x6A09A8, 0x696E88};
inline constexpr std::uint32_t kSingleRacePlaces[2] = {0x6A0838, 0x696D18};
inline constexpr std::uint32_t kTotalTimePlaces[2] = {0x6A08F0, 0x696DD0};
inline constexpr std::uint32_t kMode1Places[2] = {0x6A0BA0, 0x6970C8};
inline constexpr std::uint32_t kStackedPlaces[2] = {0x6A0DE0, 0x697308};
inline constexpr std::uint32_t kSideBySidePlaces[2] = {0x6A0FD8, 0x697500};

// Console display units (640 x 480, y downwards).
struct DisplayPlace {
    std::uint32_t id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;  // 0: the size of what is drawn
    std::uint32_t height = 0; // 0: the size of what is drawn
    // Bits 0-1: 0 left edge at x, 1 right edge at x, 2 and 3 centred; bit 2 anchored to a side
    // of the screen; bit 3 that side is the right one.
    std::uint8_t flags = 0;
    std::uint8_t v_align = 0; // 0 top at y, 1 bottom at y, 2 and 3 centred
    bool operator==(const DisplayPlace&) const = default;
};

struct DisplayLayout {
    std::vector<DisplayPlace> places; // table order; empty: no layout known

    // The first place with that id, or null.
    const DisplayPlace* find(std::uint32_t id) const;
};

struct DisplayRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    bool operator==(const DisplayRect&) const = default;
};

// How one HUD canvas covers the display.
struct DisplayFrame {
    float left = 0;
    float right = 640;
    float top = 0;
    float bottom = 480;
    std::int32_t width = 640;
    std::int32_t height = 448;
    float y_shift = 0;
};

DisplayLayout read_single_race_layout(const ProgramView& program);
DisplayLayout read_total_race_layout(const ProgramView& program);
DisplayLayout read_mode1_layout(const ProgramView& program);
DisplayLayout read_split_layout(const ProgramView& program, bool side_by_side);
DisplayLayout read_single_race_layout(std::span<const std::uint8_t> image, std::uint32_t base);
DisplayLayout read_total_race_layout(std::span<const std::uint8_t> image, std::uint32_t base);
DisplayLayout read_mode1_layout(std::span<const std::uint8_t> image, std::uint32_t base);
DisplayLayout read_split_layout(std::span<const std::uint8_t> image, std::uint32_t base, bool side_by_side);

// `push`: the wide-screen margin on each side, display units. A push of 0.001 or less (or
// NaN) gives the plain frame; one within 0.01 of a 16:9 screen's margin the console's own
// two edge constants.
DisplayFrame single_frame(float push);
DisplayFrame stacked_frame(int player, float push);
DisplayFrame side_by_side_frame(float push);

// A display point in canvas pixels.
std::pair<float, float> frame_place(const DisplayFrame& frame, float x, float y);
// Canvas pixels back to display units (host floats).
float frame_to_canvas_x(const DisplayFrame& frame, float x);
float frame_to_canvas_y(const DisplayFrame& frame, float y);
// Where a text's pen starts in canvas pixels. `align` bits 0-1: 0 at x, 1 at 0, 2 right edge
// at x, 3 centred on the screen; bits 2-3: 0 by the ascent, 3 by half the cell, else at y.
std::pair<float, int> text_start(const DisplayFrame& frame, float x, float y, int align, float text_width,
                                 int ascent, int cell_height, float scale);

// The place's x after the adjustments, display units; a side place in the lower half grows
// its side's lower box.
float place_x(const DisplayPlace& place, bool wide);
DisplayRect place_rect(const DisplayPlace& place, float default_w, float default_h, bool wide);

void set_wide_push(float push);
void set_half_extra(float extra);                  // never below 0; NaN stores 0
void set_touch_shift(float right, float left);     // right-side places move inwards
DisplayRect take_lower_box(bool right_side);       // the box once, then zeros
float wide_push();
float half_extra();
float touch_shift(bool right_side);
// Every adjustment back to its first value (push 96, no extra, no shift, no boxes).
void reset_display_adjustments();

} // namespace kelv::race
