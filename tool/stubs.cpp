#include "tool/commands.h"

#include <cstdio>

namespace kelvtool {

using namespace kelv;

int not_built(const char* name) {
    std::fprintf(stderr, "%s: not built yet\n", name);
    return 1;
}

int cmd_save(kelv::Disc&, const Args&) { return not_built("save"); }
int cmd_xfer(kelv::Disc&, const Args&) { return not_built("xfer"); }

} // namespace kelvtool

namespace kelvtool {

int cmd_cardb(Disc&, const Args&) { return kelvtool::not_built("cardb"); }
int cmd_script_ops(Disc&, const Args&) { return kelvtool::not_built("script-ops"); }

} // namespace kelvtool
