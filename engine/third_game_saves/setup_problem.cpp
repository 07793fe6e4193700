/*
 * Checks a car's parts and settings against what its fittable parts and sliders allow, and returns
 * the text of the first problem found, or an empty string. The parts come first, one slot at a
 * time, and the lists of fittable parts gathered there are used again for the gears. Each settings
 * field must then equal its stock value or be accepted by one of its sliders. Gear ratios come
 * last: they must lie in bands computed from the ratios that fittable part combinations generate.
 */
#include "engine/third_game_saves/setup_problem.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/third_game_cars/fittable_parts.h"
#include "engine/third_game_exact/stock_settings.h"
#include "engine/third_game_saves/setting_record.h"
#include "engine/third_game_saves/setting_sliders.h"
#include "engine/third_game_saves/setting_texts.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace torv::game {

namespace {

using data::TableId;
using Settings = sim::CarSettings;
using Field = std::int32_t& (*)(Settings&);

// One settings field and the sliders that may change it. With two sliders, acceptance by either is
// enough; damper fields have two because the damper and the bound or rebound sliders belong to
// different suspension grades.
struct FieldCheck {
    std::string_view message;
    Field field;
    std::array<std::string_view, 2> sliders{};
};

// The lambda captures nothing, so it converts to the plain function pointer Field.
#define KELV_FIELD(member) [](Settings& s) -> std::int32_t& { return s.member; }

// In the order checked; a field without sliders must keep its stock value.
const FieldCheck kFieldChecks[] = {
    {"front spring rate", KELV_FIELD(spring_rate.front), {"slider_rate_f"}},
    {"rear spring rate", KELV_FIELD(spring_rate.rear), {"slider_rate_r"}},
    {"front ride height", KELV_FIELD(ride_height.front), {"slider_height_f"}},
    {"rear ride height", KELV_FIELD(ride_height.rear), {"slider_height_r"}},
    {"front dampers", KELV_FIELD(front_bump.point1), {"slider_damper_f", "slider_bound_f"}},
    {"front dampers", KELV_FIELD(front_bump.point2), {"slider_damper_f", "slider_bound_f"}},
    {"front dampers", KELV_FIELD(front_rebound.point1), {"slider_damper_f", "slider_rebound_f"}},
    {"front dampers", KELV_FIELD(front_rebound.point2), {"slider_damper_f", "slider_rebound_f"}},
    {"rear dampers", KELV_FIELD(rear_bump.point1), {"slider_damper_r", "slider_bound_r"}},
    {"rear dampers", KELV_FIELD(rear_bump.point2), {"slider_damper_r", "slider_bound_r"}},
    {"rear dampers", KELV_FIELD(rear_rebound.point1), {"slider_damper_r", "slider_rebound_r"}},
    {"rear dampers", KELV_FIELD(rear_rebound.point2), {"slider_damper_r", "slider_rebound_r"}},
    {"front camber", KELV_FIELD(camber.front), {"slider_camber_f"}},
    {"rear camber", KELV_FIELD(camber.rear), {"slider_camber_r"}},
    {"front toe", KELV_FIELD(toe.front), {"slider_toe_f"}},
    {"rear toe", KELV_FIELD(toe.rear), {"slider_toe_r"}},
    {"front stabilizer", KELV_FIELD(anti_roll.front), {"slider_stabilizer_f"}},
    {"rear stabilizer", KELV_FIELD(anti_roll.rear), {"slider_stabilizer_r"}},
    {"front motion ratio", KELV_FIELD(lever_ratio.front), {}},
    {"rear motion ratio", KELV_FIELD(lever_ratio.rear), {}},
    {"front brake balance", KELV_FIELD(brake_controller.front), {"slider_brake_f"}},
    {"rear brake balance", KELV_FIELD(brake_controller.rear), {"slider_brake_r"}},
    {"front LSD initial torque", KELV_FIELD(lsd_initial.front), {"slider_lsd_init_f"}},
    {"rear LSD initial torque", KELV_FIELD(lsd_initial.rear), {"slider_lsd_init_r", "slider_elec_aycc"}},
    {"front LSD acceleration", KELV_FIELD(lsd_acceleration.front), {"slider_lsd_accl_f"}},
    {"rear LSD acceleration", KELV_FIELD(lsd_acceleration.rear), {"slider_lsd_accl_r"}},
    {"front LSD deceleration", KELV_FIELD(lsd_deceleration.front), {"slider_lsd_decl_f"}},
    {"rear LSD deceleration", KELV_FIELD(lsd_deceleration.rear), {"slider_lsd_decl_r"}},
    {"final gear", KELV_FIELD(final_drive), {"slider_gear_ratio_final"}},
    {"gear auto setting", KELV_FIELD(gear_slider), {"slider_gear_auto_level"}},
    {"front downforce", KELV_FIELD(wing.front), {"slider_aero_f"}},
    {"rear downforce", KELV_FIELD(wing.rear), {"slider_aero_r"}},
    {"turbo", KELV_FIELD(turbo[0].peak_boost), {}},
    {"turbo", KELV_FIELD(turbo[0].knee_speed), {}},
    {"turbo", KELV_FIELD(turbo[0].rate), {}},
    {"turbo", KELV_FIELD(turbo[1].peak_boost), {}},
    {"turbo", KELV_FIELD(turbo[1].knee_speed), {}},
    {"turbo", KELV_FIELD(turbo[1].rate), {}},
    {"ASM", KELV_FIELD(stability_levels[0]), {"slider_elec_ascc"}},
    {"ASM", KELV_FIELD(stability_levels[1]), {}},
    {"ASM", KELV_FIELD(stability_levels[2]), {}},
    {"ASM", KELV_FIELD(stability_levels[3]), {}},
    {"TCS", KELV_FIELD(traction_level), {"slider_elec_tcsc"}},
    {"VCD", KELV_FIELD(drivetrain), {"slider_elec_vcdc"}},
};

#undef KELV_FIELD

// Kinds 0..24 by number; the tyres and every other kind after.
std::string kind_name(TableId kind) {
    static constexpr std::string_view kNames[] = {
        "brakes", "brake controller", "steering", "chassis", "weight reduction", "racing modification", "engine",
        "port polishing", "engine balancing", "displacement", "computer", "NA tune", "turbo kit", "drivetrain",
        "flywheel", "clutch", "driveshaft", "transmission", "suspension", "intercooler", "muffler", "LSD", "TCS",
        "ASM", "wheels",
    };
    const auto k = static_cast<std::size_t>(kind);
    if (k < std::size(kNames)) return std::string(kNames[k]);
    if (kind == TableId::front_tire) return "front tires";
    if (kind == TableId::rear_tire) return "rear tires";
    return "a part";
}

// Field hands out a mutable reference, so constness is cast away to call it. Only a copy of the
// value leaves here; writing through that reference could change an object declared const.
std::int32_t read(const Settings& settings, Field field) { return field(const_cast<Settings&>(settings)); }

// Holds references only, so it must not outlive the arguments it is built from.
struct Checker {
    const data::CarDatabase& db;
    const data::Parts& parts;
    const Settings& settings;

