#pragma once

// The race's side of an online race: attaching it to the world's pit services and session,
// and the live step's two hooks (the step clock before the world's step; after the flow's
// step the progress, remote opacities, pit services, the player's snapshot, this step's
// finishes and the finishes other players claimed). `Race` calls them with its world's parts.
//
// Bad input: claims for car 0 or for cars the flow lacks reach the flow, which refuses them;
// progress is reported for the cars both the flow and the world hold, 0 for the other rows.
//
// Threads: the thread that steps the race.

#include "game/net/net_race.h"
#include "game/race/flow/race_flow.h"
#include "game/race/world/race_world.h"
#include "game/sim/state/simulation.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kelv {

// The online step clock in flow ticks: while the countdown is above 1, (countdown - 1) x -50
// (the time still to go before the start), else the flow's clock.
std::int64_t online_step_clock(std::int32_t countdown, std::int64_t flow_clock);

// Each flow row's progress: crossings x lap + distance, less a lap for a row without a
// crossing whose car stands in the second half of the lap; in doubles.
std::vector<double> online_progress(const race::RaceFlow& flow, std::span<const race::CarState> cars, float lap_length);

// The world's parts an online race touches.
struct OnlineWorld {
    bool& pit_log_on;
    std::vector<RaceWorld::PitEvent>& pit_log;
    std::vector<float>& car_opacities;
    sim::Session* session = nullptr;
};

// Sets the pit-service switch exactly when `online` is set and empties the list; with a race,
// hands it `tire_change` and, with a session, attaches it.
void attach_online(net::NetRace* online, OnlineWorld world, const net::NetRace::TireChange& tire_change);

// Before the world's step: the step clock, handed to the online race; returns it.
std::int64_t online_before_step(net::NetRace& online, const race::RaceFlow& flow);

// After the flow's step, with the clock taken before the world's step, the world's cars and
// lap length, this step's events and the player's input.
void online_after_step(net::NetRace& online, OnlineWorld world, race::RaceFlow& flow, const race::RaceFlow::Events& events,
                       std::int64_t clock_before, std::span<const race::CarState> cars, float lap_length,
                       const race::CarInput& input);

} // namespace kelv
