#include "engine/low/low.h"
#include "game/high/high.h"
