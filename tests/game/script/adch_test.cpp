/*
 * Feeds script images to Script::parse and compares either the exact error text or the decoded
 * result. The small builders first make whole images, some on purpose with counts that do not
 * match their bytes, and bad_cases turns them into one named test each. A listing with many
 * operand forms then serves twice, once for the disassembler's text and once for cutting the image
 * at every length. Last, a python script writes an image together with the listing expected for
 * it, so that a mistake shared by the assembler and the reader would still show.
 */
#include "game/script/adch.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/format_error.h"
#include "tests/support/script_listing.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using kelv::script::Code;
using kelv::script::Op;
using kelv::script::Script;
using kelv::test::adch_code_head;
using kelv::test::adch_header;
using kelv::test::adch_name;
using kelv::test::adch_names;
using kelv::test::adch_u32;
using kelv::test::assemble_adch;
using kelv::test::bytes_of;
using kelv::test::error_of;

// Gives the message of the error that parse throws, or an empty string when the image is read, so
// one comparison covers both outcomes.
std::string parse_error(const std::string& image) {
    return error_of([&] { Script::parse(bytes_of(image)); });
}

// A top-level Code with the given instruction count and the bytes of its instructions.
std::string image_with(std::uint32_t count, const std::string& instructions, const std::string& digits = "005") {
    // The count and the instruction bytes are independent: nothing here makes them agree, which is
    // how the tests declare more instructions than they supply.
    std::string out = adch_header(digits);
    adch_code_head(out, "main", {}, 0, 0, count);
    return out + instructions;
}

std::string nops(std::uint32_t count) {
    std::string body;
    // Each instruction is a four-byte line number and one opcode byte, and NOP has no operand. The
    // largest image used, 0x100000 of them, is therefore 5,242,880 bytes of instructions.
    for (std::uint32_t i = 0; i < count; ++i) {
        adch_u32(body, i);
        body += static_cast<char>(Op::NOP);
    }
    return image_with(count, body);
}

// Every function holds the next one and the innermost holds the NOP: nested(2) is f0 around f1
// around NOP. The number of "end" lines has to equal the number of definitions.
std::string nested(int depth) {
    std::string listing;
    for (int i = 0; i < depth; ++i) listing += "FUNCTION_DEFINE f" + std::to_string(i) + "\n";
    listing += "NOP\n";
    for (int i = 0; i < depth; ++i) listing += "end\n";
    return assemble_adch(listing);
}

// One MODULE_DEFINE whose name count is true to the names that follow, so a refusal comes from the
// limit on names and not from running out of bytes.
std::string with_names(std::uint32_t count) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) names.push_back("n" + std::to_string(i));
    std::string body;
    adch_u32(body, 1);
    body += static_cast<char>(Op::MODULE_DEFINE);
    adch_names(body, names);
    return image_with(1, body);
}

// The name becomes part of a GoogleTest test name, so it must be unique and made of letters,
// digits or underscores.
struct BadCase {
    std::string name;
    std::string image;
    std::string message; // "" when the image is read
};

std::vector<BadCase> bad_cases() {
    const std::string good = assemble_adch("NOP\n");
    std::string opcode37 = good;
    // NOP takes no operand, so the last byte of the image is its opcode. The opcodes run from 0 to
    // 36, which makes 37 the first unknown one.
    opcode37.back() = 37;
    // A name of 10 bytes with 3 left.
    const std::string long_name = adch_header() + std::string("\x0a\x00", 2) + "abc";
    // A line number and the opcode, but not the state byte that SET_STATE reads after them.
    std::string set_state_cut;
    adch_u32(set_state_cut, 1);
    set_state_cut += static_cast<char>(Op::SET_STATE);
    // The header is eight bytes: four of magic, three version digits and one more at index 7,
    // which the reader accepts whatever it holds.
    std::string eighth = good;
    eighth[7] = '\xff';
    // Limits come in pairs, the largest value that is read and the first that is refused: 64 and
    // 65 names, 32 and 33 nested functions, 0x100000 and 0x100001 instructions. The last of these
    // carries no instructions at all, so the count must be refused before any are read. Four bytes
    // make a full line number with no opcode after it, "unexpected end", while three fail within
    // the read of the number itself, "read past end of buffer".
    return {
        {"SevenBytes", "ADCH005", "not an ADCH script"},
        {"WrongMagic", "ADCX" + good.substr(4), "not an ADCH script"},
        {"VersionZero", assemble_adch("NOP\n", "main", "000"), "not an ADCH script"},
        {"VersionNotDigits", assemble_adch("NOP\n", "main", "0a5"), "not an ADCH script"},
        {"VersionSix", assemble_adch("NOP\n", "main", "006"), "ADCH: bytecode version 6 is not read"},
        {"VersionFour", assemble_adch("NOP\n", "main", "004"), "ADCH: bytecode version 4 is not read"},
        {"AnyEighthByte", eighth, ""},
        {"NoInstructions", image_with(0, ""), ""},
        {"ByteAfterTheCode", good + "x", "ADCH: data after the code"},
        {"LineInTheLastBytes", image_with(1, std::string(4, '\0')), "ADCH: unexpected end"},
        {"ThreeBytesForAWord", image_with(1, std::string(3, '\0')), "read past end of buffer"},
        {"NamePastTheEnd", long_name, "ADCH: name past the end"},
        {"NameLengthCut", adch_header() + "\x01", "read past end of buffer"},
        {"SixtyFourNames", with_names(64), ""},
        {"SixtyFiveNames", with_names(65), "ADCH: too many names"},
        {"MostInstructions", nops(0x100000), ""},
        {"TooManyInstructions", image_with(0x100001, ""), "ADCH: bad instruction count"},
        {"ThirtyTwoNested", nested(32), ""},
        {"ThirtyThreeNested", nested(33), "ADCH: functions nested too deep"},
        {"Opcode37", opcode37, "ADCH: unknown instruction"},
        {"SetStateWithoutItsByte", image_with(1, set_state_cut), "ADCH: unexpected end"},
    };
}

