#include "tool/commands.h"

namespace kelv::tool {

int cmd_regions(Disc&, const Args&) { return kelvtool::not_built("regions"); }

} // namespace kelv::tool
