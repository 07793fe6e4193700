/*
 * Computes gear ratios from one slider. gear_generator gathers the inputs from the fitted parts;
 * generate_gear_ratios finds the top gear's ratio from rev limit, tyre radius and target speed,
 * then works down to first; apply_gear_slider joins the two and writes the settings. Arithmetic
 * goes through the console float helpers, so the order of operations affects the last digits.
 */
#include "engine/third_game_exact/gear_generator.h"

#include "engine/base/ee_float.h"
#include "engine/base/vxdt_table.h"
#include "engine/base/wrapping.h"
#include "engine/third_game_exact/part_record.h"

#include <algorithm>

namespace torv::sim {

namespace {

using data::TableId;
using detail::PartRecord;
using torv::wrapping_mul;
using torv::wrapping_sub;
using ee::F;

// The bonus of a tuning part's byte k: its slot must be filled and the record long enough.
std::int32_t tuning_bonus(const data::CarDatabase& db, const data::Parts& parts, std::size_t slot, std::size_t k) {
    const PartRecord r = detail::slot_record(db, parts, slot);
    return r.size() > k ? r.b(k) : 0;
}

F f(std::int32_t n) { return ee::from_int(n); }
F h(float x) { return ee::from_host(x); }

} // namespace

std::optional<GearGenerator> gear_generator(const data::CarDatabase& db, const data::Parts& parts) {
    const PartRecord gear = detail::slot_record(db, parts, data::slot::gear);
    const PartRecord engine = detail::slot_record(db, parts, data::slot::engine);
    // The gear record must be long enough and have a non-zero byte 40, and the engine record must
    // reach byte 87; otherwise no generator is given.
    if (!gear.found || gear.size() < 42 || gear.b(40) == 0 || !engine.found || engine.size() < 88) return std::nullopt;

    GearGenerator g;
    g.gear_count = gear.b(17);
    // In hundreds of rpm: an engine at 70 with bonuses 2 and 5 gives 77, or 7700 rpm. An empty
    // slot adds 0.
    g.rev_limit = engine.b(69) + tuning_bonus(db, parts, data::slot::engine_balance, 18) +
                  tuning_bonus(db, parts, data::slot::na_tune, 18) + tuning_bonus(db, parts, data::slot::turbine_kit, 24);

    bool front = false;
    if (const auto drive = db.drivetrain(parts[data::slot::drivetrain])) {
        g.drive_type = drive->drive_type;
        g.four_wheel_system = drive->four_wheel_system;
        // Chooses which axle's tyre sets the radius: the front for type 1, or for type 2 with
        // system 0, and the rear otherwise, including when no drivetrain is found.
        front = g.drive_type == 1 || (g.drive_type == 2 && g.four_wheel_system == 0);
    } else {
        g.drive_type = 0;
        g.four_wheel_system = 254;
    }

    const auto tire = front ? db.tire(TableId::front_tire, parts[data::slot::front_tire])
                            : db.tire(TableId::rear_tire, parts[data::slot::rear_tire]);
    if (tire) {
        const PartRecord size = detail::part_record(db, TableId::tire_size, db::id_hash(tire->size_label));
        if (size.size() >= 11) {
            g.rim = size.b(8);
            g.width = size.b(10);
            g.profile = size.b(9);
        }
    }
    return g;
}

void generate_gear_ratios(std::int32_t gear_count, std::int32_t rev_limit, std::int32_t final_drive, std::int32_t rim,
                          std::int32_t width, std::int32_t profile, std::int32_t slider, short* out,
                          std::int32_t drive_type, std::int32_t four_wheel_system) {
    static constexpr std::uint8_t kSteps[3][6] = {
        {155, 165, 188, 190, 190, 200},
        {165, 175, 190, 192, 190, 200},
        {170, 180, 192, 194, 190, 200},
    };
    // Five gears or fewer use the first row, six the second, more the third.
    const std::uint8_t* s = kSteps[gear_count <= 5 ? 0 : gear_count == 6 ? 1 : 2];

    // Slider 15 gives 0 and slider 40 gives 1. This is the blend weight in step, which moves from
    // 200 / s[j] at 0 to 200 / s[i] at 1 and extrapolates outside that range.
    const F spread = ee::div(f(wrapping_sub(wrapping_mul(10, slider), 150)), h(250.0f));
    const F speed = slider == 0 ? F{} : ee::mul(f(wrapping_mul(10, slider)), F{0x3E8E38E4u});
    const F rev = rev_limit == 0 ? F{} : f(wrapping_mul(100, rev_limit));
    const F final = h(static_cast<float>(static_cast<double>(final_drive) * 0.001));

    std::int32_t width_mm = 0;
    if (width != 0) width_mm = wrapping_mul(width, 5);
    else if (drive_type == 1 || (drive_type == 2 && four_wheel_system == 0)) width_mm = 0;
    else width_mm = 10;
    // The constants here and below are 0.001, 0.0254 and 0.05: width in millimetres, rim in
    // inches, profile in steps of 5 percent. Width 41, profile 11 and rim 16 mean 205 mm, 55
    // percent and a radius of about 0.316 m.
    const F w = width_mm == 0 ? F{} : ee::mul(f(width_mm), F{0x3A83126Fu});
    const F half_rim = rim == 0 ? F{} : ee::mul(ee::mul(f(rim), F{0x3CD013A9u}), h(0.5f));
    const F sidewall = ee::mul(ee::mul(w, f(profile)), F{0x3D4CCCCDu});
    const F radius = ee::add(half_rim, sidewall);
    const F top = ee::div(ee::div(ee::mul(ee::mul(rev, F{0x3DD67750u}), radius), speed), final);

    const F h200 = h(200.0f);
    const auto step = [&](int i, int j) {
        const F b = ee::div(h200, f(s[j]));
        return ee::add(ee::mul(ee::sub(ee::div(h200, f(s[i])), b), spread), b);
    };
    F r = step(0, 1);
    const F u = step(2, 3);
    const F t = step(4, 5);

    if (gear_count >= 1) {
        F ratio = top;
        const F h1000 = h(1000.0f);
        // Works from the top gear down, and the step r itself changes by u each time. With three
        // gears the ratios are top, top × r, and top × r × r × u × t, the last factor for first
        // gear only. They are stored in thousandths.
        for (std::int32_t k = std::min<std::int32_t>(gear_count, 7); k >= 1; --k) {
            if (k == 1) ratio = ee::mul(ratio, t);
            out[k] = static_cast<short>(static_cast<std::uint16_t>(ee::to_int(ee::mul(ratio, h1000))));
            ratio = ee::mul(ratio, r);
            r = ee::mul(r, u);
        }
    }
    // Reverse lies a quarter of the way from first to second: 3000 and 2000 give 2750. It reads
    // entries 1 and 2 whatever the gear count, so the caller must have set them.
    out[0] = static_cast<short>((3 * out[1] + out[2]) / 4);
}

void generate_gear_ratios(const GearGenerator& g, std::int32_t final_drive, std::int32_t slider, short* out) {
    generate_gear_ratios(g.gear_count, g.rev_limit, final_drive, g.rim, g.width, g.profile, slider, out, g.drive_type,
                         g.four_wheel_system);
}

void detail::regenerate_ratios(const GearGenerator& g, CarSettings& settings) {
    // Zeroed because reverse is computed from entries 1 and 2 even with fewer gears.
    short out[8] = {};
    generate_gear_ratios(g, settings.final_drive, settings.gear_slider, out);
    if (g.gear_count < 0) return;
    settings.gear_ratios[0] = out[0];
    // Settings above the gear count keep their old ratios.
    for (std::int32_t k = 1; k <= std::min<std::int32_t>(g.gear_count, 7); ++k) settings.gear_ratios[k] = out[k];
}

bool apply_gear_slider(const data::CarDatabase& db, const data::Parts& parts, CarSettings& settings) {
    const auto g = gear_generator(db, parts);
    // Without a generator the settings are left untouched.
    if (!g) return false;
    detail::regenerate_ratios(*g, settings);
    return true;
}

} // namespace torv::sim
