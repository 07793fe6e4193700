#pragma once

// The releases of the earlier game's program and the behaviour rules whose results differ
// between them. A Behaviour says which release the car model follows and, rule by rule,
// whose variant applies instead. Plain values; any thread may call anything here.

#include <array>
#include <cstdint>

namespace torv::sim {

enum class Program : std::uint8_t {
    ntsc_u = 0,
    pal = 1,
    ntsc_j = 2,
    ombrel_first = 3,
    ombrel_second_v102 = 4,
    ombrel_second_v200 = 5,
    ombrel_third_europe = 6,
    ombrel_third_asia = 7,
};

inline constexpr int kProgramCount = 8;

// "NTSC-U" for 0 and for any value above 7.
const char* program_name(Program release);

// Only these two run at 50 steps a second.
constexpr bool is_50hz(Program release) { return release == Program::pal || release == Program::ombrel_third_europe; }

enum class Rule : std::uint8_t {
    rubber_band = 0,
    link_catch_up_cap = 1,
    ai_oversteer = 2,
    pad_vibration = 3,
    wheel_force = 4,
    licence_stop = 5,
    lap_record = 6,
    machine_top_speed = 7,
    records_lock = 8,
    lap_time = 9,
    sector_time = 10,
    sector_difference = 11,
    lap_difference = 12,
    angle_wrap = 13,
    run_up_start = 14,
    battle_start = 15,
    battle_catch_up = 16,
    battle_tyre_wear = 17,
    car_draw_mode = 18,
    replay_lap_start = 19,
    collision_commit = 20,
    wall_friction = 21,
    wall_push_out = 22,
    free_run_lap_check = 23,
    atan2f = 24,
    float_to_double = 25,
    engine_condition = 26,
    slip_angle_direction = 27,
    spec_builder = 28,
    collision_outline = 29,
    drivers_spread = 30,
    moving_start = 31,
    ground_height = 32,
    gear_part_spec = 33,
    drive_layout = 34,
    driveline_block = 35,
    awd_coupling_gain = 36,
    ai_driveline_class = 37,
    axle_step = 38,
    pad_clutch = 39,
    pad_control_frame = 40,
    driver_input_phase = 41,
    ai_outputs = 42,
    ai_decision = 43,
    ai_traffic = 44,
    ai_braking = 45,
    ascc = 46,
    tyre_effects = 47,
    closing_speed = 48,
    ai_contact = 49,
    finish_run_on = 50,
    parameter_converter = 51,
    aids_choice = 52,
    pad_recorder = 53,
    stuck_nudge = 54,
    soft_doubles = 55,
    layout7_step = 56,
    special1_mood = 57,
    special1_stops = 58,
    special2_wing = 59,
    flying_start = 60,
    stop_zone = 61,
    pod_race_rule = 62,
    pod_race_line = 63,
    special1_springs = 64,
    collision_report = 65,
    pass_by_states = 66,
    licence_judge = 67,
    leaf_maker = 68,
    sparks = 69,
};

inline constexpr int kRuleCount = 70;

// The rule's descriptive text; "?" for any number above 69.
const char* rule_name(Rule rule);

// An override of this value follows the behaviour's own release.
inline constexpr std::uint8_t kOwnVariant = 255;

struct Behaviour {
    Program release = Program::ntsc_u;
    std::int32_t steps_per_second = 60;
    std::array<std::uint8_t, kRuleCount> overrides{};

    // The release whose variant of the rule applies: its override, or the behaviour's release.
    constexpr Program follows(Rule rule) const {
        const auto index = static_cast<std::uint8_t>(rule);
        if (index >= kRuleCount || overrides[index] == kOwnVariant) return release;
        return static_cast<Program>(overrides[index]);
    }

    friend bool operator==(const Behaviour&, const Behaviour&) = default;
};

// {release, 60, every override 255}.
constexpr Behaviour own_behaviour(Program release) {
    Behaviour b;
    b.release = release;
    b.overrides.fill(kOwnVariant);
    return b;
}

} // namespace torv::sim
