/*
 * Raises a pedal value toward 1 by a floor taken from the controller tables or from the controls.
 */
#include "game/sim/forelap/analog_pedal.h"

#include "game/sim/forelap/pad_input.h"

namespace kelv::sim::forelap {

namespace {

// Floor 0.2 turns 0.5 into 0.6 and leaves 1 at 1; an input of 0 would return the floor itself.
torv::ee::F floored(torv::ee::F floor, torv::ee::F x) {
    const torv::ee::F rest = torv::ee::add(torv::ee::F{0x3F800000u}, torv::ee::F{x.bits ^ 0x80000000u});
    return torv::ee::add(x, torv::ee::mul(floor, rest));
}

} // namespace

torv::ee::F analog_pedal(const rules::PadTables& tables, torv::ee::F x) { return floored(tables.analog_jump, x); }

torv::ee::F analog_pedal(const Controls& controls, torv::ee::F x) { return floored(controls.pedal_floor, x); }

} // namespace kelv::sim::forelap
