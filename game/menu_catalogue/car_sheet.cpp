/*
 * Builds the two detailed answers for one car: the spec sheet as labelled rows, and the power and
 * torque curve as arrays that share one index. Both look the car up by label in the menu database
 * and read further figures from the rows of its default parts. The curve comes from the showroom
 * simulation when the database has one, and is otherwise worked out from the engine part's own
 * points. The sheet asks for the curve only when the catalogue power is 0. Both scale by
 * `power_factor` and `torque_factor`, so these and the unit names must be set first.
 */
#include "game/menu_catalogue/car_database.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "game/db/parts.h"
#include "game/menu_game/native_helpers.h"
#include "game/sim/showroom.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kelv::menu {

namespace {

using Kind = db::PartTable::Kind;

// Declared apart from its definition because GCC does not accept the attribute after a
// definition's parameter list; it makes the compiler check the arguments against the format.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text within the buffer, so a longer one is cut to 255 characters; a
    // negative result means the formatting failed and gives an empty text.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer);
}

// The default row of a part kind, empty when the car has none.
std::span<const std::uint8_t> default_row(db::SpecDb& specdb, const std::optional<db::CarParts>& parts, unsigned kind) {
    // Kinds count from 1 and the array from 0, so kind 1 is entry 0. Kind 0 must be turned away
    // here, or `kind - 1` would wrap around.
    if (!parts || kind < 1 || kind > parts->parts.size()) return {};
    const std::uint32_t id = parts->parts[kind - 1].id;
    return id == db::kNoPart ? std::span<const std::uint8_t>() : db::part_row(specdb, kind, id);
}

// A u16 field of a row, 0 when the row is too short for it.
std::uint32_t half(std::span<const std::uint8_t> row, std::size_t at) {
    const torv::ByteView view(row);
    // A missing field and a stored 0 look the same to the caller, which then prints a dash or
    // drops the row.
    return view.has(at, 2) ? view.u16(at) : 0;
}

std::string number_or_dash(std::uint32_t value) { return value == 0 ? "-" : std::to_string(value); }

// The tire row starts with the id of a row in the separate tire size table, which holds the
// figures printed. A short row, an unreadable size or a width of 0 gives nothing, and the sheet
// then has no row for that tire.
std::optional<std::string> tire_text(db::SpecDb& specdb, std::span<const std::uint8_t> tire) {
    if (tire.size() < 8) return std::nullopt;
    const auto size = db::TireSize::read(db::part_row(specdb, Kind::TireSize, torv::ByteView(tire).u32(0)));
    if (!size || size->width_mm == 0) return std::nullopt;
    const auto width = static_cast<int>(size->width_mm);
    const auto profile = static_cast<int>(size->profile_pct);
    // A whole rim size prints without decimals: 205, 55 and 16 give "205/55R16", while a rim of
    // 16.5 gives "205/55R16.5".
    if (size->rim_inches == std::floor(size->rim_inches))
        return fmt("%d/%dR%d", width, profile, static_cast<int>(size->rim_inches));
    return fmt("%d/%dR%.1f", width, profile, static_cast<double>(size->rim_inches));
}

// The leading decimal number of a text, 0 when it begins otherwise.
std::int32_t leading_number(const std::string& text) {
    // strtoll stops at the first character that is no digit, so "6800rpm" gives 6800 and a text
    // starting with a letter gives 0. The clamp keeps huge numbers from wrapping in the cast.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

} // namespace

std::string CarDatabase::torque_figure(std::int32_t hundredths) {
    // A torque between -1 and 0 keeps its minus sign, which the quotient 0 drops.
    const std::string sign = hundredths < 0 && hundredths > -100 ? "-" : "";
    // Division truncates toward zero: -1234 gives -12 and 34, so "-12.34", and -50 gives 0 and 50,
    // so "-0.50" with the added sign. The absolute value is taken of the remainder, which cannot
    // overflow as that of the smallest integer would.
    return sign + fmt("%d.%02d", hundredths / 100, std::abs(hundredths % 100));
}

