/*
 * Runs the spec builder and the parameter converter for callers that need one finished image or
 * its engine peak. Both builds make a spec, complete the inputs with the program data and physics
 * globals, and then convert. The showroom build goes on to measure the image through peak_of,
 * which engine_peak shares.
 */
#include "engine/third_game_exact/car_params.h"

#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

using namespace torv::ee;

namespace {

constexpr F kPsPerKw = 0x3f3c49bau, kAlternativeUnit = 0x3f7c76f3u;

int follows(const ProgramData& data, Rule r) { return static_cast<int>(data.behaviour.follows(r)); }

// The context takes a spec and an image it can write to, so it gets a blank spec and a copy; the
// caller's image stays unchanged.
EnginePeak peak_of(const ParamImage& image, const ConvertInputs& inputs) {
    ParamImage copy = image;
    ExactSpec blank{};
    const convert::Ctx ctx(blank, copy, inputs);
    return convert::engine_peak_of(ctx);
}

} // namespace

ParamImage race_params(const data::CarDatabase& db, const ProgramData& data, Equipment equipment, int spec_choice,
                       bool keep_aids, bool keep_tcs, ConvertInputs inputs) {
    ExactSpec spec{};
    build_spec(db, data, equipment, 0, spec_choice, false, spec);
    if (!keep_aids) {
        const auto switches = ProgramData::Table::stop_zone_switches;
        // With the switches active, 0xFF becomes 0xC0: of the four summary flags in
        // aero_brakes_aids only the last, fed by bits 6 and 7, can still be set.
        if (follows(data, Rule::ascc) >= 3 && data.present(switches) && data.b(switches, 5) != 0)
            spec[265] &= 0xC0;
        else
            spec[265] = 0;
    }
    if (!keep_tcs) spec[272] = 0;
    inputs.program = &data;
    inputs.physics_globals();
    ParamImage image{};
    convert_params(spec, inputs, image);
    return image;
}

ShowroomBuild showroom_build(const data::CarDatabase& db, const ProgramData& data, Equipment equipment,
                             const std::array<std::uint32_t, 8>& condition_words) {
    ShowroomBuild out;
    build_spec(db, data, equipment, 0, 0, false, out.spec);
    ConvertInputs in;
    in.program = &data;
    in.unused = {80, 0, 0};
    in.front_grip_percent = {100, 100, 100, 100};
    in.rear_grip_percent = {100, 100, 100, 100};
    in.condition_words = condition_words;
    in.physics_globals();
    convert_params(out.spec, in, out.image);
    const EnginePeak peak = peak_of(out.image, in);
    out.peak_power = peak.power;
    out.peak_torque = peak.torque;
    out.peak_power_rpm = peak.power_rpm;
    out.peak_torque_rpm = peak.torque_rpm;
    const auto motor = ProgramData::Table::layout7_settings;
    // The spec is read after convert_params, so the converter's edits count in this test.
    if (follows(data, Rule::drive_layout) >= 3 && data.present(motor) && out.spec[178] == 2 && out.spec[179] == 5) {
        const F b0 = from_int(data.b(motor, 0)), b1 = from_int(data.b(motor, 1));
        // The first byte counts twice and the sum is in kW; dividing by 0.7355 gives PS. Bytes 25
        // and 30 make 80 kW, about 108.8 PS. Torque and both engine speeds stay the engine's own.
        out.peak_power = add(out.peak_power, div(add(doubled(b0), b1), kPsPerKw));
    }
    return out;
}

EnginePeak engine_peak(const ParamImage& image, const ConvertInputs& inputs) { return peak_of(image, inputs); }

std::int32_t shown_power(F power, bool alternative_unit) {
    if (alternative_unit) power = mul(power, kAlternativeUnit);
    return to_int(power);
}

} // namespace torv::sim::exact
