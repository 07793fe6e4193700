/*
 * Resolves slider names to settings fields, derives each slider's range from the fitted part's
 * record and writes moved values back. Most names go through one table, whose rule says how record
 * bytes become a range; single gear ratios and tires take paths of their own. Slider_range and
 * slider_set take two cars: the garage car supplies the part records that set the limits, while
 * the edited car holds the values being changed. A range's high end is generally one past the last
 * value. Slider_set writes first and puts the settings back if the mode's entry check refuses
 * them.
 */
#include "engine/third_game_saves/setting_sliders.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/third_game_career/ombrel_cars.h"
#include "engine/third_game_saves/setting_record.h"

#include <algorithm>

namespace torv::game {

namespace {

using data::TableId;
using detail::saturate32;
using detail::SettingRecord;
using Settings = sim::CarSettings;
using Field = std::int32_t& (*)(Settings&);

// Here a and b are the row's byte offsets into the record of its part kind. Since a missing record
// reads as 0, span then gives 0 to 1 and levels gives 1 to 2, which leaves a single position
// rather than an empty range.
enum class Rule {
    span,       // low = byte a, high = byte b + 1
    span16,     // the same over u16 values
    levels,     // low 1, high = max(byte a, 1) + 1
    final_gear, // low = u16 38, high = max(low + 1, u16 36)
    tcs,        // n levels at byte 18 (0 or a short record: 1); the slider runs against the field
    lsd_rear,   // span, but empty on an AYC unit (byte 16 = 5)
};

struct SliderRow {
    std::string_view name;
    Field field;
    TableId kind;
    Rule rule;
    std::uint8_t a = 0;
    std::uint8_t b = 0;
};

// A lambda without captures converts to the plain function pointer in Field, so a row can reach a
// nested member or an array element.
#define KELV_FIELD(member) [](Settings& s) -> std::int32_t& { return s.member; }

// Damper and bound rows of one axle share a field and a limit byte; they differ in what slider_set
// writes. The rear initial LSD row and the aycc row also share a field, but only the first
// collapses when byte 16 is 5.
const SliderRow kSliders[] = {
    {"slider_rate_f", KELV_FIELD(spring_rate.front), TableId::suspension, Rule::span, 33, 34},
    {"slider_rate_r", KELV_FIELD(spring_rate.rear), TableId::suspension, Rule::span, 36, 37},
    {"slider_height_f", KELV_FIELD(ride_height.front), TableId::suspension, Rule::span16, 80, 82},
    {"slider_height_r", KELV_FIELD(ride_height.rear), TableId::suspension, Rule::span16, 86, 88},
    {"slider_damper_f", KELV_FIELD(front_bump.point1), TableId::suspension, Rule::levels, 43},
    {"slider_bound_f", KELV_FIELD(front_bump.point1), TableId::suspension, Rule::levels, 43},
    {"slider_rebound_f", KELV_FIELD(front_rebound.point1), TableId::suspension, Rule::levels, 50},
    {"slider_damper_r", KELV_FIELD(rear_bump.point1), TableId::suspension, Rule::levels, 57},
    {"slider_bound_r", KELV_FIELD(rear_bump.point1), TableId::suspension, Rule::levels, 57},
    {"slider_rebound_r", KELV_FIELD(rear_rebound.point1), TableId::suspension, Rule::levels, 64},
    {"slider_camber_f", KELV_FIELD(camber.front), TableId::suspension, Rule::span, 17, 18},
    {"slider_camber_r", KELV_FIELD(camber.rear), TableId::suspension, Rule::span, 20, 21},
    {"slider_toe_f", KELV_FIELD(toe.front), TableId::suspension, Rule::span, 23, 24},
    {"slider_toe_r", KELV_FIELD(toe.rear), TableId::suspension, Rule::span, 26, 27},
    {"slider_stabilizer_f", KELV_FIELD(anti_roll.front), TableId::suspension, Rule::levels, 71},
    {"slider_stabilizer_r", KELV_FIELD(anti_roll.rear), TableId::suspension, Rule::levels, 75},
    {"slider_brake_f", KELV_FIELD(brake_controller.front), TableId::brake_controller, Rule::levels, 17},
    {"slider_brake_r", KELV_FIELD(brake_controller.rear), TableId::brake_controller, Rule::levels, 21},
    {"slider_lsd_init_f", KELV_FIELD(lsd_initial.front), TableId::lsd, Rule::span, 19, 20},
    {"slider_lsd_init_r", KELV_FIELD(lsd_initial.rear), TableId::lsd, Rule::lsd_rear, 29, 30},
    {"slider_elec_aycc", KELV_FIELD(lsd_initial.rear), TableId::lsd, Rule::span, 29, 30},
    {"slider_lsd_accl_f", KELV_FIELD(lsd_acceleration.front), TableId::lsd, Rule::span, 22, 23},
    {"slider_lsd_accl_r", KELV_FIELD(lsd_acceleration.rear), TableId::lsd, Rule::span, 32, 33},
    {"slider_lsd_decl_f", KELV_FIELD(lsd_deceleration.front), TableId::lsd, Rule::span, 25, 26},
    {"slider_lsd_decl_r", KELV_FIELD(lsd_deceleration.rear), TableId::lsd, Rule::span, 35, 36},
    {"slider_gear_ratio_final", KELV_FIELD(final_drive), TableId::gear, Rule::final_gear},
    {"slider_gear_auto_level", KELV_FIELD(gear_slider), TableId::gear, Rule::span, 42, 43},
    {"slider_aero_f", KELV_FIELD(wing.front), TableId::racing_modify, Rule::span, 17, 18},
    {"slider_aero_r", KELV_FIELD(wing.rear), TableId::racing_modify, Rule::span, 58, 59},
    {"slider_elec_ascc", KELV_FIELD(stability_levels[0]), TableId::ascc, Rule::levels, 17},
    {"slider_elec_tcsc", KELV_FIELD(traction_level), TableId::tcsc, Rule::tcs},
    {"slider_elec_vcdc", KELV_FIELD(drivetrain), TableId::drivetrain, Rule::span, 17, 18},
};

#undef KELV_FIELD

// The final drive slider's name begins with this too, so code testing the prefix has to exclude
// that name.
constexpr std::string_view kGearPrefix = "slider_gear_ratio_";

bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

const SliderRow* slider_row(std::string_view name) {
    for (const SliderRow& row : kSliders)
        if (row.name == name) return &row;
    return nullptr;
}

// The cast is sound because the table's accessors only return a reference and the value is copied
// out at once.
std::int32_t read(const Settings& settings, Field field) { return field(const_cast<Settings&>(settings)); }

// The TCS unit's level count: 1 for a missing or short record or a byte of 0.
std::int32_t tcs_levels(const SettingRecord& tcs) {
    const std::int32_t n = tcs.size() >= 19 ? tcs.u8(18) : 0;
    return n == 0 ? 1 : n;
}

// A gear slider of 1..7 after the prefix; 0 for any other name.
std::int32_t gear_of(std::string_view name) {
    if (!starts(name, kGearPrefix) || name == "slider_gear_ratio_final") return 0;
    const std::int32_t k = gear_number(name.substr(kGearPrefix.size()));
    return k >= 1 && k <= 7 ? k : 0;
}

// Bands are built around generated ratios where the car has them, else around the edited car's
// own. Generation uses the edited car's parts, but the number of gears comes from byte 17 of the
// garage car's gear record, capped at 7. A record under 18 bytes yields all zeros, which callers
// read as no gears.
GearRanges gear_ranges(const data::CarDatabase& db, const GarageCar& garage_car, const GarageCar& edited_car) {
    Settings copy = edited_car.settings;
    // The first positive value wins: with auto_final 0 and ref_final 4100, 4100 is used whatever
    // the settings hold. If none is positive, the copy keeps its own final drive.
    for (const std::int32_t final_drive : {edited_car.auto_final, edited_car.ref_final, copy.final_drive}) {
        if (final_drive > 0) {
            copy.final_drive = final_drive;
            break;
        }
    }
    if (!detail::apply_gear_slider(db, edited_car.parts, copy)) copy = edited_car.settings;
    const SettingRecord gear = detail::fitted_record(db, garage_car.parts, TableId::gear);
    if (gear.size() < 18) return {};
    return gear_bands(std::span<const std::int32_t, 8>(copy.gear_ratios), std::min(gear.u8(17), 7));
}

} // namespace

namespace detail {

// Only FormatError becomes an empty result; other exceptions still reach the caller.
std::optional<sim::GearGenerator> gear_generator(const data::CarDatabase& db, const data::Parts& parts) {
    try {
        return sim::gear_generator(db, parts);
    } catch (const FormatError& e) {
        log_message(LogLevel::Warn, "gear ratios: %s", e.what());
        return std::nullopt;
    }
}

bool apply_gear_slider(const data::CarDatabase& db, const data::Parts& parts, sim::CarSettings& settings) {
    try {
        return sim::apply_gear_slider(db, parts, settings);
    } catch (const FormatError& e) {
        log_message(LogLevel::Warn, "gear ratios: %s", e.what());
        return false;
    }
}

} // namespace detail

// Reads leading blanks, one sign and then digits, stopping at the first other character: "12a"
// gives 12 and a text without digits gives 0. Passing 999 returns -1 whatever the sign, which also
// keeps the value from overflowing on long input.
std::int32_t gear_number(std::string_view digits) {
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    std::int32_t value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        value = value * 10 + (digits[i] - '0');
        if (value > 999) return -1;
    }
    return negative ? -value : value;
}

