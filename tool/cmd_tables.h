#pragma once

// The program report of the tables command over a program already loaded, so that a test
// can hand it a program of its own choosing.

#include "engine/base/program_image.h"
#include "game/sim/program.h"

namespace kelv::tool {

// Prints how the program is served, its table check and the tables located by their
// routines in `image`; returns 0.
int tables_report(const sim::Program& program, const torv::CoreImage& image);

} // namespace kelv::tool
