/*
 * Sets up a simulation session with cars spaced round a ring road, gives each a starting speed and
 * a constant input, then runs the warm-up steps.
 */
#include "tests/support/net_ring.h"

#include "game/course/runway.h"
#include "tests/support/driving_car.h"
#include "tests/support/field_disc.h"

#include <cmath>

namespace kelv::test {

NetRing::NetRing(std::size_t cars, int warm_steps, bool reversed) {
    FieldDiscSpec spec;
    const Rnw4 road = field_ring(spec);
    auto runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
    program = spec_program(driving_program_bytes());
    std::vector<sim::Entry> entries(cars);
    for (sim::Entry& e : entries) e.equipment = full_car(db);
    sim::Session::Options options;
    options.settle_steps = 0;
    session = std::make_unique<sim::Session>(db.db(), program, runway, entries, std::nullopt, &options);
    for (std::size_t k = 0; k < cars; ++k) {
        // Three cars start at 0, 0.3 and 0.6 rad, or 0.6, 0.3 and 0 when reversed. The spacing is
        // fixed, so 21 cars reach 6.0 rad, just short of a full turn.
        const float a = 0.3f * static_cast<float>(reversed ? cars - 1 - k : k);
        drive_turbo_car(*session, k, program,
                        {spec.radius * std::cos(a), spec.radius * std::sin(a), 0, 3.14159265f + a}, 12.0f);
    }
    inputs.resize(cars);
    for (race::CarInput& in : inputs) {
        in.throttle = 0.4f;
        in.steer = 0.1f;
    }
    // Comes last because stepping reads inputs; zero warm steps leave the cars at their starting
    // places.
    step(warm_steps);
}

void NetRing::step(int steps) {
    for (int k = 0; k < steps; ++k) session->step_once(inputs);
}

} // namespace kelv::test
