#include "tool/commands.h"

namespace kelv::tool {

int cmd_photo(Disc&, const Args&) { return kelvtool::not_built("photo"); }

} // namespace kelv::tool
