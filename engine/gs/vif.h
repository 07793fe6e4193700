#pragma once

// VIF command streams as the console sent them to its vector unit, their UNPACK payloads, and
// the GIF tag and PRIM register words found inside them. Nothing of the vector unit is
// emulated: no cycle, mask, row or column registers; every UNPACK expands its own payload.
// Commands view the caller's bytes, which must outlive them. All functions are pure.
//
// Errors (torv::FormatError):
//   "unknown VIF command 0x<hex>"   a command outside the known set
//   "invalid VIF UNPACK format"     an UNPACK with vl 3 and vn below 3
//   "VIF payload past end of packet" a payload longer than the rest of the stream
//   "VIF UNPACK data truncated"     an UNPACK span shorter than its num requires

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::ps2 {

// Parameters of an UNPACK command word.
struct VifUnpack {
    std::uint32_t vn = 0;   // components per vector minus one
    std::uint32_t vl = 0;   // 0: 32-bit, 1: 16-bit, 2: 8-bit; 3 with vn 3: V4-5
    std::uint32_t num = 0;  // vectors; a stored 0 means 256
    std::uint32_t addr = 0; // target in 16-byte units
    bool usn = false;       // components are unsigned
    bool flg = false;
    bool mask = false;
    std::span<const std::uint8_t> data;
};

struct VifCommand {
    std::uint32_t code = 0; // the whole command word; the interrupt bit is ignored
    std::span<const std::uint8_t> payload;

    std::uint32_t command() const { return (code >> 24) & 0x7F; }
    bool is_unpack() const { return (code & 0x60000000u) == 0x60000000u; }
    VifUnpack unpack() const;
};

// The GS PRIM register word.
struct Prim {
    std::uint32_t prim = 0;
    bool iip = false;
    bool tme = false;
    bool fge = false;
    bool abe = false;
    bool aa1 = false;
    bool fst = false;
    bool ctxt = false;
    bool fix = false;

    static Prim decode(std::uint32_t word);
};

struct GifTag {
    std::uint32_t nloop = 0;
    bool eop = false;
    bool pre = false;
    std::uint32_t prim = 0;
    std::uint32_t flg = 0;
    std::uint32_t nreg = 0; // as stored: 0 stays 0
    std::uint64_t regs = 0;

    static GifTag decode(std::uint64_t low, std::uint64_t high);
    // The first 16 bytes, little-endian, zero-filled when the span is shorter.
    static GifTag decode(std::span<const std::uint8_t> bytes);
};

std::vector<VifCommand> parse_vif(std::span<const std::uint8_t> stream);
// Payload bytes of an UNPACK of num vectors (0 means 256), the rule parse_vif applies.
std::size_t vif_unpack_bytes(std::uint32_t vn, std::uint32_t vl, std::uint32_t num);
std::vector<std::array<std::uint32_t, 4>> unpack_words(const VifUnpack& unpack);
std::vector<std::array<float, 4>> unpack_floats(const VifUnpack& unpack);

} // namespace torv::ps2
