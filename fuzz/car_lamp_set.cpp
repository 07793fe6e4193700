// The car lamp block reader over the input: every list within its cap, every record whole
// inside the block and read from its own place, and a list that stops short stopped at the
// block's end.
#include "engine/base/bytes.h"
#include "engine/race/car_lamp_set.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

std::uint32_t word(const std::uint8_t* data, std::size_t at) { return torv::ByteView(data + at, 4).u32(0); }

void check(const std::uint8_t* data, std::size_t size, std::size_t pair,
           const std::vector<torv::race::CarLampRecord>& list) {
    const std::uint64_t count = word(data, pair), offset = word(data, pair + 4);
    const std::uint64_t wanted = count < 32 ? count : 32;
    if (list.size() > wanted) __builtin_trap();
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::uint64_t at = offset + 128 * std::uint64_t{k};
        if (at + 128 > size) __builtin_trap();
        if (list[k].facing_power != static_cast<std::int32_t>(word(data, static_cast<std::size_t>(at) + 100)))
            __builtin_trap();
        if (std::bit_cast<std::uint32_t>(list[k].size_b) != word(data, static_cast<std::size_t>(at) + 68))
            __builtin_trap();
    }
    if (list.size() < wanted && offset + 128 * std::uint64_t{list.size()} + 128 <= size) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const torv::race::CarLampSet set = torv::race::CarLampSet::parse(std::span<const std::uint8_t>(data, size));
    if (size < 88) {
        if (!set.glow_lamps.empty() || !set.halo_lamps.empty() || !set.switched_lamps.empty()) __builtin_trap();
        return 0;
    }
    check(data, size, 64, set.glow_lamps);
    check(data, size, 72, set.halo_lamps);
    check(data, size, 80, set.switched_lamps);
    return 0;
}