class AdchImages : public testing::TestWithParam<BadCase> {};

// Compares the whole message, so rewording an error in the reader means changing the table too.
TEST_P(AdchImages, AreReadOrRefused) { EXPECT_EQ(parse_error(GetParam().image), GetParam().message); }

// Names each test after its case, such as AreReadOrRefused/SevenBytes, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Adch, AdchImages, testing::ValuesIn(bad_cases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// Zero stands for "no version": too short, as with seven bytes, or not three digits. Version 123
// is reported although parse reads just version 5, so a caller can name the version it refuses.
TEST(Adch, VersionOfReadsTheDigits) {
    EXPECT_EQ(Script::version_of(bytes_of(std::string("ADCH005x"))), 5);
    EXPECT_EQ(Script::version_of(bytes_of(std::string("ADCH123x"))), 123);
    EXPECT_EQ(Script::version_of(bytes_of(std::string("ADCH005"))), 0);
    EXPECT_EQ(Script::version_of(bytes_of(std::string("ADCH 05x"))), 0);
}

// The text starts with a line break, so FUNCTION_DEFINE is on row 2, and rows become line numbers.
// "@12" overrides that for one instruction: INT_CONST gets 12 instead of 14, and JUMP goes on with
// 15. Adding or removing a row shifts the numbers expected below. ".stack 4" replaces the 16 that
// code without it gets.
const char* kRichListing = R"(
FUNCTION_DEFINE f(a, b)
  .stack 4
  VARIABLE_PUSH a 0
  EVAL
  POP
  METHOD_DEFINE g
    NOP
  end
end
CLASS_DEFINE Object : K
CLASS_DEFINE L
IMPORT a b : c
@12 INT_CONST -1
JUMP 17
FLOAT_CONST 1.5
STRING_CONST "say \"hi\""
VARIABLE_PUSH x y 3
LOCAL_DEFINE z 1
MODULE_DEFINE m n
BINARY_OPERATOR +
SET_STATE 0
UNDEF
)";

TEST(Adch, ListingShowsEveryOperandForm) {
    const Script script = Script::parse(bytes_of(assemble_adch(kRichListing, "top")));
    EXPECT_EQ(script.version, 5);
    // Columns are the index within its own code, the line and the padded name, so instructions
    // without operands end in spaces. A nested code is printed right below the instruction that
    // defines it, four spaces further in, and its index starts at 0 again. Operands are shown as
    // stored: -1 appears as the unsigned 4294967295, the inner quotes come out without
    // backslashes, and UNDEF without names shows 0.
    const std::string expected =
        "; top  ()  variables 4, stack 16\n"
        "   0      2  FUNCTION_DEFINE        f\n"
        "    ; f  (a, b)  variables 2, stack 4\n"
        "       0      4  VARIABLE_PUSH          a 0\n"
        "       1      5  EVAL                  \n"
        "       2      6  POP                   \n"
        "       3      7  METHOD_DEFINE          g\n"
        "        ; g  ()  variables 0, stack 16\n"
        "           0      8  NOP                   \n"
        "   1     11  CLASS_DEFINE           Object : K\n"
        "   2     12  CLASS_DEFINE           L\n"
        "   3     13  IMPORT                 a b : c\n"
        "   4     12  INT_CONST              4294967295\n"
        "   5     15  JUMP                   17\n"
        "   6     16  FLOAT_CONST            1.5\n"
        "   7     17  STRING_CONST           \"say \"hi\"\"\n"
        "   8     18  VARIABLE_PUSH          x y 3\n"
        "   9     19  LOCAL_DEFINE           z 1\n"
        "  10     20  MODULE_DEFINE          m n\n"
        "  11     21  BINARY_OPERATOR        +\n"
        "  12     22  SET_STATE              0\n"
        "  13     23  UNDEF                  0\n";
    EXPECT_EQ(kelv::script::disassemble(*script.code, 0), expected);
}

