#include "tool/commands.h"

namespace kelvtool {

using namespace kelv;

int cmd_sweep(Disc&, const Args&) { return kelvtool::not_built("sweep"); }

} // namespace kelvtool
