#pragma once

// The parts of the fourth game's per-car state beside the exact car state, as plain fixed-size
// records: each holds the parameter-load copies and the running members that car snapshots
// move; the rules that compute them complete these records. All trivially copyable.
//
// Members whose value indexes an array of the session rather than of the record (car indices
// and road cells: NearExtra contact_car and threat_car, InputExtra line_cell, and the exact
// car's road_seg, g.seg, index and control) are bounded by the session's consumers;
// `kelv::sim::indices_in_range` checks the rest.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Table;

// One of the six tyre records as the parameter load copies it from the block.
struct TireCopy {
    F grip;
    F wear_rate;
    std::array<F, 24> mu{};
    F x68;
    Table<8> curve_a;
    F peak_slip;
    Table<6> curve_b;
    Table<12> curve_c;
    F slip_drive;
    F slip_brake;
    F brake_peak;
    std::array<F, 12> curve_d{};
    Table<4> load_curve;
    std::uint8_t x1d9{};
    std::uint8_t x1d8{};
    std::uint8_t x1da{};
};

inline constexpr int kTireRecords = 6;
inline constexpr int kSurfaces = 24;

struct TireExtra {
    std::array<TireCopy, kTireRecords> tire{};
    std::array<std::array<std::uint8_t, kSurfaces>, 2> tire_index{}; // front, rear
    std::array<F, 2> width{};
    std::array<Table<4>, 2> camber_grip{}; // front, rear
    std::array<F, 2> axle_grip{};
    std::array<F, 2> xfc8{};

    std::array<std::uint8_t, 4> combine_mode{}; // each wheel's tyre record `x1da`, any byte
    std::array<F, 4> steer_offset{};
    std::array<F, 4> slip_curve_value{};
    std::array<F, 4> slip_force_term{};
    F mean_slip;
};

struct ChassisExtra {
    F mass_with_fuel;
    std::array<F, 4> lateral_force{};
    F yaw_lag;
    F yaw_lag_step;
    std::uint8_t aero_mode{};
    F aero_term; // the speed part's level
};

// A car's fuel and nitrous: fuel in litres, the economy figure in tenths of a kilometre a
// litre, the nitrous burst's share of the engine's power and its bottle.
struct FuelState {
    F burnt;
    F burnt_mark;
    F distance_mark;
    std::uint8_t economy_timer{};
    std::int16_t economy{};
    F tank;
    F fuel;
    F nitrous_power;
    F nitrous_left;
    std::uint8_t nitrous_timer{};
    F consumption; // the car's specific fuel consumption
    F nitrous_strength;
    F nitrous_capacity;
    std::uint8_t tank_litres{};
    F base_mass; // the body's mass without fuel, for the second mass figure
};

// Twelve bytes that serve one of two views: the hybrid drive's (word 0 the generator speed,
// word 1 the battery charge 0..1, then the status and charge-mode bytes) or the electric
// motors' (word 0 the store, word 1's byte 0 a spare byte and byte 1 the signed flow
// counter; its two high bytes untouched). A car has one or the other, never both.
struct HybridState {
    F motor_store;                // word 0
    std::uint32_t charge_word{};  // word 1
    std::array<std::uint8_t, 2> box_state{};

    F generator_speed() const { return motor_store; }
    void set_generator_speed(F v) { motor_store = v; }
    F charge() const { return F{charge_word}; }
    void set_charge(F v) { charge_word = v.bits; }
    std::uint8_t status() const { return box_state[0]; }
    void set_status(std::uint8_t v) { box_state[0] = v; }
    std::uint8_t charge_mode() const { return box_state[1]; }
    void set_charge_mode(std::uint8_t v) { box_state[1] = v; }

    F store() const { return motor_store; }
    void set_store(F v) { motor_store = v; }
    std::uint8_t spare() const { return static_cast<std::uint8_t>(charge_word & 0xFFu); }
    std::int8_t level() const { return static_cast<std::int8_t>(static_cast<std::uint8_t>(charge_word >> 8)); }
    void set_level(std::int8_t v) {
        charge_word = (charge_word & ~std::uint32_t{0xFF00u}) | std::uint32_t{static_cast<std::uint8_t>(v)} << 8;
    }
};

// The hybrid drive's view of one car for one step (game/sim/rules/hybrid.h).
struct HybridCar;

struct EngineCopy {
    Table<24> torque;
    std::uint16_t rev_limit{};
    std::uint16_t idle{};
    F friction;
    std::array<std::int16_t, 2> turbo_knee{};
    std::array<std::uint8_t, 2> turbo_shape{};
    std::uint8_t power_cap_on{};
    F power_cap;
    F power_cap_soft;
    std::array<F, 2> turbo_peak{};
    std::array<F, 2> turbo_rate{};
    std::array<F, 2> turbo_coef{};
    F boost_max;
};

