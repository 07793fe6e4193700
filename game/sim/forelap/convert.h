#pragma once

// The Forelap parameter conversion's frame: one car's 994-byte Forelap core spec becomes the
// 3,804-byte parameter image of the console car, every value a console float made one
// console operation at a time, in a fixed order of sections; `engine_image` packs the image
// into the 3,760-byte layout of the core car record, `block_offset` maps the packed layout's
// offsets to the image's.
//
// The image is a console memory format placed at the console address `base`: its pointer
// words hold base + an image offset. A curve record is 12 bytes: a signed 16-bit count, 16
// zero bits, the addresses of its x values and of its y values (console floats).
//
// Nothing fails. Point counts from the core spec are held to their arrays before use and
// before they are written into a record (angle curves 8 and 6, each ratio set 6, load curves
// 4, steering curves 6); the rolling-resistance count to 8. `p_lookup` reads only inside the
// image: a record that does not fit, a count below 1 or arrays that lie outside the image give
// +0; a count is cut to the values that fit. Divisions by zero saturate as the console's do;
// the top-speed sweep takes at most about 500 steps.
//
// Threads: no state; any thread.

#include "engine/base/ee_float.h"
#include "game/sim/forelap_gears.h"

#include <array>
#include <cstdint>
#include <span>

namespace kelv::sim::forelap {

using torv::ee::F;

inline constexpr std::size_t kCoreSize = 994;
inline constexpr std::size_t kImageSize = 3804;
inline constexpr std::size_t kEngineImageSize = 3760;
inline constexpr std::uint32_t kLayoutAt = 504;

using CoreSpec = std::array<std::uint8_t, kCoreSize>;
using Image = std::array<std::uint8_t, kImageSize>;

// One car's inputs besides its core spec.
struct ConvertIn {
    std::int32_t kind{}; // the equipment's signed setting byte
    // 0..11: the event's first twelve race-rules bytes (0 without an event); 16..23 two
    // console floats, 0 as the session builds them.
    std::array<std::uint8_t, 44> rules{};
};

// What every routine of the conversion is handed.
struct Ctx {
    CoreSpec* spec = nullptr;
    std::span<std::uint8_t> image; // the parameter image (or a scratch record)
    const ConvertData* data = nullptr;
    const ConvertIn* in = nullptr;
    std::uint32_t base{};
};

// The curve record's fields.
struct CurveRecord {
    std::int16_t count{};
    std::uint32_t x_at{};
    std::uint32_t y_at{};
};
inline constexpr std::size_t kCurveRecordSize = 12;

// The record at image offset p; a record that does not fit reads as zeros.
CurveRecord curve_record(std::span<const std::uint8_t> image, std::uint32_t p);
// Writes the record at image offset p (nothing when it does not fit).
void put_curve_record(std::span<std::uint8_t> image, std::uint32_t p, const CurveRecord& r);

// The 12-byte layout record at image offset p from c[178..181]: kind at p, flag at p + 3,
// lock at p + 4, torque at p + 8 (nothing when the record does not fit).
void layout(Ctx& ctx, std::uint32_t p);
// The tyre radius, width and sidewall of an axle (0 front, 1 rear).
void tire_size(const Ctx& ctx, std::uint32_t axle, F& radius, F& width, F& sidewall);

// Interpolation on the curve record at image offset r: scanning, or bisecting while four or
// more points remain.
F p_lookup(const Ctx& ctx, std::uint32_t r, F x, bool bisect);

// Writes the suspension block at image offset p from the spring record at spec offset o, a
// the axle's share byte.
void spring_block(Ctx& ctx, std::uint32_t p, std::uint32_t o, std::uint8_t a);
// A force curve beta + gamma x sqrt(v - alpha) through the origin and the two points, written
// at pa, pb and pc; all three 0 when no such curve fits.
void damper_fit(Ctx& ctx, std::uint32_t pa, std::uint32_t pb, std::uint32_t pc, F x1, F y1, F x2, F y2);
// Multiplies tyre block b's force by its load curve at the axle's static load.
void grip_by_load(Ctx& ctx, std::uint32_t b);
// The tyre section alone, as the conversion runs it after the gearbox: the compounds, the six
// tyre blocks, the tyre-load curves and the tyre constants.
void tires(Ctx& ctx);
// The boost factor at an engine speed in rpm, from the boost stages at 460-499.
F boost(const Ctx& ctx, std::int32_t rpm);
// The torque at an angular speed (rad/s): the curve at 312 with the two event factors.
F torque_at(const Ctx& ctx, F w);
// The torque t at angular speed w held to the power cap at 467-475.
F capped_torque(const Ctx& ctx, F t, F w);

// Fills the image, zeroed by the caller; the core spec may be rewritten where a section says.
void convert(CoreSpec& core, const ConvertData& data, const ConvertIn& in, std::uint32_t base, Image& image);

// The 3,760-layout offset j's offset in the image.
std::uint32_t block_offset(std::uint32_t j);
// The packed image, its pointer words into the image moved with their bytes.
std::array<std::uint8_t, kEngineImageSize> engine_image(const Image& image, std::uint32_t base);

} // namespace kelv::sim::forelap
