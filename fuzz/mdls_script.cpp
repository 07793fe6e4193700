// MDLS model scripts and draw programs as the car visuals take them: the script block, runs of
// every entry point (with a host function that answers NaN, infinities and numbers), a still pass,
// and the register reads of the first models.

#include "fuzz/support/fuzz_input.h"
#include "game/mdls/registers.h"
#include "game/mdls/script.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    kelv::fuzz::guarded([&] {
        const auto script = kelv::mdls::Script::parse(bytes);
        if (script.code.size() > size) __builtin_trap();
        kelv::mdls::ScriptState state(script);
        const kelv::mdls::HostFunction host = [](std::uint16_t f, std::span<const std::uint32_t> cells) {
            switch (f % 4) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -3e9f;
            default: return static_cast<float>(cells.size());
            }
        };
        const std::size_t models = std::min<std::size_t>(script.entries.size(), 8);
        for (std::size_t j = 0; j < models; ++j) {
            const auto& e = script.entries[j];
            for (const std::int32_t entry : {e.setup, e.tick, e.draw}) (void)kelv::mdls::run_script(script, entry, state, host);
        }
        (void)kelv::mdls::run_script(script, size > 0 ? data[0] : 0, state, host);
        (void)kelv::mdls::still_registers(script, {{"time", 1e10f}, {"speed", std::nanf("")}});
    });
    for (std::uint64_t model = 0; model < 3; ++model)
        kelv::fuzz::guarded([&] { (void)kelv::mdls::register_reads(bytes, model); });
    return 0;
}
