/*
 * Copies a race flow's per-car counts and places into the session and ends rolling starts, with
 * car indices checked against both car lists before the flow's counts are read.
 */
#include "game/race/flow/session_flow.h"

#include "game/race/flow/race_flow.h"
#include "game/sim/ai/field.h"
#include "game/sim/session.h"

#include <algorithm>

namespace kelv::race {

namespace {

// The session's backward crossings, one a car.
void grow_back_crossings(sim::Session& session) {
    // Grows and never shrinks, so counts already held by other cars survive.
    if (session.back_crossings.size() < session.sim_cars.size())
        session.back_crossings.resize(session.sim_cars.size(), 0);
}

} // namespace

void hand_flow_to_session(const RaceFlow& flow, sim::Session& session, std::size_t count,
                          std::size_t only) {
    const std::size_t n = std::min({flow.cars.size(), session.sim_cars.size(), count});
    grow_back_crossings(session);
    for (std::size_t i = 0; i < n; ++i) {
        if (only != SIZE_MAX && i != only) continue;
        hand_crossings_to_session(flow, session, i);
        session.set_rank(i, flow.place(i));
    }
}

void hand_crossings_to_session(const RaceFlow& flow, sim::Session& session, std::size_t car) {
    if (car >= flow.cars.size() || car >= session.sim_cars.size()) return;
    // Repeated here because this function is also called on its own, and the write below indexes
    // the list by car.
    grow_back_crossings(session);
    session.set_crossings(car, flow.cars[car].crossings);
    session.back_crossings[car] = flow.cars[car].back_crossings;
}

void release_rolling_start(sim::Session& session, sim::ai::Field* field, std::size_t car) {
    // Without a field the start ends at once; with one, a false answer leaves the session's start
    // held.
    if (!field || field->release_rolling(car)) session.release_start(static_cast<int>(car));
}

} // namespace kelv::race
