/*
 * Ties a race to its online session, and both step hooks do nothing while none is attached.
 * online_before_world has to run first in a step, since the clock it stores in online_clock is
 * what online_after_flow hands on.
 */
#include "game/race/screen/online_step.h"
#include "game/race/screen/race_run.h"

namespace kelv {

void Race::attach_online(net::NetRace* race) {
    online = race;
    ::kelv::attach_online(race, {world->pit_log_on, world->pit_log, world->car_opacities, world->session.get()},
                          race ? world->prediction_tire_change() : net::NetRace::TireChange{});
}

void Race::online_before_world() {
    if (!online) return;
    online_clock = online_before_step(*online, flow);
}

void Race::online_after_flow(const race::RaceFlow::Events& events) {
    if (!online) return;
    const std::span<const race::CarState> cars = world->simulation->cars();
    // With no inputs an empty one stands in, so inputs[0] is not read from an empty list.
    online_after_step(*online, {world->pit_log_on, world->pit_log, world->car_opacities, world->session.get()}, flow, events,
                      online_clock, cars, world->lap_length(), inputs.empty() ? empty_input() : inputs[0]);
}

} // namespace kelv
