#pragma once
#include "game/three/three.h"
