#pragma once

// MDLS model scripts for tests: an assembler of stack-machine code and a model set carrying it.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

// Code assembled instruction by instruction; operands little-endian.
class ScriptCode {
public:
    ScriptCode& op(std::uint8_t opcode);
    ScriptCode& op8(std::uint8_t opcode, std::uint8_t operand);
    ScriptCode& op16(std::uint8_t opcode, std::uint16_t operand);
    ScriptCode& op16x2(std::uint8_t opcode, std::uint16_t first, std::uint16_t second);
    ScriptCode& call(std::uint8_t arguments, std::uint16_t target);
    ScriptCode& push(std::uint32_t value);
    ScriptCode& push_f(float value);
    ScriptCode& ret();
    std::uint16_t here() const { return static_cast<std::uint16_t>(bytes.size()); }

    std::vector<std::uint8_t> bytes;
};

// Cell references of the three banks.
constexpr std::uint16_t reg_ref(std::uint16_t i) { return i; }
constexpr std::uint16_t cell_ref(std::uint16_t i) { return static_cast<std::uint16_t>(0x4000u | i); }
constexpr std::uint16_t host_ref(std::uint16_t i) { return static_cast<std::uint16_t>(0x8000u | i); }
constexpr std::uint16_t none_ref(std::uint16_t i) { return static_cast<std::uint16_t>(0xC000u | i); }

struct ScriptSet {
    std::vector<std::uint8_t> code;
    std::uint16_t registers = 0;
    std::uint16_t cells = 0;
    std::vector<std::pair<std::string, std::uint16_t>> host;   // (name, cell)
    std::vector<std::pair<std::string, std::uint16_t>> named;  // (name, cell)
    std::vector<std::array<std::int32_t, 3>> entries;          // setup, tick, draw per model
    std::vector<std::uint16_t> named_counts;                    // tag (count) of each named register; 0 past the list
    std::vector<std::vector<std::uint8_t>> programs;            // draw program of model j (record +24); none when empty
};
// The model set: records, tables, names, then the code last (it runs to the set's end).
std::vector<std::uint8_t> script_model_set(const ScriptSet& set);

} // namespace kelv::test
