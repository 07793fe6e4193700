/*
 * Derives peak power and torque, shown figures and a geared top speed from car specs and engine
 * rows. The peak walk samples the torque curve every 100 rpm and tracks the best torque and the
 * best power separately, each with its rpm. The display functions then apply the player's units,
 * and the catalogue text reuses the torque conversion. Some products run in console floats and
 * other steps in host floats, so regrouping an expression can change a shown digit.
 */
#include "engine/third_game_cars/car_power.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "engine/third_game_exact/car_params.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace torv::game {

namespace {

constexpr float kRadPerRpm = 0.10471976F;

// The console product of two host floats.
float cmul(float a, float b) { return ee::to_host(ee::mul(ee::from_host(a), ee::from_host(b))); }

// To the nearest hundred, halves up, in integers.
std::int64_t hundreds(float rpm) { return (static_cast<std::int64_t>(saturate_cast<std::int32_t>(rpm)) + 50) / 100 * 100; }

} // namespace

PowerPeak spec_power_peak(const sim::CarSpec& spec, float factor) {
    PowerPeak out;
    const std::size_t n = std::min(spec.curve_speeds.size(), spec.curve_torques.size());
    if (n == 0) return out;
    // The grid ends at the larger of the last point and the rev limit, and speeds above the
    // limit are skipped: the walk stops at the limit.
    const std::int64_t limit = saturate_cast<std::int32_t>(spec.max_rpm);
    std::vector<float> w(n);
    // The curve speeds go through the same product as the grid speed v, so equal rpm values
    // compare equal in rad/s.
    for (std::size_t i = 0; i < n; ++i) w[i] = cmul(spec.curve_speeds[i], kRadPerRpm);
    const std::vector<float>& t = spec.curve_torques;
    // A first speed of 1049 starts the grid at 1000, one of 1050 at 1100. The 64-bit counter
    // cannot wrap even at the largest 32-bit limit.
    for (std::int64_t r = hundreds(spec.curve_speeds[0]); r <= limit; r += 100) {
        const float rf = static_cast<float>(r);
        const float v = cmul(rf, kRadPerRpm);
        float torque;
        if (w[0] >= v) {
            torque = t[0];
        } else if (w[n - 1] <= v) {
            torque = t[n - 1];
        } else {
            // Picks the first point at or above v, which relies on the curve speeds ascending.
            std::size_t i = 1;
            while (i < n - 1 && !(w[i] >= v)) ++i;
            const float span = w[i] - w[i - 1];
            const float u = span > 0 ? (v - w[i - 1]) / span : 1.0F;
            torque = std::fma(t[i] - t[i - 1], u, t[i - 1]);
        }
        // A scaled torque of 196 gives 20 kgf·m, which at 7000 rpm makes about 195.5 PS.
        const float kgfm = cmul(torque, factor) / 9.8F;
        const float ps = cmul(kgfm, rf) / 716.2F;
        // The strict comparison keeps the lowest rpm when several grid points tie.
        if (kgfm > out.torque) {
            out.torque = kgfm;
            out.torque_rpm = static_cast<std::int32_t>(r);
        }
        if (ps > out.power) {
            out.power = ps;
            out.power_rpm = static_cast<std::int32_t>(r);
        }
    }
    return out;
}

float spec_power_ps(const sim::CarSpec& spec, float factor) { return spec_power_peak(spec, factor).power; }

std::int32_t display_power(float ps, const Units& units) {
    return sim::exact::shown_power(ee::from_host(ps), units.power_scaled);
}

std::string power_unit(const Units& units) { return units.power_label; }

std::int32_t display_torque(std::int32_t torque, const Units& units) {
    ee::F value = ee::from_int(torque);
    // A torque of 2000 (20.00 kgf·m) becomes 14465.8 and is shown as 14465, meaning 144.65 ft.lb.
    if (units.torque_ft_lb) value = ee::mul(value, ee::from_host(7.2329F));
    return ee::to_int(value);
}

std::string torque_unit(const Units& units) { return units.torque_ft_lb ? "ft.lb" : "kgf.m"; }

std::string catalog_torque_text(const data::CarDatabase& db, std::uint64_t engine, const Units& units) {
    const auto record = db.record(data::TableId::engine, engine);
    if (!record || record->size() < 64) return {};
    std::optional<data::Engine> decoded;
    try {
        decoded = db.engine(engine);
    } catch (const FormatError&) {
        // A row too short for the decoded engine has no torque text.
        return {};
    }
    if (!decoded) return {};
    // The torque comes from bytes 62 and 63 of the raw row, hence the 64-byte minimum; the decoded
    // engine supplies only the rpm text.
    const std::int32_t c = display_torque(ByteView(*record).u16(62), units);
    if (c == 0) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d%s/%s", c / 100, c % 100, torque_unit(units).c_str(),
                  decoded->torque_rpm_text.c_str());
    return text;
}

float geared_top_speed(const sim::CarSpec& spec) {
    const auto radius = [](float r) { return r >= 0 ? r : 0.0F; }; // negative and NaN count as 0
    const float r = std::max(radius(spec.front_tire_radius), radius(spec.rear_tire_radius));
    // Without ratios c stays at 1e9 and fails the 1e8 test below. With radius 0.3, 7000 rpm and a
    // smallest overall ratio of 3, the result is about 73.3.
    float c = 1e9F;
    for (float ratio : spec.ratios) c = std::min(c, std::fabs(ratio * spec.final_drive));
    if (c > 0 && c < 1e8F && r > 0 && spec.max_rpm > 0) return r * (spec.max_rpm * kRadPerRpm / c);
    return 150.0F;
}

} // namespace torv::game