struct DriveCopy {
    std::uint8_t layout{};
    std::uint8_t unequal{};
    std::uint8_t gears{};
    std::uint8_t driven_axle{};
    F awd_k;
    F awd_capacity;
    F engine_inertia;
    std::array<std::uint8_t, 2> diff_type{};
    std::uint8_t kind{};
    std::uint8_t x247{};
    std::array<F, 2> diff_initial{};
    std::array<F, 2> diff_accel{};
    std::array<F, 2> diff_decel{};
    std::uint16_t launch_rpm{};
    std::uint16_t up_rpm{};
    std::array<std::uint16_t, 8> down_rpm{};
    std::array<F, 10> ratio{};
    std::array<F, 10> gear_speed{};
    F shift_clutch_torque;
    std::array<F, 2> wheel_gain{};
    std::array<F, 2> axle_inertia{};
    F inv_axle_inertia;
    F inv_engine_inertia;
};

struct DriveExtra {
    EngineCopy e;
    DriveCopy d;
    std::array<F, 2> tire_radius{};
    std::array<F, 2> inv_tire_radius{};
    std::array<F, 2> width{}; // the second copy of the block's widths
    std::uint16_t first_down_rpm{};
    F x104c;
    F x10d4;
    F x10d8;
    std::uint8_t x104b{};
    F sprung_mass;
    F xfe0;
    F top_speed;

    F ratio_factor;
    std::uint8_t shift_direction{};
    std::array<std::uint8_t, 3> shift_bytes{};
    FuelState fuel;
    HybridState hybrid;
    std::uint8_t shift_scale = 128; // shift speeds in 128ths
    HybridCar* hybrid_car = nullptr; // set by a caller that builds its own; null in every record
    F last_word;
};

// The driving aids' state of a car; the session fills the settings. brake_slip_scale and
// abs_peak_scale scale the brake slip target and the peak force per axle; indicator_a and b
// are the understeer and oversteer indicators with their rates; hold_term is the drag the
// throttle hold overcomes; capacity_copy and amount_copy copy the fuel in use and left;
// tcs_term is the traction filter's rate; aid_flags bit 1 sets the corner throttle floor;
// bvex_level is the traction class (5 or more: factor 1).
struct AidExtra {
    torv::sim::exact::Aids aids;
    std::array<F, 2> abs_gain{};
    std::array<F, 2> brake_slip_scale{};
    std::array<F, 2> abs_peak_scale{};
    std::uint8_t car_category{}; // the aid mode byte: 1 runs the moods, 2 updates wheel_brake_flags

    F indicator_a;
    F indicator_a_rate;
    F indicator_b;
    F indicator_b_rate;
    F hold_term;
    F capacity_copy;
    F amount_copy;
    F tcs_throttle;
    F tcs_term;
    std::uint16_t penalty_steps{};
    // The creep flag: nonzero holds the car to 10 km/h. Nothing fills it; the car's field
    // table names it `aid_mode`, but the aid mode byte proper is car_category.
    std::uint8_t aid_mode{};
    std::uint8_t aid_flags{};
    std::uint8_t ascc_active{}; // this step's stability and traction statuses
    std::uint8_t tcs_state{};
    std::uint8_t indicators_on{}; // the table scales of the indicators apply
    std::uint8_t bvex_level{};
    std::array<std::uint8_t, 4> wheel_brake_flags{};
};

struct InputExtra {
    Table<6> steer_b;
    Table<6> steer_c;
    Table<6> steer_a;
    std::uint8_t x10d3{};

    std::uint8_t steer_kind{};      // the 200-degree wheel's lock rule
    std::int16_t steer_prev{};      // the frame steering of the last step
    std::int16_t steer_prev2{};     // and of the one before
    std::array<std::int16_t, 2> pad_steer_last{};
    F steer_level;                  // the steering as a level, about -1..1 (±5 on the 900-degree wheel)
    std::uint8_t ramp_dir{};        // the digital pedal ramp: 0 none, 1 forward, 2 reverse
    std::uint8_t steer_class{};     // last regime: 0 wheel 200°, 1 buttons, 2 stick, 3 wheel 900°
    F follow_rate;                  // the pad follower's rate
    F active_prev;                  // active steering's last heading error
    std::uint8_t bvex_hold{};
    std::array<F, 3> line_point{};
    std::int32_t line_cell{};
    F lean_rate;                    // the lean command's rate
    std::uint8_t line_flag{};       // given with the line heading; turns active steering 1 off
    std::uint8_t wheel_row{};       // non-zero: the 900-degree wheel's second row
    F input_value;
    std::array<std::uint8_t, 2> input_bytes{};
    std::uint8_t bvex_byte{};
    std::uint8_t bvex_command5{};
    std::array<F, 2> bvex_level_values{};
    F steer_ref;                    // a yaw-rate figure the steering aids add to the yaw rate
    F lean_steer_rate;              // the lean steering's rate of steer_cmd
};

struct WearExtra {
    std::uint8_t car_category{}; // the second copy; the wear rules' mode byte (4: no wear)
    std::array<F, 4> wear{};     // each tyre's heat: not the car's w.wear (its wear distance)
    std::array<std::uint8_t, 4> wear_level{}; // this step's wear rate in 0..255: not w.wear_level
};

// The parameter load's copies of one suspension block's own terms: the sprung mass the
// axle's springs carry, the set-up droop limit, the damper's largest bump and rebound forces.
struct SuspCopy {
    F x38, x44, x48, x4c;
};

