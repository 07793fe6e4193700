// The race flow, which reaches up into the race world.
#pragma once
#include "game/race/simulation.h"
int flow();
