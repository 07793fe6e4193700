#pragma once

// MDLS model scripts: the script block of a model set and the stack machine that runs it.
//
// Header fields: 0x20 float register count, 0x22 integer cell count, 0x24 host value count,
// 0x28 named register count, 0x38 model records, 0x4C host value table, 0x54 named register
// table, 0x5C code (0: none). The code runs to the nearest following block of the header.
// Variable entry (8 bytes): u32 name offset, u16 tag, u16 cell.
//
// Cell references are 16-bit: bits 14-15 the bank (0 registers, 1 cells, 2 host, 3 none),
// bits 0-13 the index.
//
// Errors: torv::FormatError with "not an MDLS model set", "MDLS: bad size",
// "MDLS script: a variable table is outside the block", "MDLS: model records outside the block"
// or "read past end of buffer". Runs never throw. Runs of different states may go on several
// threads at once; the generator of `random` is one process-wide atomic state.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::mdls {

struct Script {
    struct Variable {
        std::string name;
        std::uint16_t tag = 0;
        std::uint16_t cell = 0;
    };
    struct Entries {
        std::int32_t setup = -1;
        std::int32_t tick = -1;
        std::int32_t draw = -1;
    };

    std::vector<std::uint8_t> code;
    std::uint32_t register_count = 0;
    std::uint32_t cell_count = 0;
    std::vector<Variable> host_values;
    std::vector<Variable> registers;
    std::vector<Entries> entries;

    static Script parse(std::span<const std::uint8_t> bytes);
    // The cell of the first host value with exactly this name; 0xFFFFFFFF when there is none.
    std::uint32_t host_cell(std::string_view name) const;
};

struct ScriptState {
    explicit ScriptState(const Script& script);

    std::vector<std::uint32_t> registers;  // float bits
    std::vector<std::uint32_t> cells;      // integers
    std::vector<std::uint32_t> host;

    float register_f(std::uint64_t index) const;
    void set_host_f(std::int64_t index, float value);
};

// Takes a function number and the cells from a given one to the end of its bank.
using HostFunction = std::function<float(std::uint16_t, std::span<const std::uint32_t>)>;

inline constexpr std::uint32_t kScriptInstructionLimit = 10'000;
inline constexpr std::uint32_t kScriptStackSlots = 256;
inline constexpr std::uint32_t kScriptFirstRandomState = 12'345;

// True when the run ends by its final return.
bool run_script(const Script& script, std::int64_t entry, ScriptState& state, const HostFunction& host = {});

// The float registers after one pass of every setup, tick and draw entry with these host values.
std::vector<float> still_registers(const Script& script, const std::vector<std::pair<std::string, float>>& values);

// The next state of the shared generator (advancing it); exposed for the outside check.
std::uint32_t next_random_state();

} // namespace kelv::mdls
