#include "game/sim/forelap/analog_pedal.h"

namespace kelv::sim::forelap {

torv::ee::F analog_pedal(const rules::PadTables& tables, torv::ee::F x) {
    const torv::ee::F rest = torv::ee::add(torv::ee::F{0x3F800000u}, torv::ee::F{x.bits ^ 0x80000000u});
    return torv::ee::add(x, torv::ee::mul(tables.analog_jump, rest));
}

} // namespace kelv::sim::forelap
