// Wheel steering and the steering force over program bytes and car states of any content:
// the steering and force tables read from the program window, then cars whose steering
// fields, layout, steering records and force settings come from the input go through
// wheel_steer and steer_force (the sanitizers catch a read outside an array or a signed
// overflow). Input: a flags byte (bit 0: the full edition's tables), the program bytes
// 0x620250..0x6202A0, 0x6205F8..0x6205FC, 0x620670..0x620674, 0x6206E8..0x6206EC,
// 0x620730..0x6207A4, 0x620AF0..0x620AFC, 0x620DC5..0x620DCD and 0x622080..0x622200, then
// cars until the end: 67 layout bytes, the car's floats (see `car`), 4 x 16 wheel bytes and
// floats, the steering record's floats and bytes, the input bytes and positions, the fade
// counter and the ForceRace.
#include "engine/sim/exact/car.h"
#include "fuzz/support/program_window.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/steering.h"

#include <cstring>
#include <memory>

using namespace kelv;
using torv::ee::F;

namespace {

constexpr std::pair<std::uint32_t, std::uint32_t> kAreas[] = {
    {0x620250, 0x6202A0}, {0x6205F8, 0x6205FC}, {0x620670, 0x620674}, {0x6206E8, 0x6206EC},
    {0x620730, 0x6207A4}, {0x620AF0, 0x620AFC}, {0x620DC5, 0x620DCD}, {0x622080, 0x622200}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::shared_ptr<torv::CoreImage>& image = fuzz::table_window_image();
    std::size_t at = 0;
    auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    auto word = [&] {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= std::uint32_t{next()} << (8 * k);
        return F{v};
    };
    auto half = [&] { return static_cast<std::int16_t>(next() | next() << 8); };
    const std::uint8_t flags = next();
    for (const auto& [from, to] : kAreas)
        for (std::uint32_t a = from; a < to; ++a) image->memory[a - fuzz::kTableWindowLoad] = next();
    sim::Program program;
    program.image = image;
    program.base = fuzz::kTableWindowLoad;
    program.full_game = (flags & 1) != 0;
    const sim::rules::SteerTables steer = sim::rules::steer_tables(program);
    const sim::rules::ForceTables force = sim::rules::force_tables(program);

    auto record = std::make_unique<sim::Record>();
    do {
        auto& c = record->car;
        auto& x = record->extra;
        for (auto& b : record->layout.bytes) b = next();
        c.steer_cmd = word();
        c.p.steer_ratio = {word(), word()};
        c.roll = word();
        c.ground_roll = word();
        c.dt = word();
        c.x408[0] = word();
        c.vel = {word(), word(), word()};
        c.fwd = {word(), word(), word()};
        c.lat = {word(), word(), word()};
        c.p.xe54 = word();
        c.p.susp[0].k = word();
        c.control = static_cast<std::int8_t>(next());
        c.driver_kind = next();
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            w.surface = next();
            w.steer = word();
            w.slip_fade = word();
            w.slip_dir = word();
            w.hub_vx = word();
            w.peak_force = word();
            w.force_a = word();
            w.fx_drive = word();
            w.fx_brake = word();
            w.load = word();
            c.t[i].slip_angle = word();
            c.g[i].normal = {word(), word(), word()};
            c.prev.steer[i] = word();
            x.tire.steer_offset[i] = word();
            x.steer.offset_rate[i] = word();
            x.steer.compliance_angle[i] = word();
            x.steer.compliance_rate[i] = word();
        }
        x.steer.toe = {word(), word()};
        x.steer.rear_ratio = word();
        x.steer.rear_steer = next();
        x.steer.lean_class = next();
        x.steer.axle_weight = {word(), word()};
        x.steer.compliance_bias = {word(), word()};
        x.steer.inv_axle_load = {word(), word()};
        x.steer.follow = word();
        x.steer.follow_rate = word();
        x.input.steer_kind = next();
        x.input.x10d3 = next();
        x.input.steer_prev = half();
        x.input.steer_prev2 = half();
        x.input.pad_steer_last[0] = half();
        x.force_fade_steps = next();
        sim::rules::ForceRace race;
        race.rough = next();
        race.average = next();
        race.strength = static_cast<std::uint16_t>(half());
        race.damping = static_cast<std::uint16_t>(half());

        sim::rules::wheel_steer(c, x.steer, x.tire, record->layout, steer);
        for (int i = 0; i < 4; ++i) (void)sim::rules::wheel_angle(c, x.steer, record->layout, i, c.steer_cmd);
        sim::rules::steer_force(c, x, record->layout, force, steer, race);
    } while (at < size);
    return 0;
}
