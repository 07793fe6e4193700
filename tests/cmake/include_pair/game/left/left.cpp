/*
 * Passes on right()'s value, so linking left() needs the right library.
 */
#include "game/left/left.h"
#include "game/right/right.h"
int left() { return right(); }
