// A car's sound input from any simulation car: the fuzzer's bytes fill a car record image,
// read through the car record's field table, then the rules record's driveline, nitrous and
// the collision step's jolt, the presented state and the mode; every float that comes out
// must be finite.

#include "engine/sim/exact/car.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sim/session.h"
#include "game/sound/car_sound_state.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using torv::ee::F;

void check(float v) {
    if (!std::isfinite(v)) std::abort();
}

void check(const kelv::audio::CarSoundState& s, bool presented_finite) {
    for (float v : {s.rpm, s.throttle, s.engine_mix, s.exhaust_mix, s.speed, s.blow_off, s.axle_load, s.gear_ratio,
                    s.first_ratio, s.axle_speed, s.motor_level, s.motor_pitch, s.afterfire_chance, s.contact})
        check(v);
    if (s.afterfire_chance < 0 || s.afterfire_chance > 0.75f) std::abort();
    for (const auto& w : s.wheels) {
        for (float v : {w.level, w.pitch, w.speed, w.slip}) check(v);
        if (presented_finite) check(w.bump);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    std::vector<std::uint8_t> image = in.bytes(torv::sim::exact::kImageSize);
    image.resize(torv::sim::exact::kImageSize);

    kelv::sim::Session session;
    const std::uint8_t mode = in.u8();
    session.rules_on = (mode & 1) != 0;
    // Bit 1: fewer presented states than cars; bit 2: no spec; bit 3: no bodies.
    session.sim_cars.resize(1);
    session.states.resize((mode & 2) ? 0 : 2);
    if (!(mode & 4)) session.specs.resize(1);
    session.extras.resize(1);
    if (!(mode & 8)) session.bodies.resize(1);
    session.car_extras.resize(1);
    torv::sim::exact::load_image(session.sim_cars[0], image);

    kelv::sim::Extra& extra = session.extras[0];
    extra.drive.d.layout = in.u8();
    extra.drive.d.awd_k = F{in.un(4)};
    for (F& r : extra.drive.d.ratio) r = F{in.un(4)};
    extra.drive.fuel.nitrous_power = F{in.un(4)};
    if (!session.bodies.empty()) {
        session.bodies[0].jolt = F{in.un(4)};
        session.bodies[0].jolt_kind = static_cast<std::int32_t>(in.un(4));
    }
    session.car_extras[0].contact_strength = torv::ee::to_host(F{in.un(4)}); // as the collision pass keeps it
    session.car_extras[0].contact_kind = in.u8();
    if (!session.specs.empty())
        for (std::uint32_t at : {1u, 3u, 66u, 288u, 296u}) session.specs[0].set8(at, in.u8());

    // The presented state from outside bytes too; its floats may be anything, so only the
    // values the session form derives are checked for finiteness.
    for (kelv::race::CarState& st : session.states) {
        st.contact_kind = in.u8();
        st.contact_force = std::bit_cast<float>(in.un(4));
        st.landed = in.u8();
        st.velocity[1] = std::bit_cast<float>(in.un(4));
        for (auto& w : st.wheels) {
            w.sound_level = std::bit_cast<float>(in.un(4));
            w.surface = in.u8();
            w.surface_flags = in.u8();
            w.contact = in.u8();
        }
    }
    const bool presented_finite = session.states.empty() || std::isfinite(session.states[0].velocity[1]);

    kelv::audio::RaceSoundTables tables = kelv::audio::RaceSoundTables::flat();
    tables.afterfire_found = 1;
    for (auto& step : tables.afterfire_steps) step = in.u8();
    check(kelv::audio::sound_state(session, 0, &tables), presented_finite);
    check(kelv::audio::sound_state(session, 0, nullptr), presented_finite);
    // Cars past the simulation's: the presented form, whose own floats pass through.
    for (std::size_t car = 1; car < 3; ++car) {
        const kelv::audio::CarSoundState s = kelv::audio::sound_state(session, car, &tables);
        if (!(s.contact == 0 || (s.contact >= 0.2f && s.contact <= 1.0f))) std::abort();
        if (s.contact_kind < 0 || s.contact_kind > 1) std::abort();
        if (car < session.states.size() && s.engine_level != -1) std::abort();
    }
    return 0;
}
