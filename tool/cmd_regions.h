#pragma once

// The routine matching of the regions command, over two code indexes and the text of a
// functions list, without a disc.

#include "game/program/program_code.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvtool {


struct RegionMap {
    std::string functions; // the .functions.tsv lines
    std::string data;      // the .data.tsv lines
    std::size_t routines = 0;
    std::size_t once = 0;
    std::size_t several = 0;
    std::size_t none = 0;
    std::size_t pairs = 0;
};

// Carries the routines of the list (start and end addresses in `reference`) over to `code`.
RegionMap map_regions(const kelv::sim::ProgramCode& reference, const kelv::sim::ProgramCode& code, std::string_view functions);

} // namespace kelvtool
