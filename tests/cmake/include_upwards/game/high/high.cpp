#include "game/high/high.h"
#include "tool/commands.h"
