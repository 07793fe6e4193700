/*
 * Turns the bytes of a compiled script into a tree of Code objects, and prints such a tree as a
 * listing. Script::parse checks the header, then lets read_code walk the rest with one Reader,
 * whose cursor moves forward only, so fields have to be read in exactly the file's order. The
 * kOperands table tells read_code what follows an opcode, and decode_marks then derives the
 * operator and marks from the name just read. Bad input leaves by an exception, so a caller gets a
 * whole Script or none.
 */
#include "game/script/adch.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace kelv::script {

namespace {

// Indexed by the opcode byte, so the order must match Op. A new opcode changes Op, kOpCount, this
// table and kOperands together; an entry left out at the end would be a null pointer here, with no
// compile error.
constexpr const char* kNames[kOpCount] = {
    "ARRAY_PUSH", "ASSIGN", "ATTRIBUTE_DEFINE", "ATTRIBUTE_PUSH", "BINARY_ASSIGN_OPERATOR",
    "BINARY_OPERATOR", "CALL", "CLASS_DEFINE", "EVAL", "FLOAT_CONST", "FUNCTION_DEFINE", "IMPORT",
    "INT_CONST", "JUMP", "JUMP_NOT_ZERO", "JUMP_ZERO", "LIST_ASSIGN", "LOCAL_DEFINE", "LOGICAL_AND",
    "LOGICAL_OR", "METHOD_DEFINE", "MODULE_DEFINE", "NIL_CONST", "NOP", "POP", "PRINT", "REQUIRE",
    "SET_STATE", "STATIC_DEFINE", "STRING_CONST", "STRING_PUSH", "THROW", "TRY_CATCH",
    "UNARY_ASSIGN_OPERATOR", "UNARY_OPERATOR", "UNDEF", "VARIABLE_PUSH",
};

// What follows the opcode byte, in file order.
enum Operands : std::uint8_t {
    kNone,
    kU32,
    kName,
    kNameThenList, // CLASS_DEFINE
    // Kept as raw bits in float_bits; disassemble turns them back into a float for printing.
    kFloat,
    kNameThenCode, // FUNCTION_DEFINE, METHOD_DEFINE
    kListThenName, // IMPORT
    kNameThenU32,  // LOCAL_DEFINE
    kList,
    kU8,           // SET_STATE
    kListThenU32,  // VARIABLE_PUSH
};

// Entry n belongs to opcode n: entry 7 is kNameThenList, for CLASS_DEFINE. Records carry no
// length, so a wrong entry would shift the cursor and misread whatever follows.
constexpr Operands kOperands[kOpCount] = {
    kU32,  kNone, kName, kName, kName, kName, kU32, kNameThenList, kNone, kFloat,
    kNameThenCode, kListThenName, kU32, kU32, kU32, kU32, kU32, kNameThenU32, kU32, kU32,
    kNameThenCode, kList, kNone, kNone, kNone, kU32, kNone, kU8, kName, kName,
    kU32, kNone, kU32, kName, kName, kList, kListThenU32,
};

// The smallest instruction record: a line and an opcode.
constexpr std::uint64_t kMinInstructionBytes = 5;

class Reader {
public:
    // Starts behind the 8 header bytes, so version_of has to accept the bytes first; it refuses
    // fewer than 8.
    explicit Reader(std::span<const std::uint8_t> bytes) : cursor_(torv::ByteView(bytes), 8) {}

    std::uint64_t remaining() const { return cursor_.remaining(); }
    std::uint8_t u8() { return cursor_.u8(); }
    std::uint32_t u32() { return cursor_.u32(); }

