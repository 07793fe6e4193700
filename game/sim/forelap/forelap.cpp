/*
 * Keeps the stage log's switch and list per thread, so each thread sees only its own.
 */
#include "game/sim/forelap/forelap.h"

namespace kelv::sim::forelap {

namespace {

thread_local bool g_logging = false;

} // namespace

std::vector<std::string>& calls() {
    thread_local std::vector<std::string> c;
    return c;
}

void log_calls(bool on) { g_logging = on; }
bool logging_calls() { return g_logging; }

} // namespace kelv::sim::forelap
