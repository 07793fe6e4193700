#include "game/sim/rules/step_forms.h"

namespace kelv::sim::rules {

std::vector<std::string>& step_calls() {
    thread_local std::vector<std::string> calls;
    return calls;
}

void note_step_call(const char* name) {
    auto& calls = step_calls();
    // A long race would grow the log without end; tests read a few steps.
    if (calls.size() < 4096) calls.emplace_back(name);
}

F steer_unit(F steer) {
    // 12/π: one unit is 15 degrees.
    const F y = torv::ee::mul(steer, F{0x40747648u});
    if (torv::ee::compare(y, F{0x3F800000u}) > 0) return F{0x3F800000u};
    if (torv::ee::compare(y, F{0xBF800000u}) < 0) return F{0xBF800000u};
    return y;
}

} // namespace kelv::sim::rules
