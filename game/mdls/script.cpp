/*
 * Loads the script part of a model set and interprets its bytecode. Script::parse copies the code,
 * tables and entry points out of the block, and a ScriptState made from that Script holds the
 * three banks of cells that runs read and write. run_script puts a fresh Machine over the two and
 * executes one instruction at a time until the outermost return, a failure or the instruction
 * limit. The stack holds untyped 32-bit words, which the opcodes read as integers or floats.
 * still_registers joins these steps: it loads host values, runs the entries and returns the
 * registers.
 */
#include "game/mdls/script.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "game/mdls/model_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>

namespace kelv::mdls {
namespace {

constexpr std::uint64_t kVariableBytes = 8;
constexpr std::uint64_t kNameLimit = 64;

std::string read_name(torv::ByteView v, std::uint64_t offset) {
    if (offset >= v.size()) return {};
    return v.text(offset, std::min<std::uint64_t>(kNameLimit, v.size() - offset));
}

std::vector<Script::Variable> read_table(torv::ByteView v, std::uint64_t offset, std::uint64_t count) {
    std::vector<Script::Variable> table;
    // Comes before the offset check, so an absent table may have offset 0.
    if (count == 0) return table;
    if (offset == 0 || offset + kVariableBytes * count > v.size())
        throw torv::FormatError("MDLS script: a variable table is outside the block");
    table.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + kVariableBytes * i;
        Script::Variable var;
        var.name = read_name(v, v.u32(at));
        var.tag = v.u16(at + 4);
        var.cell = v.u16(at + 6);
        table.push_back(std::move(var));
    }
    return table;
}

std::atomic<std::uint32_t> g_random{kScriptFirstRandomState};

// Minimal standard step by Schrage's method: no product overflows 32 bits.
constexpr std::uint32_t minimal_standard(std::uint32_t s) {
    constexpr std::int64_t m = 2'147'483'647, a = 48'271, q = 44'488, r = 3'399;
    const std::int64_t x = static_cast<std::int64_t>(s);
    // m equals a * q + r, so this difference is congruent to a * s modulo m and needs at most one
    // addition of m. From 12345, which is below q, x / q is 0 and the next state is 48271 * 12345
    // = 595905495.
    std::int64_t t = a * (x % q) - r * (x / q);
    if (t < 0) t += m;
    return static_cast<std::uint32_t>(t);
}

float as_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }

// Refers to the script's code, the state and the host function without copying them, so all three
// must outlive it. A frame on the stack is the caller's base, the return position, the arguments
// and then the locals, with base_ at the first.
class Machine {
public:
    Machine(const Script& script, ScriptState& state, const HostFunction& host)
        : code_(script.code), state_(state), host_(host) {}

    bool run(std::int64_t entry) {
        const std::int64_t length = static_cast<std::int64_t>(code_.size());
        if (entry < 0 || entry >= length) return false;
        pc_ = entry;
        // Slots 0 and 1 stand in for the outer frame's two link words, so its locals start at
        // base_ + 2. run does not reset base_ or call_depth_, so a Machine serves one run.
        depth_ = 2;
        for (std::uint32_t count = 0;;) {
            if (pc_ < 0 || pc_ >= length) return false;
            const Step step = execute();
            if (step == Step::fail) return false;
            if (step == Step::done) return true;
            // Counted after the test for done, so a final return as instruction 10,000 still
            // succeeds; any other instruction there ends the run as failed.
            if (++count == kScriptInstructionLimit) return false;
        }
    }

private:
    enum class Step { next, done, fail };

    // Must hold before op8 and its wider forms are used, since they have no bounds check. The
    // opcode itself was checked by run.
    bool operands(std::int64_t count) const { return pc_ + 1 + count <= static_cast<std::int64_t>(code_.size()); }
    std::uint8_t op8(std::int64_t at) const { return code_[static_cast<std::size_t>(pc_ + at)]; }
    std::uint16_t op16(std::int64_t at) const {
        return static_cast<std::uint16_t>(op8(at) | (op8(at + 1) << 8));
    }
    std::uint32_t op32(std::int64_t at) const {
        return static_cast<std::uint32_t>(op16(at)) | (static_cast<std::uint32_t>(op16(at + 2)) << 16);
    }

    void push(std::uint32_t v) {
        // Pushes on a full stack are dropped and pops from an empty one give 0; neither ends the
        // run.
        if (depth_ < kScriptStackSlots) stack_[depth_++] = v;
    }
    std::uint32_t pop() { return depth_ == 0 ? 0 : stack_[--depth_]; }

