#pragma once

// The menus' own tables in the program image: the maker, tuner, country and category names.

#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace kelv::menu {

struct ProgramTables {
    std::map<int, std::string> makers, tuners, countries, categories;

    // Finds the name tables in the program image's bytes loaded at `base`.
    static ProgramTables find(std::span<const std::uint8_t> bytes, std::uint32_t base);
};

} // namespace kelv::menu
