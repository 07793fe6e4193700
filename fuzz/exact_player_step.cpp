// The exact field's player step over race outputs from the input: the field's car counts and
// indices (humans, first opponent, ghost, first remote, remote slots), the cars' lap values
// before, and for every step the events, pit events, hits and contacts the race leaves, its
// order, laps, lap starts, sectors, finishes and clock, or a step that throws. Whatever they
// name, the step reads nothing outside a vector and never throws.

#include "engine/base/log.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/exact_step_field.h"

#include <bit>
#include <cstdint>
#include <stdexcept>

namespace {

using kelv::fuzz::FieldInput;
using torv::ee::F;
using torv::sim::exact::ExactRace;

constexpr std::int32_t kKinds[] = {12, 14, 18, 267, 4, 0};

std::int32_t small(FieldInput& in) { return static_cast<std::int8_t>(in.u8()); }

void outputs(FieldInput& in, ExactRace& r) {
    if (in.u8() == 0xEE) throw std::runtime_error("scripted failure");
    for (int n = in.u8() % 12; n > 0; --n) {
        torv::sim::exact::RaceEvent e;
        const std::uint8_t k = in.u8();
        e.kind = k < 200 ? kKinds[k % 6] : static_cast<std::int32_t>(in.un(4));
        e.car = small(in);
        e.value = k % 2 ? static_cast<std::int32_t>(in.un(4)) : 7;
        r.events.push_back(e);
    }
    for (int n = in.u8() % 4; n > 0; --n) r.pit_events.push_back({in.u8() % 3u, in.un(4)});
    for (int n = in.u8() % 6; n > 0; --n) r.hits.push_back({small(in), in.u8() % 2, 0, F{in.un(4)}});
    for (int n = in.u8() % 6; n > 0; --n)
        r.contacts.push_back({small(in), small(in), std::bit_cast<float>(in.un(4)), std::bit_cast<float>(in.un(4)),
                              std::bit_cast<float>(in.un(4)), std::bit_cast<float>(in.un(4))});
    if (in.u8() & 1)
        for (auto& place : r.order) place = small(in);
    for (auto& c : r.cars) {
        const std::uint8_t what = in.u8();
        if (what & 1) c.laps = static_cast<std::int16_t>(c.laps + (in.u8() % 3));
        if (what & 2) c.x530 = in.un(4);
        if (what & 4) c.finished = in.u8();
        if (what & 8) c.sector = in.u8();
        if (what & 16) c.best_lap = in.un(4);
    }
    r.flow.clock = in.un(4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torv::log_set_level(torv::LogLevel::Error);
    FieldInput in{data, size};
    const int cars = 1 + in.u8() % 8;
    const int humans = 1 + in.u8() % 2;
    const auto mode = static_cast<torv::sim::exact::Conductor>(in.u8() % 9);
    kelv::test::StepField s(cars, mode, humans);
    auto& f = *s.field;
    f.first_opponent = small(in);
    f.ghost_index = small(in);
    f.first_remote = small(in);
    f.remotes.resize(in.u8() % 4);
    for (auto& r : f.remotes) {
        const std::uint8_t bits = in.u8();
        r.retired = bits & 1;
        r.ghost = bits & 2;
        r.finished = bits & 4;
        r.has_pose = bits & 8;
    }
    for (int i = 0; i < cars; ++i) {
        s.car(i).laps = static_cast<std::int16_t>(in.u8() % 4);
        s.car(i).lap_base = in.u8() % 2;
        s.car(i).x530 = in.un(2);
    }
    s.script([&in](ExactRace& r) { outputs(in, r); });
    torv::PadState pad;
    for (int k = 1 + in.u8() % 4; k > 0; --k) {
        if (in.u8() & 1) s.player().set_pad(&pad);
        torv::sim::ControlInputs inputs;
        inputs.steer = std::bit_cast<float>(in.un(4));
        inputs.alt_pedals = in.u8();
        s.step(inputs);
        (void)f.laps.lap_crossings();
        (void)f.laps.race_distance();
    }
    return 0;
}
