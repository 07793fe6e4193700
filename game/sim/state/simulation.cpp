/*
 * Holds the simulation interface's destructor and its empty default for `release_start`.
 */
#include "game/sim/state/simulation.h"

namespace kelv::race {

Simulation::~Simulation() = default;

void Simulation::release_start(int) {}

} // namespace kelv::race
