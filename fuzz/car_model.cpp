// The car model reports over the input as a CAR4 file: the body levels report gives a clear
// error or at most three levels in order, level 0 alone without a switch, and no negative
// triangle count.
#include "game/race/body_lods.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kelv::fuzz::guarded([&] {
        const kelv::race::BodyLods r = kelv::race::body_lods(kelv::fuzz::bytes(data, size));
        if (r.level_stats.size() > 3) __builtin_trap();
        if (!r.has_select && r.level_stats.size() != 1) __builtin_trap();
        for (std::size_t i = 0; i < r.level_stats.size(); ++i) {
            const auto& l = r.level_stats[i];
            if (l.level != static_cast<std::int32_t>(i) || l.triangles < 0) __builtin_trap();
            if (l.triangles == 0 && !l.thin) __builtin_trap();
        }
    });
}
