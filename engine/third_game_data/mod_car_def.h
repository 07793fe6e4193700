#pragma once

// The text a player writes to describe a mod car of the third game: a settings document with
// the sections [car], [body], [powertrain], [drivetrain], [tires], [model], [paints],
// [dealer], [arcade], [sound], [reference] and [raw.<table>]. The reader only checks the text;
// whether the donor exists or the curve is usable is decided when the car is added.
//
// Section names and keys are compared in ASCII lower case. A value is cut at the first ';' or
// '#' that follows a space or tab after its first character, then trimmed. Numbers are whole
// decimal or "0x" hexadecimal texts, finite and at most 1e9 in magnitude; anything else is
// "not a number" (a warning; the field keeps its value).
//
// Never throws for bad input: the first error ends the reading and goes to `error`; warnings
// (unknown keys, numbers that do not read) are appended to `warnings`. Either may be null.
// Errors, in the order the text meets them, then the final checks:
//   "[S]: unknown table", "[S] bad poke 'K = V'", "[car] driver_side is left or right, not 'V'",
//   "[powertrain] type must be electric or engine", "[powertrain] curve: bad point 'W' (want
//   rpm:Nm)", "[powertrain] curve: at most 16 points", "[drivetrain] drive must be FF, FR, MR,
//   RR or AWD", "[drivetrain] gears: bad ratio 'W'", "[drivetrain] gears: at most 7",
//   "[tires] k: bad size 'V' (e.g. 255/35R21; width and aspect multiples of 5)",
//   "[paints] K: want #RRGGBB, got 'V'", "[arcade] class must be auto, c, b, a, s, dirt or none";
//   final: "[car] label must be 1-40 characters of a-z, 0-9 and _", "[car] name is required",
//   "[car] donor is required (a car on the disc to borrow unlisted parts from)",
//   "[powertrain] electric: give torque_nm, power_kw and max_rpm (or a curve and max_rpm)",
//   "[powertrain] electric: max_rpm is required", "[drivetrain] electric: one reduction ratio
//   (gears = <ratio> or final_drive)", "[powertrain] regen_g, regen_kw and regen_torque_nm: 0 or
//   more", "[powertrain] max_rpm: at most 25500".
// Warnings: "[S] unknown key 'K'", "[S] k: not a number: V".
//
// Pure functions; any thread.

#include "engine/third_game_data/car_parts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv::data {

inline constexpr std::size_t kModCarCurvePoints = 16;
inline constexpr std::size_t kModCarGears = 7;
inline constexpr std::size_t kModCarLabelLength = 40;
inline constexpr float kModCarMaxRpm = 25500.0f;

struct CurvePoint {
    float rpm = 0;
    float torque_nm = 0;
    bool operator==(const CurvePoint&) const = default;
};

struct ModCarDef {
    // Width and aspect in steps of 5 (mm and percent), the rim in inches.
    struct TireSize {
        std::uint8_t width = 0;  // 20..255
        std::uint8_t aspect = 0; // 1..20
        std::uint8_t rim = 0;    // 10..30
        bool operator==(const TireSize&) const = default;
    };
    struct Paint {
        std::string name; // the key as written
        float r = 0, g = 0, b = 0;
        bool operator==(const Paint&) const = default;
    };
    // A raw edit of the car's own record of a table; `kind` is 'b', 'h', 'i' or 'f'
    // (u8, u16, u32, f32), the value is written later in that width.
    struct Poke {
        TableId table = TableId::brake;
        std::uint64_t offset = 0;
        char kind = 'b';
        double value = 0;
        bool operator==(const Poke&) const = default;
    };

    std::string label;
    std::string name;
    std::string maker;
    std::string donor;
    std::string model;
    std::string records;
    std::string sound_bank;
    std::string mod;  // set by the loader: the mod holding the file
    std::string path; // set by the loader: the file's host path
    std::optional<std::uint16_t> year;
    std::optional<std::uint32_t> price;
    std::optional<std::uint8_t> category; // 0 road, 1 race, 2 rally
    bool fit_body = true;
    std::optional<bool> right_hand_drive;
    std::optional<std::uint16_t> weight_kg;
    std::optional<std::uint16_t> length_mm;
    std::optional<std::uint16_t> width_mm;
    std::optional<std::uint16_t> height_mm;
    std::optional<std::uint16_t> wheelbase_mm;
    std::optional<std::uint16_t> front_track_mm;
    std::optional<std::uint16_t> rear_track_mm;
    std::optional<std::uint8_t> front_weight_pct;
    std::optional<float> cd;
    std::optional<float> frontal_area_m2;
    std::optional<std::uint16_t> ride_height_mm;
    bool scale_suspension = true;
    bool scale_brakes = true;
    bool electric = false;
    std::optional<float> power_kw;
    std::optional<float> torque_nm;
    std::optional<float> max_rpm;
    std::optional<float> idle_rpm;
    std::optional<float> base_rpm;
    std::optional<float> rated_kw;
    std::vector<CurvePoint> curve;
    std::optional<float> regen_kw;
    std::optional<float> regen_torque_nm;
    std::optional<float> regen_g;
    std::optional<std::uint16_t> sound_id;
    std::string layout;
    std::string aspiration;
    std::string displacement;
    std::optional<float> motor_inertia;
    std::optional<std::uint8_t> output_pct;
    std::optional<std::uint8_t> drive; // 0 FR, 1 FF, 2 AWD, 3 MR, 4 RR
    std::optional<std::uint8_t> front_torque_pct;
    std::vector<float> gears; // forward ratios, first gear first
    std::optional<float> final_drive;
    std::optional<float> reverse;
    std::optional<TireSize> front_tire;
    std::optional<TireSize> rear_tire;
    std::optional<float> grip_pct;
    std::string model_file;
    std::string model_menu;
    std::string model_race;
    std::string model_day;
    std::string model_eve;
    std::string model_night;
    float lower_mm = 0;
    std::string wheel_model;
    std::vector<Paint> paints;
    bool for_sale = true;
    std::string description;
    std::string picture;
    std::string thumb;
    std::string logo;
    std::string arcade_class = "auto";
    std::int32_t race_variant = -1; // -1 auto, else 0 or 1
    std::int32_t arcade_level = 0;  // 0..12
    std::optional<float> whine_order;
    std::optional<float> whine_level;
    std::optional<float> inverter_level;
    std::vector<Poke> pokes;

    bool operator==(const ModCarDef&) const = default;
};

// The model shown in menus and the race models of the three times of day.
struct ModelFiles {
    std::string menu, day, eve, night;
    bool operator==(const ModelFiles&) const = default;
};

std::optional<ModCarDef> parse_mod_car(std::string_view text, std::string* error = nullptr,
                                       std::vector<std::string>* warnings = nullptr);

// "255/35R19", "255/35 ZR 19", "225/45r17": spaces dropped, one 'Z' before the 'R' allowed.
std::optional<ModCarDef::TireSize> parse_tire_size(std::string_view text);

// At most 16 (rpm, Nm) points of an electric motor: flat to the knee, then constant power,
// easing to 0.85 of it from 0.8 of the maximum rpm; empty unless torque, power and maximum
// rpm are above 0. A base rpm not above 0 is taken from the torque and power.
std::vector<CurvePoint> electric_curve(float peak_torque_nm, float power_kw, float max_rpm, float base_rpm);

ModelFiles resolve_model_files(const ModCarDef& def);
// The distinct non-empty model texts, file, menu, race, day, eve, night, first kept.
std::vector<std::string> model_files_of(const ModCarDef& def);

} // namespace torv::data
