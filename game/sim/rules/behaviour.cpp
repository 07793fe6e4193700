/*
 * Builds the value anew on each call; the attitude step keeps one static copy.
 */
#include "game/sim/rules/behaviour.h"

namespace kelv::sim::rules {

torv::sim::Behaviour behaviour() { return torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia); }

} // namespace kelv::sim::rules