// Samples the first name, the last and one near the end, since a name missing from the table would
// shift those after it. A number past the last opcode gives "?".
TEST(Adch, OpcodeNamesFollowTheirNumbers) {
    EXPECT_STREQ(kelv::script::op_name(Op::ARRAY_PUSH), "ARRAY_PUSH");
    EXPECT_STREQ(kelv::script::op_name(Op::VARIABLE_PUSH), "VARIABLE_PUSH");
    EXPECT_STREQ(kelv::script::op_name(Op::TRY_CATCH), "TRY_CATCH");
    EXPECT_STREQ(kelv::script::op_name(static_cast<Op>(37)), "?");
}

TEST(Adch, OperatorsAndMarksAreDecodedOnce) {
    const auto code = kelv::test::compile("BINARY_OPERATOR <=\nUNARY_ASSIGN_OPERATOR @++\nUNARY_ASSIGN_OPERATOR --\n"
                                          "ATTRIBUTE_PUSH value\nIMPORT a : *\nBINARY_OPERATOR <=>\n");
    // A reference into the code object, so code has to stay alive while it is used. Index i is the
    // i-th line of the listing.
    const auto& in = code->instructions;
    EXPECT_EQ(in[0].oper, kelv::script::Operator::le);
    EXPECT_EQ(in[1].marks, kelv::script::kMarkIncrement | kelv::script::kMarkPostfix);
    // Prefix decrement is the form with no bits set: neither increment nor postfix.
    EXPECT_EQ(in[2].marks, 0);
    EXPECT_EQ(in[3].marks, kelv::script::kMarkValue);
    EXPECT_EQ(in[4].marks, kelv::script::kMarkAll);
    // An unknown operator is not refused when the image is read; the instruction is kept with
    // Operator::none.
    EXPECT_EQ(in[5].oper, kelv::script::Operator::none);
}

TEST(Adch, ImagesCutAnywhereAreRefusedWhole) {
    const std::string image = assemble_adch(kRichListing);
    // Stops one short of the full size, because the whole image is valid. If a cut image were
    // accepted, its message would be empty and match none of the three forms, so this also shows
    // that no shorter piece passes for a complete script.
    for (std::size_t length = 0; length < image.size(); ++length) {
        const std::string message = parse_error(image.substr(0, length));
        EXPECT_TRUE(message == "read past end of buffer" || message == "not an ADCH script" ||
                    message.rfind("ADCH: ", 0) == 0)
            << "cut at " << length << ": " << message;
    }
}