    std::vector<std::uint32_t>* bank(std::uint16_t ref) {
        // A reference of 0x8003 has 2 in its top bits and so names cell 3 of the host bank.
        switch (ref >> 14) {
        case 0: return &state_.registers;
        case 1: return &state_.cells;
        case 2: return &state_.host;
        default: return nullptr;
        }
    }
    std::uint32_t load(std::uint16_t ref) {
        const auto* cells = bank(ref);
        const std::size_t index = ref & 0x3FFFu;
        // An index past the bank, or bank 3, reads as 0; store ignores the same references.
        return cells != nullptr && index < cells->size() ? (*cells)[index] : 0;
    }
    void store(std::uint16_t ref, std::uint32_t v) {
        auto* cells = bank(ref);
        const std::size_t index = ref & 0x3FFFu;
        if (cells != nullptr && index < cells->size()) (*cells)[index] = v;
    }
    float call_host(std::uint16_t function, std::uint16_t ref) {
        if (!host_) return 0.0f;
        // Stays empty for a reference outside its bank, and the host function is still called.
        // Otherwise it views the state's own cells without a copy.
        std::span<const std::uint32_t> cells;
        if (const auto* b = bank(ref); b != nullptr && (ref & 0x3FFFu) < b->size())
            cells = std::span<const std::uint32_t>(*b).subspan(ref & 0x3FFFu);
        return host_(function, cells);
    }
    bool local_slot(std::int64_t& slot) const {
        // Locals and arguments are addressed by a signed displacement from base_, in 64 bits so
        // that the sum cannot wrap. Only the array's limits are checked, not depth_.
        slot = static_cast<std::int64_t>(base_) + static_cast<std::int16_t>(op16(1));
        return slot >= 0 && slot < kScriptStackSlots;
    }
    bool jump_relative(bool taken) {
        // Counts from the end of the three-byte instruction: at pc_ 100 a displacement of -13
        // leads to 90. The target's range matters only when the jump is taken.
        const std::int64_t target = pc_ + 3 + static_cast<std::int16_t>(op16(1));
        if (!taken) {
            pc_ += 3;
            return true;
        }
        if (target < 0 || target >= static_cast<std::int64_t>(code_.size())) return false;
        pc_ = target;
        return true;
    }

    template <class F> Step binary(F f) {
        // The right operand is on top: pushing 7, then 2, then subtracting gives 5.
        const std::uint32_t b = pop();
        const std::uint32_t a = pop();
        push(f(a, b));
        pc_ += 1;
        return Step::next;
    }
    template <class F> Step unary(F f) {
        push(f(pop()));
        pc_ += 1;
        return Step::next;
    }
    template <class F> Step fcompare(F f) {
        return binary([&](std::uint32_t a, std::uint32_t b) { return f(as_float(a), as_float(b)) ? 1u : 0u; });
    }
    template <class F> Step icompare(F f) {
        return binary([&](std::uint32_t a, std::uint32_t b) {
            return f(static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)) ? 1u : 0u;
        });
    }

    Step execute();

    std::span<const std::uint8_t> code_;
    ScriptState& state_;
    const HostFunction& host_;
    std::array<std::uint32_t, kScriptStackSlots> stack_{};
    std::uint32_t depth_ = 0;
    std::uint32_t base_ = 0;
    std::uint32_t call_depth_ = 0;
    std::int64_t pc_ = 0;
};

