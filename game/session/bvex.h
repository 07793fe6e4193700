#pragma once

// The B-Vex driver's experience: the game state's block of 192 16-bit values read as three
// 8 x 8 matrices X, Y and Z (rows and columns the car classes 0 to 7). The sums read the
// cells with |row - column| <= 4; Y[7][0] and Z[7][0] count the driver's course knowledge.
// A race takes a 64-byte record cut from one class's column and gives it back afterwards.
//
// Threads: plain functions over the caller's data.

#include <array>
#include <cstdint>

namespace kelv::menu::bvex {

using Block = std::array<std::uint16_t, 192>;
using Weights = std::array<std::uint8_t, 8>;
using Record = std::array<std::uint8_t, 64>;

// The classes lo to hi - 1 that class i's sums read.
void class_range(std::int32_t i, std::int32_t& lo, std::int32_t& hi);

// Percentages 0 to 100.
std::uint32_t car_experience(const Block& block, const Weights& weights);
std::uint32_t course_experience(const Block& block, const Weights& weights);
std::uint32_t battle_experience(const Block& block, const Weights& weights);
// Hundredths of a percent, 0 to 10,000.
std::uint32_t total_experience(const Block& block, const Weights& weights);

// The record of a class (0 to 7; any other class gives a record of zeros) with the course's
// 8 knowledge bytes when given.
Record race_record(const Block& block, std::int32_t car_class, const std::uint8_t* knowledge = nullptr);
// Puts a record back into the cells race_record took (blended: twice the record less the
// old value, kept in 16 bits) and, with knowledge bytes and groups above 0, one or two
// groups of knowledge with their counter cells.
void write_back(Block& block, std::int32_t car_class, const Record& record, bool blend, std::int32_t groups,
                std::uint8_t* knowledge = nullptr);

} // namespace kelv::menu::bvex