struct BodyExtra {
    std::array<SuspCopy, 2> susp{}; // front, rear
    std::array<F, 2> sidewall{};    // per end: the rest drop's tyre term
    F front_weight;
    F x1060;                        // the roll lever's height
    std::uint8_t x1076{};           // the speed damping table, 0 none
    std::uint8_t x1077{};
    F x1084;
    F body_mass_with_fuel;

    F attitude_term_a;                              // the leaning layout's side lift
    F lean_term;
    F lean_state;
    std::array<F, 4> terrain{};                     // per wheel: the ground normal's cosine to up
    std::array<F, 4> wheel_body_word{};             // per wheel: its body point's speed along the normal
    std::array<std::uint8_t, 4> wheel_body_byte{};  // contact: 0 air, 1 ground, 2 touch-down, 3 lift-off
};

struct SteerExtra {
    std::array<F, 2> toe{};             // per axle
    F rear_ratio;                       // the rear-steered wheels' share of the command
    std::uint8_t rear_steer{};          // 1 steers the rear-steered wheels
    std::uint8_t lean_class{};          // the lean angle's row (0 above 2)
    // The static weight on the front and on the rear axle, copied from the converted car: the
    // start's wheel loads and the computer drivers' braking read it too.
    std::array<F, 2> axle_weight{};
    std::array<F, 2> compliance_bias{};
    std::array<F, 2> inv_axle_load{};

    std::array<F, 4> offset_rate{};     // per wheel: the steering offset's rate
    std::array<F, 4> compliance_angle{};
    std::array<F, 4> compliance_rate{};
    F follow;                           // the command follower's angle, rate and last acceleration
    F follow_rate;
    F follow_accel;
};

inline constexpr std::uint8_t kNoCar = 255;

struct NearExtra {
    std::array<F, 3> x1078{};

    std::uint8_t near_state{};
    F contact_level;
    std::array<std::uint8_t, 8> zone_flags{};
    std::uint8_t contact_car = kNoCar;
    std::uint8_t threat_car = kNoCar;
    std::array<F, 2> zone_distance{};
    F threat_gap;
    F threat_closing;
    std::uint8_t near_byte{};
    F course_rate; // progress along the course per second, kept by the publish step
    std::array<std::uint8_t, 2> speed_part_state{};
    F level2; // the speed part's second output
};

struct PhaseExtra {
    std::array<std::uint8_t, 8> mood{};
    std::uint8_t judge_off{};
    std::uint8_t judged_out{};
    std::uint16_t pit_flags{};
    std::uint8_t phase_byte{};
    std::uint8_t message_steps{};
    F hit_strength;
    std::uint8_t hit_kind{};
    std::uint8_t hit_value{};
    std::uint8_t penalty_flag{};
    std::uint8_t hit_count{};
    std::uint8_t hit_flags{};
    std::uint8_t hit_steps{};
    std::array<std::uint8_t, 2> wheels_out{};
    std::uint8_t pit_phase{}; // the pit stop's phase; non-zero turns active steering off
};

struct SpeedExtra {
    std::array<F, 4> speed_state{};

    F& shown() { return speed_state[0]; } // the shown speed
    F& accel() { return speed_state[1]; } // filtered acceleration along the car
    F& accel_rate() { return speed_state[2]; }
    F& race_distance() { return speed_state[3]; } // run while the car's control is 1
};

// The view's state: its followers, sways and jolt.
struct ViewState {
    F view_heading, heading_rate, heading_accel;
    F view_pitch, pitch_rate;
    F pitch_sway_rate, pitch_sway;
    F jolt_long, jolt_lat;
    std::int32_t jolt_hold{}; // 1 from the collision step that raised a jolt to the next
    F roll_sway_rate, roll_sway;
};

// The start's own members that no earlier part of the record names: what car setup, the
// standing start and the moving start set. Zero in a built record; not part of snapshots.
struct StartExtra {
    std::uint8_t start_mode{};
    std::uint8_t start_mode2{};
    std::uint8_t block_kept{};                 // the start block's byte that car setup leaves
    std::array<std::uint8_t, 14> block_bytes{}; // cleared by the fuel start
    std::uint8_t block_last{};
    std::uint8_t penalty_byte{};
    std::array<F, 2> fuel_copy{}; // the fuel part's tank and fuel load
    F throttle_start;
    F throttle_word;
    std::array<F, 4> wheel_loads{}; // per wheel, cleared by the pose
    F start_speed;
    F speed_word; // unread, as are spin_byte and spin_word: kept so that the record keeps its layout
    F speed_word_b;
    std::array<F, 4> spins{};
    std::uint8_t spin_byte{};
    F spin_word;
    std::uint16_t aid_counter{};
    std::array<F, 5> aid_words{};
    F input_word;
    std::uint8_t input_byte{};
    std::array<std::uint8_t, 8> input_bytes{};
    std::array<F, 2> follow{};
    F steer_figure;
};

static_assert(std::is_trivially_copyable_v<TireExtra> && std::is_trivially_copyable_v<DriveExtra>);

} // namespace kelv::sim::rules
