#include "tool/commands.h"

namespace kelv::tool {

int cmd_tables(Disc&, const Args&) { return kelvtool::not_built("tables"); }

} // namespace kelv::tool
