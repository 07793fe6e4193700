#include "tool/commands.h"

namespace kelvtool {

using namespace kelv;

int cmd_photo(Disc&, const Args&) { return kelvtool::not_built("photo"); }

} // namespace kelvtool
