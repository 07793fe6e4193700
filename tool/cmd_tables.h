#pragma once

// The tables command's parts that need no disc: the program report over a program already
// loaded (so that a test can hand it a program of its own choosing) and the site survey.

#include "engine/base/program_image.h"
#include "game/program/program.h"
#include "game/program/program_code.h"

#include <string>
#include <string_view>

namespace kelvtool {


// Prints how the program is served, its table check and the tables located by their
// routines in `image`; returns 0.
int tables_report(const kelv::sim::Program& program, const torv::CoreImage& image);
// The survey's lines for a sites list (name, table, -, routine start, length, -, index,
// formed address) over the code; lines that do not parse are passed over.
std::string survey_sites(const kelv::sim::ProgramCode& code, std::string_view sites);

} // namespace kelvtool
