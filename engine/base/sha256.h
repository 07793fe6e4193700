#pragma once

// SHA-256 as FIPS 180-4 gives it: an incremental state and one-call helpers. A state
// belongs to one thread; the free functions may run concurrently.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace torv {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    // Pads, processes the last block(s) and returns the digest; the state is spent after.
    Sha256Digest finish();

private:
    friend Sha256Digest sha256_portable(std::span<const std::uint8_t> bytes);
    using BlockFn = void (*)(std::uint32_t* hash, const std::uint8_t* blocks, std::size_t count);
    explicit Sha256(BlockFn blocks);

    BlockFn blocks_;
    std::uint32_t hash_[8];
    std::uint8_t block_[64];
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
// 64 lower-case hexadecimal digits, high nibble first.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The same digest without the processor's SHA instructions, so tests cover both ways.
Sha256Digest sha256_portable(std::span<const std::uint8_t> bytes);

} // namespace torv
