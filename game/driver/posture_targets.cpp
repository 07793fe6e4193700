#include "game/driver/driver_limits.h"
#include "game/driver/driving_posture.h"

#include "engine/base/ee_constants.h"

namespace kelv::race::posture {

void set_column(Places& places, V3 column) {
    places.column = column;
    places.wheel_frame = matrix(between(V3{0x80000000u, 0x80000000u, kMinusOne}, column));
}

void set_reclined(Controls& controls) {
    controls.reclined = 1;
    controls.yaw_reach = limited(F{0x3EB33333u}, torv::ee::constants::kZero, kOne);
}

} // namespace kelv::race::posture
