#include "tool/commands.h"

namespace kelv::tool {

int cmd_textures(Disc&, const Args&) { return kelvtool::not_built("textures"); }

} // namespace kelv::tool