// Element 0 holds the gear count, 1 + k the low limit of gear k and 9 + k its high limit. Ratios
// 3000 and 1800 with n = 2 give gear 1 the band 2600 to 3375 and gear 2 the band 1575 to 2200.
GearRanges gear_bands(std::span<const std::int32_t, 8> ratios, std::int32_t n) {
    GearRanges out{};
    n = std::clamp(n, 0, 7);
    out[0] = n;
    if (n == 0) return out;
    // Widened to 64 bits so that the products below cannot overflow before the division;
    // saturate32 brings the results back.
    const auto r = [&](std::int32_t k) { return static_cast<std::int64_t>(ratios[static_cast<std::size_t>(k)]); };
    const auto low = [&](std::int32_t k) -> std::int32_t& { return out[static_cast<std::size_t>(1 + k)]; };
    const auto high = [&](std::int32_t k) -> std::int32_t& { return out[static_cast<std::size_t>(9 + k)]; };
    // The first gear has no neighbour above and the last none below, so these outer limits are an
    // eighth away from the gear's own ratio.
    high(1) = saturate32(r(1) * 9 / 8);
    low(n) = saturate32(r(n) * 7 / 8);
    for (std::int32_t k = 1; k < n; ++k) {
        // Neighbouring gears split the distance between their ratios in thirds, and the middle
        // third stays free between the two bands.
        low(k) = saturate32((2 * r(k) + r(k + 1)) / 3);
        high(k + 1) = saturate32((r(k) + 2 * r(k + 1)) / 3);
    }
    return out;
}

