// The parameter conversion over Specs of any content (mod-car packages bring their own) and
// program tables of any content: nothing may read or write outside the block (its typed
// access throws out_of_range, which escapes as a finding), the Spec or a curve's slots (the
// sanitizers), and the searches keep to their bounds. Then the tyre records and the base
// grips run again on the converted block, and both lookups on descriptors of the input's
// choosing. Input: the 1,536 Spec bytes, the power cap byte, a flags byte (bit 0: pass a
// globals record; bits 1-2: which tyre records and base grips), a second flags byte (bit 0:
// mode 2; bit 1: pass the condition block; bits 2-3: the release; bit 4: the full edition),
// the program bytes at 0x620200 to 0x62233F, the 32 condition bytes, the tables' air factor
// (u32), speed table count (i16), eight x and eight y (u32 each) and factor (u32), then
// lookups until the end: u16 descriptor offset, 12 descriptor bytes, u32 x.
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/program_window.h"
#include "game/sim/convert.h"
#include "game/sim/convert_stages.h"
#include "game/program/program.h"
#include "game/sim/rules/tables.h"

#include <array>
#include <cstdlib>
#include <memory>

using namespace kelv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<torv::CoreImage>& image = fuzz::table_window_image();
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    sim::Spec spec;
    for (std::uint8_t& b : spec.bytes) b = next();
    sim::ConvertIn in;
    in.car_globals[3] = next();
    const std::uint8_t flags = next();
    const std::uint8_t more = next();
    if (more & 1) in.mode = 2;
    for (std::uint8_t& b : image->memory) b = next();
    sim::Program program;
    program.image = image;
    program.base = fuzz::kTableWindowLoad;
    program.release = static_cast<sim::Release>(((more >> 2) & 3) % 3);
    program.full_game = (more & 16) != 0;
    std::array<std::uint8_t, 32> condition{};
    for (std::uint8_t& b : condition) b = next();
    if (more & 2) in.condition = &condition;
    auto word = [&] {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t{next()} << (8 * k);
        return torv::ee::F{v};
    };
    sim::rules::Tables tables;
    tables.aero.reference = word();
    tables.road.count = static_cast<std::int16_t>(next() | next() << 8);
    for (torv::ee::F& x : tables.road.curve_speed) x = word();
    for (torv::ee::F& y : tables.road.curve_factor) y = word();
    tables.road.surface_coef[0] = word();

    sim::ParamBlock block;
    block.set_address(sim::param::kAddress);
    sim::ConvertGlobals globals;
    sim::convert(spec, program, tables, in, block, flags & 1 ? &globals : nullptr);
    if (block.address() != sim::param::kAddress) std::abort();
    if (block.get<std::int16_t>(sim::param::e_torque.descriptor) > 24) std::abort();
    if (block.get<std::uint8_t>(sim::param::d_gears.offset) > 9) std::abort();

    sim::conversion::limit_counts(spec);
    sim::conversion::tire_records(spec, program, block, (flags >> 1) & 3);
    sim::conversion::base_grips(program, block, (flags >> 1) & 3);
    (void)sim::condition_table(program);
    while (at + 18 <= size) {
        const std::uint32_t offset = data[at] | data[at + 1] << 8;
        if (offset + 12u <= sim::param::kConsoleSize)
            for (std::uint32_t k = 0; k < 12; ++k) block.bytes[offset + k] = data[at + 2 + k];
        const torv::ee::F x{static_cast<std::uint32_t>(data[at + 14] | data[at + 15] << 8 | data[at + 16] << 16 |
                                                       std::uint32_t{data[at + 17]} << 24)};
        at += 18;
        (void)sim::conversion::lookup_bisect(block, offset, x);
        (void)sim::conversion::lookup_scan(block, offset, x);
    }
    return 0;
}
