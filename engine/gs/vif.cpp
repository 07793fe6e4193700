/*
 * Splits a VIF command stream into commands and expands UNPACK payloads into four-component
 * vectors. parse_vif walks the stream, and the payload size worked out from each command word
 * decides where the next one starts, so an unknown command has to stop the walk. For an UNPACK,
 * VifCommand::unpack splits the word into fields, and unpack_words or unpack_floats turns them and
 * the payload into vectors. The same size rule serves the walk and the expansion, which keeps the
 * two in agreement. Separate decoders split PRIM and GIF tag words into their bit fields.
 */
#include "engine/gs/vif.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace torv::ps2 {

namespace {

constexpr const char* kInvalidUnpack = "invalid VIF UNPACK format";

std::uint32_t vector_count(std::uint32_t num) { return num == 0 ? 256 : num; }

// Payloads are padded to whole words: 6 becomes 8, while 8 stays 8.
std::uint64_t round4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

std::uint64_t payload_bytes(std::uint32_t word) {
    const std::uint32_t cmd = (word >> 24) & 0x7F;
    const std::uint32_t imm = word & 0xFFFF;
    const std::uint32_t num = (word >> 16) & 0xFF;
    // Both bits 5 and 6 set mean UNPACK, whatever the mask, vn and vl bits below them say.
    if ((cmd & 0x60) == 0x60) return vif_unpack_bytes((word >> 26) & 3, (word >> 24) & 3, num);
    switch (cmd) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
    case 0x10: case 0x11: case 0x13: case 0x14: case 0x15: case 0x17:
        return 0;
    case 0x20:
        return 4;
    case 0x30: case 0x31:
        return 16;
    case 0x4A:
        // The count is in 8-byte units and a stored 0 stands for 256, hence 2048 bytes.
        return num == 0 ? 2048 : std::uint64_t{num} * 8;
    case 0x50: case 0x51:
        // Here the 16-bit immediate counts 16-byte units, and 0 stands for 65536 of them, hence
        // 1048576 bytes.
        return imm == 0 ? 1048576 : std::uint64_t{imm} * 16;
    default: {
        char text[40];
        std::snprintf(text, sizeof text, "unknown VIF command 0x%x", cmd);
        throw FormatError(text);
    }
    }
}

} // namespace

// Meaningful only when is_unpack() holds; nothing is checked here. 0x6C018005 gives vn 3, vl 0,
// num 1, addr 5 and flg set. The data still views the stream's bytes.
VifUnpack VifCommand::unpack() const {
    VifUnpack u;
    u.vn = (code >> 26) & 3;
    u.vl = (code >> 24) & 3;
    u.num = (code >> 16) & 0xFF;
    u.addr = code & 0x3FF;
    u.usn = (code >> 14) & 1;
    u.flg = (code >> 15) & 1;
    u.mask = (code >> 28) & 1;
    u.data = payload;
    return u;
}

Prim Prim::decode(std::uint32_t w) {
    Prim p;
    p.prim = w & 7;
    p.iip = (w >> 3) & 1;
    p.tme = (w >> 4) & 1;
    p.fge = (w >> 5) & 1;
    p.abe = (w >> 6) & 1;
    p.aa1 = (w >> 7) & 1;
    p.fst = (w >> 8) & 1;
    p.ctxt = (w >> 9) & 1;
    p.fix = (w >> 10) & 1;
    return p;
}

GifTag GifTag::decode(std::uint64_t low, std::uint64_t high) {
    GifTag t;
    t.nloop = static_cast<std::uint32_t>(low & 0x7FFF);
    t.eop = (low >> 15) & 1;
    // Bits 16 to 45 of the low word are not kept.
    t.pre = (low >> 46) & 1;
    t.prim = static_cast<std::uint32_t>((low >> 47) & 0x7FF);
    t.flg = static_cast<std::uint32_t>((low >> 58) & 3);
    t.nreg = static_cast<std::uint32_t>((low >> 60) & 0xF);
    t.regs = high;
    return t;
}

GifTag GifTag::decode(std::span<const std::uint8_t> bytes) {
    std::uint64_t word[2] = {0, 0};
    // Each byte is shifted into place, so the result does not depend on the host's byte order;
    // byte 9 lands in bits 8 to 15 of the second word.
    for (std::size_t i = 0; i < 16 && i < bytes.size(); ++i) word[i / 8] |= std::uint64_t{bytes[i]} << (8 * (i % 8));
    return decode(word[0], word[1]);
}

