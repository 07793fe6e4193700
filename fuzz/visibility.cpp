// "Vls0" visibility tables: parse (never throws), then queries at the samples and the grid's
// corners.

#include "engine/course/visibility.h"
#include "fuzz/support/fuzz_input.h"

// Checks the parsed table against itself before querying it: the grid has one cell per column and
// row, cells name existing samples, and samples name existing sets. No guard surrounds the calls,
// so an exception from any of them ends the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    const auto table = torv::course::Visibility::parse(bytes);
    // Widened first, so the product is taken in size_t.
    if (table.cells.size() != std::size_t{table.columns} * table.rows) __builtin_trap();
    for (const auto& cell : table.cells)
        for (std::uint32_t s : cell)
            if (s >= table.samples.size()) __builtin_trap();
    for (const auto& sample : table.samples)
        if (sample.set >= table.sets.size()) __builtin_trap();
    std::size_t asked = 0;
    for (const auto& sample : table.samples) {
        if (++asked > 64) break;
        (void)table.visible(sample.x, sample.y, sample.z);
    }
    for (float x : {-1e30f, 0.0f, table.x0, 1e30f})
        for (float z : {-1e30f, 0.0f, table.z0, 1e30f}) (void)table.visible(x, 0.0f, z);
    return 0;
}
