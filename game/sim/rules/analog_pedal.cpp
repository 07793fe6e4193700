/*
 * Lifts pedal travel onto a floor: with floor 0.2, an input of 0.5 answers 0.6 and 1 stays 1. Zero
 * answers the floor itself, so callers must treat a released pedal apart.
 */
#include "game/sim/rules/analog_pedal.h"

namespace kelv::sim::rules {

torv::ee::F analog_pedal(torv::ee::F floor, torv::ee::F x) {
    // Flipping the sign bit negates x, giving 1 - x.
    const torv::ee::F rest = torv::ee::add(torv::ee::F{0x3F800000u}, torv::ee::F{x.bits ^ 0x80000000u});
    return torv::ee::add(x, torv::ee::mul(floor, rest));
}

torv::ee::F analog_pedal(const PadTables& tables, torv::ee::F x) { return analog_pedal(tables.analog_jump, x); }

} // namespace kelv::sim::rules
