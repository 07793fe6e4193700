#pragma once

// The race sound's mixing tables, found in the game program image by four independent
// searches (integer gains with the afterfire pairs before them, float gains when those are
// missing, the microphone laws, the tuning bytes after a run of 40-byte records), and the
// race's shared mix. What a search does not find keeps its neutral value from flat().
//
// Threads: plain values; `find` is pure and may run on any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kelv::audio {

struct RaceSoundTables {
    // A microphone's distance law: the level stays 1 within `near` metres and loses
    // `falloff` per metre beyond; a falloff of 0 or less is the plain inverse law.
    struct Mic {
        float falloff = 0;
        float near = 0;
    };

    using GainRow = std::array<float, 24>;
    static constexpr std::array<GainRow, 5> unit_gains() {
        std::array<GainRow, 5> rows{};
        for (GainRow& row : rows) row.fill(1.0f);
        return rows;
    }

    // Rows by sound view (sound_view), 24 level multipliers each. A default record is flat().
    std::array<GainRow, 5> gains = unit_gains();
    // Rows by sound type (0 mono, 1 stereo, 2 surround); entries: engine, exhaust, effects.
    std::array<std::array<Mic, 3>, 3> mics{};
    float road_gain = 0;
    float road_speed_low = 0, road_speed_high = 1.0f;
    float road_pitch_low = 2500, road_pitch_high = 2500;
    float road_cap = 1.0f;
    float cabin_gain = 0;
    float cabin_speed_low = 0, cabin_speed_high = 1.0f;
    float cabin_pitch_low = 1.0f, cabin_pitch_high = 1.0f;
    float cabin_cap = 1.0f;
    float skid_level_low = 1.0f, skid_level_high = 1.0f;
    float skid_scale = 0;
    float skid_speed_low = 0, skid_speed_high = 1.0f;
    float skid_pitch_low = 1.0f, skid_pitch_high = 1.0f;
    float skid_cap = 1.0f;
    float whine_level_low = 0, whine_level_high = 0;
    float whine_speed = 1.0f;
    float whine_pitch_slope = 0;
    float whine_pitch_base = 1.0f;
    float engine_scale = 0.503937f; // 64/127
    float exhaust_scale = 0.503937f;
    float clash_scale = 1.0f;
    // The turbo spool's and the blow-off's decay a step, found only with the tuning values
    // (they have no neutral value).
    std::optional<float> spool_decay, blow_off_decay;
    // Pairs of power thresholds (in tens) by power class and turbo.
    std::array<std::uint8_t, 16> afterfire_steps{};
    bool gains_found = false;
    bool mics_found = false;
    bool tuning_found = false;
    bool afterfire_found = false;
    // The race effect level is scaled by the player's raw volume options.
    bool option_levels = true;
    // First envelope register of every engine-layer voice.
    std::uint16_t layer_adsr1 = 3;
    // The gains came from the program's float layout; several rules of the car, course and
    // race sound switch on it.
    bool float_layout = false;

    // The neutral tables (every gain 1, inverse-law mics, quiet road, cabin and whine).
    static RaceSoundTables flat();
    // Never fails: a search that throws gives flat().
    static RaceSoundTables from_program(std::span<const std::uint8_t> program);
    // Decodes the disc's CORE program first; any failure gives flat().
    static RaceSoundTables from_core(std::span<const std::uint8_t> core);
    // The searches; every read is bounded (FormatError "read past end of buffer" only if a
    // check were missing).
    static RaceSoundTables find(std::span<const std::uint8_t> bytes);

    // The chance 0 to 0.75 that a lift-off backfires; 0 unless the afterfire pairs were found.
    float afterfire_chance(int power_class, bool turbo, float power) const;
};

// What the race sound shares with its car sounds.
struct RaceMix {
    RaceSoundTables tables = RaceSoundTables::flat();
    std::uint8_t sound_type = 1; // the mic row
    float effect_level = 1.0f;   // rewritten every frame
};

} // namespace kelv::audio
