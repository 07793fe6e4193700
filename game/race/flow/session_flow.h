#pragma once

// What a race flow hands the simulation after each of its steps, shared by every headless
// race that runs a flow over a session: crossing counts, backward crossings and places, and
// the release of rolling starts.
//
// Threads: the caller's; the flow and the session are used by one thread at a time.

#include <cstddef>
#include <cstdint>

namespace kelv::sim {
class Session;
}
namespace kelv::sim::ai {
class Field;
}

namespace kelv::race {

class RaceFlow;

// For every car both know below `count` (only car `only` when it is not SIZE_MAX): the flow's crossings,
// backward crossings (the session's list grown with zeros to its car count) and place.
void hand_flow_to_session(const RaceFlow& flow, sim::Session& session, std::size_t count = SIZE_MAX,
                          std::size_t only = SIZE_MAX);
// The flow's crossings and backward crossings of one car both know, its session rank left as it
// is: a car just loaded from a recorded moment keeps that moment's rank.
void hand_crossings_to_session(const RaceFlow& flow, sim::Session& session, std::size_t car);
// The car's rolling start ends; with a field only when the field lets the car go.
void release_rolling_start(sim::Session& session, sim::ai::Field* field, std::size_t car);

} // namespace kelv::race
