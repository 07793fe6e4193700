#pragma once

// The sliding effects of a car's wheels: how loud and how high each wheel's skid sounds, how
// much tyre smoke it raises, the dirt the car gathers, and the tyre emit records from which the
// race scene spawns smoke and dirt.
//
// The tables come from a 528-byte program block at 0x6224B0: twelve 40-byte records (effect a,
// slide kind k at 160 a + 40 k), then the engine sound's cue bytes 480 to 521, of which 512 to
// 516 also give the rough-surface fields here. `effect_bytes` mends the block first, so no curve
// has more than 8 points. Any block and any record or layout bytes are safe: wheel loops stop
// at the layout's `wheel_count()`, surfaces index nothing.
//
// Threads: the tables are plain values; the steps are plain functions on the caller's records.
// Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

inline constexpr std::uint32_t kSlideBlockAddress = 0x6224B0;
inline constexpr std::size_t kSlideBlockSize = 528;
inline constexpr std::size_t kCueBytesAt = 480; // the engine sound's cue bytes in the block

// A lookup curve: `count` points of x and y.
struct SlideCurve {
    std::int16_t count{};
    std::array<torv::ee::F, 8> x{};
    std::array<torv::ee::F, 8> y{};
};

struct SlideRecord {
    SlideCurve lateral;
    SlideCurve longitudinal;
    torv::ee::F base;       // added to a non-zero result
    torv::ee::F ramp_start; // the speed ramp above which ramp_gain adds
    torv::ee::F ramp_gain;  // per unit of speed ramp above ramp_start
};

struct SlideTables {
    std::array<std::array<SlideRecord, 4>, 3> records{}; // by effect (0 intensity, 1 pitch, 2 smoke), slide kind
    // 1: the lateral curve takes the sideways sliding speed (m/s); 0: the slip angle's size.
    std::array<std::array<std::uint8_t, 4>, 3> lateral_uses_speed{};
    // 1: the longitudinal curve takes the sliding speed along the rolling direction; 0: w.slip_ratio.
    std::array<std::array<std::uint8_t, 4>, 3> longitudinal_uses_speed{};
    torv::ee::F rough_gain;
    torv::ee::F rough_pitch_lo_speed; // rim speed (m/s) of rough_pitch_lo
    torv::ee::F rough_pitch_lo;
    torv::ee::F rough_pitch_hi_speed; // rim speed (m/s) of rough_pitch_hi
    torv::ee::F rough_pitch_hi;
};

// One emitting wheel or axle of a step, for the race scene.
struct TireEmit {
    std::int32_t wheel{};
    std::uint8_t surface{};
    std::array<torv::ee::F, 3> position{}; // course frame (x, height, z)
    torv::ee::F heading;                   // the wheel's heading
    torv::ee::F attr_a;
    std::array<torv::ee::F, 3> normal{};
    torv::ee::F plane;
    torv::ee::F smoke;
    torv::ee::F slip_ratio;
    torv::ee::F hub_vx;
    torv::ee::F rim_speed;
    std::array<torv::ee::F, 3> velocity{}; // course frame
    std::uint8_t car{};                    // the car's index
    std::uint8_t ground_flag{};            // bit 5 of the ground record's flags
};

// A mended copy of the 528 bytes at `bytes`: every record's counts 4 and ramp start at most 50,
// effect 0's first y bytes 0, effect 1's base within 50..200, the four speed pairs ordered, and
// byte 482 at least 1.
std::array<std::uint8_t, kSlideBlockSize> effect_bytes(const std::uint8_t* bytes);
// The block as the program holds it, read through Program::b (unmended). Never fails.
std::array<std::uint8_t, kSlideBlockSize> slide_block(const Program& program);
// Mends the 528 bytes at `bytes` and unpacks them.
SlideTables slide_tables(const std::uint8_t* bytes);
// The block read through Program::b. Never fails.
SlideTables slide_tables(const Program& program);

// 1 for surfaces 2 to 5, 13 and 14; 2 for 6 and 20 to 22; 0 otherwise.
std::uint8_t slide_kind(std::uint8_t surface);

// Each wheel's skid intensity and pitch and its smoke, and the car's dirt (unless wear is off;
// course kinds 0 and 255 gather four times as fast). An airborne wheel keeps its effects for
// five steps, then they are reset.
void slide_effects(torv::sim::exact::Car& car, const WheelLayout& layout, const SlideTables& slide,
                   std::uint8_t course_kind);

// 3 for a live car (ghost 0), whose effects and engine sound stay; 0 to 2 otherwise.
int draw_mode(const torv::sim::exact::Car& car, std::uint8_t a, std::uint32_t b, std::uint32_t c);

// Any mode but 3 clears the wheels' effects and the engine sound levels.
void effects_reset(torv::sim::exact::Car& car, const WheelLayout& layout, int mode);

// One record per wheel, or for special kind 6 one per axle from its wheel with the larger
// attr_a; returns the number written (0 to 4).
int tire_emits(const torv::sim::exact::Car& car, const WheelLayout& layout, std::uint8_t special_kind,
               std::array<TireEmit, 4>& out);

} // namespace kelv::sim::rules
