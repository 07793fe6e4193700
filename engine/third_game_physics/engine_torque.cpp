#include "engine/third_game_physics/engine_torque.h"

#include "engine/sim/exact/lookup.h"

namespace torv::sim::exact {

namespace {

thread_local EngineStandIn* installed = nullptr;

F read(F throttle) {
    const std::int16_t n = installed->count < 0 ? std::int16_t{0} : installed->count > 8 ? std::int16_t{8} : installed->count;
    return lookup(n, installed->throttle.data(), installed->torque.data(), throttle);
}

} // namespace

void use_engine_stand_in(EngineStandIn* stand_in) { installed = stand_in; }

F engine_output(Car&, F throttle) {
    if (!installed) return F{};
    ++installed->output_calls;
    return read(throttle);
}

F engine_torque(Car&, F throttle) {
    if (!installed) return F{};
    ++installed->torque_calls;
    return read(throttle);
}

} // namespace torv::sim::exact