// Runs the instruction at pc_. A case that lets the run go on sets pc_ itself, so a new opcode
// must add its own length including operands.
Machine::Step Machine::execute() {
    using torv::ee::F;
    const std::uint8_t opcode = code_[static_cast<std::size_t>(pc_)];
    switch (opcode) {
    case 0x10:
    case 0x13: {
        if (!operands(2)) return Step::fail;
        std::int64_t slot = 0;
        if (!local_slot(slot)) return Step::fail;
        if (opcode == 0x10)
            push(stack_[static_cast<std::size_t>(slot)]);
        else
            stack_[static_cast<std::size_t>(slot)] = pop();
        pc_ += 3;
        return Step::next;
    }
    case 0x11:
        if (!operands(4)) return Step::fail;
        push(op32(1));
        pc_ += 5;
        return Step::next;
    case 0x12:
        if (!operands(2)) return Step::fail;
        push(load(op16(1)));
        pc_ += 3;
        return Step::next;
    case 0x14:
        if (!operands(2)) return Step::fail;
        store(op16(1), pop());
        pc_ += 3;
        return Step::next;
    case 0x20:
        if (!operands(1)) return Step::fail;
        // Reserves slots for locals without clearing them, so they hold whatever earlier pushes
        // left there, or 0 if unused; the cap keeps depth_ within the array.
        depth_ = std::min<std::uint32_t>(depth_ + op8(1), kScriptStackSlots);
        pc_ += 2;
        return Step::next;
    case 0x21:
        // Opens a call: saves the caller's base and leaves a placeholder for the return position,
        // which 0x22 fills in once the arguments have been pushed.
        push(base_);
        push(0);
        pc_ += 1;
        return Step::next;
    case 0x22: {
        if (!operands(3)) return Step::fail;
        // Steps back over the arguments and the two link words. With depth_ 7 and 3 arguments,
        // base is 2: slot 2 holds the caller's base, slot 3 the return position and slots 4 to 6
        // the arguments. As depth_ is at most 256, base + 1 is at most 255.
        const std::int64_t base = static_cast<std::int64_t>(depth_) - op8(1) - 2;
        if (base < 0) return Step::fail;
        base_ = static_cast<std::uint32_t>(base);
        stack_[base_ + 1] = static_cast<std::uint32_t>(pc_ + 4);
        ++call_depth_;
        pc_ = op16(2);
        return pc_ < static_cast<std::int64_t>(code_.size()) ? Step::next : Step::fail;
    }
    case 0x23: {
        if (!operands(1)) return Step::fail;
        if (call_depth_ == 0) return Step::done;
        // A base restored from a slot may point anywhere; its frame must lie on the stack.
        if (base_ + 1 >= kScriptStackSlots) return Step::fail;
        const std::uint32_t v = depth_ == 0 ? 0 : stack_[depth_ - 1];
        const std::uint32_t saved = stack_[base_];
        const std::uint32_t back = stack_[base_ + 1];
        // The result replaces the saved base, so saved and back are read first. For a frame with
        // base 2, the result lands in slot 2 and depth_ becomes 3, dropping the return position,
        // arguments and locals.
        stack_[base_] = v;
        depth_ = base_ + 1;
        base_ = saved;
        --call_depth_;
        pc_ = back;
        return Step::next;
    }
    case 0x24:
        if (!operands(2)) return Step::fail;
        // An absolute position; run checks its range before the next instruction.
        pc_ = op16(1);
        return Step::next;
    case 0x25:
        if (!operands(2)) return Step::fail;
        return jump_relative(true) ? Step::next : Step::fail;
    case 0x26:
    case 0x27: {
        if (!operands(2)) return Step::fail;
        const std::uint32_t v = pop();
        return jump_relative(opcode == 0x26 ? v == 0 : v != 0) ? Step::next : Step::fail;
    }
    case 0x28:
        if (depth_ > 0) --depth_;
        pc_ += 1;
        return Step::next;
    case 0xC0:
    case 0xC1: {
        if (!operands(4)) return Step::fail;
        const float r = call_host(op16(1), op16(3));
        push(opcode == 0xC0 ? static_cast<std::uint32_t>(torv::saturate_cast<std::int32_t>(r)) : bits_of(r));
        pc_ += 5;
        return Step::next;
    }
    case 0x30: return binary([](std::uint32_t a, std::uint32_t b) { return a + b; });
    case 0x31: return binary([](std::uint32_t a, std::uint32_t b) { return a - b; });
    case 0x32: return binary([](std::uint32_t a, std::uint32_t b) { return a * b; });
    case 0x33:
        return binary([](std::uint32_t a, std::uint32_t b) -> std::uint32_t {
            const auto x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b);
            // Division by zero gives 0. A divisor of -1 is handled by unsigned negation because
            // the lowest int32 divided by -1 overflows; here it stays 0x80000000.
            if (y == 0) return 0;
            if (y == -1) return 0u - a;
            return static_cast<std::uint32_t>(x / y);
        });
    case 0x34:
        return binary([](std::uint32_t a, std::uint32_t b) -> std::uint32_t {
            const auto x = static_cast<std::int32_t>(a), y = static_cast<std::int32_t>(b);
            if (y == 0 || y == -1) return 0;
            return static_cast<std::uint32_t>(x % y);
        });
    case 0x35: return icompare([](std::int32_t a, std::int32_t b) { return a < b; });
    case 0x36: return icompare([](std::int32_t a, std::int32_t b) { return a <= b; });
    case 0x37: return icompare([](std::int32_t a, std::int32_t b) { return a > b; });
    case 0x38: return icompare([](std::int32_t a, std::int32_t b) { return a >= b; });
    case 0x39: return icompare([](std::int32_t a, std::int32_t b) { return a == b; });
    case 0x3A: return icompare([](std::int32_t a, std::int32_t b) { return a != b; });
    case 0x3B: return unary([](std::uint32_t a) { return 0u - a; });
    case 0x3C: return unary([](std::uint32_t a) { return torv::ee::from_int(static_cast<std::int32_t>(a)).bits; });
    case 0x40: return binary([](std::uint32_t a, std::uint32_t b) { return a & b; });
    case 0x41: return binary([](std::uint32_t a, std::uint32_t b) { return a | b; });
    case 0x42: return binary([](std::uint32_t a, std::uint32_t b) { return a ^ b; });
    case 0x44: return unary([](std::uint32_t a) { return a << 1; });
    case 0x45: return unary([](std::uint32_t a) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >> 1); });
    case 0x46: return unary([](std::uint32_t a) { return ~a; });
    case 0x80: return binary([](std::uint32_t a, std::uint32_t b) { return torv::ee::add(F(a), F(b)).bits; });
    case 0x81: return binary([](std::uint32_t a, std::uint32_t b) { return torv::ee::sub(F(a), F(b)).bits; });
    case 0x82: return binary([](std::uint32_t a, std::uint32_t b) { return torv::ee::mul(F(a), F(b)).bits; });
    case 0x83: return binary([](std::uint32_t a, std::uint32_t b) { return torv::ee::div(F(a), F(b)).bits; });
    case 0x84:
        return binary([](std::uint32_t a, std::uint32_t b) { return bits_of(std::fmod(as_float(a), as_float(b))); });
    case 0x85: return fcompare([](float a, float b) { return a < b; });
    case 0x86: return fcompare([](float a, float b) { return a <= b; });
    case 0x87: return fcompare([](float a, float b) { return a > b; });
    case 0x88: return fcompare([](float a, float b) { return a >= b; });
    case 0x89: return fcompare([](float a, float b) { return a == b; });
    case 0x8A: return fcompare([](float a, float b) { return !(a == b); });
    case 0x8B: return unary([](std::uint32_t a) { return a ^ 0x80000000u; });
    case 0x8C:
        return unary([](std::uint32_t a) -> std::uint32_t {
            const float f = as_float(a);
            // NaN, infinities and magnitudes from 2.1 billion up give 0, as a cast outside int32
            // would be undefined. Other values lose their fraction: -2.7 becomes -2.
            if (!std::isfinite(f) || !(std::fabs(f) < 2'100'000'000.0f)) return 0;
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(f));
        });
    case 0xA0:
        return unary([](std::uint32_t a) {
            // The low 16 bits give a fraction from 0 up to 65535/65536, so a draw of 32768 yields
            // half the operand. Each use advances the generator that all runs share.
            const std::uint32_t k = next_random_state() & 0xFFFFu;
            return bits_of(as_float(a) * (static_cast<float>(k) / 65536.0f));
        });
    case 0xA1: return unary([](std::uint32_t a) { return bits_of(std::sin(as_float(a))); });
    case 0xA2: return unary([](std::uint32_t a) { return bits_of(std::cos(as_float(a))); });
    case 0xA3: return unary([](std::uint32_t a) { return bits_of(std::tan(as_float(a))); });
    case 0xA4: return unary([](std::uint32_t a) { return bits_of(std::sqrt(as_float(a))); });
    case 0xA5: return unary([](std::uint32_t a) { return bits_of(std::fma(std::cos(as_float(a)), -0.5f, 0.5f)); });
    case 0xB0:
        return binary([](std::uint32_t a, std::uint32_t b) { return bits_of(std::pow(as_float(a), as_float(b))); });
    case 0xB1:
        return binary([](std::uint32_t a, std::uint32_t b) { return bits_of(std::atan2(as_float(a), as_float(b))); });
    case 0xB2:
        return binary([](std::uint32_t a, std::uint32_t b) {
            const F q = torv::ee::div(F(a), F(b));
            return torv::ee::sub(q, torv::ee::from_int(torv::ee::to_int(q))).bits;
        });
    default: return Step::fail;
    }
}

} // namespace

