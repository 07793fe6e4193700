#include "tool/commands.h"

namespace kelv::tool {

int cmd_state_hash(Disc&, const Args&) { return kelvtool::not_built("state-hash"); }
int cmd_car_digests(Disc&, const Args&) { return kelvtool::not_built("car-digests"); }

} // namespace kelv::tool
