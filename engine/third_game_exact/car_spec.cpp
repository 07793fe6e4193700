/*
 * Turns a car's database parts and settings into a floating-point CarSpec, then estimates power
 * and top speed from it. The label overload resolves a car, variant or arcade car to a base car
 * and a full part set, the next adds stock settings, and the longest one does the reading. There
 * the tuning parts' factors are gathered before the torque curve is built, and aerodynamics come
 * last because they may need the final width and height. A missing chassis or engine fails the
 * build, while many other gaps fall back to defaults. The power and top speed figures read only
 * the finished spec.
 */
#include "engine/third_game_exact/car_spec.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "engine/base/vxdt_table.h"
#include "engine/third_game_exact/stock_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace torv::sim {
namespace {

using data::TableId;
namespace slot = data::slot;

constexpr float kRadPerRpm = 0.10471976F;

// An id of zero and an id without a record both come back empty, so callers treat an unfitted part
// and an unknown one alike.
std::optional<ByteView> fitted_record(const data::CarDatabase& db, const data::Parts& parts, std::size_t slot) {
    if (parts[slot] == 0) return std::nullopt;
    auto bytes = db.record(data::kCarPartTables[slot], parts[slot]);
    if (!bytes) return std::nullopt;
    return ByteView(*bytes);
}

// value × byte / 100, rounded down; a zero factor leaves the value unchanged.
void scale_by(std::uint32_t& value, std::uint32_t factor) {
    if (factor != 0) value = value * factor / 100;
}

// Fills a tyre's width and radius from its tyre-size record when that is usable.
void read_tire(const data::CarDatabase& db, TableId table, std::uint64_t id, float& width, float& radius) {
    auto tire = db.tire(table, id);
    if (!tire) return;
    auto size = db.record(TableId::tire_size, db::id_hash(tire->size_label));
    // Byte 10 is the last one read, hence at least 11 bytes. On each early return the caller's
    // width and radius keep their former values.
    if (!size || size->size() < 11) return;
    ByteView r(*size);
    std::uint8_t rim = r.u8(8);
    float width_mm = static_cast<float>(r.u8(10)) * 5.0F;
    if (rim == 0 || !(width_mm > 0)) return;
    width = width_mm * 0.001F;
    // Half the rim in inches plus the sidewall, whose byte counts steps of 5 percent of the width.
    // Rim 15, width byte 41 (205 mm) and sidewall byte 12 (60 percent) give 0.1905 + 0.123 =
    // 0.3135 m.
    radius = std::fma(static_cast<float>(rim) * 0.0254F, 0.5F,
                      (width * (static_cast<float>(r.u8(9)) * 5.0F)) * 0.01F);
}

// The boost of one turbo stage at an engine speed.
float stage_boost(bool present, float peak_rpm, float peak, float speed) {
    if (!present || !(peak_rpm > 0)) return 0;
    if (speed < peak_rpm) {
        float x = (peak_rpm - speed) / peak_rpm;
        return std::fma(-x, x, 1.0F) * peak;
    }
    if (speed <= 3.0F * peak_rpm) {
        float x = (speed - peak_rpm) / peak_rpm;
        return std::fma(x * (peak * -0.25F), x, peak);
    }
    return 0;
}

// Linear between points and held flat outside them: 200 at 4000 rpm and 220 at 5000 give 210 at
// 4500. The speeds must rise, which build_car_spec ensures when it fills the curve. A single point
// is answered by the two end tests.
float torque_at(const CarSpec& spec, float rpm) {
    const auto& s = spec.curve_speeds;
    const auto& t = spec.curve_torques;
    std::size_t n = std::min(s.size(), t.size());
    if (n < 1) return 0;
    if (rpm <= s[0]) return t[0];
    if (rpm >= s[n - 1]) return t[n - 1];
    std::size_t i = 1;
    while (i < n - 1 && !(rpm <= s[i])) ++i;
    float span = s[i] - s[i - 1];
    float frac = span > 0 ? (rpm - s[i - 1]) / span : 1.0F;
    return std::fma(t[i] - t[i - 1], frac, t[i - 1]);
}

struct RollingPoint {
    float x, y;
};
// Speeds are in m/s and correspond to 0, 4, 20, 58, 116, 200, 308 and 400 km/h. They must stay in
// rising order for the search in rolling_coefficient.
constexpr std::array<RollingPoint, 8> kRollingCurve = {{{0.0F, 0.0F},
                                                         {1.1111112F, 0.0F},
                                                         {5.555556F, 0.01F},
                                                         {16.11111F, 0.015F},
                                                         {32.22222F, 0.032F},
                                                         {55.555557F, 0.072F},
                                                         {85.55556F, 0.144F},
                                                         {111.111115F, 0.255F}}};

// Interpolates the table and holds 0.255 from 400 km/h up. Halfway between 20 and 58 km/h it gives
// 0.0125. The caller still multiplies the result by 0.1.
float rolling_coefficient(float v) {
    if (v == 0) return 0;
    if (v >= kRollingCurve[7].x) return kRollingCurve[7].y;
    std::size_t j = 1;
    if (!(v <= kRollingCurve[1].x)) {
        j = 2;
        while (j <= 6 && !(v <= kRollingCurve[j].x)) ++j;
    }
    float span = kRollingCurve[j].x - kRollingCurve[j - 1].x;
    float frac = span > 0 ? (v - kRollingCurve[j - 1].x) / span : 1.0F;
    return std::fma(kRollingCurve[j].y - kRollingCurve[j - 1].y, frac, kRollingCurve[j - 1].y);
}

// Reverse comes back negative; neutral and gears past the last give 0. A caller that divides by
// the result must therefore pass an existing gear.
float overall_ratio(const CarSpec& spec, int gear) {
    if (gear < 0) return -(spec.reverse * spec.final_drive);
    if (gear == 0 || static_cast<std::size_t>(gear) > spec.ratios.size()) return 0;
    return spec.ratios[static_cast<std::size_t>(gear) - 1] * spec.final_drive;
}

} // namespace