SliderRange part_slider_range(const data::CarDatabase& db, const data::Parts& parts, const sim::CarSettings& settings,
                              const std::string& name) {
    const SliderRow* row = slider_row(name);
    // An unknown name gets a default range, without `valid` being set here.
    if (row == nullptr) return {};
    const SettingRecord rec = detail::fitted_record(db, parts, row->kind);
    SliderRange r;
    r.valid = true;
    r.value = read(settings, row->field);
    switch (row->rule) {
    case Rule::lsd_rear:
        if (rec.u8(16) == 5) {
            // Leaves 0 as the one position and shows 0 whatever the field holds.
            r.low = 0, r.high = 1, r.value = 0;
            break;
        }
        [[fallthrough]];
    case Rule::span:
        r.low = rec.u8(row->a);
        r.high = rec.u8(row->b) + 1;
        break;
    case Rule::span16:
        r.low = rec.u16(row->a);
        r.high = rec.u16(row->b) + 1;
        break;
    case Rule::levels:
        r.low = 1;
        r.high = std::max(rec.u8(row->a), 1) + 1;
        break;
    case Rule::final_gear:
        r.low = rec.u16(38);
        // Keeps at least one position when the record's limits are equal or reversed: 3000 at 38
        // and 2500 at 36 give 3000 to 3001.
        r.high = std::max(r.low + 1, rec.u16(36));
        break;
    case Rule::tcs: {
        const std::int32_t n = tcs_levels(rec);
        r.low = 1;
        r.high = n + 1;
        // With five levels, field 1 shows as 5 and field 5 as 1. Slider_set uses the same formula
        // to turn the position back, so the two must change together.
        r.value = saturate32(std::int64_t{n} + 1 - r.value);
        break;
    }
    }
    return r;
}

