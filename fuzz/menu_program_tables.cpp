// ProgramTables::find over arbitrary memory (based where its first word says) and
// from_core over the same bytes as a program image file.

#include "game/program/name_lists.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t base = 0;
    if (size >= 4) std::memcpy(&base, data, 4);
    (void)kelv::menu::ProgramTables::find({data, size}, base);
    (void)kelv::menu::ProgramTables::from_core({data, size});
    return 0;
}
