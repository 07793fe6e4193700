#pragma once

// MIPS code assembled by binutils (mipsel-linux-gnu-as -march=r5900, noreorder). Tests that
// assemble call require_program(kMipsAssembler), which fails them when the assembler is missing.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr const char* kMipsAssembler = "mipsel-linux-gnu-as";

// The code bytes of MIPS assembly text; fails the test and returns nothing on error.
std::vector<std::uint8_t> assemble_mips(const std::string& source);
std::vector<std::uint32_t> words_of(std::span<const std::uint8_t> code);

} // namespace kelv::test