    // The slider's group is enabled, its range spans at least two positions and holds the
    // value (its inner band when it has one); the TCS slider compares its own reversed value.
    bool accepts(std::string_view slider, std::int32_t value) const {
        if (!group_enabled(db, parts, group_of_slider(slider))) return false;
        const SliderRange r = part_slider_range(db, parts, settings, std::string(slider));
        // high is one past the end, so 3 to 4 is a single position and offers no choice. The
        // difference is taken in 64 bits because two 32-bit ends can lie further apart than 32
        // bits hold.
        if (!r.valid || std::int64_t{r.high} - r.low < 2) return false;
        const std::int32_t v = slider == "slider_elec_tcsc" ? r.value : value;
        if (r.limit_low < r.limit_high) return v >= r.limit_low && v < r.limit_high;
        return v >= r.low && v < r.high;
    }
};

std::string gear_message(std::int32_t k) {
    return (k == 0 ? std::string("reverse gear") : "gear " + std::to_string(k)) + " out of range";
}

// The allowed ratios of reverse and gears 1..7, widened one value at a time.
struct Bands {
    // Each gear starts with low above high, so the first widen sets both ends and a gear that was
    // never widened holds nothing. Both ends are inclusive, unlike SliderRange: after 1800 and
    // 1500 the band is 1500 to 1800, with both accepted.
    std::array<std::int64_t, 8> low;
    std::array<std::int64_t, 8> high;
    Bands() {
        low.fill(std::numeric_limits<std::int64_t>::max());
        high.fill(std::numeric_limits<std::int64_t>::min());
    }
    void widen(std::int32_t k, std::int64_t v) {
        const auto i = static_cast<std::size_t>(k);
        low[i] = std::min(low[i], v);
        high[i] = std::max(high[i], v);
    }
    bool holds(std::int32_t k, std::int64_t v) const {
        const auto i = static_cast<std::size_t>(k);
        return v >= low[i] && v <= high[i];
    }
};

// A ratio passes when it lies between the lowest and highest bounds found over the tried part
// combinations, not just those of the parts now fitted. The work runs in three steps: the extreme
// rev limits, the distinct generators at those limits, then the bands.
std::string gear_problem(const data::CarDatabase& db, const data::Car& car, const data::Parts& parts,
                         const Settings& settings, const Settings& stock,
                         const std::array<std::vector<std::uint64_t>, data::kPartSlots>& fit,
                         const GearFunctions& gears) {
    const detail::SettingRecord gear = detail::fitted_record(db, parts, TableId::gear);
    // The count is byte 17, so the record needs 18 bytes. It is capped at 7 because the ratio
    // arrays hold reverse and seven gears.
    const std::int32_t n = gear.size() >= 18 ? std::min(gear.u8(17), 7) : 0;
    const bool adjustable = group_enabled(db, parts, Group::gear_ratios);
    const auto ratio = [&](const Settings& s, std::int32_t k) { return s.gear_ratios[static_cast<std::size_t>(k)]; };

    // Without a generator for the fitted parts there are no bands to compute. A fixed gearbox must
    // then match the stock ratios exactly, and an adjustable one gets no ratio check.
    if (!gears.make(parts)) {
        if (adjustable) return {};
        for (std::int32_t k = 0; k <= n; ++k)
            if (ratio(settings, k) != ratio(stock, k)) return gear_message(k);
        return {};
    }

    // Start reversed, so the first rev limit replaces both. The car's own parts are among the
    // combinations tried below, because the caller has already checked them against fit and
    // against the NA tune and turbo rule.
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    std::int32_t highest = std::numeric_limits<std::int32_t>::min();
    const auto power = [&](const data::Parts& p) {
        if (const auto g = gears.make(p)) {
            lowest = std::min(lowest, g->rev_limit);
            highest = std::max(highest, g->rev_limit);
        }
    };
    for (const std::uint64_t balance : fit[data::slot::engine_balance]) {
        data::Parts p = parts;
        p[data::slot::engine_balance] = balance;
        // NA tunes are tried with the car's original turbo part and turbos with its original NA
        // tune, matching the rule that both may not be changed. With 3 tunes and 4 turbos that
        // makes 7 tries for each balance instead of 12.
        p[data::slot::turbine_kit] = car.parts[data::slot::turbine_kit];
        for (const std::uint64_t tune : fit[data::slot::na_tune]) {
            p[data::slot::na_tune] = tune;
            power(p);
        }
        // The loop above leaves its last tune in p; without this reset the turbos would be tried
        // together with it.
        p[data::slot::na_tune] = car.parts[data::slot::na_tune];
        for (const std::uint64_t turbo : fit[data::slot::turbine_kit]) {
            p[data::slot::turbine_kit] = turbo;
            power(p);
        }
    }

    // Equal generators give equal ratios, so each is kept once.
    std::vector<sim::GearGenerator> kept;
    const auto keep = [&](const sim::GearGenerator& g) {
        if (std::find(kept.begin(), kept.end(), g) == kept.end()) kept.push_back(g);
    };
    // Each generator is kept at both extreme rev limits in place of its own; when the two are
    // equal, keep drops the second.
    const auto drive = [&](const data::Parts& p) {
        if (auto g = gears.make(p)) {
            g->rev_limit = lowest;
            keep(*g);
            g->rev_limit = highest;
            keep(*g);
        }
    };
    for (const std::uint64_t drivetrain : fit[data::slot::drivetrain]) {
        for (const std::size_t tyre_slot : {data::slot::front_tire, data::slot::rear_tire}) {
            // A fresh copy for each slot, so that one axle's tyre varies while the other keeps the
            // fitted one. Two drivetrains with 5 front and 5 rear tyres make 20 part sets, not 50.
            data::Parts p = parts;
            p[data::slot::drivetrain] = drivetrain;
            for (const std::uint64_t tyre : fit[tyre_slot]) {
                p[tyre_slot] = tyre;
                drive(p);
            }
        }
    }

    // Each size test covers the last byte read: a 16-bit value at 34 needs 36 bytes, and byte 41
    // needs 42. A shorter record gives 0.
    const std::int32_t stock_final = gear.size() >= 36 ? gear.u16(34) : 0;
    const std::int32_t stock_level = gear.size() >= 42 ? gear.u8(41) : 0;
    std::int32_t final_low = stock_final;
    std::int32_t final_high = stock_final;
    const SliderRange final_range = part_slider_range(db, parts, settings, "slider_gear_ratio_final");
    if (final_range.valid) {
        const bool inner = final_range.limit_low < final_range.limit_high;
        final_low = std::min(inner ? final_range.limit_low : final_range.low, stock_final);
        // The upper end is one past the last position, hence the -1. The stock value is always
        // included: a range of 3000 to 4001 with a stock of 4200 gives 3000 to 4200.
        final_high = std::max(detail::saturate32(std::int64_t{inner ? final_range.limit_high : final_range.high} - 1),
                              stock_final);
    }

    Bands bands;
    for (const sim::GearGenerator& g : kept) {
        std::array<short, 8> out{};
        gears.generate(g, stock_final, stock_level, out.data());
        // Reverse is judged by the stock final gear and level even when the gearbox is adjustable,
        // so no slider widens its band.
        bands.widen(0, out[0]);
        if (!adjustable) {
            for (std::int32_t k = 1; k <= n; ++k) bands.widen(k, out[static_cast<std::size_t>(k)]);
            continue;
        }
        // Only the two extreme final gears are generated, with the auto setting as it stands in
        // the settings. Each result's allowed bands then widen the totals.
        for (const std::int32_t final_drive : {final_low, final_high}) {
            std::array<short, 8> generated{};
            gears.generate(g, final_drive, settings.gear_slider, generated.data());
            std::array<std::int32_t, 8> ratios{};
            std::copy(generated.begin(), generated.end(), ratios.begin());
            const GearRanges r = gear_bands(ratios, n);
            for (std::int32_t k = 1; k <= n; ++k) {
                // For gear 3 these are entries 4 and 12, its lowest and highest allowed ratio.
                bands.widen(k, r[static_cast<std::size_t>(1 + k)]);
                bands.widen(k, r[static_cast<std::size_t>(9 + k)]);
            }
        }
    }
    // Starts at reverse, so the lowest-numbered gear outside its band is the one reported.
    for (std::int32_t k = 0; k <= n; ++k)
        if (!bands.holds(k, ratio(settings, k))) return gear_message(k);
    return {};
}

} // namespace

