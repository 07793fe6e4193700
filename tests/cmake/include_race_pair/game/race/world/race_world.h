// The race world, over the race flow.
#pragma once
#include "game/race/flow/race_flow.h"
int world();