    // Checks the length itself so that a cut name reports its own message. The bytes are kept as
    // they are, with no check of their encoding, and a length of 0 gives an empty name.
    std::string name() {
        const std::uint16_t length = cursor_.u16();
        if (cursor_.remaining() < length) throw torv::FormatError("ADCH: name past the end");
        const auto bytes = cursor_.bytes(length);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The count is tested before the reserve: 64 names pass, 65 throw without allocating for them.
    std::vector<std::string> names() {
        const std::uint32_t count = cursor_.u32();
        if (count > kMaxNames) throw torv::FormatError("ADCH: too many names");
        std::vector<std::string> out;
        out.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) out.push_back(name());
        return out;
    }

private:
    torv::ByteCursor cursor_;
};

// Needs the operands in place, because it works from in.name. An unknown operator text does not
// fail the parse; it leaves Operator::none.
void decode_marks(Instruction& in) {
    switch (in.op) {
    case Op::BINARY_ASSIGN_OPERATOR:
    case Op::BINARY_OPERATOR:
    case Op::UNARY_OPERATOR: in.oper = operator_of(in.name); break;
    case Op::ATTRIBUTE_PUSH:
        if (in.name == "value") in.marks |= kMarkValue;
        break;
    case Op::IMPORT:
        if (in.name == "*") in.marks |= kMarkAll;
        break;
    case Op::UNARY_ASSIGN_OPERATOR:
        // The two tests are independent: "@++" gets both marks, 4 | 8 = 12, and "--" gets neither.
        if (in.name.find("++") != std::string::npos) in.marks |= kMarkIncrement;
        if (!in.name.empty() && in.name[0] == '@') in.marks |= kMarkPostfix;
        break;
    default: break;
    }
}

// Reads one Code and, through recursion, the bodies nested in it. The top level has depth 0, so
// depth 32 is still read and 33 throws, which bounds the native stack a file can use.
std::shared_ptr<const Code> read_code(Reader& r, int depth) {
    if (depth > kMaxNesting) throw torv::FormatError("ADCH: functions nested too deep");
    auto code = std::make_shared<Code>();
    code->name = r.name();
    code->names = r.names();
    code->variables = r.u32();
    code->stack = r.u32();
    const std::uint32_t count = r.u32();
    if (count > kMaxInstructions) throw torv::FormatError("ADCH: bad instruction count");
    // A count too large for the bytes left is not refused here, it just reserves less: 1,000,000
    // instructions with 500 bytes left reserve 100. The loop then throws when the bytes run out.
    code->instructions.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, r.remaining() / kMinInstructionBytes)));
    for (std::uint32_t i = 0; i < count; ++i) {
        Instruction in;
        in.line = r.u32();
        if (r.remaining() == 0) throw torv::FormatError("ADCH: unexpected end");
        const std::uint8_t op = r.u8();
        // Must precede the cast and the table lookup, since op indexes kOperands.
        if (op >= kOpCount) throw torv::FormatError("ADCH: unknown instruction");
        in.op = static_cast<Op>(op);
        switch (kOperands[op]) {
        case kNone: break;
        case kU32: in.operand = r.u32(); break;
        case kName: in.name = r.name(); break;
        case kNameThenList:
            in.name = r.name();
            in.names = r.names();
            break;
        case kFloat: in.float_bits = r.u32(); break;
        case kNameThenCode:
            in.name = r.name();
            // The nested body lies inline, so when the call returns the cursor stands at the next
            // instruction of this Code.
            in.code = read_code(r, depth + 1);
            break;
        case kListThenName:
            in.names = r.names();
            in.name = r.name();
            break;
        case kNameThenU32:
            in.name = r.name();
            in.operand = r.u32();
            break;
        case kList: in.names = r.names(); break;
        case kU8:
            if (r.remaining() == 0) throw torv::FormatError("ADCH: unexpected end");
            in.operand = r.u8();
            break;
        case kListThenU32:
            in.names = r.names();
            in.operand = r.u32();
            break;
        }
        // Has to run before the push, which moves the instruction away.
        decode_marks(in);
        code->instructions.push_back(std::move(in));
    }
    return code;
}

// Cuts the result at 95 characters. Callers pass numbers and opcode names; texts from the script
// have no such bound and are appended directly.
std::string format(const char* pattern, auto... args) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

} // namespace

const char* op_name(Op op) {
    const auto index = static_cast<unsigned>(op);
    return index < kOpCount ? kNames[index] : "?";
}

