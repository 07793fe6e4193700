#include "tool/commands.h"

#include <cstdio>
#include <cstring>

namespace kelvtool {

using namespace kelv;
namespace {

struct SimCommand {
    const char* name;
    const char* usage;
    std::size_t min_args;
};

constexpr SimCommand kSimCommands[] = {
    {"car", "<disc> [car label]", 0},
    {"road", "<disc> [course]", 0},
    {"drive", "<disc> <car label> <course> [seconds] [straight | careful]", 2},
};

} // namespace

int sim_main(int argc, char** argv) {
    if (argc < 3) return -1;
    for (const SimCommand& command : kSimCommands) {
        if (std::strcmp(argv[1], command.name) != 0) continue;
        if (static_cast<std::size_t>(argc - 3) < command.min_args) return -1;
        return kelvtool::not_built(command.name);
    }
    return -1;
}

void sim_usage() {
    for (const SimCommand& command : kSimCommands) std::fprintf(stderr, "  %-13s %s\n", command.name, command.usage);
}

} // namespace kelvtool
