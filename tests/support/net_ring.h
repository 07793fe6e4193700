#pragma once

// A simulation session of turbo cars rolling round the field ring, for the online race's
// remote cars: car k starts 0.3 rad further round the ring than car k - 1 (with `reversed`,
// where car n - 1 - k would), all at 12 m/s, and the field has run 30 steps at part throttle. Pure code without GoogleTest, so
// benchmarks can use it too.

#include "game/program/program.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/spec_fixtures.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kelv::test {

struct NetRing {
    explicit NetRing(std::size_t cars = 2, int warm_steps = 30, bool reversed = false);
    // One step of every car at part throttle (or the inputs given).
    void step(int steps = 1);
    // The steady part-throttle input of every car.
    std::vector<race::CarInput> inputs;

    sim::Program program;
    PartDb db;
    std::unique_ptr<sim::Session> session;
};

} // namespace kelv::test
