#pragma once

// Writes VIF command streams for tests: UNPACKs of positions, texture coordinates, normals,
// colours and strip blocks into the vector-unit places models use, GIF tags and raw commands.
// Pure code (no test framework), so benchmarks can build it too.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::test {

// The command word of an UNPACK; num 256 is written as 0.
std::uint32_t unpack_code(std::uint32_t vn, std::uint32_t vl, std::uint32_t addr, std::uint32_t num, bool usn = false);

class VifWriter {
public:
    std::vector<std::uint8_t> bytes;

    VifWriter& word(std::uint32_t value);
    VifWriter& raw(std::span<const std::uint8_t> data);
    // A command word followed by its payload, padded with zeros to a multiple of 4.
    VifWriter& command(std::uint32_t code, std::span<const std::uint8_t> payload = {});
    VifWriter& positions(std::span<const std::array<float, 3>> values, std::uint32_t addr = 0x00);
    VifWriter& normals(std::span<const std::array<float, 3>> values, std::uint32_t addr = 0x80);
    VifWriter& uvs(std::span<const std::array<float, 2>> values, std::uint32_t addr = 0x40);
    // V4-8 unsigned colour words at 0x80.
    VifWriter& colours(std::span<const std::array<std::uint8_t, 4>> values, std::uint32_t addr = 0x80);
    // An S-8 strip block at 0x40: the count, then one value per strip (v / 3 + 2 vertices).
    VifWriter& strip_block(std::span<const std::uint8_t> values);
    // The strip-block values of strips of these vertex counts (each 2 to 87).
    VifWriter& strips(std::span<const std::uint32_t> lengths);
    // A V4-32 UNPACK of one vector at 0xC0 holding a GIF tag with this PRIM field.
    VifWriter& gif_tag(std::uint32_t prim, std::uint32_t nloop = 0, bool eop = true, std::uint64_t regs = 0);

    // The stream padded with NOPs to whole quadwords.
    std::vector<std::uint8_t> packet() const;
};

} // namespace kelv::test
