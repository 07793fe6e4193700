#include "tool/commands.h"

namespace kelv::tool {

int cmd_ai(Disc&, const Args&) { return kelvtool::not_built("ai"); }

} // namespace kelv::tool