int build_torque_curve(const std::array<std::uint16_t, 16>& torques, const std::array<std::uint8_t, 16>& speeds,
                       int count, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::array<float, 16>& out_speeds,
                       std::array<float, 16>& out_torques, const TurboSpec* turbo) {
    int m = std::clamp(count, 0, 16);
    if (m == 0) return 0;
    // Here a is the overall scale, with 1000 neutral and 0 read as the same. A torque entry of
    // 2000 then becomes 2000 * 9.8 * 0.01 = 196 N m. c is the factor at the first speed in
    // hundredths and b the one at the last speed in thousandths.
    float scale = a == 0 ? 0.01F : static_cast<float>(a) * 1e-5F;
    float start = c == 0 ? 1.0F : static_cast<float>(c) * 0.01F;
    float end = b == 0 ? 1.0F : static_cast<float>(b) * 0.001F;
    float g = static_cast<float>(speeds[0]) * 100.0F;
    float l = static_cast<float>(speeds[static_cast<std::size_t>(m - 1)]) * 100.0F;
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
        float speed = static_cast<float>(speeds[i]) * 100.0F;
        // The factor runs linearly from start to end over the curve's speeds: 0.9 and 1.1 give 1.0
        // in the middle. When the last speed is not above the first, such as with a single point,
        // the start factor applies throughout.
        float f = l > g ? (speed - g) / (l - g) : 0.0F;
        out_speeds[i] = speed;
        out_torques[i] = std::fma(end - start, f, start) * (scale * (static_cast<float>(torques[i]) * 9.8F));
    }
    if (turbo != nullptr && turbo->active) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
            float speed = out_speeds[i];
            float w0 = stage_boost(turbo->stage0_present, turbo->stage0_peak_rpm, turbo->stage0_peak, speed);
            float w1 = stage_boost(turbo->stage1_present, turbo->stage1_peak_rpm, turbo->stage1_peak, speed);
            float y = (w0 + 1.0F) + w1;
            // The turbo only cuts torque here, where one plus both boosts exceeds the limit. A
            // boost of 0.6 against a limit of 1.5 multiplies the point by 1.5 / 1.6 = 0.9375;
            // below the limit the factor is one.
            if (y > 0) out_torques[i] = out_torques[i] * (std::min(turbo->limit, y) / y);
        }
    }
    return m;
}

