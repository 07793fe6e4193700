#pragma once

// Saved-game fixtures: a car database of made-up cars and courses with scattered row ids, its
// save code converters, and the header a hand-made game payload needs. Pure code without
// GoogleTest, so benchmarks and fuzz harnesses can use them too.

#include "game/db/spec_db.h"
#include "game/save/save_codes.h"
#include "tests/support/spec_files.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

// The folder tree lives beside the database that reads it; neither moves.
struct SaveDb {
    FileTree tree;
    std::unique_ptr<db::SpecDb> db;
    save::Codes codes;
    // "CAR_0000" on and "COURSE_000" on, with their row ids.
    std::vector<std::string> cars, courses;
    std::vector<std::uint32_t> car_ids, course_ids;

    std::uint64_t car_code(std::size_t i) const { return car_ids[i]; }
    std::uint64_t course_code(std::size_t i) const { return std::uint64_t{34} << 32 | course_ids[i]; }
};

// Car ids are spread so that code order differs from label order.
std::unique_ptr<SaveDb> save_db(std::size_t cars, std::size_t courses);

// Sets the layout-0 header of a 237,696-byte payload (magic, length word, zero, the CRC-32 of
// bytes 16 on).
void seal_game_payload(std::vector<std::uint8_t>& payload);

// A console replay file of `size` bytes (a multiple of 64, at least 64): `size` - 8 bytes of a
// pattern of the seed scrambled as a replay under the writers' set.
std::vector<std::uint8_t> console_replay_file(std::size_t size, std::uint32_t seed);

} // namespace kelv::test
