#include "game/sim/rules/engine_start.h"

#include "game/program/program.h"
#include "game/sim/rules/fuel.h"

namespace kelv::sim::rules {

using namespace torv::ee;

std::vector<std::string>& start_calls() {
    thread_local std::vector<std::string> calls;
    return calls;
}

namespace {
void note(const char* name) {
    auto& calls = start_calls();
    // A long race would grow the log without end; tests read a few calls.
    if (calls.size() < 4096) calls.emplace_back(name);
}
} // namespace

F turbo_boost(const EngineCopy&, std::int32_t, int) {
    note("turbo_boost");
    return F{};
}

} // namespace kelv::sim::rules
