#include "game/sim/rules/chassis.h"

#include "engine/base/ee_math.h"

namespace kelv::sim::rules {

using namespace torv::ee;

void hub_offsets_xy(Car&, const WheelLayout&) {}
void hub_offsets_z(Car&, const WheelLayout&) {}
F wheel_angle(const Car&, const SteerExtra&, const WheelLayout&, int, F) { return F{}; }
void wheel_spin(Car&, std::array<F, 4>&, const WheelLayout&, F, std::uint8_t, F, F, F) {}
BumpTables bump_tables(const Program&, std::uint8_t) { return BumpTables{}; }
SpeedTables speed_tables(const Program&, std::uint8_t) { return SpeedTables{}; }

} // namespace kelv::sim::rules
