// The HUD, over the movies.
#pragma once
#include "game/race/movie/strobe_movie.h"
int hud();