SliderRange slider_range(const VxMode& mode, const GarageCar& garage_car, const GarageCar& edited_car,
                         const std::string& name) {
    const data::CarDatabase& db = mode.data->db;
    if (starts(name, kGearPrefix) && name != "slider_gear_ratio_final") {
        SliderRange r;
        r.valid = true;
        r.high = 1;
        const std::int32_t k = gear_of(name);
        const GearRanges bands = gear_ranges(db, garage_car, edited_car);
        const std::int32_t n = bands[0];
        // A gear the car does not have still gets a valid range, 0 to 1, instead of a refusal.
        if (k < 1 || k > n) return r;
        // All gears share one scale, from the last gear's low limit to the first gear's high limit
        // plus one. The limits set below narrow it to the gear's own band: in the two-gear example
        // of gear_bands the scale is 1575 to 3376 and gear 2 may move from 1575 to 2201.
        r.low = bands[static_cast<std::size_t>(1 + n)];
        r.high = saturate32(std::int64_t{bands[10]} + 1);
        r.value = edited_car.settings.gear_ratios[static_cast<std::size_t>(k)];
        if (std::int64_t{r.high} - r.low >= 2) {
            r.limit_low = bands[static_cast<std::size_t>(1 + k)];
            r.limit_high = saturate32(std::int64_t{bands[static_cast<std::size_t>(9 + k)]} + 1);
        }
        return r;
    }
    if (name == "slider_tire_f" || name == "slider_tire_r") {
        SliderRange r;
        r.valid = true;
        r.high = 3;
        r.value = ombrel_tire_position(mode, edited_car, name == "slider_tire_r");
        return r;
    }
    return part_slider_range(db, garage_car.parts, edited_car.settings, name);
}

bool slider_set(const VxMode& mode, const GarageCar& garage_car, GarageCar& edited_car, const std::string& name,
                std::int32_t value, const std::string& event_key) {
    const data::CarDatabase& db = mode.data->db;
    if (name == "slider_tire_f" || name == "slider_tire_r")
        return ombrel_set_tire(mode, edited_car, name == "slider_tire_r", value);
    // Restoring the settings alone is enough on refusal: the branch that also changes auto_final
    // and ref_final returns before the entry check.
    const Settings kept = edited_car.settings;
    Settings& s = edited_car.settings;
    if (starts(name, kGearPrefix) && name != "slider_gear_ratio_final") {
        const std::int32_t k = gear_of(name);
        if (k == 0) return false;
        s.gear_ratios[static_cast<std::size_t>(k)] = value;
    } else if (name == "slider_damper_f") {
        // The damper slider drives bump and rebound together, while bound and rebound sliders set
        // one of them. These names need branches ahead of the table lookup, because their rows
        // reach point1 only.
        s.front_bump = s.front_rebound = {value, value};
    } else if (name == "slider_damper_r") {
        s.rear_bump = s.rear_rebound = {value, value};
    } else if (name == "slider_bound_f") {
        s.front_bump = {value, value};
    } else if (name == "slider_rebound_f") {
        s.front_rebound = {value, value};
    } else if (name == "slider_bound_r") {
        s.rear_bump = {value, value};
    } else if (name == "slider_rebound_r") {
        s.rear_rebound = {value, value};
    } else if (name == "slider_elec_tcsc") {
        const std::int32_t n = tcs_levels(detail::fitted_record(db, garage_car.parts, TableId::tcsc));
        s.traction_level = saturate32(std::int64_t{n} + 1 - value);
    } else if (name == "slider_gear_auto_level") {
        s.gear_slider = value;
        // Must come before gear_ranges, which prefers auto_final: the bands then rest on the
        // reference final drive from before this move.
        edited_car.auto_final = edited_car.ref_final;
        Settings generated = s;
        if (detail::apply_gear_slider(db, edited_car.parts, generated)) {
            const GearRanges bands = gear_ranges(db, garage_car, edited_car);
            for (std::int32_t k = 1; k <= bands[0]; ++k) {
                const std::int32_t lo = bands[static_cast<std::size_t>(1 + k)];
                // Keeps the limits in order for the clamp even if a band is reversed. In a band of
                // 2600 to 3375, a generated 3500 is stored as 3375.
                const std::int32_t hi = std::max(lo, bands[static_cast<std::size_t>(9 + k)]);
                const std::int32_t ratio = generated.gear_ratios[static_cast<std::size_t>(k)];
                s.gear_ratios[static_cast<std::size_t>(k)] = ratio < lo ? lo : ratio > hi ? hi : ratio;
            }
        }
        // Done last, so the current final drive becomes the reference that the next move of this
        // slider copies to auto_final.
        edited_car.ref_final = s.final_drive;
    } else if (const SliderRow* row = slider_row(name)) {
        row->field(s) = value;
    } else {
        return false;
    }
    // Gear sliders, the final drive included, are kept without an entry check, as is any change
    // made with an empty event key.
    if (starts(name, "slider_gear_") || event_key.empty()) return true;
    // Any result but 0 is a refusal. The caller gets false, as for an unknown name, and the
    // settings are as they were before the call.
    if (mode.check_entry(event_key, edited_car) != 0) {
        edited_car.settings = kept;
        return false;
    }
    return true;
}

} // namespace torv::game
