#pragma once

// Register reads of a model's draw program (the register-driven commands with the matrix in
// force where they stand) and the rotation matrices of register turns. Matrices are 16 floats,
// row-major, for row vectors: row 3 holds the translation.
//
// Errors: torv::FormatError with "MDLS draw program runs past the block", "MDLS draw program:
// unknown command", "read past end of buffer" or the header's own. Pure functions; any thread.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv::mdls {

using Matrix = std::array<float, 16>;

struct RegisterTurn {
    std::uint8_t command = 0;
    std::uint16_t register_number = 0;  // `register` is a C++ keyword
    Matrix matrix{};
};

struct RegisterReads {
    std::vector<RegisterTurn> turns;        // at most one per register, the first found
    std::vector<std::uint16_t> registers;   // of the blend commands, each once
};

RegisterReads register_reads(std::span<const std::uint8_t> bytes, std::uint64_t model);
Matrix register_turn(float degrees, float x, float y, float z);
Matrix row_mul(const Matrix& a, const Matrix& b);

} // namespace kelv::mdls