// Compares whole texts, so "<" does not match "<<", and "-" (subtract) stays apart from "-@"
// (negate).
Operator operator_of(const std::string& text) {
    static const std::pair<const char*, Operator> kTable[] = {
        {"+", Operator::add},       {"-", Operator::sub},      {"*", Operator::mul},
        {"/", Operator::div},       {"%", Operator::mod},      {"**", Operator::pow},
        {"&", Operator::bit_and},   {"|", Operator::bit_or},   {"^", Operator::bit_xor},
        {"<<", Operator::shl},      {">>", Operator::shr},     {"==", Operator::eq},
        {"!=", Operator::ne},       {"<", Operator::lt},       {">", Operator::gt},
        {"<=", Operator::le},       {">=", Operator::ge},      {"[]", Operator::index},
        {"!", Operator::logical_not}, {"-@", Operator::negate}, {"+@", Operator::plus},
        {"~", Operator::complement},
    };
    for (const auto& [name, oper] : kTable)
        if (text == name) return oper;
    return Operator::none;
}

// "ADCH005" and one more byte give 5. The eighth byte must exist but is not looked at, and the
// digits "000" give 0, the same answer as for foreign bytes.
int Script::version_of(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || bytes[0] != 'A' || bytes[1] != 'D' || bytes[2] != 'C' || bytes[3] != 'H') return 0;
    int version = 0;
    for (int i = 4; i < 7; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return 0;
        version = version * 10 + (bytes[i] - '0');
    }
    return version;
}

Script Script::parse(std::span<const std::uint8_t> bytes) {
    const int version = version_of(bytes);
    if (version == 0) throw torv::FormatError("not an ADCH script");
    if (version != 5) throw torv::FormatError("ADCH: bytecode version " + std::to_string(version) + " is not read");
    Reader r(bytes);
    Script script;
    script.code = read_code(r, 0);
    // The top Code must use up the input exactly; leftover bytes mean the fields were not what
    // they seemed.
    if (r.remaining() != 0) throw torv::FormatError("ADCH: data after the code");
    script.version = 5;
    return script;
}

// A level is two spaces of indent, and nested bodies go two levels deeper, so they stand four
// columns further right.
std::string disassemble(const Code& code, int level) {
    const std::string indent(static_cast<std::size_t>(2 * std::max(level, 0)), ' ');
    std::string out = indent + "; " + code.name + "  (";
    for (std::size_t i = 0; i < code.names.size(); ++i) {
        if (i) out += ", ";
        out += code.names[i];
    }
    out += format(")  variables %u, stack %u\n", code.variables, code.stack);
    for (std::size_t i = 0; i < code.instructions.size(); ++i) {
        const Instruction& in = code.instructions[i];
        out += indent;
        out += format("%4zu  %5u  %-22s", i, in.line, op_name(in.op));
        switch (in.op) {
        case Op::ASSIGN:
        case Op::EVAL:
        case Op::NIL_CONST:
        case Op::NOP:
        case Op::POP:
        case Op::REQUIRE:
        case Op::THROW: break;
        case Op::FLOAT_CONST:
            out += format(" %g", static_cast<double>(std::bit_cast<float>(in.float_bits)));
            break;
        case Op::STRING_CONST:
            out += " \"";
            out += in.name;
            out += "\"";
            break;
        // Prints whichever operands are present: names "a" and "b" with the name "m" come out as "
        // a b : m".
        default:
            for (const auto& n : in.names) {
                out += ' ';
                out += n;
            }
            if (!in.name.empty()) {
                out += in.names.empty() ? " " : " : ";
                out += in.name;
            }
            // The number is shown when there is no text to show, as for CALL, and for the two
            // opcodes that carry both.
            if ((in.names.empty() && in.name.empty()) || in.op == Op::VARIABLE_PUSH || in.op == Op::LOCAL_DEFINE)
                out += format(" %u", in.operand);
            break;
        }
        out += '\n';
        if (in.code) out += disassemble(*in.code, level + 2);
    }
    return out;
}

} // namespace kelv::script
