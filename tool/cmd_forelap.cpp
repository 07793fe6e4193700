#include "tool/commands.h"

namespace kelvtool {

int cmd_forelap(Disc&, const Args&) { return not_built("forelap"); }

} // namespace kelvtool