std::vector<float> fill_ratios(std::array<float, 7> ratios, int count) {
    if (count == 1 && ratios[0] > 0) return {ratios[0]};
    // A single gear with a known ratio has already returned. Any other count is held to 3 to 7, so
    // one gear without a ratio becomes three.
    int k = std::clamp(count, 3, 7);
    std::vector<float> out(ratios.begin(), ratios.begin() + k);
    float first = out[0] > 0 ? out[0] : 3.2F;
    float top = 0.8F;
    // Finds the highest gear above first that has a ratio and lowers it by 0.85 for each gear
    // missing above it. Without one, top stays 0.8.
    for (int j = k - 1; j >= 1; --j) {
        if (out[static_cast<std::size_t>(j)] > 0) {
            top = out[static_cast<std::size_t>(j)] * std::pow(0.85F, static_cast<float>(k - 1 - j));
            break;
        }
    }
    float q = top / first;
    for (int i = 0; i < k; ++i) {
        float& r = out[static_cast<std::size_t>(i)];
        // Missing gears follow a geometric series from first to top, while given ones are kept.
        // For 3.2, 0, 0, 1.0, 0 the top is 0.85, and the gaps become about 2.30, 1.65 and 0.85.
        if (!(r > 0)) r = first * std::pow(q, static_cast<float>(i) / static_cast<float>(k - 1));
    }
    return out;
}

