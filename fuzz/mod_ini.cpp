// A mod.ini as its author wrote it: the priority rewrite and the scanner's reading of it.

#include "engine/vfs/mods.h"
#include "game/mods/mod_order.h"
#include "fuzz/support/fuzz_input.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const std::string_view text = kelv::fuzz::text(data, size);
        (void)torv::parse_mod_ini(text);
        // Setting the number twice gives the lines that setting it once gave (a lone carriage
        // return before a written line end may turn the line ends into CR LF).
        auto lines = [](std::string s) {
            std::erase(s, '\r');
            return s;
        };
        const std::string once = kelv::settings::with_priority(text, -7);
        if (lines(kelv::settings::with_priority(once, -7)) != lines(once)) __builtin_trap();
    });
}
