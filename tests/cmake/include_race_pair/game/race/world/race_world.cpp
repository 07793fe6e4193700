/*
 * Returns a constant, which flow() passes on as its own.
 */
#include "game/race/world/race_world.h"
int world() { return 1; }
