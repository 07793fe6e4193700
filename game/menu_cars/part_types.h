#pragma once

// The part types' owned-bit layout lives with the game state, below the menus and races.
#include "game/session/part_types.h"
