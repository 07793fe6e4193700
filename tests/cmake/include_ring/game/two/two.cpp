#include "game/two/two.h"
