// The .psu reader over hostile files: a folder that reads has a plain name, files with plain
// names, and no more file bytes than the input holds.

#include "engine/saves/psu.h"
#include "fuzz/support/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torv::ps2::McDir folder;
    try {
        folder = torv::ps2::read_psu(kelv::fuzz::bytes(data, size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    if (!torv::ps2::valid_name(folder.name)) std::abort();
    std::size_t total = 0;
    for (const auto& file : folder.files) {
        if (!torv::ps2::valid_name(file.name)) std::abort();
        total += file.bytes.size();
    }
    if (total > size) std::abort();
    return 0;
}
