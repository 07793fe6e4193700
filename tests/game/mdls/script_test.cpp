/*
 * Checks how a script is parsed out of a model set and how its stack machine runs. ScriptCode
 * assembles opcodes, ScriptSet adds the tables around them, and script_model_set turns both into a
 * block for Script::parse. A ScriptState made from the parsed script then holds the registers and
 * cells that run_script changes, and these are what the tests inspect, also after a run that
 * fails. A table of small programs covers the opcodes, and separate tests cover host functions and
 * still_registers, which runs a set's entries by itself.
 */
#include "game/mdls/script.h"

#include "engine/base/ee_float.h"
#include "tests/support/case_name.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/mdls_script_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

using namespace kelv::test;
using kelv::mdls::Script;
using kelv::mdls::ScriptState;

// Written into registers before a run, so that a program that stores 0 can be told from one that
// stores nothing.
constexpr std::uint32_t kUntouched = 0xFFFFFFFFu;

Script script_of(const std::vector<std::uint8_t>& code) {
    ScriptSet s;
    s.code = code;
    s.registers = 4;
    s.cells = 2;
    s.host = {{"speed", 0}};
    return Script::parse(script_model_set(s));
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(Script, NoCodeGivesAnEmptyScript) {
    ScriptSet s;
    // Without code the declared registers and host names are dropped as well, so both lists below
    // come out empty.
    s.registers = 3;
    s.host = {{"time", 0}};
    const Script script = Script::parse(script_model_set(s));
    EXPECT_TRUE(script.code.empty());
    EXPECT_EQ(script.register_count, 0u);
    EXPECT_TRUE(script.host_values.empty());
    EXPECT_TRUE(kelv::mdls::still_registers(script, {{"time", 1.0f}}).empty());
    ScriptState state(script);
    EXPECT_FALSE(kelv::mdls::run_script(script, 0, state));
}

TEST(Script, CodeRunsToTheNextBlock) {
    MdlsSet set;
    set.bytes().resize(0x400, 0);
    // The code starts at 0x200 and has no length field of its own here. The offset 0x180 lies
    // before it and must be ignored; 0x300 is the nearest one after it, which gives 0x100 bytes.
    set.put_u32(0x5C, 0x200);
    set.put_u32(0x3C, 0x180);
    set.put_u32(0x48, 0x300);
    // The low byte of the position runs from 0x00 to 0xFF over the range, so the first and last
    // byte show that neither end is off by one.
    for (std::size_t i = 0x200; i < 0x300; ++i) set.bytes()[i] = static_cast<std::uint8_t>(i);
    const Script script = Script::parse(set.finish());
    ASSERT_EQ(script.code.size(), 0x100u);
    EXPECT_EQ(script.code.front(), 0x00);
    EXPECT_EQ(script.code.back(), 0xFF);
}

TEST(Script, NamesKeepSixtyFourCharacters) {
    // Six characters more than a name keeps. Lookup compares with the shortened name, so the full
    // string finds nothing and gives 0xFFFFFFFF, while its first 64 characters find cell 7.
    const std::string full(70, 'h');
    ScriptSet s;
    s.code = ScriptCode().ret().bytes;
    s.host = {{"time", 3}, {full, 7}};
    s.named = {{"lamp", 2}};
    s.entries = {{1, -1, 5}};
    const Script script = Script::parse(script_model_set(s));
    ASSERT_EQ(script.host_values.size(), 2u);
    EXPECT_EQ(script.host_values[1].name, full.substr(0, 64));
    EXPECT_EQ(script.host_cell(full), 0xFFFFFFFFu);
    EXPECT_EQ(script.host_cell(full.substr(0, 64)), 7u);
    EXPECT_EQ(script.host_cell("time"), 3u);
    ASSERT_EQ(script.registers.size(), 1u);
    EXPECT_EQ(script.registers[0].name, "lamp");
    EXPECT_EQ(script.registers[0].cell, 2u);
    ASSERT_EQ(script.entries.size(), 1u);
    EXPECT_EQ(script.entries[0].setup, 1);
    EXPECT_EQ(script.entries[0].tick, -1);
    EXPECT_EQ(script.entries[0].draw, 5);
}

TEST(Script, ParseErrors) {
    ScriptSet s;
    s.code = ScriptCode().ret().bytes;
    auto table_at_zero = script_model_set(s);
    table_at_zero[0x24] = 1;  // one host value, table offset 0
    EXPECT_EQ(error_of([&] { Script::parse(table_at_zero); }), "MDLS script: a variable table is outside the block");

    auto table_past = script_model_set(s);
    table_past[0x24] = 1;
    const std::uint32_t size = static_cast<std::uint32_t>(table_past.size());
    std::memcpy(&table_past[0x4C], &size, 4);
    table_past[0x4C] -= 7;
    EXPECT_EQ(error_of([&] { Script::parse(table_past); }), "MDLS script: a variable table is outside the block");

    auto records_past = script_model_set(s);
    records_past[0x16] = 2;
    // Two model records of 40 bytes need 80, and this offset leaves 79, so the second one ends a
    // single byte outside the block.
    const std::uint32_t records = size - 79;
    std::memcpy(&records_past[0x38], &records, 4);
    EXPECT_EQ(error_of([&] { Script::parse(records_past); }), "MDLS: model records outside the block");

    auto bad_size = script_model_set(s);
    bad_size[16] += 1;
    EXPECT_EQ(error_of([&] { Script::parse(bad_size); }), "MDLS: bad size");
    EXPECT_EQ(error_of([&] { Script::parse(std::vector<std::uint8_t>(127, 'M')); }), "not an MDLS model set");
}

// One row of the machine test: the code, the entry to start at, the expected return value of
// run_script and the expected contents afterwards. A row that leaves r0 or c0 at its default
// expects no store there. The entry is signed and wide so that positions outside the code can be
// passed too.
struct Program {
    const char* name;
    std::vector<std::uint8_t> code;
    bool result;
    std::uint32_t r0 = kUntouched;  // register 0 afterwards
    std::uint32_t c0 = kUntouched;  // integer cell 0 afterwards
    std::int64_t entry = 0;
};

// Opcode 0x14 moves the top of the stack into register 0, where the machine test can see the
// result of the code before it.
std::vector<std::uint8_t> store_r0(ScriptCode c) { return c.op16(0x14, reg_ref(0)).ret().bytes; }

std::vector<std::uint8_t> repeated(std::uint8_t opcode, std::size_t count, bool with_return) {
    std::vector<std::uint8_t> code(count, opcode);
    if (with_return) code.insert(code.end(), {0x23, 0});
    return code;
}

std::vector<Program> programs() {
    using torv::ee::F;
    // Computes an expected value with the console's float operations on raw bits, since the host's
    // own arithmetic may round differently.
    const auto ee = [](F (*f)(F, F, torv::ee::Flags*), float a, float b) {
        return f(F(bits(a)), F(bits(b)), nullptr).bits;
    };
    // Added to 1.0 this is three quarters of the last place. Rounding to nearest would give the
    // next float above 1.0, while truncation leaves exactly 1.0, so the case fails if host
    // addition is used.
    const std::uint32_t one_plus = 0x33C00000u;  // 1.5 x 2^-24: host rounding and console truncation differ
    // 7 / 2 = 3.5 less its integer part 3 leaves 0.5, worked out with the same console operations
    // as the opcode is expected to use.
    const std::uint32_t frac = torv::ee::sub(torv::ee::div(F(bits(7.0f)), F(bits(2.0f))),
                                             torv::ee::from_int(torv::ee::to_int(torv::ee::div(F(bits(7.0f)), F(bits(2.0f))))))
                                   .bits;
    const std::vector<std::uint8_t> call_program = [] {
        ScriptCode c;
        c.op(0x21).push(5);
        const std::uint16_t at_call = c.here();
        c.call(1, 0).op16(0x14, reg_ref(0)).ret();
        const std::uint16_t f = c.here();
        c.op16(0x10, 2).push(1).op(0x30).ret();
        // The function's position isn't known when the call is written, so its low byte is filled
        // in here. That is enough while the program stays shorter than 256 bytes. The function
        // adds 1 to its argument 5, which gives the 6 expected below.
        c.bytes[at_call + 2] = static_cast<std::uint8_t>(f);
        return c.bytes;
    }();
    // A run may execute 10000 commands: 9999 fillers and a return succeed, one filler more fails.
    // The endless loop has five commands per round, so it stops after 2000 additions, and cell 0
    // keeps that count although the run fails. Integer division by zero gives 0, and -7 modulo 2
    // is -1, with the sign of the dividend. Conversion to integer cuts towards zero, -2.5 to -2,
    // and gives 0 for 3e9, which doesn't fit. Arithmetic is expected in console floats, but sine,
    // cosine and ease use the host's math library.
    return {
        {"entry_at_length", ScriptCode().ret().bytes, false, kUntouched, kUntouched, 2},
        {"negative_entry", ScriptCode().ret().bytes, false, kUntouched, kUntouched, -1},
        {"const_then_return", ScriptCode().push(7).ret().bytes, true},
        {"endless_loop", ScriptCode().op16(0x12, cell_ref(0)).push(1).op(0x30).op16(0x14, cell_ref(0)).op16(0x24, 0).bytes,
         false, kUntouched, 2000},
        {"return_as_10000th", repeated(0x28, 9999, true), true},
        {"return_as_10001st", repeated(0x28, 10000, true), false},
        {"div_by_zero", store_r0(ScriptCode().push(5).push(0).op(0x33)), true, 0},
        {"mod_by_minus_one", store_r0(ScriptCode().push(7).push(0xFFFFFFFFu).op(0x34)), true, 0},
        {"mod_sign_of_a", store_r0(ScriptCode().push(static_cast<std::uint32_t>(-7)).push(2).op(0x34)), true,
         static_cast<std::uint32_t>(-1)},
        {"min_div_minus_one", store_r0(ScriptCode().push(0x80000000u).push(0xFFFFFFFFu).op(0x33)), true, 0x80000000u},
        {"call_and_return", call_program, true, 6},
        {"call_with_too_many_arguments", ScriptCode().push(1).call(2, 0).ret().bytes, false},
        {"load_bank_three", store_r0(ScriptCode().op16(0x12, none_ref(0))), true, 0},
        {"store_bank_three", ScriptCode().push(9).op16(0x14, none_ref(0)).ret().bytes, true},
        {"to_int_large", store_r0(ScriptCode().push_f(3e9f).op(0x8C)), true, 0},
        {"to_int_negative", store_r0(ScriptCode().push_f(-2.5f).op(0x8C)), true, static_cast<std::uint32_t>(-2)},
        {"host_float_without_host", store_r0(ScriptCode().op16x2(0xC1, 3, host_ref(0))), true, 0},
        {"fadd_console", store_r0(ScriptCode().push_f(1.0f).push(one_plus).op(0x80)), true,
         ee(torv::ee::add, 1.0f, std::bit_cast<float>(one_plus))},
        {"fsub_console", store_r0(ScriptCode().push_f(1.0f).push(one_plus ^ 0x80000000u).op(0x81)), true,
         ee(torv::ee::sub, 1.0f, std::bit_cast<float>(one_plus ^ 0x80000000u))},
        {"fmul_console", store_r0(ScriptCode().push_f(1.1f).push_f(3.3f).op(0x82)), true,
         torv::ee::mul(F(bits(1.1f)), F(bits(3.3f))).bits},
        {"fdiv_console", store_r0(ScriptCode().push_f(1.0f).push_f(3.0f).op(0x83)), true,
         torv::ee::div(F(bits(1.0f)), F(bits(3.0f))).bits},
        {"to_float_console", store_r0(ScriptCode().push(16777217).op(0x3C)), true, torv::ee::from_int(16777217).bits},
        {"frac_div", store_r0(ScriptCode().push_f(7.0f).push_f(2.0f).op(0xB2)), true, frac},
        {"sin_host", store_r0(ScriptCode().push_f(0.5f).op(0xA1)), true, bits(std::sin(0.5f))},
        {"cos_empty", store_r0(ScriptCode().op(0xA2)), true, bits(1.0f)},
        {"ease_host", store_r0(ScriptCode().push_f(1.0f).op(0xA5)), true, bits(std::fma(std::cos(1.0f), -0.5f, 0.5f))},
        {"not_empty", store_r0(ScriptCode().op(0x46)), true, 0xFFFFFFFFu},
        {"fnot_equal_zero_signs", store_r0(ScriptCode().push_f(0.0f).push_f(-0.0f).op(0x8A)), true, 0},
        {"stack_overflow_dropped", [] {
             ScriptCode c;
             // The values differ, so the top of the stack tells which push was the last one kept:
             // 253 means that 254 fit and the remaining 46 were dropped without failing the run.
             for (int i = 0; i < 300; ++i) c.push(static_cast<std::uint32_t>(i));
             return store_r0(c);
         }(), true, 253},
        {"local_slot_below_stack", ScriptCode().op16(0x10, 0xFFFF).ret().bytes, false},
        {"unknown_opcode", ScriptCode().op(0xFF).ret().bytes, false},
        {"operand_past_end", {0x11, 1, 2}, false},
        {"jump_outside", ScriptCode().op16(0x25, 0x100).ret().bytes, false},
        {"jump_to_past_end", ScriptCode().op16(0x24, 0x100).ret().bytes, false},
        {"return_into_bad_base", ScriptCode().push(0x1000).op16(0x13, 0).call(0, 12).call(0, 16).ret().bytes, false},
    };
}

class Machine : public testing::TestWithParam<Program> {};

TEST_P(Machine, Runs) {
    const Program& p = GetParam();
    const Script script = script_of(p.code);
    ScriptState state(script);
    std::fill(state.registers.begin(), state.registers.end(), kUntouched);
    // Cells start at 0 because the endless loop counts up from there. In rows that expect no store
    // to cell 0 it gets the marker instead, so that a stray write shows.
    std::fill(state.cells.begin(), state.cells.end(), 0u);
    if (p.c0 == kUntouched) state.cells[0] = kUntouched;
    EXPECT_EQ(kelv::mdls::run_script(script, p.entry, state), p.result);
    EXPECT_EQ(state.registers[0], p.r0);
    EXPECT_EQ(state.cells[0], p.c0);
    // No program in the table stores to a register other than 0, so a change here means that a
    // store went to the wrong place.
    for (std::size_t i = 1; i < state.registers.size(); ++i) EXPECT_EQ(state.registers[i], kUntouched) << i;
}

INSTANTIATE_TEST_SUITE_P(Programs, Machine, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

TEST(Machine, HostFunctionSeesTheBankFromTheCell) {
    ScriptSet s;
    // The host function gets the cells from the named one to the end of the bank: from cell 1 of
    // two that is one cell, and from cell 2 an empty span. Opcode 0xC0 cuts the result to an
    // integer, -7.9 to -7, while 0xC1 stores the float as it is, even a NaN.
    s.code = ScriptCode().op16x2(0xC0, 42, host_ref(1)).op16(0x14, reg_ref(0))
                 .op16x2(0xC1, 1, host_ref(2)).op16(0x14, reg_ref(1)).ret().bytes;
    s.registers = 2;
    s.host = {{"a", 0}, {"b", 1}};
    const Script script = Script::parse(script_model_set(s));
    ScriptState state(script);
    state.set_host_f(1, 4.0f);
    // Cells -1 and 2 lie outside the bank of two; setting them must not enlarge it, as the span
    // lengths below show.
    state.set_host_f(-1, 9.0f);
    state.set_host_f(2, 9.0f);
    std::vector<std::pair<std::uint16_t, std::size_t>> calls;
    const kelv::mdls::HostFunction host = [&](std::uint16_t f, std::span<const std::uint32_t> cells) {
        calls.emplace_back(f, cells.size());
        return f == 42 ? -7.9f : std::nanf("");
    };
    EXPECT_TRUE(kelv::mdls::run_script(script, 0, state, host));
    EXPECT_EQ(state.registers[0], static_cast<std::uint32_t>(-7));
    EXPECT_TRUE(std::isnan(state.register_f(1)));
    // Register 2 doesn't exist in this script of two, and reading it gives 0.
    EXPECT_EQ(state.register_f(2), 0.0f);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(std::uint16_t{42}, std::size_t{1}));
    EXPECT_EQ(calls[1], std::make_pair(std::uint16_t{1}, std::size_t{0}));
}

TEST(StillRegisters, WritesHostValuesAndRunsEveryEntry) {
    ScriptCode c;
    const std::uint16_t setup = c.here();
    c.op16(0x12, host_ref(0)).op16(0x14, reg_ref(0)).ret();
    const std::uint16_t tick = c.here();
    c.op16(0x12, host_ref(1)).op16(0x14, reg_ref(1)).op(0xFF);  // fails after its store
    const std::uint16_t draw = c.here();
    c.op16(0x12, reg_ref(1)).push_f(2.0f).op(0x80).op16(0x14, reg_ref(2)).ret();
    ScriptSet s;
    s.code = c.bytes;
    s.registers = 3;
    s.host = {{"time", 0}, {"speed", 1}};
    // A -1 means that the entry lacks that function. The failing tick must not keep the draw after
    // it from running, nor undo its own store, because draw reads register 1.
    s.entries = {{setup, -1, -1}, {-1, tick, draw}};
    // The time is stored as an integer, 1234.9 becoming 1234, while speed stays a float, and a
    // name that the script doesn't declare is ignored. Tick copies 2.5 into register 1 and draw
    // adds 2.0 to it, hence the 4.5 in register 2.
    const auto regs = kelv::mdls::still_registers(Script::parse(script_model_set(s)),
                                                  {{"time", 1234.9f}, {"speed", 2.5f}, {"missing", 1.0f}});
    ASSERT_EQ(regs.size(), 3u);
    // The registers are returned as floats, so an integer has to be read back through its bits and
    // not by conversion.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(regs[0]), 1234u);
    EXPECT_EQ(regs[1], 2.5f);
    EXPECT_EQ(regs[2], 4.5f);
}

} // namespace