Script Script::parse(std::span<const std::uint8_t> bytes) {
    if (!is_mdls(bytes)) throw torv::FormatError("not an MDLS model set");
    const std::uint64_t size = torv::ByteView(bytes).u32(16);
    if (size < kHeaderSize || size > bytes.size()) throw torv::FormatError("MDLS: bad size");
    const torv::ByteView v(bytes.first(static_cast<std::size_t>(size)));

    Script script;
    const std::uint64_t code = v.u32(0x5C);
    // Without code the script stays empty: tables and entry points are not read either.
    if (code == 0 || code >= size) return script;
    std::uint64_t end = size;
    // The code ends at the smallest listed offset above its start. With code at 0x400 and others
    // at 0x200, 0x600 and 0x900, it is the 0x200 bytes up to 0x600; a field of 0 never counts.
    for (const std::uint64_t field : {0x38, 0x3C, 0x40, 0x44, 0x48, 0x4C, 0x50, 0x54, 0x58, 0x60, 0x68, 0x7C}) {
        const std::uint64_t offset = v.u32(field);
        if (offset > code && offset < end) end = offset;
    }
    script.register_count = v.u16(0x20);
    script.cell_count = v.u16(0x22);
    script.host_values = read_table(v, v.u32(0x4C), v.u16(0x24));
    script.registers = read_table(v, v.u32(0x54), v.u16(0x28));

    const std::uint64_t models = v.u16(0x16);
    const std::uint64_t records = v.u32(0x38);
    if (records + kModelRecordSize * models > size) throw torv::FormatError("MDLS: model records outside the block");
    script.entries.reserve(models);
    for (std::uint64_t j = 0; j < models; ++j) {
        const std::uint64_t at = records + kModelRecordSize * j;
        script.entries.push_back({v.i32(at + 28), v.i32(at + 32), v.i32(at + 36)});
    }
    script.code.assign(bytes.begin() + static_cast<std::ptrdiff_t>(code), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    return script;
}

std::uint32_t Script::host_cell(std::string_view name) const {
    for (const auto& var : host_values)
        if (var.name == name) return var.cell;
    return 0xFFFFFFFFu;
}

// host has one cell per table entry, whatever cell numbers the entries carry, so a Variable's cell
// can lie outside it and must be checked before use.
ScriptState::ScriptState(const Script& script)
    : registers(script.register_count, 0), cells(script.cell_count, 0), host(script.host_values.size(), 0) {}

float ScriptState::register_f(std::uint64_t index) const {
    return index < registers.size() ? std::bit_cast<float>(registers[index]) : 0.0f;
}

void ScriptState::set_host_f(std::int64_t index, float value) {
    if (index >= 0 && static_cast<std::uint64_t>(index) < host.size())
        host[static_cast<std::size_t>(index)] = std::bit_cast<std::uint32_t>(value);
}

std::uint32_t next_random_state() {
    std::uint32_t seen = g_random.load(std::memory_order_relaxed);
    // A failed exchange reloads seen and tries again, so no two calls consume the same step.
    // Relaxed order is enough because no other data hangs on this value.
    while (!g_random.compare_exchange_weak(seen, minimal_standard(seen), std::memory_order_relaxed)) {
    }
    return minimal_standard(seen);
}

bool run_script(const Script& script, std::int64_t entry, ScriptState& state, const HostFunction& host) {
    return Machine(script, state, host).run(entry);
}

std::vector<float> still_registers(const Script& script, const std::vector<std::pair<std::string, float>>& values) {
    if (script.code.empty()) return {};
    ScriptState state(script);
    for (const auto& [name, value] : values) {
        const std::uint32_t cell = script.host_cell(name);
        // Catches both a missing name and a cell number past the bank.
        if (cell >= state.host.size()) continue;
        state.host[cell] = name == "time" || name == "timezone" ? static_cast<std::uint32_t>(torv::saturate_cast<std::int32_t>(value))
                                                                : std::bit_cast<std::uint32_t>(value);
    }
    const HostFunction none;
    // All setups run before the first tick and all ticks before the first draw, over one shared
    // state, so later entries see earlier writes. A failed run is ignored, and what it wrote
    // before failing stays. Host calls give 0 throughout because none is empty.
    for (const auto& e : script.entries)
        if (e.setup >= 0) (void)run_script(script, e.setup, state, none);
    for (const auto& e : script.entries)
        if (e.tick >= 0) (void)run_script(script, e.tick, state, none);
    for (const auto& e : script.entries)
        if (e.draw >= 0) (void)run_script(script, e.draw, state, none);
    std::vector<float> out;
    out.reserve(state.registers.size());
    for (const std::uint32_t bits : state.registers) out.push_back(std::bit_cast<float>(bits));
    return out;
}

} // namespace kelv::mdls
