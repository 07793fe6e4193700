// The Forelap edition's program over an arbitrary image: its routines located (records taken
// from the image's own words, so they may match once, twice or at a wrong place), its areas'
// store, the check against them, a Forelap Program's reads and apply.
//
// Input: bytes 0 to 3 the base address, byte 4 whether the check places the areas, bytes 5
// and 6 a start word for the records; the rest is the image.

#include "engine/base/log.h"
#include "engine/sim/exact/code_index.h"
#include "game/program/program.h"
#include "game/program/program_tables_forelap.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelv::sim;
    torv::log_set_level(torv::LogLevel::Error);
    if (size < 7) return 0;
    const std::uint32_t base = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const bool placed = data[4] & 1;
    const std::uint32_t start = data[5] | data[6] << 8;
    const std::span<const std::uint8_t> image(data + 7, size - 7);

    const torv::sim::exact::CodeIndex index(image, base, 0, {.mix_loaded_data = true});
    std::vector<ForelapProgram::Routine> routines;
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint32_t at = start + 2 * i, n = 1 + i;
        if (std::uint64_t{at} + n > index.words.size()) break;
        routines.push_back({"r", torv::sim::exact::code_signature(std::span(index.words).subspan(at, n)), n,
                            base + 4 * at});
    }
    const ForelapProgram located = ForelapProgram::locate(image, base, routines);
    if (located.places.size() != routines.size()) __builtin_trap();
    (void)ForelapProgram::locate(image, base);

    const TableCheck check = check_forelap_tables(image, base, placed);
    if (check.rows.size() != 17) __builtin_trap();
    for (const auto& row : check.rows)
        if (row.differing > row.table.bytes.size() || (!placed && row.found_at != 0)) __builtin_trap();

    auto core = std::make_shared<torv::CoreImage>();
    core->load = base;
    core->memory.assign(image.begin(), image.end());
    core->size = static_cast<std::uint32_t>(core->memory.size());
    const Program program = Program::from_core(core, true);
    auto pd = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    ForelapProgram recognised = located;
    recognised.recognized = true;
    if (!recognised.apply(program, pd)) __builtin_trap();
    for (std::uint32_t a = 0x5031D0; a < 0x503210; ++a) (void)program.b(a);
    return 0;
}