std::vector<CarDatabase::Row> CarDatabase::specs(const std::string& label) {
    const Car* c = car(label);
    Database& d = db();
    if (!c || !d.db) return {};
    db::SpecDb& specdb = *d.db;
    const Database::Spec& spec = d.spec(label);
    const auto parts = db::car_parts(specdb, label);
    const auto chassis = default_row(specdb, parts, Kind::Chassis);
    const auto modify = default_row(specdb, parts, Kind::RacingModify);

    std::vector<Row> rows;
    const auto heading = [&](const char* text) { rows.push_back({text, "", true, false}); };
    const auto line = [&](const char* text, std::string value) { rows.push_back({text, std::move(value), false, false}); };
    const auto or_dashes = [](const std::string& text) { return text.empty() ? std::string("----") : text; };

    heading("Engine");
    const std::string type = spec.engine_type_text + ":" + spec.valve_text;
    // Dashes appear only when both texts are empty; with one of them missing the colon stays.
    line("Type", spec.engine_type_text.empty() && spec.valve_text.empty() ? "----" : type);
    line("Displacement", or_dashes(spec.displacement_text));
    if (spec.valid && shown_speed(spec.power_text)) {
        std::int32_t p = catalogue_power(spec, power_factor);
        // If no curve can be built, the figure from `catalogue_power` stays.
        if (spec.power == 0)
            if (const auto c = curve(label)) p = c->peak_power;
        line("Power", fmt("%d%s/", p, power_unit.c_str()) + speed_text(spec.power_text));
    } else {
        line("Power", "----");
    }
    if (spec.valid && shown_speed(spec.torque_text))
        line("Torque", torque_figure(catalogue_torque(spec, torque_factor)) + torque_unit + "/" + speed_text(spec.torque_text));
    else
        line("Torque", "----");

    heading("Dimensions & Weight");
    // The middle figure comes from the racing-modify row, the outer two from the chassis row. Each
    // one missing or 0 becomes a dash by itself, as in "4400x-x1300".
    line("Dimensions", number_or_dash(half(chassis, 8)) + "x" + number_or_dash(half(modify, 8)) + "x" +
                           number_or_dash(half(chassis, 10)));
    line("Weight", spec.mass == 0 ? "----" : std::to_string(spec.mass) + "kg");

    heading("Chassis");
    line("Drivetrain", c->drivetrain);
    if (!forelap) {
        heading("Price");
        // A car that has a price but is not sold shows dashes here; its amount follows as "List
        // price" under "More".
        line("Price", c->sold && c->price >= 1 ? credits(c->price) : "Cr. --");
    }

    // In this section a row whose figure is unknown is left out rather than shown with dashes;
    // only the category, on the full edition, has a placeholder.
    heading("More");
    if (!c->maker.empty()) line("Maker", c->maker);
    if (!c->country.empty()) line("Country", c->country);
    if (c->year >= 1) line("Year", std::to_string(c->year));
    if (!forelap) {
        static constexpr const char* kCategories[] = {"Production car", "Race car", "Tuned car", "Concept car"};
        line("Category", c->category >= 0 && c->category < 4 ? kCategories[c->category] : "--");
    }
    if (!c->sold && c->price >= 1) line("List price", "Cr. " + money_text(c->price) + " (not sold by the dealers)");
    if (!spec.engine_text.empty()) line("Aspiration", spec.engine_text);
    if (const auto frame = db::Chassis::read(chassis)) {
        if (frame->wheelbase_mm() != 0) line("Wheelbase", std::to_string(frame->wheelbase_mm()) + "mm");
        if (frame->front_weight_pct != 0) line("Weight on the front", std::to_string(frame->front_weight_pct) + "%");
    }
    // Six bytes are needed to hold both 16-bit fields, at offsets 2 and 4.
    if (modify.size() >= 6 && half(modify, 2) != 0)
        line("Tread F / R", std::to_string(half(modify, 2)) + " / " + std::to_string(half(modify, 4)) + "mm");
    // Requiring a power of at least 1 avoids a division by zero. A weight of 1200 and a power of
    // 300 give "4.00kg/" and the unit.
    if (c->power >= 1 && c->weight >= 1)
        line("Weight / power", fmt("%.2fkg/%s", static_cast<double>(c->weight) / static_cast<double>(c->power),
                                   power_unit.c_str()));
    if (const auto gear = db::Gear::read(default_row(specdb, parts, Kind::Gear)); gear && gear->count >= 1) {
        line("Gearbox", gear->cvt != 0 ? std::string("Continuously variable")
                                       : fmt("%d-speed, final %.3f", static_cast<int>(gear->count),
                                             gear->final_drive() / 1000.0));
        // Ratios are stored in thousandths, so 3250 prints as "3.250". A first ratio of 0 leaves
        // out the whole row.
        if (gear->ratios[0] != 0) {
            std::string ratios = fmt("%.3f", gear->ratios[0] / 1000.0);
            // The loop is bounded by the array as well as by `count`, since the count comes from
            // the disc's data and could exceed the array.
            for (std::size_t g = 1; g < gear->count && g < gear->ratios.size(); ++g)
                ratios += fmt(" %.3f", gear->ratios[g] / 1000.0);
            line("Ratios", ratios);
        }
    }
    if (auto tire = tire_text(specdb, default_row(specdb, parts, Kind::FrontTire))) line("Tires, front", *tire);
    if (auto tire = tire_text(specdb, default_row(specdb, parts, Kind::RearTire))) line("Tires, rear", *tire);
    // The engine row keeps the limit in hundreds: 72 prints as "7200rpm".
    if (const auto engine = db::Engine::read(default_row(specdb, parts, Kind::Engine)); engine && engine->rev_limit() != 0)
        line("Rev limit", std::to_string(engine->rev_limit() * 100) + "rpm");
    return rows;
}

