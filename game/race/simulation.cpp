/*
 * Defines the Simulation destructor outside its class, with the default behaviour.
 */
#include "game/race/simulation.h"

namespace kelv::race {

Simulation::~Simulation() = default;

} // namespace kelv::race
