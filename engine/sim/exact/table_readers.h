#pragma once

// Typed records of the earlier game's program tables, bit for bit as the console makes them:
// every float is a torv::ee::F built by console operations in the console's order. Many
// constants exist in an early and a late pattern a few units apart in the last place; the
// release in force for the rule "the soft doubles" picks them (late above release 5).
//
// The records are read once when a race starts. Every field keeps its table's order and
// width; explicit pad bytes (always 0) leave no hidden padding, so two records are equal
// exactly when their bytes are.
//
// Errors: a table that is absent or shorter than a read needs throws ProgramData's
// std::out_of_range (the optional tables 21, 23, 24, 25 and 27 are tested first and leave
// their fields zero when absent); statics throws std::runtime_error for a bad point count.
//
// Threads: the readers keep no state and only read the ProgramData given; any number may
// run at once on one shared ProgramData. effect_tables and sound_scales normalise a copy.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/program_data.h"

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

namespace torv::sim::exact {

using ee::F;

// The fixed constants, the same in every release.
namespace fixed {
inline constexpr F hundredth{0x3C23D70Au};
inline constexpr F per_4096{0x39800000u};
inline constexpr F quarter{0x3E800000u};
inline constexpr F one{0x3F800000u};
inline constexpr F four{0x40800000u};
inline constexpr F ten{0x41200000u};
inline constexpr F fifty{0x42480000u};
inline constexpr F sixty{0x42700000u};
inline constexpr F hundred{0x42C80000u};
inline constexpr F f2550{0x451F6000u};
inline constexpr F f5000{0x459C4000u};
inline constexpr F f6000{0x45BB8000u};
inline constexpr F f100000{0x47C35000u};
inline constexpr F two_pi{0x40C90FDBu};
// The surface bumps' tenth, early in every release.
inline constexpr F bump_tenth{0x3DCCCCCDu};
} // namespace fixed

// The constants that differ between early and late releases.
struct ReleaseConstants {
    F per_3_6;       // 1/3.6
    F thousandth;    // 0.001
    F tenth;         // 0.1
    F g9800;         // 9800
    F g980;          // 980
    F deg;           // pi/180
    F tenth_deg;     // pi/1800
    F pi_15;         // pi/15
    F pi_9;          // pi/9
    F ninth;         // 1/9
    F pi_900;        // pi/900
    F eighteenth;    // 1/18
    F per_255;       // 1/255
    F fifty;         // 50
    F kmh100;        // 100/3.6
    F kmh10;         // 10/3.6
};
inline constexpr ReleaseConstants kEarly{0x3E8E38E4u, 0x3A83126Fu, 0x3DCCCCCDu, 0x46192000u, 0x44750000u, 0x3C8EFA35u,
                                         0x3AE4C388u, 0x3E567750u, 0x3EB2B8C2u, 0x3DE38E3Au, 0x3B64C388u, 0x3D638E3Au,
                                         0x3B808081u, 0x42480001u, 0x41DE38E4u, 0x4031C71Du};
inline constexpr ReleaseConstants kLate{0x3E8E38E3u, 0x3A83126Eu, 0x3DCCCCCCu, 0x46191FFFu, 0x4474FFFEu, 0x3C8EFA34u,
                                        0x3AE4C385u, 0x3E56774Eu, 0x3EB2B8C1u, 0x3DE38E37u, 0x3B64C385u, 0x3D638E37u,
                                        0x3B808080u, 0x4247FFFFu, 0x41DE38E2u, 0x4031C71Bu};

// True when the rule "the soft doubles" follows a release above 5.
bool late_constants(const Behaviour& behaviour);
// The early or the late release's constants, by that rule.
const ReleaseConstants& release_constants(const Behaviour& behaviour);

// Table 27, the hybrid drive; the numbers are the fields' places in the console's record.
struct Hybrid {
    std::uint8_t present = 0;                // 1
    std::uint8_t pad0[3] = {};
    F h0, h1;                                // 2, 3
    std::array<F, 4> tens{};                 // 4..7: 10 h[2..5]
    F h6_tenth;                              // 8
    F power;                                 // 9: P = h[7] T
    std::array<F, 2> fives{};                // 10, 11: 5 h[8], 5 h[9]
    F h10_hundred;                           // 12
    F h11_per_100000;                        // 13
    F h12_percent;                           // 14
    F h13;                                   // 15
    std::array<F, 2> power_shares{};         // 16, 17
    F h16_per_h0;                            // 18
    std::array<std::uint8_t, 3> raw{};       // 19: h[17..19]
    std::uint8_t pad1 = 0;
    F h20_percent;                           // 20
    std::array<F, 2> per_980_a{};            // 21, 22
    F h23_percent;                           // 23
    std::array<F, 2> per_980_b{};            // 24, 25
    F h26_percent;                           // 26
    F r_per_t;                               // 27: 5000 or 6000 over T
};

struct Awd3 {
    F a, b;
    std::uint8_t c = 0;
    std::uint8_t pad[3] = {};
};

struct Stepless {
    std::array<F, 4> values{};
};

struct Statics {
    Awd3 awd3;
    Stepless stepless;
    Hybrid hybrid;
    std::array<std::uint8_t, 8> copied{};    // table 0 bytes 132..139
    std::uint16_t point_count = 0;
    std::uint8_t pad[2] = {};
    std::array<F, 16> speed_points{};
    std::array<F, 16> resistance_points{};
    std::array<F, 16> surface_factors{};
};

// Per surface class.
struct SurfaceBumps {
    std::array<F, 16> scales{};
    std::array<F, 16> rates{};
    std::array<std::uint8_t, 16> bytes_a{};  // table 0 bytes 92..107
    std::array<std::uint8_t, 16> bytes_b{};  // table 0 bytes 108..123
    std::array<std::uint32_t, 16> soft{};    // table 4's words
};

struct Slipstream {
    std::array<F, 4> values{};
};

// Fields 1 to 9 at indexes 0 to 8.
struct Condition {
    std::array<F, 9> values{};
};

struct AsccSwitches {
    std::uint8_t present = 0;
    std::array<std::uint8_t, 3> bytes{};     // table 24 bytes 3..5
};

struct AidInputs {
    std::uint8_t aid_class = 0;
    std::array<std::uint8_t, 7> bytes{};     // table 0 bytes 173..176, 181..183
    AsccSwitches ascc;
};

struct BrakeHeatConsts {
    std::array<F, 4> values{};
};

// kind 1 square law, 2 square-root law, any other no change.
struct PedalCurve {
    std::uint32_t kind = 0;
    F offset, base, gain;
};

// Fields 1 to 7, then the two bytes and the curve.
struct SteerFeel {
    std::array<F, 7> values{};
    std::uint8_t b55 = 0, b57 = 0;
    std::uint8_t pad[2] = {};
    PedalCurve curve;
};

struct EffectEntry {
    std::uint16_t first_count = 0;
    std::uint8_t pad0[2] = {};
    std::array<F, 8> first_x{};
    std::array<F, 8> first_y{};
    std::uint16_t second_count = 0;
    std::uint8_t pad1[2] = {};
    std::array<F, 8> second_x{};
    std::array<F, 8> second_y{};
    F hundredths;
    F speed_share;
    F ratio;
};

struct EffectTables {
    std::array<EffectEntry, 9> entries{};    // 3 o + X: block o, record X
    std::array<std::uint8_t, 9> kinds{};
    std::array<std::uint8_t, 9> flags{};
    std::uint8_t pad[2] = {};
    std::array<F, 5> globals{};
};

struct SoundScales {
    std::array<F, 4> values{};
};

struct Kind7Ride {
    std::uint8_t present = 0;
    std::uint8_t pad[3] = {};
    std::array<F, 7> values{};
};

// Fields 1 to 24 in table order, then the two curves and table 3's bytes.
struct PadConstants {
    F throttle_on, throttle_off, brake_on, brake_off, handbrake_on, handbrake_off; // per step
    F steer_gain, steer_damping, steer_centring;
    F wheel_lock_rate;
    std::array<F, 4> wheel_min_lock{};
    F pedal_floor;
    std::array<F, 3> steer_out_rate{}; // by steering class
    std::array<F, 3> steer_back_rate{};
    std::array<F, 3> stick_rate{};
    PedalCurve throttle_curve;
    PedalCurve brake_curve;
    std::array<std::uint8_t, 16> surface_class{};
};

Statics statics(const ProgramData& pd);
// All zero when table 27 is absent.
Hybrid hybrid_settings(const ProgramData& pd);
// All zero for fewer than 27 bytes or when "the layout 7 car's step" follows a release below 3.
Hybrid hybrid_settings(std::span<const std::uint8_t> h, const Behaviour& behaviour);
SurfaceBumps surface_bumps(const ProgramData& pd);
Slipstream slipstream(const ProgramData& pd);
Condition condition(const ProgramData& pd);
Condition condition_params(const std::array<std::uint8_t, 9>& q, bool late);
AidInputs aid_tunables(const ProgramData& pd, std::uint8_t aid_class);
BrakeHeatConsts brake_heat_consts(const ProgramData& pd);
PedalCurve pedal_curve_record(std::uint8_t kind, std::uint8_t percentage, bool late);
SteerFeel steer_feel(const ProgramData& pd);
// Brings table 1 into the ranges the car model expects (point counts 4, clamped speeds).
void clamp_effect_block(ProgramData& pd);
EffectTables effect_tables(const ProgramData& pd);
SoundScales sound_scales(const ProgramData& pd);
Kind7Ride kind7_ride(const ProgramData& pd);
PadConstants pad_constants(const ProgramData& pd);

static_assert(std::has_unique_object_representations_v<Statics>);
static_assert(std::has_unique_object_representations_v<SurfaceBumps>);
static_assert(std::has_unique_object_representations_v<AidInputs>);
static_assert(std::has_unique_object_representations_v<SteerFeel>);
static_assert(std::has_unique_object_representations_v<EffectTables>);
static_assert(std::has_unique_object_representations_v<Kind7Ride>);
static_assert(std::has_unique_object_representations_v<PadConstants>);

} // namespace torv::sim::exact
