#include "game/race/flow/session_flow.h"

#include "game/race/flow/race_flow.h"
#include "game/sim/ai/field.h"
#include "game/sim/session.h"

#include <algorithm>

namespace kelv::race {

void hand_flow_to_session(const RaceFlow& flow, sim::Session& session, std::size_t count,
                          std::size_t only) {
    const std::size_t n = std::min({flow.cars.size(), session.sim_cars.size(), count});
    if (session.back_crossings.size() < session.sim_cars.size())
        session.back_crossings.resize(session.sim_cars.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (only != SIZE_MAX && i != only) continue;
        session.set_crossings(i, flow.cars[i].crossings);
        session.back_crossings[i] = flow.cars[i].back_crossings;
        session.set_rank(i, flow.place(i));
    }
}

void release_rolling_start(sim::Session& session, sim::ai::Field* field, std::size_t car) {
    if (!field || field->release_rolling(car)) session.release_start(static_cast<int>(car));
}

} // namespace kelv::race
