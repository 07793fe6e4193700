#pragma once

// The one host-float-to-integer conversion of the options and the menu natives.
//
// Threads: a plain function; any thread.

#include <cstdint>

namespace kelv::menu::args {

// Toward zero, saturated, NaN 0.
std::int32_t to_int(float value);

} // namespace kelv::menu::args
