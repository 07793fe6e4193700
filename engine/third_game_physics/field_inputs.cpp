#include "engine/third_game_physics/field_inputs.h"

namespace torv::sim::exact {

namespace {

thread_local PodSpringRate installed = nullptr;

} // namespace

F pod_spring(const Car& car, int wheel, F rate) { return installed ? installed(car, wheel, rate) : rate; }

void use_pod_spring(PodSpringRate rate) { installed = rate; }

} // namespace torv::sim::exact
