#include "game/three/three.h"
  #  include "game/one/one.h"
