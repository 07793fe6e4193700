// Remote cars fed hostile data as the session hands it over: snapshots read from fuzzed
// bytes or made of any words, ticks and counters, service event lists, hit reports, links,
// progress and step ticks in any order, on a net field over a ring of three cars (two remote).
// Nothing crashes, and the queues stay bounded: 16 waiting snapshots, 180 Pasts, 64 hits.

#include "engine/net/message.h"
#include "engine/net/snapshot.h"
#include "game/net/net_field.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "fuzz/support/fuzz_input.h"
#include "tests/support/net_ring.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Any bit pattern can come out, so floats and doubles may be NaN or infinite. The value starts
// zeroed, so nothing indeterminate is read if fill leaves part of it untouched.
template <class T>
T value(kelv::fuzz::FieldInput& in) {
    T v{};
    in.fill(v);
    return v;
}

} // namespace

// Runs up to 64 operations, two bytes choosing the car and the kind: 7 then 12 gives index 3 and
// case 4. The field works on the ring's session, so the ring is declared first and outlives it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    kelv::test::NetRing ring(3, 0);
    kelv::net::NetField field(*ring.session, std::vector<kelv::net::NetField::CarInfo>(3), 0);
    std::int64_t tick = 0;
    const kelv::race::CarInput input{};
    for (int op = 0; op < 64 && in.more(); ++op) {
        // Index 3 is one past the last of the three cars, so the field's calls must also cope with
        // an index that names no car.
        const std::size_t index = in.u8() % 4;
        switch (in.u8() % 8) {
        case 0: {
            // The length byte allows up to 255 bytes; only a snapshot the reader accepts reaches
            // the field.
            const std::vector<std::uint8_t> bytes = in.bytes(in.u8());
            torv::net::Reader r(bytes);
            torv::net::CarSnapshot s;
            if (torv::net::read_snapshot(r, s)) field.receive(index, s, tick);
            break;
        }
        // Goes round the reader, so the field also meets values that read_snapshot might refuse.
        // Position, velocity and heading are set as raw bits.
        case 1: {
            torv::net::CarSnapshot s;
            s.counter = value<std::uint32_t>(in);
            s.tick = value<std::int32_t>(in);
            for (auto& w : s.motion.pos) w.bits = value<std::uint32_t>(in);
            for (auto& w : s.motion.vel) w.bits = value<std::uint32_t>(in);
            s.motion.heading.bits = value<std::uint32_t>(in);
            s.motion.gear = in.u8();
            s.input_count = in.u8() % 4;
            for (auto& p : s.inputs) p = value<torv::net::PadInput>(in);
            s.entry.control = in.u8() % 4;
            field.receive(index, s, tick);
            break;
        }
        case 2: {
            std::vector<kelv::net::ServiceEvent> events(in.u8() % 40);
            // Braces evaluate left to right, so the same input always makes the same events. Their
            // times come in no order.
            for (auto& e : events) e = {value<std::int32_t>(in), in.u8(), value<std::int32_t>(in)};
            field.add_service(index, events, tick);
            break;
        }
        case 3: {
            torv::net::Event::Hit hit;
            hit.step = value<std::uint32_t>(in);
            hit.x = value<float>(in), hit.z = value<float>(in);
            hit.impulse_x = value<float>(in), hit.impulse_z = value<float>(in);
            field.take_hit(index, hit, tick);
            break;
        }
        // One simulation step in the order the field needs: before_step with the old tick, the
        // step itself, then after_step with the tick 50 further on.
        case 4:
            field.before_step(tick);
            ring.session->step_once(ring.inputs);
            tick += 50;
            field.after_step(tick);
            (void)field.state(input, tick, in.u8());
            break;
        // The change is signed, from -32768 to 32767, so time can also run backwards between
        // operations.
        case 5: tick += value<std::int16_t>(in); break;
        case 6: {
            const std::uint8_t what = in.u8() % 4;
            // Both doubles are read whichever call follows, so that choice does not shift the
            // meaning of later input.
            const double a = value<double>(in);
            const double b = value<double>(in);
            // Converting a NaN or an out-of-range double to int is undefined, so b is made finite
            // and clamped first: 1e300 becomes 1,000,000 and NaN becomes 0. The double a goes in
            // as it is.
            if (what == 0) field.set_gone(index);
            else if (what == 1) field.set_finished(index);
            else if (what == 2) field.set_link(index, a, std::isfinite(b) ? static_cast<int>(std::clamp(b, -1e6, 1e6)) : 0);
            else field.claim(index, a, b);
            break;
        }
        default: {
            // From no entries to four, so the list can be shorter or longer than the three cars.
            std::vector<double> progress(in.u8() % 5);
            for (double& p : progress) p = value<double>(in);
            const double lap = value<double>(in);
            field.set_progress(progress, lap);
            field.update_ghosts(tick);
            break;
        }
        }
        // The bounds are tested after every operation, so an abort points at the one that broke
        // them.
        check(field.hits_pending() <= kelv::net::NetField::kMaxHits);
        for (const auto& car : field.cars) {
            check(car.remote.pending() <= kelv::net::RemoteCar::kMaxPending);
            check(car.remote.pasts() <= kelv::net::RemoteCar::kMaxPasts);
            // The limit on how far prediction runs ahead of the base tick holds only for a car
            // that has a state.
            check(car.remote.predicted_tick() - car.remote.base_tick() <= kelv::net::RemoteCar::kMaxAhead ||
                  !car.remote.has_state());
        }
    }
    (void)field.take_flags();
    return 0;
}