std::optional<CarSpec> build_car_spec(const data::CarDatabase& db, const std::string& label,
                                      const data::Parts& parts, const CarSettings& settings, std::string* err) {
    auto fail = [&](const char* message) -> std::optional<CarSpec> {
        if (err != nullptr) *err = label + ": " + message;
        return std::nullopt;
    };
    const data::Car* car = db.car(label);
    if (car == nullptr) return fail("not in the car table");

    CarSpec spec;
    spec.label = label;
    spec.name = car->name;

    auto chassis = db.chassis(parts[slot::chassis]);
    auto body = db.body(parts[slot::racing_modify]);
    if (!chassis || chassis->weight == 0 || chassis->wheelbase == 0) return fail("missing chassis record");

    // The weight stays an integer through both factors, which are in thousandths, and each step
    // rounds down: 1200 with 950 gives 1140.
    std::uint32_t w = chassis->weight;
    if (auto light = fitted_record(db, parts, slot::lightweight); light && light->size() >= 20 && light->u16(18) != 0)
        w = w * light->u16(18) / 1000;
    if (body && body->weight_factor != 0) w = w * body->weight_factor / 1000;
    spec.weight = static_cast<std::int32_t>(w);
    // The mass carries 120 kg more than spec.weight and is at least 300: a weight of 1140 gives
    // 1260.
    spec.mass = std::max(static_cast<float>(w + 120), 300.0F);

    float share = chassis->front_weight_percent == 0 ? 0.55F
                                                     : static_cast<float>(chassis->front_weight_percent) * 0.01F;
    spec.front_share = std::clamp(share, 0.3F, 0.7F);
    spec.wheelbase = static_cast<float>(chassis->wheelbase) * 0.001F;
    if (chassis->length != 0) spec.length = static_cast<float>(chassis->length) * 0.001F;
    if (chassis->height != 0) spec.height = static_cast<float>(chassis->height) * 0.001F;

    if (body) {
        if (body->track_width != 0) spec.width = static_cast<float>(body->track_width) * 0.001F;
        int c1 = 0;
        int c2 = 0;
        if (auto raw = db.record(TableId::racing_modify, parts[slot::racing_modify]); raw && raw->size() >= 63) {
            ByteView r(*raw);
            c1 = r.i8(61);
            c2 = r.i8(62);
        }
        // The signed offset from the raw record counts once for each side: a 1500 mm track with an
        // offset of 5 becomes 1.49 m. A record shorter than 63 bytes leaves the offsets at zero.
        if (body->front_track != 0) spec.front_track = static_cast<float>(body->front_track - 2 * c1) * 0.001F;
        if (body->rear_track != 0) spec.rear_track = static_cast<float>(body->rear_track - 2 * c2) * 0.001F;
        auto half_length = static_cast<std::int32_t>(chassis->length / 2);
        auto front_mm = saturate_cast<std::int32_t>(body->front_length);
        auto rear_mm = saturate_cast<std::int32_t>(body->rear_length);
        spec.front_length = static_cast<float>(front_mm == 0 ? half_length : front_mm) * 0.001F;
        spec.rear_length = static_cast<float>(rear_mm == 0 ? half_length : rear_mm) * 0.001F;
        // This replaces the width taken from track_width above, so it has to come later; a zero
        // body width leaves that one in place.
        if (auto width_mm = saturate_cast<std::int32_t>(body->width); width_mm >= 1)
            spec.width = static_cast<float>(width_mm) * 0.001F;
        if (auto height_mm = saturate_cast<std::int32_t>(body->height); height_mm >= 1)
            spec.height = static_cast<float>(height_mm) * 0.001F;
    }
    // Lengths of 0.3 m or less become half the car's length. This also covers a car without a body
    // record, which skips the block above.
    if (spec.front_length <= 0.3F) spec.front_length = spec.length * 0.5F;
    if (spec.rear_length <= 0.3F) spec.rear_length = spec.length * 0.5F;

    // Ride heights are taken only with a long enough suspension record and non-zero front spring
    // rate and lever ratio. Otherwise the spec keeps its initial heights.
    if (auto suspension = fitted_record(db, parts, slot::suspension); suspension && suspension->size() >= 124 &&
                                                       settings.spring_rate.front != 0 &&
                                                       settings.lever_ratio.front != 0) {
        spec.front_ride_height = static_cast<float>(settings.ride_height.front) * 0.001F;
        spec.rear_ride_height = static_cast<float>(settings.ride_height.rear) * 0.001F;
    }

    read_tire(db, TableId::front_tire, parts[slot::front_tire], spec.front_tire_width, spec.front_tire_radius);
    read_tire(db, TableId::rear_tire, parts[slot::rear_tire], spec.rear_tire_width, spec.rear_tire_radius);

    auto engine = db.engine(parts[slot::engine]);
    if (!engine || engine->torque.empty()) return fail("missing engine record");
    spec.engine_figure = static_cast<float>(engine->value58);
    auto raw_engine = db.record(TableId::engine, parts[slot::engine]);
    // Byte 87, the point count, is the last one read below, so 88 bytes are the minimum.
    if (!raw_engine || raw_engine->size() < 88) return fail("short engine record");
    ByteView er(*raw_engine);

    // A count of zero is read as one point, and 16 is the room in the arrays.
    int n = std::clamp(static_cast<int>(er.u8(87)), 1, 16);
    std::array<std::uint16_t, 16> torques{};
    std::array<std::uint8_t, 16> speeds{};
    for (std::size_t i = 0; i < 16; ++i) {
        torques[i] = er.u16(24 + 2 * i);
        speeds[i] = er.u8(71 + i);
    }
    std::uint8_t idle_byte = er.u8(68);
    std::int32_t rev = er.u8(69);
    std::int32_t shift = er.u8(70);

    // Both start neutral, 1000 in thousandths and 100 in hundredths. They end up as b and c of
    // build_torque_curve, so top shapes the high end of the curve and low the bottom end.
    std::uint32_t top = 1000;
    std::uint32_t low = 100;
    // Factors compound and each step drops its fraction, so the order of the parts can change the
    // result: 1000 at 103 percent is 1030, and then at 105 percent 1081, not 1081.5.
    for (std::size_t part : {slot::port_polish, slot::engine_balance, slot::displacement, slot::computer, slot::na_tune,
                             slot::turbine_kit, slot::port_polish, slot::muffler, slot::intercooler}) {
        auto r = fitted_record(db, parts, part);
        if (!r) continue;
        if (part == slot::turbine_kit) {
            if (r->size() < 30) continue;
            scale_by(top, r->u16(28));
            scale_by(low, r->u8(27));
            rev += r->u8(24);
            shift += r->u8(25);
            const auto& stage0 = settings.turbo[0];
            const auto& stage1 = settings.turbo[1];
            TurboSpec& t = spec.turbo;
            // The limit byte counts tenths above one: 8 gives 1.8.
            t.limit = std::fma(static_cast<float>(r->u8(17)), 0.1F, 1.0F);
            t.stage0_present = true;
            t.stage0_peak = static_cast<float>(stage0.peak_boost) * 0.1F;
            t.stage0_peak_rpm = static_cast<float>(stage0.knee_speed) * 100.0F;
            t.stage0_rate = static_cast<float>(stage0.rate) * 0.1F;
            // The turbo acts only with a limit byte and a complete stage 0; a complete stage 1
            // cannot switch it on alone.
            t.active = r->u8(17) != 0 && stage0.peak_boost != 0 && stage0.knee_speed != 0 && stage0.rate != 0;
            t.stage1_present = stage1.peak_boost != 0 && stage1.knee_speed != 0 && stage1.rate != 0;
            t.stage1_peak = static_cast<float>(stage1.peak_boost) * 0.1F;
            t.stage1_peak_rpm = static_cast<float>(stage1.knee_speed) * 100.0F;
            t.stage1_rate = static_cast<float>(stage1.rate) * 0.1F;
        } else if (part == slot::engine_balance || part == slot::na_tune) {
            if (r->size() < 18) continue;
            std::uint8_t add = r->u8(17);
            // These parts move the curve's points themselves: an added 3 puts a point 300 rpm
            // higher. The later fields are read only as far as the record's length allows.
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
                speeds[i] = static_cast<std::uint8_t>(speeds[i] + add);
            if (r->size() >= 19) rev += r->u8(18);
            if (r->size() >= 20) scale_by(top, r->u8(19));
            if (r->size() >= 21) scale_by(low, r->u8(20));
        } else {
            if (r->size() < 18) continue;
            scale_by(top, r->u8(17));
            if (r->size() >= 19) scale_by(low, r->u8(18));
        }
    }
    spec.shift_rpm = static_cast<float>(shift) * 100.0F;

    std::array<float, 16> out_speeds{};
    std::array<float, 16> out_torques{};
    // An engine byte of 100 becomes the neutral scale 1000. The caps keep the end factor to 65.535
    // and the start factor to 2.55.
    int m = build_torque_curve(torques, speeds, n, static_cast<std::uint32_t>(er.u8(66)) * 10,
                               std::min<std::uint32_t>(top, 65535), std::min<std::uint32_t>(low, 255), out_speeds,
                               out_torques, &spec.turbo);
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
        // Keeps only points above the last one kept, because torque_at needs rising speeds: of
        // 1000, 2000, 2000, 3000 the second 2000 goes. The first point is kept whatever it is.
        if (!spec.curve_speeds.empty() && !(out_speeds[i] > spec.curve_speeds.back())) continue;
        spec.curve_speeds.push_back(out_speeds[i]);
        spec.curve_torques.push_back(out_torques[i]);
    }
    if (spec.curve_speeds.empty()) return fail("empty torque curve");
    float last_speed = spec.curve_speeds.back();

    spec.max_rpm = rev >= 1 ? static_cast<float>(rev) * 100.0F : last_speed;
    // The limit stays at least 200 rpm above the shift point: a shift value of 70 asks for 7200
    // rpm or more.
    spec.max_rpm = std::max(spec.max_rpm, std::fma(static_cast<float>(shift), 100.0F, 200.0F));
    spec.idle = idle_byte == 0 ? 900.0F : std::clamp(static_cast<float>(idle_byte) * 10.0F, 500.0F, 2500.0F);
    // Idle is cleared before the next check, which compares the limit with idle plus 1500 rpm and
    // falls back to the curve's last speed.
    if (const data::ModCar* mod = db.mod_car(label); mod != nullptr && mod->powertrain == data::Powertrain::electric) {
        spec.electric = true;
        spec.idle = 0;
    }
    if (spec.max_rpm < spec.idle + 1500.0F) spec.max_rpm = last_speed;

    if (auto gearbox = db.gearbox(parts[slot::gear])) {
        std::array<float, 7> given{};
        // Settings hold thousandths, with reverse in entry 0 and the forward gears from entry 1,
        // so 3200 in entry 1 is a first gear of 3.2.
        for (std::size_t i = 0; i < 7; ++i) given[i] = static_cast<float>(settings.gear_ratios[i + 1]) * 0.001F;
        spec.ratios = fill_ratios(given, gearbox->gear_count == 0 ? 5 : gearbox->gear_count);
        float final_drive = static_cast<float>(settings.final_drive) * 0.001F;
        // A final drive below 1.0 is ignored and the spec's own value stays. The checks after this
        // block also serve a car without a gearbox record.
        if (final_drive >= 1.0F) spec.final_drive = final_drive;
        float reverse = static_cast<float>(settings.gear_ratios[0]) * 0.001F;
        if (reverse != 0) spec.reverse = std::fabs(reverse);
    }
    if (spec.ratios.empty()) spec.ratios = {3.2F, 2.0F, 1.4F, 1.05F, 0.82F};
    if (spec.final_drive <= 0) spec.final_drive = 4.0F;
    if (spec.reverse <= 0) spec.reverse = 3.3F;

    if (auto drivetrain = db.drivetrain(parts[slot::drivetrain]))
        spec.drive_type = drivetrain->drive_type < 5 ? drivetrain->drive_type : 0;

    if (body) {
        // The area is compared in ten-thousandths, and values up to 1000 (0.1) count as unusable;
        // width times height then stands in.
        auto area_units = saturate_cast<std::int32_t>(body->frontal_area * 10000.0F);
        float area = area_units >= 1001 ? static_cast<float>(area_units) / 10000.0F : spec.width * spec.height;
        float cd = 0.33F;
        if (auto raw = db.record(TableId::racing_modify, parts[slot::racing_modify]); raw && raw->size() >= 58 && (*raw)[57] != 0)
            cd = static_cast<float>((*raw)[57]) * 0.01F;
        // From here the figures are forces per squared speed, which showroom_top_speed multiplies
        // by v twice. An area of 2.0 gives a = 1.2; wings of 10 and 20 give 0.12 and 0.24, and
        // with cd 0.33 the drag is 0.396 + 0.036 = 0.432.
        float a = area * 0.6F;
        spec.front_downforce = (static_cast<float>(settings.wing.front) * a) * 0.01F;
        spec.rear_downforce = (static_cast<float>(settings.wing.rear) * a) * 0.01F;
        spec.drag = std::fma(a, cd, (spec.front_downforce + spec.rear_downforce) * 0.1F);
    }
    // Reached without a body record or with no positive drag; the estimate then rests on width and
    // height alone.
    if (!(spec.drag > 0)) spec.drag = (((spec.width * 0.33F) * spec.height) * 0.85F) * 0.6125F;
    return spec;
}

