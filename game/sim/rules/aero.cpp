#include "game/sim/rules/aero.h"

namespace kelv::sim::rules {

void aero(torv::sim::exact::Car&, ChassisExtra&, std::uint8_t, F, const AeroGlobals&) {}

} // namespace kelv::sim::rules
