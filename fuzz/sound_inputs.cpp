// The sound commands' user inputs from outside bytes. The first byte chooses: even reads the
// rest as a rev file and samples its revs at a few times, odd as a pedal script and counts
// each phase's ticks, which must stay within an hour's.

#include "tool/sound_inputs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto in_range = [](int ticks) { return ticks >= 0 && ticks <= 216000; };
    if (data[0] % 2 == 0) {
        const std::vector<kelv::audio::RevPoint> points = kelv::audio::parse_rev_file(text);
        if (points.empty()) return 0;
        for (const double t : {-1.0, 0.0, 0.5, 3.0, 1e9}) {
            const kelv::audio::RevPoint p = kelv::audio::rev_at(points, t);
            if (!in_range(kelv::audio::ticks_for_seconds(p.rpm, false))) std::abort();
        }
        return 0;
    }
    for (const kelv::audio::Phase& phase : kelv::audio::parse_script(text))
        if (!in_range(kelv::audio::ticks_for_seconds(phase.seconds, true)) ||
            !in_range(kelv::audio::ticks_for_seconds(phase.seconds, false)))
            std::abort();
    return 0;
}
