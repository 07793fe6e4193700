#include "game/one/one.h"
