#pragma once

// Writes ADCH 005 compiled-script images from a short listing, written independently of the
// reader. Pure code without GoogleTest, so benchmarks can use it too; a listing it cannot
// read throws std::runtime_error naming the listing's line.
//
// One instruction a line, written as the disassembly prints it:
//
//   [@line] OPCODE operands          # the source line defaults to the listing's line
//   loop:                            # a label; jump operands may name it
//   INT_CONST -1                     # u32 operands: decimal (negative wraps), 0x hex or a label
//   FLOAT_CONST 1.5                  # or 0x3fc00000 for the raw pattern
//   STRING_CONST "text"              # \" \\ \n \t and \xNN escapes
//   VARIABLE_PUSH a b 3              # names, then the slot
//   LOCAL_DEFINE x 0
//   IMPORT a b : c                   # names " : " name
//   CLASS_DEFINE Base : Derived      # bases " : " the class, or the class alone
//   BINARY_OPERATOR +                # the rest of the line is the name
//   FUNCTION_DEFINE f(a, b)          # a nested Code, up to its own "end"
//     .variables 4                   # optional; by default the parameters and slots used
//     .stack 8                       # optional; 16 by default
//     .name other                    # optional; the Code's own name (the function's by default)
//   end
//
// Comments run from "#" to the end of the line (outside quotes); blank lines are skipped.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// A whole image: the header with the given version digits and the top-level Code.
std::string assemble_adch(const std::string& listing, const std::string& name = "main",
                          const std::string& version_digits = "005");

// Pieces for images that the listing cannot express.
std::string adch_header(const std::string& version_digits = "005");
void adch_u32(std::string& out, std::uint32_t value);
void adch_name(std::string& out, const std::string& name);
void adch_names(std::string& out, const std::vector<std::string>& names);
// A Code block's head: name, parameters, variables, stack and the instruction count.
void adch_code_head(std::string& out, const std::string& name, const std::vector<std::string>& params,
                    std::uint32_t variables, std::uint32_t stack, std::uint32_t count);

} // namespace kelv::test
