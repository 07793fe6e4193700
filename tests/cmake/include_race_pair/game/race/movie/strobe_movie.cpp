/*
 * Returns a constant, which hud() passes on as its own.
 */
#include "game/race/movie/strobe_movie.h"
int movie() { return 0; }
