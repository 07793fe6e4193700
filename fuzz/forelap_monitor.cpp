// A Tex1 set from the input through the hybrid monitor's reader. A set that does not read
// throws torv::FormatError; a monitor that reads holds one index and one colour a pixel.

#include "engine/base/error.h"
#include "game/race/hud/forelap_monitor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto monitor = kelv::race::read_forelap_monitor(std::span<const std::uint8_t>(data, size));
        if (monitor.empty()) {
            if (monitor.width != 0 || monitor.height != 0 || !monitor.rgba.empty()) std::abort();
        } else {
            const std::size_t pixels = std::size_t{monitor.width} * monitor.height;
            if (monitor.indices.size() != pixels || monitor.rgba.size() != pixels) std::abort();
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