std::size_t vif_unpack_bytes(std::uint32_t vn, std::uint32_t vl, std::uint32_t num) {
    const std::uint64_t n = vector_count(num);
    // With vl 3 a whole vector is packed into 16 bits, which exists only for four components.
    if (vl == 3) {
        if (vn != 3) throw FormatError(kInvalidUnpack);
        return static_cast<std::size_t>(round4(n * 2));
    }
    const std::uint64_t bits = vl == 0 ? 32 : vl == 1 ? 16 : 8;
    // Padding applies to the whole payload, not to each vector: three vectors of three 16-bit
    // components take 18 bytes, rounded to 20.
    return static_cast<std::size_t>(round4(n * (vn + 1) * bits / 8));
}

std::vector<VifCommand> parse_vif(std::span<const std::uint8_t> stream) {
    std::vector<VifCommand> commands;
    const ByteView view(stream);
    std::uint64_t at = 0;
    // One to three bytes left at the end are ignored. The position never passes the end, so the
    // subtraction cannot wrap.
    while (view.size() - at >= 4) {
        const std::uint32_t word = view.u32(at);
        at += 4;
        const std::uint64_t size = payload_bytes(word);
        if (!view.has(at, size)) throw FormatError("VIF payload past end of packet");
        commands.push_back({word, view.sub(at, size)});
        at += size;
    }
    return commands;
}

std::vector<std::array<std::uint32_t, 4>> unpack_words(const VifUnpack& u) {
    const std::size_t n = vector_count(u.num);
    if (u.vl == 3 && u.vn != 3) throw FormatError(kInvalidUnpack);
    // A VifUnpack can be filled in by hand, so the size is checked again before the raw pointer
    // reads below.
    if (u.data.size() < vif_unpack_bytes(u.vn, u.vl, u.num)) throw FormatError("VIF UNPACK data truncated");
    std::vector<std::array<std::uint32_t, 4>> out(n);
    const std::uint8_t* d = u.data.data();
    if (u.vl == 3) {
        for (std::size_t k = 0; k < n; ++k) {
            // Three 5-bit components are scaled by 8 and the top bit by 128: 0x8421 becomes 8, 8,
            // 8, 128.
            const std::uint32_t v = d[2 * k] | std::uint32_t{d[2 * k + 1]} << 8;
            out[k] = {(v % 32) * 8, ((v / 32) % 32) * 8, ((v / 1024) % 32) * 8, (v / 32768) * 128};
        }
        return out;
    }
    const std::size_t width = u.vl == 0 ? 4 : u.vl == 1 ? 2 : 1;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // Components above vn keep the zero they were created with, so a two-component vector
        // comes out as x, y, 0, 0.
        for (std::uint32_t c = 0; c <= u.vn; ++c, at += width) {
            std::uint32_t value = 0;
            if (width == 4) {
                value = torv::ByteView(d + at, 4).u32(0);
            } else if (width == 2) {
                const std::uint16_t v = torv::ByteView(d + at, 2).u16(0);
                // Signed values are extended to 32 bits: 0xFFFF becomes 0xFFFFFFFF, or 65535 when
                // usn is set.
                value = u.usn ? v : static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
            } else {
                value = u.usn ? d[at] : static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(d[at])));
            }
            out[k][c] = value;
        }
    }
    return out;
}

std::vector<std::array<float, 4>> unpack_floats(const VifUnpack& u) {
    // The copy is right only where the host is little-endian like the stream; other hosts take the
    // longer path below with the same result.
    if (u.vl == 0 && std::endian::native == std::endian::little) {
        // 32-bit components are the stored floats; no integer pass needed.
        const std::size_t n = vector_count(u.num);
        if (u.data.size() < vif_unpack_bytes(u.vn, u.vl, u.num)) throw FormatError("VIF UNPACK data truncated");
        std::vector<std::array<float, 4>> out(n);
        // Three components give a stride of 12 bytes, and the fourth float stays 0.
        const std::size_t stride = 4 * (std::size_t{u.vn} + 1);
        for (std::size_t k = 0; k < n; ++k) std::memcpy(out[k].data(), u.data.data() + k * stride, stride);
        return out;
    }
    const auto words = unpack_words(u);
    std::vector<std::array<float, 4>> out(words.size());
    // Expanded V4-5 values lie between 0 and 248, so they convert as unsigned whatever usn says.
    const bool as_unsigned = u.usn || u.vl == 3;
    for (std::size_t k = 0; k < words.size(); ++k) {
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t w = words[k][c];
            // For 32-bit components the bits already are a float and are reinterpreted; the others
            // are converted by value, so a signed 0xFFFF gives -1.0.
            out[k][c] = u.vl == 0 ? std::bit_cast<float>(w)
                        : as_unsigned ? static_cast<float>(w)
                                      : static_cast<float>(static_cast<std::int32_t>(w));
        }
    }
    return out;
}

} // namespace torv::ps2
