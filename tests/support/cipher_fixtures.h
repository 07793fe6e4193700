#pragma once

// Console recordings under made-up cipher tables: a program holding seeded tables where the
// game program has them (words, bytes) and the writer's delta bases at the race globals,
// plain race bodies and their containers, and a way to have the tables' pattern learned.
// Pure code without GoogleTest (fuzz harnesses and benchmarks use it); callers link
// kelv_race_logic and compile program_fixtures.cpp.

#include "game/program/program.h"
#include "game/race/flow/demonstration.h"
#include "tests/support/program_fixtures.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kelv::test {

// Word entries are floats from 1 to 2, so the state stays finite for patterns near 0x3F.
FakeProgram cipher_fake(std::uint32_t seed);
sim::Program cipher_program(std::uint32_t seed);
replay::CipherTables cipher_tables_of(std::uint32_t seed);

// A plain body: a race header with "VX4M" and its size, recorder count 0, then an empty stream.
std::vector<std::uint8_t> plain_race_body();
// The 64-byte container header and the body enciphered under the tables and pattern.
std::vector<std::uint8_t> demonstration_container(std::span<const std::uint8_t> body,
                                                  const replay::CipherTables& tables, std::uint8_t pattern);
// Parses one container made with the pattern, so that the program's tables learn it.
void teach_cipher(const sim::Program& program, std::uint32_t seed, std::uint8_t pattern);

} // namespace kelv::test
