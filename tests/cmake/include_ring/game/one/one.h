// Three folders whose libraries include each other round a ring, never two both ways.
#pragma once
#include "game/two/two.h"
