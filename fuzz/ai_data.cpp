// Drivers' files: the racing lines in both layouts and the parameter blocks; then every
// present block made into each line set's driver parameters, for each control, with tables,
// pace bytes and car figures taken from the input.

#include "fuzz/support/fuzz_input.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/field.h"
#include "game/program/program.h"
#include "tests/support/field_fakes.h"

#include <algorithm>

namespace {

// Bytes of the input read again from its start, zeros for an empty input.
struct Cycle {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t u8() { return bytes.empty() ? 0 : bytes[at++ % bytes.size()]; }
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
};

void setup_run(const kelv::course::AiData& ai, Cycle& in) {
    using kelv::sim::ai::Field;
    kelv::test::FakeCars cars(2);
    for (std::size_t i = 0; i < 2; ++i) {
        auto& r = cars.records[i];
        r.p.weight.bits = in.u32();
        r.p.downforce_coef[0].bits = in.u32();
        r.p.downforce_coef[1].bits = in.u32();
        r.speed.bits = in.u32();
        cars.extras[i].chassis.aero_mode = in.u8() & 7;
        cars.extras[i].chassis.aero_term.bits = in.u32();
    }
    kelv::sim::ai::Pace pace;
    for (auto& b : pace.line_pace) b = in.u8();
    pace.draw_keep = in.u8() & 1;
    pace.staggered = in.u8() & 1;
    pace.solo = in.u8() & 1;
    pace.start_code = in.u8();
    const std::size_t list[] = {0, 1};
    Field field(cars, ai, kelv::sim::Program{}, list, pace);

    kelv::sim::ai::Tables& t = field.tables;
    t.japan = (in.u8() & 1) != 0;
    t.variety = in.u8();
    t.tuning.corner_draw = in.u8() & 1;
    t.tuning.braking_draw = in.u8() & 1;
    t.tuning.brake_factor_scale.bits = in.u32();
    for (auto& p : t.tuning.line_set_percent) p = in.u8();
    for (auto& block : t.default_blocks)
        for (auto& b : block) b = in.u8();
    t.default_pace = {static_cast<std::uint8_t>(in.u8() % 5), static_cast<std::uint8_t>(in.u8() % 5)};
    for (auto& level : t.pace_levels) level.shift_factor = in.u8();

    for (int set = 0; set < 4; ++set)
        for (int control = 0; control < 3; ++control)
            for (auto& d : field.drivers) {
                d->line_set = set;
                d->control = control;
                d->entry = static_cast<std::int32_t>(in.u32() & 0x7FFFFFFF);
                field.setup(*d);
                if (d->random > 0x7FFF || (d->start_phase != 1 && d->start_phase != pace.start_code)) __builtin_trap();
                if (d->params.line_aim != (d->params.aim_angle.bits != 0)) __builtin_trap();
            }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    (void)kelv::course::AiData::looks_like(bytes);
    return kelv::fuzz::guarded([&] {
        const auto ai = kelv::course::AiData::parse(bytes);
        std::uint64_t points = 0;
        for (const auto& line : ai.lines) points += line.size();
        // Every point takes at least 40 bytes of the file; eight lines may share their points.
        if (points * 40 > 8 * static_cast<std::uint64_t>(size)) __builtin_trap();
        Cycle in{bytes};
        setup_run(ai, in);
    });
}
