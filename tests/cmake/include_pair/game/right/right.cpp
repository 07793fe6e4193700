/*
 * Calls nothing from left; only the include points back there.
 */
#include "game/right/right.h"
#include <cstdio>
#include "game/left/left.h"
int right() { return 0; }
