#pragma once

// The built-in values of tables 0 to 19 of the earlier game's program, per release: one value
// shared by every release but the HUD messages, whose PAL value differs. Each table's bytes are
// packed from declared fields (bytes as they are, 16-bit values low byte first, 32-bit words
// and floats as two halves low first), never from the host's record layout.
//
// Only part of the long tables is known here (the static physics block, the tyre effect block,
// the controller settings, the driver sets, the gear kinds, the stick curve and the tyre
// effect parameters), and vx3_known marks which bytes hold the releases' values. The other
// bytes are zero, but for the tyre effect block and the stick curve, whose filler is chosen
// so that they too pass their own validators. A comparison with a release's value looks only
// at the known bytes.
//
// Errors: a table packing to another size than its own throws std::logic_error "program_tables:
// a table packs to the wrong size" from the first vx3_table call, and the next call builds again.
//
// Threads: the store is built once under the language's one-time initialisation, then only
// read; any thread may call vx3_table and vx3_known.

#include "engine/sim/exact/program.h"
#include "engine/sim/exact/program_data.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

struct HudMessage {
    std::uint32_t number;
    std::uint32_t value;
};

// Appends fields in call order as little-endian bytes.
class Pack {
public:
    Pack& bytes(std::span<const std::uint8_t> b);
    Pack& u16(std::uint16_t v);
    Pack& u32(std::uint32_t v);
    Pack& f32(float v);
    Pack& message(const HudMessage& m);
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
};

// The packed bytes of a 16-element array; throws the wrong-size logic_error unless they are
// expected bytes long.
std::vector<std::uint8_t> packed(const std::array<std::uint8_t, 16>& a, std::size_t expected);
std::vector<std::uint8_t> packed(const std::array<std::uint32_t, 16>& a, std::size_t expected);
std::vector<std::uint8_t> packed(const std::array<HudMessage, 16>& a, std::size_t expected);

// The built-in value of a table 0 to 19 for the release; empty for other tables.
std::span<const std::uint8_t> vx3_table(ProgramData::Table table, Program release);
// One flag byte per table byte, 1 where the built-in value is known; empty for other tables.
std::span<const std::uint8_t> vx3_known(ProgramData::Table table);
// Whether bytes equal the release's built-in value at every known byte (and in length).
bool vx3_equal(ProgramData::Table table, Program release, std::span<const std::uint8_t> bytes);

} // namespace torv::sim::exact
