/*
 * Reports a command as not built on stderr and returns 1.
 */
#include "tool/commands.h"

#include <cstdio>

namespace kelvtool {

using namespace kelv;

int not_built(const char* name) {
    std::fprintf(stderr, "%s: not built yet\n", name);
    return 1;
}

} // namespace kelvtool
