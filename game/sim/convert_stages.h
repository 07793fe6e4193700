#pragma once

// The parameter conversion's own stages and routines, one function each, so that each can be
// run alone. Internal to the simulation library and its tests: callers outside use convert.h.
//
// Every routine keeps its reads and writes inside the block and the Spec whatever their
// bytes hold; the lookups answer +0 for a curve they cannot read whole.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "game/sim/convert.h"
#include "game/sim/record/param_block.h"
#include "game/sim/record/spec.h"
#include "game/sim/rules/condition_table.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelv::sim::conversion {

using torv::ee::F;

// The console's constants, as fixed patterns (several lie one unit below the nearest float).
namespace k {
inline constexpr F thousandth = torv::ee::constants::kThousandth; // 0.001
inline constexpr F hundredth = torv::ee::constants::kHundredth; // 0.01
inline constexpr F twentieth{0x3D4CCCCCu};     // 0.05
inline constexpr F tenth = torv::ee::constants::kTenth; // 0.1
inline constexpr F fifth{0x3E4CCCCCu};         // 0.2
inline constexpr F quarter = torv::ee::constants::kQuarter; // 0.25
inline constexpr F point36{0x3EB851EDu};       // 0.36
inline constexpr F half = torv::ee::constants::kHalf; // 0.5
inline constexpr F point9{0x3F666666u};        // 0.9
inline constexpr F one = torv::ee::constants::kOne; // 1.0
inline constexpr F gravity = torv::ee::constants::kGravity; // 9.8
inline constexpr F twenty = torv::ee::constants::kTwenty; // 20.0
inline constexpr F sixty = torv::ee::constants::kSixty; // 60.0
inline constexpr F ninety_eight{0x42C3FFFFu};  // 98.0
inline constexpr F hundred = torv::ee::constants::kHundred; // 100.0
inline constexpr F two_hundred{0x43480000u};   // 200.0
inline constexpr F two_fifty_five{0x437F0000u}; // 255.0
inline constexpr F hp_torque{0x44330CCCu};     // 716.2
inline constexpr F default_mass{0x44960000u};  // 1200.0
inline constexpr F nine_thousand_eight_hundred{0x46191FFFu}; // 9800.0
inline constexpr F rpm_to_rad = torv::ee::constants::kRpmToRad; // pi/30
inline constexpr F degree = torv::ee::constants::kDegree; // pi/180
inline constexpr F four_degrees{0x3D8EFA34u};  // 4 pi/180
inline constexpr F thirty_second{0x3D000000u}; // 0.03125
inline constexpr F two_pi = torv::ee::constants::kTwoPi;
inline constexpr F kmh_to_ms = torv::ee::constants::kKmh; // 1/3.6
inline constexpr F inch{0x3CD013A9u};          // 0.0254
inline constexpr F half_inch{0x3C5013A9u};     // 0.0127
inline constexpr F quarter_turn{0x3F490FD9u};  // pi/4
inline constexpr F right_angle{0x3FC90FD9u};   // pi/2, truncated
inline constexpr F lateral_limit{0x3FC90FDAu}; // pi/2, one unit above the right angle
inline constexpr F hundred_kmh = torv::ee::constants::kTenKmh; // 100 km/h in m/s
inline constexpr F five = torv::ee::constants::kFive;
inline constexpr F ten = torv::ee::constants::kTen;
inline constexpr F three_hundred{0x43960000u};
inline constexpr F spring{0x4474FFFEu};        // 979.99988
inline constexpr F two_thousand{0x44FA0000u};
inline constexpr F four_thousand{0x457A0000u};
inline constexpr F six_thousand{0x45BB8000u};
inline constexpr F ten_thousand{0x461C4000u};
inline constexpr F ride_gap{0x3CF5C290u};      // 0.03
inline constexpr F top_speed_cap{0x43A6AAAAu}; // 333.33331
inline constexpr F kind3_top{0x4247FFFFu};     // 49.999996
inline constexpr F kmh_per_ms{0x40666666u};    // 3.6
inline constexpr F three_quarters = torv::ee::constants::kThreeQuarters;
inline constexpr F two_and_half{0x40200000u};
inline constexpr F metric_hp{0x3F3C49BAu};     // 0.7355
inline constexpr F class_four_hold{0x41598A02u}; // 13.596193
} // namespace k

struct NamedConstant {
    std::string_view name;
    F value;
};
// Every constant above with its name, for checking the patterns against their decimals.
std::span<const NamedConstant> constants();