std::optional<CarSpec> build_car_spec(const data::CarDatabase& db, const std::string& label,
                                      const data::Parts& parts, std::string* err) {
    return build_car_spec(db, label, parts, stock_settings(db, label, parts), err);
}

std::optional<CarSpec> build_car_spec(const data::CarDatabase& db, const std::string& label, std::string* err) {
    if (const data::Car* car = db.car(label)) return build_car_spec(db, car->label, car->parts, err);
    // The car table was asked first, then variants, then arcade cars. Of several arcade entries
    // with the same label the last one is used.
    const data::CarVariant* variant = db.variant(label);
    if (variant == nullptr) {
        for (const auto& arcade : db.arcade_cars())
            if (arcade.label == label) variant = &arcade;
    }
    if (variant == nullptr) {
        if (err != nullptr) *err = "unknown car label " + label;
        return std::nullopt;
    }
    const data::Car* base = db.car(variant->base_label);
    if (base == nullptr) {
        if (err != nullptr) *err = "variant " + label + ": base car " + variant->base_label + " not found";
        return std::nullopt;
    }
    data::Parts parts = variant->parts;
    // A zero in the variant's part list means the base car's part, so a variant needs to name only
    // what differs.
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i] == 0) parts[i] = base->parts[i];
    // Built under the base label, since the inner overload looks that up in the car table and
    // among the mod cars. The requested label is put on afterwards; the name stays the base car's.
    auto spec = build_car_spec(db, base->label, parts, err);
    if (spec) spec->label = label;
    return spec;
}

