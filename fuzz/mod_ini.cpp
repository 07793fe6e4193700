// A mod.ini as its author wrote it: the priority rewrite and the scanner's reading of it.

#include "engine/vfs/mods.h"
#include "game/mods/mod_order.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const std::string_view text = kelv::fuzz::text(data, size);
        (void)torv::parse_mod_ini(text);
        // Setting the number twice gives what setting it once gave.
        const std::string once = kelv::settings::with_priority(text, -7);
        if (kelv::settings::with_priority(once, -7) != once) __builtin_trap();
    });
}