// One conversion's working state: the Spec copy, the inputs and the values handed from one
// stage to a later one outside the block.
struct Context {
    Spec spec;
    const Program& program;
    const rules::Tables& tables;
    const ConvertIn& in;
    ParamBlock& block;
    ConvertGlobals* globals;
    F front_share;    // w, from the mass stage on
    F ballast_moment; // J, added to the yaw inertia
    F final_drive;    // X, for the axle inertias
};

using Stage = void (*)(Context&);
struct NamedStage {
    std::string_view name;
    Stage run;
};
// The 24 stages in the order convert runs them.
std::span<const NamedStage> stages();

// Cuts the car record's curve and table counts to the block's slots: tyre curves a 8, b 6, the
// negative and positive sides of c at least 1 each and 12 points together, load curves 4,
// camber grip curves 4 per axle, steering tables 6.
void limit_counts(Spec& spec);

void identity(Context& c);       // 1
void mass(Context& c);           // 2
void body(Context& c);           // 3
void ballast(Context& c);        // 4
void axles(Context& c);          // 5
void widths(Context& c);         // 6
void added_mass(Context& c);     // 7
void engine_curve(Context& c);   // 8
void friction(Context& c);       // 9
void turbo(Context& c);          // 10
void boost_cap(Context& c);      // 11
void power_cap(Context& c);      // 12
void drive_layout(Context& c);   // 13
void differentials(Context& c);  // 14
void gearbox(Context& c);        // 15
void tire_dimensions(Context& c); // 16
void tire_stage(Context& c);     // 18: slip speed terms, tyre records, camber grip, wear load
void slip_speeds(Context& c);
void camber_grips(Context& c);
void wear_loads(Context& c);
void driveline(Context& c);      // 17
void aerodynamics(Context& c);   // 19: axle grips, drag, downforce, motor terms
void brakes(Context& c);         // 20
void aids(Context& c);           // 21
void steering(Context& c);       // 22
void chassis(Context& c);        // 23: alignment to the copy of the first down-shift speed
void top_and_hold(Context& c);   // 24

// x scaled by the European release's percentage `id` (0 and 100 leave it); x elsewhere.
F europe_share(const Program& program, unsigned id, F x);
// One axle's springs, dampers and bars into the suspension record at `record`, from the 14
// Spec bytes at `pos`; `share` is the axle's suspension setting.
void suspension(const Spec& spec, const Program& program, ParamBlock& block, unsigned record, unsigned pos,
                std::uint8_t share);
// Scales the grip of the tyre records (which 1: front, 2: rear, else all) by their load
// curves and recomputes grip_differs.
void base_grips(const Program& program, ParamBlock& block, unsigned which);
// One axle's travel words (0 front, 1 rear).
void travel(const Spec& spec, const Program& program, ParamBlock& block, unsigned axle);
// The torque after the engine's soft power limit at an engine speed in rad/s.
F power_capped(const ParamBlock& block, F torque, F speed);
// The engine and oil condition factor of a garage car's engine distance y and oil distance x.
// Old oil costs from `oil_wear_start` (0x620DAF) toward `oil_wear_end` (0x620DB0), the reverse
// of the menus' reading of the two bytes.
F condition_factor(const ConditionTable& table, F y, F x);

// The drive layout and four-wheel drive of a Spec; a layout byte above 4 leaves all but the
// two cleared fields.
void drive(const Spec& spec, const Program& program, ParamBlock& block, ConvertGlobals* globals);
// The turbo's absolute boost factor at an engine speed, from the block's turbo fields.
F boost_raw(const ParamBlock& block, int rpm);
// One steering table from the car record's speed and angle bytes.
void steer_table(Context& c, std::uint32_t descriptor, std::uint32_t x_offset, std::uint32_t y_offset,
                 std::uint8_t count, std::uint32_t x_source, std::uint32_t y_source);
// One axle's tyre radius, width and sidewall.
void tire(const Spec& spec, const Program& program, ParamBlock& block, int axle);
// The tyre records (which 1: front 0-2, 2: rear 3-5, else all) and all 48 surface indices.
// Writes the curves' centre points into `spec`.
void tire_records(Spec& spec, const Program& program, ParamBlock& block, int which);

// The value of the curve whose descriptor lies at `at` (+0 when its count is below 1 or its
// arrays do not lie in the block).
F lookup_bisect(const ParamBlock& block, std::uint32_t at, F x);
F lookup_scan(const ParamBlock& block, std::uint32_t at, F x);

} // namespace kelv::sim::conversion
