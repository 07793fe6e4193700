#include "game/sim/program_tables_forelap.h"

#include "game/sim/program.h"

namespace kelv::sim {
namespace {

constexpr const char* kRoutineNames[] = {
    "the car spec builder (Pistaro 3's spec)",
    "  its chassis helper",
    "  its engine helper",
    "the database's loader (specdb/VX4_FORELAP1000)",
    "a part's row by its id",
};

} // namespace

ForelapProgram ForelapProgram::locate(std::span<const std::uint8_t>, std::uint32_t) {
    ForelapProgram program;
    for (const char* what : kRoutineNames) program.places.push_back({what, 0, "not found"});
    return program;
}

ForelapProgram ForelapProgram::locate(const Program& program) {
    if (!program.image) return locate(std::span<const std::uint8_t>{}, 0);
    return locate(program.image->memory, program.base);
}

const ProgramTable* forelap_table_at(std::uint32_t) { return nullptr; }

void forelap_checked(const std::shared_ptr<const torv::CoreImage>&, bool) {}

} // namespace kelv::sim