// Supplies the real generator functions to the overload below. The lambda refers to db, which
// stays alive for the whole call.
std::string garage_setup_problem(const data::CarDatabase& db, const std::string& car_label, const data::Parts& parts,
                                 const sim::CarSettings& settings) {
    GearFunctions gears;
    gears.make = [&db](const data::Parts& p) { return detail::gear_generator(db, p); };
    gears.generate = [](const sim::GearGenerator& g, std::int32_t final_drive, std::int32_t level, short* out) {
        sim::generate_gear_ratios(g, final_drive, level, out);
    };
    return garage_setup_problem(db, car_label, parts, settings, gears);
}

std::string garage_setup_problem(const data::CarDatabase& db, const std::string& car_label, const data::Parts& parts,
                                 const sim::CarSettings& settings, const GearFunctions& gears) {
    const data::Car* car = db.car(car_label);
    if (car == nullptr) return "the car is not on this disc";

    // Filled completely before gear_problem sees it, since a part that is not in its slot's list
    // ends the check at once.
    std::array<std::vector<std::uint64_t>, data::kPartSlots> fit;
    for (std::size_t slot = 0; slot < data::kPartSlots; ++slot) {
        fit[slot] = fittable_parts(db, car_label, static_cast<std::int32_t>(slot));
        if (std::find(fit[slot].begin(), fit[slot].end(), parts[slot]) == fit[slot].end())
            return "a part VX Mode does not fit on this car (" + kind_name(data::kCarPartTables[slot]) + ")";
    }
    // Both must differ from the car's original parts to be refused; either change alone passes.
    if (parts[data::slot::na_tune] != car->parts[data::slot::na_tune] &&
        parts[data::slot::turbine_kit] != car->parts[data::slot::turbine_kit])
        return "an NA tune and a turbo kit together";

    // Zeroed first because a throw skips the assignment: the checks below then compare against 0.
    // Exceptions other than FormatError go on to the caller.
    Settings stock{};
    try {
        stock = sim::stock_settings(db, car_label, parts);
    } catch (const FormatError& e) {
        // A record too short for the stock settings: every changed value needs a slider.
        log_message(LogLevel::Warn, "setup check of %s: %s", car_label.c_str(), e.what());
    }
    const Checker checker{db, parts, settings};
    for (const FieldCheck& check : kFieldChecks) {
        const std::int32_t value = read(settings, check.field);
        // A stock value passes without asking a slider, even when its group is disabled by the
        // fitted parts.
        if (value == read(stock, check.field)) continue;
        bool accepted = false;
        for (const std::string_view slider : check.sliders)
            if (!slider.empty() && checker.accepts(slider, value)) accepted = true;
        if (!accepted) return std::string(check.message) + " out of range";
    }
    // Runs after the field checks, so the gear auto setting it passes to the generator is already
    // stock or accepted by its slider.
    return gear_problem(db, *car, parts, settings, stock, fit, gears);
}

} // namespace torv::game
