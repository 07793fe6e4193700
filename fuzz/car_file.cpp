// Car files and their paints as the texture walk takes them apart: the header check, paint
// blocks applied to bodies, and the parts of the file. The input's first byte splits it into
// a car file and a companion paint block.

#include "game/car/car_file.h"
#include "game/mods/texture_parts.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> all(data + 1, size - 1);
    const std::size_t cut = std::min<std::size_t>(all.size(), std::size_t{data[0]} * 16);
    const auto car = all.subspan(cut);
    const auto pat = all.first(cut);
    kelv::fuzz::guarded([&] { (void)kelv::car::CarFile::parse(car); });
    for (unsigned paint = 0; paint < 3; ++paint) {
        kelv::fuzz::guarded([&] {
            const auto painted = kelv::car::apply_paint(car, pat, paint);
            if (painted.size() > car.size()) __builtin_trap();
        });
    }
    // Never throws, and no part is larger than the file.
    kelv::settings::detail::parts(
        "car/fuzz", car,
        [&](const std::string&) { return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(pat.begin(), pat.end())); },
        [&](const std::string&, std::span<const std::uint8_t> part) {
            if (part.size() > car.size()) __builtin_trap();
        });
    return 0;
}