float CarSpec::peak_torque() const {
    float result = 0;
    for (float t : curve_torques)
        if (result < t) result = t;
    return result;
}

float CarSpec::peak_power_rpm() const {
    if (!(idle <= max_rpm)) return max_rpm;
    float best = 0;
    float result = max_rpm;
    // Scans from idle in steps of 50 rpm, and a tie keeps the lower speed. Power needs no unit
    // here because it is only compared. If no speed gives positive power, max_rpm is the answer.
    for (float rpm = idle; rpm <= max_rpm;) {
        float power = rpm * torque_at(*this, rpm);
        if (power > best) {
            best = power;
            result = rpm;
        }
        float next = rpm + 50.0F;
        // At very large values adding 50 no longer changes a float, and the loop would not end.
        if (next == rpm) break;
        rpm = next;
    }
    return result;
}

float CarSpec::peak_power_kw() const {
    float r = peak_power_rpm();
    // Torque times rad/s gives watts, then kW: 200 N m at 6000 rpm is about 125.7 kW.
    return ((r * torque_at(*this, r)) * kRadPerRpm) * 0.001F;
}

float showroom_top_speed(const CarSpec& spec) {
    if (spec.ratios.empty() || spec.curve_speeds.empty()) return 0;
    float radius = spec.rear_tire_radius;
    if (spec.drive_type == 1) radius = spec.front_tire_radius;
    else if (spec.drive_type == 2) radius = (spec.front_tire_radius + spec.rear_tire_radius) / 2.0F;
    radius = std::max(radius, 0.05F);
    int gears = static_cast<int>(spec.ratios.size());
    // The speed at max_rpm in top gear bounds the search. 7000 rpm, an overall ratio of 3.2 and a
    // 0.3 m radius give 68.7 m/s, so kmh is 247.
    float v_est = (spec.max_rpm * kRadPerRpm) / (overall_ratio(spec, gears) / radius);
    auto kmh = saturate_cast<std::int32_t>(v_est * 3.6F);
    float shift_at = spec.shift_rpm > 0 ? spec.shift_rpm : spec.max_rpm - 500.0F;
    float result = v_est;
    if (kmh < 1) return result;
    // Steps of 1 km/h below 500, wider above, keep the loop to about 500 rounds: 1200 km/h goes in
    // steps of 3.
    std::int64_t step = kmh / 500 + 1;
    int g = 1;
    for (std::int64_t s = 0; s < kmh; s += step) {
        float v = static_cast<float>(s) / 3.6F;
        float ratio = overall_ratio(spec, g);
        float w = v * (ratio / radius);
        float torque = torque_at(spec, w / kRadPerRpm);
        float force = torque * (ratio / radius);
        float k = rolling_coefficient(v);
        // Rolling resistance acts on the weight plus the downforce at this speed, and air drag is
        // added to it.
        float resistance = std::fma(k * 0.1F, std::fma((spec.front_downforce + spec.rear_downforce) * v, v, spec.mass * 9.8F),
                                    v * (spec.drag * v));
        // The scan goes on after a speed the car cannot hold, so the last speed with force to
        // spare wins. If there is none, the geared estimate is returned.
        if (resistance < force) result = v;
        float engine_speed = static_cast<float>(saturate_cast<std::int32_t>((w * 60.0F) / 6.2831855F));
        // At most one upshift a step, taken after the force test, so the new gear counts from the
        // next speed on.
        if (g < gears && shift_at < engine_speed) ++g;
    }
    return result;
}

} // namespace torv::sim
