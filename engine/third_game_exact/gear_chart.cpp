/*
 * Builds a throwaway spec, runs the converter's engine and driveline steps on it, and reads the
 * gear speeds back from the image. The short overload supplies program data that is built once and
 * shared.
 */
#include "engine/third_game_exact/gear_chart.h"

#include "engine/sim/exact/vx3_tables.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_exact/exact_spec.h"

namespace torv::sim::exact {
namespace {

// Engine speed times k6 over the gear's value; flipping the sign bit makes reverse speeds
// negative.
ee::F road_speed(std::uint16_t rpm, ee::F k6, ee::F gear_speed, bool reverse) {
    ee::F product = ee::mul(ee::from_int(rpm), k6);
    if (reverse) product = ee::F{product.bits ^ 0x80000000u};
    return ee::div(product, gear_speed);
}

} // namespace

const ProgramData& OnceProgramData::get() {
    // If the maker throws, the once flag stays unset and the next call tries again.
    std::call_once(once_, [this] { data_.emplace(make_()); });
    return *data_;
}

ProgramData gear_chart_data() {
    ProgramData data = ProgramData::synthetic(Program::ntsc_u);
    for (std::size_t t = 0; t < 20; ++t) {
        auto built_in = vx3_table(static_cast<ProgramData::Table>(t), Program::ntsc_u);
        data.tables[t].bytes.assign(built_in.begin(), built_in.end());
    }
    return data;
}

// Equipment comes by value and the tyre swap is off, so the caller's parts stay as they are.
GearChart gear_chart(const data::CarDatabase& db, Equipment equipment, const ProgramData& data) {
    ExactSpec spec{};
    build_spec(db, data, equipment, 0, 0, false, spec);
    ConvertInputs inputs;
    inputs.program = &data;
    ParamImage image{};
    convert::Ctx ctx(spec, image, inputs);
    convert::engine(ctx, 0);
    convert::driveline(ctx);

    namespace at = convert::at;
    GearChart chart;
    chart.gears = ctx.image[at::gears];
    const ee::F k6 = ctx.k[6];
    // The chart arrays hold 8 entries, so the index stops at 7 even if the image has more gears.
    const std::int32_t last = std::min(chart.gears, 7);
    for (std::int32_t i = 0; i <= last; ++i) {
        const auto u = static_cast<std::size_t>(i);
        const ee::F gear_speed = ctx.f(at::gear_speed + 4 * u);
        // Reverse and first start from 1000 rpm; gear 2 reads the first down-shift entry.
        chart.low_rpm[u] = i <= 1 ? std::uint16_t{1000} : ctx.h16(at::down_rpm + 2 * (u - 2));
        // Reverse and the top gear have no up-shift, so they run to the rev limit.
        chart.high_rpm[u] = (i == 0 || i == chart.gears) ? ctx.h16(at::rev_limit) : ctx.h16(at::up_rpm);
        chart.low_speed[u] = road_speed(chart.low_rpm[u], k6, gear_speed, i == 0);
        chart.high_speed[u] = road_speed(chart.high_rpm[u], k6, gear_speed, i == 0);
    }
    return chart;
}

GearChart gear_chart(const data::CarDatabase& db, Equipment equipment) {
    static OnceProgramData shared(gear_chart_data);
    return gear_chart(db, std::move(equipment), shared.get());
}

} // namespace torv::sim::exact
