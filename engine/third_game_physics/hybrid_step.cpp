/*
 * Clears the flow byte for layout 7 and leaves other cars alone.
 */
#include "engine/third_game_physics/hybrid_step.h"

#include "engine/third_game_physics/hybrid_store.h"

namespace torv::sim::exact {

void hybrid_step(Car& car) {
    if (car.p.d.layout == 7) set_hybrid_flow(car, 0);
}

} // namespace torv::sim::exact
