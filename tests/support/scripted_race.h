#pragma once

// A race run over car states its test sets: a simulation of scripted states, and the step
// that puts a race on a round lap over them. Header only; callers link kelv_race.

#include "game/race/screen/race_run.h"
#include "game/sim/state/simulation.h"
#include "tests/support/round_lap.h"

#include <functional>
#include <span>
#include <vector>

namespace kelv::test {

// Car states set by the test; a step runs the test's function over them.
struct ScriptedSim : race::Simulation {
    std::vector<race::CarState> states;
    std::function<void(std::vector<race::CarState>&)> next;
    void step(std::span<const race::CarInput>, float) override {
        if (next) next(states);
    }
    std::span<const race::CarState> cars() const override { return states; }
};

// Gives `race` a round lap and `sim` in place of its simulation: the world's cars standing at
// distance 10, the flow begun again on them.
inline void script_race(Race& race, ScriptedSim& sim) {
    round_lap(*race.world);
    sim.states.assign(race.world->simulation->cars().begin(), race.world->simulation->cars().end());
    for (auto& s : sim.states) {
        s.distance = 10;
        s.speed = 0;
        s.velocity = {0, 0, 0};
    }
    race.world->simulation = &sim;
    race.flow.begin(race.flow_setup(), sim.states);
}

} // namespace kelv::test
