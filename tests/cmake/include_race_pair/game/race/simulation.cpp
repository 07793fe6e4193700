#include "game/race/simulation.h"
