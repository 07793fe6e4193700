// The feel outputs over program bytes and car records of any content (records arrive from
// replays, peers and mod cars): the slide block's mending and unpacking, the cue table, the
// feel tables' reader, then pad rumble, slide effects, draw mode, engine sound, effects reset,
// the view's start, follower, sway and jolt, and the tyre emits. Nothing may read or write
// outside a record, a layout or the tables (the sanitizers watch); after the mending no curve
// has more than 8 points.
// Input: the 528 slide bytes; the flags byte and the 17 program bytes at 0x6202B0 (sway and
// jolt bytes); the follow spring and damping words; the car record; a ViewState; the course
// kind, special kind, powertrain kind and draw mode's three arguments; the sway fraction, a
// new velocity; a switches byte (bits 0-1 how many steps, bit 2 the view's start).

#include "fuzz/support/rules_input.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/pad_rumble.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/sway.h"
#include "game/sim/rules/view_follow.h"
#include "game/sim/rules/view_jolt.h"

#include <array>
#include <memory>

using namespace kelv;
namespace rules = kelv::sim::rules;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    std::array<std::uint8_t, rules::kSlideBlockSize> block;
    for (std::uint8_t& b : block) b = in.byte();
    const auto mended = rules::effect_bytes(block.data());
    const rules::SlideTables slide = rules::slide_tables(block.data());
    for (const auto& effect : slide.records)
        for (const rules::SlideRecord& r : effect)
            if (r.lateral.count > 8 || r.longitudinal.count > 8) __builtin_trap();

    const sim::Program program = in.program<0x6202B0, 0x6202C1>();
    rules::FeelTables feel = rules::feel_tables(program);
    feel.follow_spring = in.f();
    feel.follow_damping = in.f();
    feel.cues = rules::cue_table(mended.data() + rules::kCueBytesAt);

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    rules::ViewState view;
    in.fill(view);
    const std::uint8_t course_kind = in.byte();
    const std::uint8_t special_kind = in.byte();
    const std::uint8_t powertrain_kind = in.byte();
    const std::uint8_t a = in.byte();
    const std::uint32_t b = in.u32();
    const std::uint32_t c = in.u32();
    const torv::ee::F fraction = in.f();
    const torv::sim::exact::Vec3 velocity{in.f(), in.f(), in.f()};
    const std::uint8_t switches = in.byte();

    auto& car = record->car;
    const rules::WheelLayout layout = record->layout;
    if (switches & 4) rules::view_start(car, view);
    const rules::JoltLimits limits = rules::jolt_limits(feel, course_kind);
    std::array<rules::TireEmit, 4> emits{};
    const int steps = 1 + (switches & 3);
    for (int s = 0; s < steps; ++s) {
        rules::view_jolt(car, velocity, view, limits);
        rules::pad_rumble(car, layout, record->extra.rumble);
        rules::slide_effects(car, layout, slide, course_kind);
        const int mode = rules::draw_mode(car, a, b, c);
        if (mode < 0 || mode > 3) __builtin_trap();
        rules::engine_sound(car, feel, powertrain_kind, mode);
        rules::effects_reset(car, layout, mode);
        rules::view_follow(car, view, feel);
        const int n = rules::tire_emits(car, layout, special_kind, emits);
        if (n < 0 || n > 4) __builtin_trap();
        rules::sway(car, view, feel, fraction);
    }
    return 0;
}
