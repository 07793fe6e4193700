/*
 * Builds byte strings of stack-machine instructions and packs them, with entries, draw programs
 * and variable tables, into one model set. The emitters append to the same buffer and return the
 * object, so calls chain in program order. script_model_set works through offsets: a block is
 * appended first, and the offset that comes back is then written into a record or a fixed header
 * position. The order of the appends therefore decides the layout.
 */
#include "tests/support/mdls_script_builder.h"

#include "engine/base/bytes.h"
#include "tests/support/mdls_builder.h"

#include <bit>

namespace kelv::test {

ScriptCode& ScriptCode::op(std::uint8_t opcode) {
    bytes.push_back(opcode);
    return *this;
}
ScriptCode& ScriptCode::op8(std::uint8_t opcode, std::uint8_t operand) {
    bytes.push_back(opcode);
    bytes.push_back(operand);
    return *this;
}
ScriptCode& ScriptCode::op16(std::uint8_t opcode, std::uint16_t operand) {
    bytes.push_back(opcode);
    bytes.push_back(static_cast<std::uint8_t>(operand));
    bytes.push_back(static_cast<std::uint8_t>(operand >> 8));
    return *this;
}
// Five bytes in all: op16 lays down the opcode and the first operand, and the second follows low
// byte first. Operands 0x4001 and 2 come out as 01 40 02 00.
ScriptCode& ScriptCode::op16x2(std::uint8_t opcode, std::uint16_t first, std::uint16_t second) {
    op16(opcode, first);
    bytes.push_back(static_cast<std::uint8_t>(second));
    bytes.push_back(static_cast<std::uint8_t>(second >> 8));
    return *this;
}
ScriptCode& ScriptCode::call(std::uint8_t arguments, std::uint16_t target) {
    bytes.push_back(0x22);
    bytes.push_back(arguments);
    bytes.push_back(static_cast<std::uint8_t>(target));
    bytes.push_back(static_cast<std::uint8_t>(target >> 8));
    return *this;
}
ScriptCode& ScriptCode::push(std::uint32_t value) {
    bytes.push_back(0x11);
    torv::put_u32(bytes, value);
    return *this;
}
// Pushes the float's bit pattern, not its rounded value: 1.0f goes out as 0x3F800000.
ScriptCode& ScriptCode::push_f(float value) { return push(std::bit_cast<std::uint32_t>(value)); }
ScriptCode& ScriptCode::ret() { return op8(0x23, 0); }

namespace {

// Each row takes 8 bytes: name offset at +0, tag at +4, cell at +6. Without variables nothing is
// appended and the offset is 0. A row past the end of `tags` keeps the zero tag of the fill.
std::uint32_t variable_table(MdlsSet& set, const std::vector<std::pair<std::string, std::uint16_t>>& vars,
                             const std::vector<std::uint16_t>& tags = {}) {
    if (vars.empty()) return 0;
    std::vector<std::uint32_t> names;
    for (const auto& [name, cell] : vars) names.push_back(set.append_text(name.c_str()));
    const std::uint32_t table = set.append(std::vector<std::uint8_t>(8 * vars.size(), 0));
    for (std::size_t i = 0; i < vars.size(); ++i) {
        set.put_u32(table + 8 * i, names[i]);
        if (i < tags.size()) set.put_u16(table + 8 * i + 4, tags[i]);
        set.put_u16(table + 8 * i + 6, vars[i].second);
    }
    return table;
}

} // namespace

std::vector<std::uint8_t> script_model_set(const ScriptSet& s) {
    MdlsSet set;
    if (!s.entries.empty()) {
        const std::uint32_t records = set.append(std::vector<std::uint8_t>(40 * s.entries.size(), 0));
        // The three values land at +28, +32 and +36 of the 40-byte record. The cast keeps the bits
        // of a negative one, so -1 is stored as 0xFFFFFFFF.
        for (std::size_t j = 0; j < s.entries.size(); ++j)
            for (std::size_t k = 0; k < 3; ++k)
                set.put_u32(records + 40 * j + 28 + 4 * k, static_cast<std::uint32_t>(s.entries[j][k]));
        // Programs beyond the last entry are dropped, as they have no record to hang on.
        for (std::size_t j = 0; j < s.programs.size() && j < s.entries.size(); ++j)
            if (!s.programs[j].empty()) set.put_u32(records + 40 * j + 24, set.append(s.programs[j]));
        set.put_u16(0x16, static_cast<std::uint16_t>(s.entries.size()));
        set.put_u32(0x38, records);
    }
    set.put_u16(0x20, s.registers);
    set.put_u16(0x22, s.cells);
    set.put_u16(0x24, static_cast<std::uint16_t>(s.host.size()));
    set.put_u32(0x4C, variable_table(set, s.host));
    set.put_u16(0x28, static_cast<std::uint16_t>(s.named.size()));
    set.put_u32(0x54, variable_table(set, s.named, s.named_counts));
    if (!s.code.empty()) set.put_u32(0x5C, set.append(s.code));
    return set.finish();
}

} // namespace kelv::test
