// The compiled-script reader and its listing on arbitrary bytes: every input is read whole or
// refused with a FormatError.

#include "engine/base/error.h"
#include "game/script/adch.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto script = kelv::script::Script::parse(std::span(data, size));
        (void)kelv::script::disassemble(*script.code, 0);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
