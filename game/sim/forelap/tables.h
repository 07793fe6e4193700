#pragma once

// The Forelap car model's constants, read once per session from the player's program at the
// Forelap release's console addresses (Program::b; every address lies in one of the Forelap
// areas). Every float is a console float made one console operation at a time, in the order
// the readers give; a division by zero saturates as the console's does.
//
// Readers never fail: any program bytes give a record. A program in which
// ForelapProgram::locate finds nothing gives `Tables` with `located` 0, zero apart from
// `pitch_byte` 1, `gear_bytes` {1, 5, 0, 0} and the gear word 0x501 of `drive`; `race_inputs`
// and `race_rules` then change nothing.
//
// Threads: plain values and pure functions; any thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"
#include "game/sim/forelap_gears.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::forelap {

using torv::ee::F;

inline constexpr std::uint32_t kControlsAt = 0x504950;
inline constexpr std::size_t kControlsSize = 400;
inline constexpr std::uint32_t kWheelLayoutsAt = 0x503FA8;
inline constexpr std::size_t kWheelLayoutRow = 84;
inline constexpr std::uint32_t kSlideAt = 0x504B08;
inline constexpr std::size_t kForceBytes = 220;

// The steering follower's gains and rate limits; [2] by follow set, [4] by 2 x set + analog.
struct SteerFollow {
    std::array<F, 2> spring{};
    std::array<F, 2> centre{};
    std::array<F, 2> slip_gain{}; // 0: no slip term
    std::array<F, 2> damping{};
    std::array<F, 4> rate_low{};
    std::array<F, 4> return_rate_low{};
    std::array<F, 4> slip_rate_low{};
    std::array<std::int32_t, 2> band_on{}; // not 0: the rate limit blends by speed
    std::array<F, 2> band_low{};           // m/s
    std::array<F, 2> band_high{};
    std::array<F, 4> rate_high{};
    std::array<F, 4> return_rate_high{};
    std::array<F, 4> slip_rate_high{};
};

// The pad and steering constants, from the 400 controller bytes.
struct Controls {
    std::array<F, 6> ramp{}; // per-step rates: throttle, brake, handbrake, each up then down
    F pedal_floor;
    F lock_rate;
    std::array<F, 4> wheel_lock_min{};
    std::array<F, 2> wheel900_scale{};
    SteerFollow follow;
    std::array<std::uint8_t, 32> surface_class{};
    std::array<std::uint8_t, 3> prefilter_order{};
    std::array<std::uint8_t, 3> prefilter_gain{};
    rules::PedalCurve throttle_curve;
    rules::PedalCurve brake_curve;
};

// The steering offset the surface gives each axle.
struct SurfaceSteer {
    std::uint32_t mode{}; // 0 when either limit byte is 0
    std::uint32_t scale_mode{};
    std::array<F, 2> limit{}; // radians
    std::array<F, 2> gain{};
    std::array<F, 2> factor{};
    std::array<std::uint8_t, 24> surfaces{};
};

struct Tables {
    std::uint8_t located{};
    rules::SlipBytes slip;
    std::array<std::uint8_t, 3> tire_bytes{}; // km/h
    rules::SlipForceGlobals slip_force;
    std::array<std::array<std::uint8_t, kWheelLayoutRow>, 8> wheel_layouts{};
    SurfaceSteer surface_steer;
    std::array<F, 3> body_angles{};
    std::uint8_t pedal_ease{};
    std::array<std::uint8_t, 16> controls_head{};
    Controls controls;
    std::uint8_t pitch_byte = 1;
    std::uint8_t pitch_byte2{};
    std::array<std::uint32_t, 6> attitude_words{};
    torv::sim::exact::SurfaceBumps bumps;
    std::uint8_t rr_count{};
    std::array<F, 8> rr_speed{};
    std::array<F, 8> rr_coef{};
    torv::sim::exact::BrakeHeatConsts brake_heat;
    std::array<F, 2> drive_pair{};
    std::uint8_t drive_byte{};
    std::array<F, 4> stepless{};
    std::uint8_t susp_on{};
    std::array<F, 7> susp{};
    rules::HybridTables hybrid;
    ConvertData convert;
    std::uint8_t keep_flag{};
    std::array<std::uint8_t, 4> gear_bytes{1, 5, 0, 0};
    std::array<F, 4> feel_scales{};
    std::uint8_t wear_scale_byte{};
    rules::RoadTables road;
    rules::DriveTables drive; // `shift_override` .. `down_rpm_brake` hold the gear word's bytes
};

// The driving aids' bytes.
struct AidTables {
    std::array<std::uint8_t, 2> falling_blend{};
    std::uint8_t tcs_mode{};
    std::uint8_t loose_angle{};
    std::array<std::uint8_t, 2> loose_cut{};
    std::uint8_t under_aid{};
    std::uint8_t under_on_throttle{};
    std::uint8_t under_brake_quiet{};
    std::array<std::uint8_t, 2> slide_angle{};
    std::array<std::uint8_t, 2> slide_gain{};
};

// The aero, slipstream, condition and flap values. `slipstream.values` are drag floor, down
// floor, rise rate and fall rate; `condition.values` break-in, break-in loss, wear start,
// wear end, wear loss, fresh oil, fresh-oil gain and used oil (the ninth stays 0).
struct StepTables {
    torv::sim::exact::Slipstream slipstream;
    torv::sim::exact::Condition condition;
    F spare;
    F flap_accel, flap_kick, flap_kick_chance, flap_rough, flap_rough_chance, flap_spring, flap_damping;
};

struct ForceTables {
    std::array<rules::ForceMode, 3> modes{};
    std::array<std::uint8_t, 3> mode_bytes{};
};

Tables tables(const Program& program);
Controls controls(const std::uint8_t* bytes);
AidTables aid_tables(const Program& program);
StepTables step_tables(const Program& program);
// The 220 force bytes handed to rules::force_mode.
std::array<std::uint8_t, kForceBytes> force_bytes(const Program& program);
ForceTables force_tables(const Program& program, const Controls& controls);
// A body kind of 3 or more reads kind 0.
rules::SpeedTables speed_tables(const Program& program, std::uint8_t body_kind);
// `scales` become the engine sound's cues 25 to 28, the only cues the Forelap race reads.
rules::FeelTables feel_tables(const Program& program, const std::array<F, 4>& scales);
rules::SlideTables slide_tables(const Program& program);

// Only when `located` is 1.
void race_inputs(torv::sim::exact::RaceInputs& inputs, const Tables& tables);
// `event`: the event record's race-rules bytes (from its fifth byte on, at least 53), or null.
void race_rules(torv::sim::exact::RaceInputs& inputs, const Tables& tables, const std::uint8_t* event,
                bool wear_rules);
void statics(torv::sim::exact::Statics& statics, const Tables& tables);
// The default layout for an index above 7 or unlocated tables.
rules::WheelLayout wheel_layout(const Tables& tables, std::uint8_t index);

} // namespace kelv::sim::forelap
