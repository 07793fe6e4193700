#pragma once

// The Forelap edition's program: whether its build is recognised, its built-in areas and
// its once-only check. Until its routines and areas are carried here, no build is
// recognised, no area holds any address and the check does nothing, so a Forelap program
// reads everything from its image.
//
// Threads: every call may run on any thread.

#include "game/sim/program_tables.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv {
struct CoreImage;
}

namespace kelv::sim {

struct Program;

struct ForelapProgram {
    struct Place {
        const char* what = "";
        std::uint32_t address = 0;
        const char* how = "not found";
    };

    bool recognized = false;
    std::vector<Place> places;

    static ForelapProgram locate(std::span<const std::uint8_t> image, std::uint32_t base);
    static ForelapProgram locate(const Program& program);
};

// The area of the Forelap store that holds the address, or null.
const ProgramTable* forelap_table_at(std::uint32_t address);

// The once-only check of a Forelap image and its log lines.
void forelap_checked(const std::shared_ptr<const torv::CoreImage>& image, bool placed);

} // namespace kelv::sim
