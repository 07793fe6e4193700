#pragma once

// The per-race inputs of the core car model, read once from the program's tables when a race
// starts: one record holding every table reader's result whole, in a fixed member order,
// with explicit pad bytes so that two records are equal exactly when their bytes are.
//
// Errors: a missing table or a read past a table's end throws ProgramData's
// std::out_of_range (an absent table 22 gives zero mood tables instead); statics throws its
// std::runtime_error for a bad point count. Nothing else fails.
//
// Threads: no state; any number of calls may read one shared ProgramData at once.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/moods.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/table_readers.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace torv::sim::exact {

class CourseGround;
struct PassByState;
struct GapMatrix;

// The race mode. A race without a conductor (the fourth game's session) is `none`, which is
// `single_player`.
enum class Conductor : std::uint8_t {
    single_player = 0,
    none = 0,
    time_trial = 1,
    licence = 2,
    free_run = 3,
    battle_split = 4,
    battle_link = 5,
    machine_test = 6,
    free_practice = 7,
    licence_pace_car = 8,
};

// The race's rule bytes in the layout of an event record's wear block.
using RaceConfig = std::array<std::uint8_t, 64>;

struct WearParams {
    F start_wear, start_grip_loss, wear_a, grip_a, wear_b, grip_b, wear_limit, grip_limit, grip_keep, wear_scale;
};

// The automatic gearbox's settings: table 2 bytes 20..23. Amounts in hundreds of rpm.
struct GearSettings {
    std::uint8_t shift_mode = 0;      // 1: a held shift request pauses the automatic; 2: requests shift
    std::uint8_t upshift_earlier = 0; // taken off the downshift speed under firm throttle
    std::uint8_t coast_downshift = 0; // added while coasting
    std::uint8_t brake_downshift = 0; // added under hard braking
};

// The course-out rule of a race mode, read by the course-out check.
struct CourseOut {
    std::uint8_t on = 0;
    std::uint8_t pad0[3] = {};
    std::int32_t pit_reaction = 0;
    std::int32_t ground_reaction = 0;
    std::uint8_t has_pit_stretch = 0;
    std::uint8_t pad1[3] = {};
    std::uint32_t course_word = 0;
    F pit_from;
    F pit_to;
    friend bool operator==(const CourseOut&, const CourseOut&) = default;
};
static_assert(std::has_unique_object_representations_v<CourseOut>);

struct RaceInputs {
    std::int32_t hold_input = 0; // written by each step
    Slipstream slipstream;
    WearParams wear;
    Condition condition;
    AidInputs aid_inputs; // its first byte is the aid input byte
    Statics statics;
    std::uint32_t controller_word = 0; // table 2 bytes 20..23
    BrakeHeatConsts brake_heat;
    SurfaceBumps bumps;
    SteerFeel steer_feel;
    EffectTables effects;
    SoundScales sound_scales;
    PadConstants pad;
    std::uint8_t conductor_on = 0;
    std::uint8_t pad0[3] = {};
    std::int32_t conductor_rules = 0;
    std::int32_t conductor_road = 0;
    MoodTables moods;
    std::int32_t config_word = 0; // configuration bytes 24..27
    Kind7Ride kind7_ride;
    // The race's own entries, which a race sets after race_inputs; zero in a race without a
    // conductor.
    std::int32_t start_count = 0;
    std::uint8_t pad1[4] = {};
    const CourseGround* ground = nullptr;
    CourseOut course_out;
    std::uint8_t pad2[4] = {};
    PassByState* pass_by = nullptr;
    const GapMatrix* gaps = nullptr;
    F lap_length;
    std::uint8_t pad3[4] = {};
};
static_assert(std::has_unique_object_representations_v<RaceInputs>);

// The gear settings held in the controller word (byte 20 lowest).
constexpr GearSettings gear_settings(std::uint32_t controller_word) {
    return {static_cast<std::uint8_t>(controller_word), static_cast<std::uint8_t>(controller_word >> 8),
            static_cast<std::uint8_t>(controller_word >> 16), static_cast<std::uint8_t>(controller_word >> 24)};
}

// The session calls this with (its data, none, 64 zero bytes, false, 2 on a dirt course
// and 0 otherwise). No conductor sets a conductor flag.
RaceInputs race_inputs(const ProgramData& data, Conductor conductor, const RaceConfig& config, bool wear_on,
                       std::uint8_t course_kind);

// From configuration bytes 47, 48, 49, 50, 51, 52, 44, 45, 46 and byte 142 of the static
// physics block; ten zeros when `on` is false (the session's call, which reads no table).
WearParams wear_params(const RaceConfig& config, const ProgramData& data, bool on);

// Table 22's first 48 bytes in row order; all zero when the table is absent or empty.
MoodTables mood_tables(const ProgramData& data);

// A course of kind 2 is dirt; no other kind is.
constexpr bool dirt_course(std::uint8_t course_kind) { return course_kind == 2; }

} // namespace torv::sim::exact
