#include "game/race/flow/session_flow.h"

#include "game/race/flow/race_flow.h"
#include "game/sim/ai/field.h"
#include "game/sim/session.h"

#include <algorithm>

namespace kelv::race {

void hand_flow_to_session(const RaceFlow& flow, sim::Session& session) {
    const std::size_t n = std::min(flow.cars.size(), session.sim_cars.size());
    if (session.back_crossings.size() < n) session.back_crossings.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        session.set_crossings(i, flow.cars[i].crossings);
        session.back_crossings[i] = flow.cars[i].back_crossings;
        session.set_rank(i, flow.place(i));
    }
}

void release_rolling_start(sim::Session& session, sim::ai::Field* field, std::size_t car) {
    if (!field || field->release_rolling(car)) session.release_start(static_cast<int>(car));
}

} // namespace kelv::race
