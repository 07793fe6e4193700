/*
 * Decodes an INST bank into sample data, regions and programs that refer to regions by index. The
 * header's ranges are checked before anything is copied, and regions are read before programs. A
 * failed check throws FormatError, so a caller such as AudioEngine::load_sequences gets a whole
 * bank or none. The sample data is a shared copy, so the bank does not depend on the input bytes
 * afterwards.
 */
#include "engine/audio/inst_bank.h"

#include "engine/base/bytes.h"

#include <cstring>

namespace torv::sound {

InstBank InstBank::parse(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    if (size < 40 || std::memcmp(bytes.data(), "INST", 4) != 0) throw FormatError("not an INST bank");
    // Held in 64 bits so that the range sums below cannot wrap: in 32 bits, 0xFFFFFFF0 + 0x20
    // would give 0x10 and pass.
    const std::uint64_t data_size = v.u32(16);
    const std::uint64_t data_offset = v.u32(20);
    const std::uint64_t region_count = v.u32(24);
    const std::uint64_t region_table = v.u32(28);
    const std::uint64_t program_count = v.u32(32);
    const std::uint32_t program_table = v.u32(36);
    if (data_offset + data_size > size) throw FormatError("INST: data out of range");
    if (region_count > 4096 || region_table + 24 * region_count > size) throw FormatError("INST: bad region table");
    if (program_count > 1024 || program_table + 4 * program_count > size) throw FormatError("INST: bad program table");
    InstBank bank;
    auto data = v.sub(data_offset, data_size);
    bank.sample_data = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    bank.regions.reserve(static_cast<std::size_t>(region_count));
    for (std::uint64_t i = 0; i < region_count; ++i) {
        const std::uint64_t at = region_table + 24 * i;
        InstRegion r;
        // A stored 0x10 becomes byte offset 0x80 within the sample data, while 0x20000002 wraps to
        // 0x10; the check that follows sees the wrapped value.
        r.sample_offset = v.u32(at) * 8u; // a 32-bit product, as the console computes it
        if (r.sample_offset >= data_size) throw FormatError("INST: region address out of range");
        r.volume = v.i16(at + 6);
        r.root = v.u16(at + 8);
        r.reserved = v.u16(at + 10);
        r.priority = v.u8(at + 12);
        r.pan = v.u8(at + 13);
        r.flags = v.u8(at + 14);
        r.key_low = v.u8(at + 16);
        r.key_high = v.u8(at + 17);
        r.bend_down = v.u8(at + 18);
        r.bend_up = v.u8(at + 19);
        r.adsr1 = v.u16(at + 20);
        r.adsr2 = v.u16(at + 22);
        bank.regions.push_back(r);
    }
    bank.programs.reserve(static_cast<std::size_t>(program_count));
    for (std::uint32_t k = 0; k < program_count; ++k) {
        const std::uint32_t slot = program_table + 4 * k; // 32-bit position; checked above
        // The slot holds an offset from the start of the file to a program: a count byte, pan, a
        // 16-bit volume, then one byte per region index. Three regions make 7 bytes.
        const std::uint64_t at = v.u32(slot);
        if (!v.has(at, 4)) throw FormatError("INST: bad program offset");
        InstProgram p;
        const std::uint64_t n = v.u8(at);
        p.pan = v.u8(at + 1);
        p.volume = v.i16(at + 2);
        if (!v.has(at + 4, n)) throw FormatError("INST: program out of range");
        for (std::uint64_t j = 0; j < n; ++j) {
            std::uint8_t index = v.u8(at + 4 + j);
            // Indexes are single bytes, so programs reach only the first 256 regions, even in a
            // larger bank.
            if (index >= region_count) throw FormatError("INST: program references missing region");
            p.regions.push_back(index);
        }
        bank.programs.push_back(std::move(p));
    }
    return bank;
}

InstBank::~InstBank() = default;

} // namespace torv::sound
