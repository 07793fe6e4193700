/*
 * Resets the hybrid state and fills the motor's store; hybrid_start must come first, as it clears
 * that store.
 */
#include "game/sim/rules/drive_start.h"

namespace kelv::sim::rules {

void hybrid_start(HybridState& state) {
    state.motor_store = F{};
    state.charge_word = 0x3F800000u;
    state.box_state = {};
}

void motor_start(HybridState& state, const MotorTables& tables) {
    const F capacity = tables.capacity;
    state.motor_store = (capacity.bits & 0x7F800000u) != 0 ? torv::ee::mul(F{0x3F800000u}, capacity)
                                                           : F{capacity.bits & 0x80000000u};
    // The 1.0 from hybrid_start has no low bits set and passes unchanged.
    state.charge_word &= 0xFFFF0000u;
}

} // namespace kelv::sim::rules
