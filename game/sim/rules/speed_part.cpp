#include "game/sim/rules/speed_part.h"

namespace kelv::sim::rules {

void speed_part_params(NearExtra& near, const Spec&) { near.x1078 = {}; }

} // namespace kelv::sim::rules
