/*
 * Packs the keys into a fixed-size list file and unpacks them, with the count placed after room
 * for all 400 keys.
 */
#include "game/save/play_list.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace kelv::save {
namespace {

constexpr std::size_t kCountAt = kPlayListKeys * 8;

} // namespace

std::vector<std::uint8_t> encode_play_list(std::span<const std::uint64_t> keys) {
    std::vector<std::uint8_t> out;
    out.reserve(kPlayListSize);
    const std::size_t n = std::min(keys.size(), kPlayListKeys);
    for (std::size_t i = 0; i < n; ++i) torv::put_u64(out, keys[i]);
    // Pads the unused key places, so the count lands at 400 * 8 = 3200 even when two keys filled
    // only 16 bytes.
    out.resize(kCountAt, 0);
    torv::put_u32(out, static_cast<std::uint32_t>(n));
    out.resize(kPlayListSize, 0);
    return out;
}

std::optional<std::vector<std::uint64_t>> decode_play_list(std::span<const std::uint8_t> bytes) {
    const torv::ByteView view(bytes);
    if (!view.has(kCountAt, 4)) return std::nullopt;
    const std::uint32_t count = view.u32(kCountAt);
    // Must precede the allocation and the loop: with at most 400 keys, each read ends at or before
    // byte 3200.
    if (count > kPlayListKeys) return std::nullopt;
    std::vector<std::uint64_t> keys(count);
    for (std::size_t i = 0; i < count; ++i) keys[i] = view.u64(8 * i);
    return keys;
}

} // namespace kelv::save
