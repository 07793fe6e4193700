// The parameter converter over outside bytes: the release and its rule overrides, the power
// limit, the entry kind and grip percentages, the engine condition words, the 994 spec bytes
// and bytes of the program's tables 0, 13 and 21 come from the input, through physics_globals
// and convert_params, then engine_peak of the image, shown_power of input floats, and
// race_params of a car whose equipment ids come from the input (an empty database: every
// record reads as missing). A missing table (std::out_of_range), a bad rolling-resistance
// count (std::runtime_error) or a refused record (torv::FormatError) is caught; every write
// stays inside the 3,760 bytes (guard bytes around the image are checked, the sanitizers
// watch the rest).

#include "engine/base/error.h"
#include "engine/sim/exact/program_data.h"
#include "engine/third_game_exact/car_params.h"
#include "engine/third_game_exact/convert_params.h"

#include <cstdlib>
#include <memory>
#include <cstring>
#include <stdexcept>

namespace {

using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::ProgramData;
using Table = ProgramData::Table;

struct Guarded {
    std::array<std::uint8_t, 64> before{};
    torv::sim::exact::ParamImage image{};
    std::array<std::uint8_t, 64> after{};
};

struct Take {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t u8() { return at < size ? data[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{data, size};
    const std::uint8_t flags = in.u8();
    ProgramData pd = ProgramData::synthetic(static_cast<Program>(flags & 7));
    // Overrides of the rules the converter follows: 255 keeps the release.
    for (Rule r : {Rule::soft_doubles, Rule::spec_builder, Rule::drive_layout, Rule::driveline_block,
                   Rule::engine_condition, Rule::parameter_converter, Rule::ai_driveline_class, Rule::atan2f,
                   Rule::float_to_double, Rule::ascc, Rule::slip_angle_direction}) {
        const std::uint8_t o = in.u8();
        pd.behaviour.overrides[static_cast<std::size_t>(r)] = o < 8 ? o : 255;
    }
    torv::sim::exact::ConvertInputs inputs;
    inputs.program = (flags & 0x80) ? nullptr : &pd;
    inputs.power_limit = in.u8();
    inputs.image_address = (flags & 0x40) ? 0u : 0x00400000u + 16u * in.u8();
    inputs.entry_kind = in.u8() & 3;
    for (auto& p : inputs.front_grip_percent) p = in.u8();
    for (auto& p : inputs.rear_grip_percent) p = in.u8();
    for (auto& w : inputs.condition_words)
        for (int i = 0; i < 4; ++i) w = w >> 8 | std::uint32_t(in.u8()) << 24;
    // Table bytes: (table 0, 13 or 21, offset, value) triples, as many as the input's first count.
    const std::uint8_t pokes = in.u8();
    for (std::uint8_t i = 0; i < pokes; ++i) {
        const std::uint8_t which = in.u8() % 3;
        const std::uint8_t offset = in.u8();
        const std::uint8_t value = in.u8();
        const Table t = which == 0 ? Table::static_block : which == 1 ? Table::lsd_types : Table::awd3_settings;
        if (pd.present(t) && offset < ProgramData::size_of(t)) pd.poke(t, offset, value);
    }
    torv::sim::exact::ExactSpec spec{};
    for (auto& b : spec) b = in.u8();

    std::uint32_t power = 0;
    for (int i = 0; i < 4; ++i) power = power >> 8 | std::uint32_t(in.u8()) << 24;
    torv::sim::exact::Equipment equipment{};
    for (auto& p : equipment.part) p = in.u8() % 4;

    auto g = std::make_unique<Guarded>();
    try {
        if (inputs.program) inputs.physics_globals();
        torv::sim::exact::convert_params(spec, inputs, g->image);
        const auto peak = torv::sim::exact::engine_peak(g->image, inputs);
        (void)torv::sim::exact::shown_power(peak.power, (flags & 0x20) != 0);
        (void)torv::sim::exact::shown_power(torv::ee::F{power}, (flags & 0x10) != 0);
        if (inputs.program && (flags & 0x08)) {
            const torv::data::CarDatabase db;
            const auto image = torv::sim::exact::race_params(db, pd, equipment, in.u8() % 4, (flags & 0x20) != 0,
                                                             (flags & 0x10) != 0, inputs);
            (void)image;
        }
    } catch (const std::out_of_range&) {
        // A table the program data lacks.
    } catch (const torv::FormatError&) {
    } catch (const std::runtime_error&) {
    }
    for (std::size_t i = 0; i < 64; ++i)
        if (g->before[i] != 0 || g->after[i] != 0) std::abort();
    return 0;
}