TEST(Adch, HostileCountsAreRefusedWithoutAllocatingByThem) {
    // 100 bytes that declare the most instructions, and huge variable and stack counts.
    std::string image = adch_header();
    // The instruction count is the largest allowed, so it gets past the limit and the reader has
    // to find out from the bytes that they are not there.
    adch_code_head(image, "m", {}, 0xFFFFFFFF, 0xFFFFFFFF, 0x100000);
    // The header and code head take 8 + 19 = 27 bytes, which leaves 73 zeros. Opcode 0 is
    // ARRAY_PUSH with a four-byte operand, 9 bytes with its line number, so eight instructions are
    // read and the single byte left is too short for the next line number.
    image.resize(100, '\0');
    EXPECT_EQ(parse_error(image), "read past end of buffer");
    std::string counts = adch_header();
    adch_code_head(counts, "m", {}, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    // With no instructions the image is complete and is read. The variable count is kept as a
    // plain number with no limit on it here.
    const Script script = Script::parse(bytes_of(counts));
    EXPECT_EQ(script.code->variables, 0xFFFFFFFFu);
}

// An image written by python's struct module, independently of the C++ assembler, with the
// listing the script expects the reader to print for it.
const char* kPythonWriter = R"PY(
import struct, sys
OPS = ["ARRAY_PUSH", "ASSIGN", "ATTRIBUTE_DEFINE", "ATTRIBUTE_PUSH", "BINARY_ASSIGN_OPERATOR",
       "BINARY_OPERATOR", "CALL", "CLASS_DEFINE", "EVAL", "FLOAT_CONST", "FUNCTION_DEFINE", "IMPORT",
       "INT_CONST", "JUMP", "JUMP_NOT_ZERO", "JUMP_ZERO", "LIST_ASSIGN", "LOCAL_DEFINE", "LOGICAL_AND",
       "LOGICAL_OR", "METHOD_DEFINE", "MODULE_DEFINE", "NIL_CONST", "NOP", "POP", "PRINT", "REQUIRE",
       "SET_STATE", "STATIC_DEFINE", "STRING_CONST", "STRING_PUSH", "THROW", "TRY_CATCH",
       "UNARY_ASSIGN_OPERATOR", "UNARY_OPERATOR", "UNDEF", "VARIABLE_PUSH"]
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def name(s): return struct.pack('<H', len(s)) + s.encode()
def names(l): return u32(len(l)) + b''.join(name(s) for s in l)
listing = []
def code(cname, params, variables, stack, instrs, level):
    ind = ' ' * (2 * level)
    listing.append('%s; %s  (%s)  variables %u, stack %u\n' % (ind, cname, ', '.join(params), variables, stack))
    out = name(cname) + names(params) + u32(variables) + u32(stack) + u32(len(instrs))
    for i, ins in enumerate(instrs):
        line, op, operands, shown = ins[:4]
        listing.append('%s%4d  %5d  %-22s%s\n' % (ind, i, line, op, shown))
        out += u32(line) + bytes([OPS.index(op)]) + operands
        if len(ins) > 4:
            out += ins[4](level + 2)
    return out
third = struct.unpack('<f', struct.pack('<f', 1.0 / 3.0))[0]
inner = lambda level: code('inner', ['p', 'q'], 5, 2, [
    (40, 'VARIABLE_PUSH', names([]) + u32(4), ' 4'),
    (41, 'POP', b'', ''),
], level)
instrs = [
    (1, 'ARRAY_PUSH', u32(2), ' 2'),
    (2, 'ASSIGN', b'', ''),
    (3, 'ATTRIBUTE_DEFINE', name('field'), ' field'),
    (4, 'ATTRIBUTE_PUSH', name('value'), ' value'),
    (5, 'BINARY_ASSIGN_OPERATOR', name('+='), ' +='),
    (6, 'CALL', u32(3), ' 3'),
    (7, 'CLASS_DEFINE', name('D') + names(['E', 'F']), ' E F : D'),
    (8, 'FLOAT_CONST', struct.pack('<f', third), ' %g' % third),
    (9, 'FUNCTION_DEFINE', name('fn'), ' fn', inner),
    (10, 'IMPORT', names(['a', 'b']) + name('c'), ' a b : c'),
    (11, 'INT_CONST', u32(-2), ' 4294967294'),
    (12, 'JUMP_ZERO', u32(17), ' 17'),
    (13, 'LOCAL_DEFINE', name('x') + u32(3), ' x 3'),
    (14, 'MODULE_DEFINE', names(['m']), ' m'),
    (15, 'SET_STATE', bytes([1]), ' 1'),
    (16, 'STRING_CONST', name('two words'), ' "two words"'),
    (17, 'UNDEF', names([]), ' 0'),
    (18, 'VARIABLE_PUSH', names(['p', 'q']) + u32(7), ' p q 7'),
    (70000, 'THROW', b'', ''),
]
image = b'ADCH005\x00' + code('outer', [], 8, 6, instrs, 0)
open(sys.argv[1], 'wb').write(image)
open(sys.argv[2], 'w').write(''.join(listing))
)PY";

// Returns early where python3 is not available. The script writes both files in one pass, and its
// own opcode list must keep the order of Op, since it encodes each instruction by its position
// there.
TEST(Adch, ReadsAnImageWrittenByAnOutsideWriter) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "writer.py", kPythonWriter);
    // Stops here if the script fails, because the two files read next would then not be there to
    // compare.
    ASSERT_EQ(kelv::test::run_command("python3 '" + (dir / "writer.py").string() + "' '" + (dir / "image.adc").string() +
                                      "' '" + (dir / "listing.txt").string() + "'"),
              0);
    const std::string image = kelv::test::read_file(dir / "image.adc");
    const Script script = Script::parse(bytes_of(image));
    EXPECT_EQ(kelv::script::disassemble(*script.code, 0), kelv::test::read_file(dir / "listing.txt"));
}

} // namespace
