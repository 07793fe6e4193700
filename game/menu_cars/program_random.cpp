/*
 * Draws through the race simulation's generator, resuming from and updating the stored `state`.
 */
#include "game/menu_cars/program_random.h"

#include "game/sim/ai/grid.h"

namespace kelv::menu {

float ProgramRandom::next01() {
    sim::ai::RaceRandom random{state};
    const float r = random.next();
    state = random.state;
    return r;
}

} // namespace kelv::menu
