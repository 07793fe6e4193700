/*
 * Passes on world()'s value, so flow() needs the world library.
 */
#include "game/race/flow/race_flow.h"
#include "game/race/world/race_world.h"
int flow() { return world(); }
