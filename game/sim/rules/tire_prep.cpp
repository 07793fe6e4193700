#include "game/sim/rules/tire_prep.h"

namespace kelv::sim::rules {

void prep_tires(torv::sim::exact::Car&, Extra&, const WheelLayout&, const Tables&, const std::array<F, 3>*) {}

} // namespace kelv::sim::rules
