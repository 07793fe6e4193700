#include "tool/commands.h"

namespace kelv {

int cmd_forelap(Disc&, const kelvtool::Args&) { return kelvtool::not_built("forelap"); }

} // namespace kelv