std::optional<CarDatabase::Curve> CarDatabase::curve(const std::string& label) {
    namespace ee = torv::ee;
    Database& d = db();
    if (!d.db) return std::nullopt;
    Curve out;
    out.power_unit = power_unit;
    out.torque_unit = torque_unit;
    const Database::Spec& spec = d.spec(label);
    // The peak speeds are taken from the catalogue texts that the sheet also prints, not searched
    // for among the curve's points.
    out.power_rpm = leading_number(spec.power_text);
    out.torque_rpm = leading_number(spec.torque_text);
    if (sim::Showroom* showroom = d.showroom()) {
        sim::Equipment equipment;
        // With a showroom present, a failure here or in the charts ends without a curve; it does
        // not fall through to the calculation from the engine row below.
        if (!sim::stock_car(*d.db, d.program, label, equipment)) return std::nullopt;
        const auto charts = showroom->charts(equipment, ee::from_host(1.0f), -1);
        if (!charts || charts->engine.curve_rpms.empty()) return std::nullopt;
        const sim::EngineFigures& e = charts->engine;
        for (std::size_t i = 0; i < e.curve_rpms.size(); ++i) {
            out.rpm.push_back(e.curve_rpms[i]);
            // The power and torque lists may be shorter than the rpm list. Padding with 0 keeps
            // the three arrays equally long, so that one index means one point in all of them.
            out.power.push_back(i < e.curve_power.size() ? ee::to_host(e.curve_power[i]) * power_factor : 0.0f);
            out.torque.push_back(i < e.curve_torque.size() ? ee::to_host(e.curve_torque[i]) * torque_factor : 0.0f);
        }
        out.max_power = ee::to_host(e.max_power) * power_factor;
        out.max_torque = ee::to_host(e.max_torque) * torque_factor;
        out.peak_power = power_in_unit(ee::to_host(e.max_power), power_factor);
        out.rev_limit = e.rev_limit;
        return out;
    }
    const auto parts = db::car_parts(*d.db, label);
    if (!parts) return std::nullopt;
    const auto engine = db::Engine::read(default_row(*d.db, parts, Kind::Engine));
    if (!engine || engine->points < 1) return std::nullopt;
    // Writing the divisor, about 716.2, as a bit pattern fixes the exact float used.
    const float k716 = std::bit_cast<float>(0x44330CCDu);
    float peak_ps = 0;
    // At most 24 points are read, however many the row claims.
    for (std::int32_t i = 0; i < engine->points && i < 24; ++i) {
        const auto p = static_cast<std::size_t>(i);
        const std::int32_t rpm = 100 * engine->rpms[p];
        // Torques are in hundredths and scaled by a percentage: 3000 at 110 percent gives 33.0.
        // With a stored speed of 60, which is 6000 rpm, the next line gives 33 × 6000 / 716.2,
        // about 276.5.
        const float t = ((static_cast<float>(engine->torques[p]) / 100.0f) * static_cast<float>(engine->torque_pct)) / 100.0f;
        const float ps = (t * static_cast<float>(rpm)) / k716;
        // The peak is tracked before scaling because `power_in_unit` takes the factor itself;
        // feeding it a value from `out.power` would bring the factor in twice.
        peak_ps = std::max(peak_ps, ps);
        out.rpm.push_back(rpm);
        out.torque.push_back(t * torque_factor);
        out.power.push_back(ps * power_factor);
    }
    for (const float v : out.power)
        if (v > out.max_power) out.max_power = v;
    for (const float v : out.torque)
        if (v > out.max_torque) out.max_torque = v;
    out.peak_power = power_in_unit(peak_ps, power_factor);
    out.rev_limit = 100 * engine->rev_limit();
    return out;
}

} // namespace kelv::menu
