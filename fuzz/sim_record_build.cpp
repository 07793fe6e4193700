// The parameter load over blocks of any content (the session keeps and reloads blocks), then
// the gear ratios and the shown figures over Specs of any content (mod-car packages bring
// their own): no read or write may leave an array, and every count must come out limited.
// Input: the 4,358 block bytes, the 1,536 Spec bytes, a flags byte (bit 0: the full edition),
// the top-speed setting byte, then the program bytes at 0x620200 onward.
#include "fuzz/support/program_window.h"
#include "game/sim/gears.h"
#include "game/program/program.h"
#include "game/sim/record_build.h"

#include <array>
#include <cstdlib>
#include <memory>

using namespace kelv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<torv::CoreImage>& image = fuzz::table_window_image();
    static auto record = std::make_unique<sim::Record>();
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    sim::ParamBlock block;
    for (std::uint8_t& b : block.bytes) b = next();
    sim::Spec spec;
    for (std::uint8_t& b : spec.bytes) b = next();
    const std::uint8_t flags = next();
    const int top_speed = 10 * next();
    for (std::uint8_t& b : image->memory) b = next();
    sim::Program program;
    program.image = image;
    program.base = fuzz::kTableWindowLoad;
    program.full_game = (flags & 1) != 0;

    sim::load_params(block, program, *record);
    const auto& p = record->car.p;
    if (p.e.torque.n < 0 || p.e.torque.n > 16 || p.d.gears > 7 || p.steer_a.n > 6) std::abort();
    for (const auto& t : p.tire)
        if (t.curve_a.n > 8 || t.curve_b.n > 6 || t.curve_c.n > 12 || t.load_curve.n > 4) std::abort();

    std::array<std::int16_t, 8> out{};
    sim::gear_ratios(spec, program, top_speed, out.data());
    const sim::SpecFigures f = sim::spec_figures(spec);
    if (f.limit_rpm < 0 || f.limit_rpm > 25500) std::abort();
    return 0;
}
