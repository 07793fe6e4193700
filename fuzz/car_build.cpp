// Whole cars as the car database screen builds them: the car file with its body, tyres and
// wheels, and a companion paint block split off by the input's first byte.

#include "fuzz/support/fuzz_input.h"
#include "game/car/build_car.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> all(data + 1, size - 1);
    const std::size_t cut = std::min<std::size_t>(all.size(), std::size_t{data[0]} * 16);
    const kelv::car::Wheels wheels{2.5f, 1.5f, 1.6f, 0.6f, 0.7f, 0.2f, 0.3f};
    kelv::car::Options options;
    options.paint = data[0] & 1;
    kelv::fuzz::guarded([&] { (void)kelv::car::build_car(all.subspan(cut), all.first(cut), wheels, options, "car"); });
    return 0;
}
