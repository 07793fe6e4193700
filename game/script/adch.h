#pragma once

// ADCH 005, the compiled form of the disc's menu scripts, one script a file. Little-endian,
// unaligned:
//
//   "ADCH", three ASCII digits of the version ("005"), one unread byte, the top-level Code.
//   Code: name, parameter name list, u32 variables, u32 stack, u32 instruction count
//         (at most 1,048,576), the instructions. The file ends where the top Code ends.
//   Instruction: u32 line, u8 opcode (0..36), the opcode's operands (see kOperands in
//         adch.cpp): a u32, a name, a name list, a u8 (SET_STATE), or a name followed by a
//         nested Code (FUNCTION_DEFINE, METHOD_DEFINE; at most 32 levels deep).
//   Name: u16 length and the bytes. Name list: u32 count (at most 64) and the names.
//
// The reader throws torv::FormatError with: "not an ADCH script", "ADCH: bytecode version
// N is not read", "ADCH: data after the code", "ADCH: functions nested too deep", "ADCH: bad
// instruction count", "ADCH: unexpected end", "ADCH: unknown instruction", "ADCH: name past
// the end", "ADCH: too many names", "read past end of buffer". Counts from the file
// reserve no more than the bytes left can hold (an instruction takes at least 5 bytes).
// Operator texts and special names are decoded here once, so execution compares no text.
//
// Threads: a parsed Code is immutable and may be shared between threads.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::script {

enum class Op : std::uint8_t {
    ARRAY_PUSH,
    ASSIGN,
    ATTRIBUTE_DEFINE,
    ATTRIBUTE_PUSH,
    BINARY_ASSIGN_OPERATOR,
    BINARY_OPERATOR,
    CALL,
    CLASS_DEFINE,
    EVAL,
    FLOAT_CONST,
    FUNCTION_DEFINE,
    IMPORT,
    INT_CONST,
    JUMP,
    JUMP_NOT_ZERO,
    JUMP_ZERO,
    LIST_ASSIGN,
    LOCAL_DEFINE,
    LOGICAL_AND,
    LOGICAL_OR,
    METHOD_DEFINE,
    MODULE_DEFINE,
    NIL_CONST,
    NOP,
    POP,
    PRINT,
    REQUIRE,
    SET_STATE,
    STATIC_DEFINE,
    STRING_CONST,
    STRING_PUSH,
    THROW,
    TRY_CATCH,
    UNARY_ASSIGN_OPERATOR,
    UNARY_OPERATOR,
    UNDEF,
    VARIABLE_PUSH,
};
inline constexpr int kOpCount = 37;

// The opcode's name; "?" past the last one.
const char* op_name(Op op);

// The operator texts of the operator instructions, decoded at parse time.
enum class Operator : std::uint8_t {
    none, // not an operator the machine knows
    add,  // "+"
    sub,  // "-"
    mul,  // "*"
    div,  // "/"
    mod,  // "%"
    pow,  // "**"
    bit_and, // "&"
    bit_or,  // "|"
    bit_xor, // "^"
    shl,  // "<<"
    shr,  // ">>"
    eq,   // "=="
    ne,   // "!="
    lt,   // "<"
    gt,   // ">"
    le,   // "<="
    ge,   // ">="
    index, // "[]"
    logical_not, // "!"
    negate,      // "-@"
    plus,        // "+@"
    complement,  // "~"
};
Operator operator_of(const std::string& text);

// Marks decoded from an instruction's name at parse time.
inline constexpr std::uint8_t kMarkValue = 1;     // ATTRIBUTE_PUSH of "value"
inline constexpr std::uint8_t kMarkAll = 2;       // IMPORT of "*"
inline constexpr std::uint8_t kMarkIncrement = 4; // UNARY_ASSIGN_OPERATOR whose op holds "++"
inline constexpr std::uint8_t kMarkPostfix = 8;   // UNARY_ASSIGN_OPERATOR whose op begins with '@'

struct Code;

struct Instruction {
    std::uint32_t line = 0;
    Op op = Op::NOP;
    std::uint32_t operand = 0;
    std::uint32_t float_bits = 0;
    std::vector<std::string> names;
    std::string name;
    std::shared_ptr<const Code> code; // FUNCTION_DEFINE and METHOD_DEFINE
    Operator oper = Operator::none;
    std::uint8_t marks = 0;
};

struct Code {
    std::string name;
    std::vector<std::string> names; // parameters
    std::uint32_t variables = 0;
    std::uint32_t stack = 0;
    std::vector<Instruction> instructions;
};

inline constexpr std::uint32_t kMaxInstructions = 0x100000;
inline constexpr std::uint32_t kMaxNames = 64;
inline constexpr int kMaxNesting = 32;

struct Script {
    std::int32_t version = 0;
    std::shared_ptr<const Code> code;

    // The three version digits as a number, or 0 when the bytes are not an ADCH image.
    static int version_of(std::span<const std::uint8_t> bytes);
    static Script parse(std::span<const std::uint8_t> bytes);
};

// The listing of a Code tree; the top-level call passes level 0.
std::string disassemble(const Code& code, int level = 0);

} // namespace kelv::script
