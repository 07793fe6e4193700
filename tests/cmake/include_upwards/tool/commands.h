#pragma once
#include "game/high/high.h"
