// The race sound's mixing tables searched in a game program image: every byte pattern is a
// possible program, so the searches must stay inside the bytes and never throw.

#include "fuzz/support/fuzz_input.h"
#include "game/sound/race_sound_tables.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    const kelv::audio::RaceSoundTables t = kelv::audio::RaceSoundTables::find(bytes);
    // A found table must hold what its checks promise.
    for (const auto& row : t.mics)
        for (const auto& mic : row)
            if (t.mics_found && !(mic.falloff > 0.001f && mic.falloff <= 4.0f)) std::abort();
    // The spool and blow-off figures come with the tuning values alone, each a byte scaled down.
    if (t.spool_decay.has_value() != t.tuning_found || t.blow_off_decay.has_value() != t.tuning_found) std::abort();
    if (t.tuning_found && !(*t.spool_decay >= 0.0f && *t.spool_decay <= 2.55f && *t.blow_off_decay >= 0.0f &&
                            *t.blow_off_decay <= 25.5f))
        std::abort();
    for (int power_class = -1; power_class < 5; ++power_class) {
        const float c = t.afterfire_chance(power_class, (power_class & 1) != 0, 1500.0f);
        if (!(c >= 0.0f && c <= 0.75f)) std::abort();
    }
    return 0;
}
