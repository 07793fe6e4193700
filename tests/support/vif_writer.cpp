/*
 * Builds a VIF stream by appending to one byte vector; each method returns the writer so that
 * calls can be chained. The typed methods turn their values into a payload and hand it to command
 * with a word from unpack_code, while word and raw append bytes as they are. packet returns a
 * padded copy, so writing can go on afterwards.
 */
#include "tests/support/vif_writer.h"

#include "engine/base/bytes.h"

#include <bit>

namespace kelv::test {

namespace {

void put_float(std::vector<std::uint8_t>& out, float f) { torv::put_u32(out, std::bit_cast<std::uint32_t>(f)); }

} // namespace

// For example, (2, 0, 0x80, 3) gives 0x68030080. vn and vl are not masked and must be 0 to 3, or
// they spill into neighbouring bits.
std::uint32_t unpack_code(std::uint32_t vn, std::uint32_t vl, std::uint32_t addr, std::uint32_t num, bool usn) {
    return 0x60000000u | vn << 26 | vl << 24 | (num & 0xFF) << 16 | (usn ? 1u << 14 : 0u) | (addr & 0x3FF);
}

VifWriter& VifWriter::word(std::uint32_t value) {
    torv::put_u32(bytes, value);
    return *this;
}

VifWriter& VifWriter::raw(std::span<const std::uint8_t> data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

VifWriter& VifWriter::command(std::uint32_t code, std::span<const std::uint8_t> payload) {
    word(code);
    raw(payload);
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return *this;
}

VifWriter& VifWriter::positions(std::span<const std::array<float, 3>> values, std::uint32_t addr) {
    std::vector<std::uint8_t> p;
    for (const auto& v : values)
        for (float f : v) put_float(p, f);
    // num keeps eight bits, so one call can describe at most 256 values.
    return command(unpack_code(2, 0, addr, static_cast<std::uint32_t>(values.size())), p);
}

VifWriter& VifWriter::normals(std::span<const std::array<float, 3>> values, std::uint32_t addr) { return positions(values, addr); }

VifWriter& VifWriter::uvs(std::span<const std::array<float, 2>> values, std::uint32_t addr) {
    std::vector<std::uint8_t> p;
    for (const auto& v : values)
        for (float f : v) put_float(p, f);
    return command(unpack_code(1, 0, addr, static_cast<std::uint32_t>(values.size())), p);
}

VifWriter& VifWriter::colours(std::span<const std::array<std::uint8_t, 4>> values, std::uint32_t addr) {
    std::vector<std::uint8_t> p;
    for (const auto& v : values) p.insert(p.end(), v.begin(), v.end());
    // Unsigned unpacking keeps bytes from 128 up positive instead of extending their sign.
    return command(unpack_code(3, 2, addr, static_cast<std::uint32_t>(values.size()), true), p);
}

VifWriter& VifWriter::strip_block(std::span<const std::uint8_t> values) {
    // The count is one byte, so at most 255 values fit. Values {6, 3} give the payload 2, 6, 3
    // with num 3, and command adds one zero byte.
    std::vector<std::uint8_t> p{static_cast<std::uint8_t>(values.size())};
    p.insert(p.end(), values.begin(), values.end());
    return command(unpack_code(0, 2, 0x40, static_cast<std::uint32_t>(p.size()), true), p);
}

VifWriter& VifWriter::strips(std::span<const std::uint32_t> lengths) {
    std::vector<std::uint8_t> values;
    // 4 vertices give 6 and 87 give 255, the most a byte holds; fewer than 2 would wrap round.
    for (std::uint32_t n : lengths) values.push_back(static_cast<std::uint8_t>((n - 2) * 3));
    return strip_block(values);
}

VifWriter& VifWriter::gif_tag(std::uint32_t prim, std::uint32_t nloop, bool eop, std::uint64_t regs) {
    std::vector<std::uint8_t> p;
    // NLOOP fills the low 15 bits and EOP is bit 15. Bit 46 (PRE) is what makes the GS take the
    // PRIM field at bit 47.
    const std::uint64_t low = (nloop & 0x7FFFu) | (eop ? 1ull << 15 : 0) | 1ull << 46 | std::uint64_t{prim & 0x7FF} << 47;
    torv::put_u64(p, low);
    torv::put_u64(p, regs);
    return command(unpack_code(3, 0, 0xC0, 1), p);
}

std::vector<std::uint8_t> VifWriter::packet() const {
    std::vector<std::uint8_t> out = bytes;
    while (out.size() % 16 != 0) out.push_back(0);
    return out;
}

} // namespace kelv::test
