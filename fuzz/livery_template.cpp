// Livery templates of arbitrary car files: the first input byte picks the scale (-2 to 13)
// and the paint, the rest is the car file. A refusal names its reason; the readers' format
// errors are the only exceptions; an accepted template's pictures and guides match in size.

#include "engine/base/error.h"
#include "engine/third_game_saves/livery_template.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int scale = static_cast<int>(data[0] & 0x0F) - 2;
    const int paint = data[0] >> 6;
    const std::span<const std::uint8_t> file(data + 1, size - 1);
    try {
        std::string error;
        const auto t = torv::race::make_livery_template(file, "fuzz", paint, scale, &error);
        if (!t) {
            if (error.empty()) std::abort();
            return 0;
        }
        if (t->pictures.size() != t->guides.size()) std::abort();
        for (std::size_t i = 0; i < t->pictures.size(); ++i) {
            const auto& p = t->pictures[i];
            if (p.pixels.size() != std::size_t(p.width) * p.height) std::abort();
            if (t->guides[i].pixels.size() != p.pixels.size()) std::abort();
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
