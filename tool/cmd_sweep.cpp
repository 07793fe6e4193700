#include "tool/commands.h"

namespace kelv::tool {

int cmd_sweep(Disc&, const Args&) { return kelvtool::not_built("sweep"); }

} // namespace kelv::tool
