#pragma once

// The steering tables of the program tables; the first word is the steering-offset mode,
// which the tyre forces read too. The other fields come with the steering steps.
//
// Threads: a plain value; read from any thread once built.

#include <cstdint>

namespace kelv::sim::rules {

struct SteerTables {
    std::int32_t offset_mode = 0; // 0 no offset, 1 added to the steer, 2 in place of it
};

} // namespace kelv::sim::rules
