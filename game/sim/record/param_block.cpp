/*
 * Writes curve descriptors into the block and digests its console part; the range checks and byte
 * order come from the header's typed get and set.
 */
#include "game/sim/record/param_block.h"

#include "engine/base/fnv1a.h"

#include <span>

namespace kelv::sim {

Descriptor ParamBlock::descriptor(std::uint32_t offset) const {
    check(offset, param::kDescriptorSize);
    return Descriptor{get<std::int16_t>(offset + param::kDescCount), get<std::uint16_t>(offset + param::kDescZero),
                      get<std::uint32_t>(offset + param::kDescX), get<std::uint32_t>(offset + param::kDescY)};
}

void ParamBlock::set_descriptor(std::uint32_t offset, const Descriptor& d) {
    // Checking all 12 bytes up front makes a descriptor that crosses the block's end throw before
    // its first field is written.
    check(offset, param::kDescriptorSize);
    set(offset + param::kDescCount, d.count);
    set(offset + param::kDescZero, d.zero);
    set(offset + param::kDescX, d.x_address);
    set(offset + param::kDescY, d.y_address);
}

void ParamBlock::set_curve(const param::Curve& curve, std::int16_t count, std::uint32_t within) {
    // Call set_address first: the base is read from the block now, and later address changes leave
    // stored descriptors as they were. At 0x01000000, steer_b's x at 100 becomes 0x01000064.
    const std::uint32_t base = address() + within;
    set_descriptor(within + curve.descriptor, Descriptor{count, 0, base + curve.x, base + curve.y});
}

std::uint64_t console_digest(const ParamBlock& block) {
    // The trailing address and down-shift speed stay out, but descriptor addresses lie inside the
    // digested bytes, so the block address still affects the result.
    return torv::fnv1a64(std::span(block.bytes).first<param::kConsoleSize>());
}

} // namespace kelv::sim
