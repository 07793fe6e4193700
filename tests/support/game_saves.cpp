/*
 * Builds the save tests' inputs from arithmetic patterns, so the same arguments give the same
 * bytes. The database is read from label lists generated in memory, and its save codes are derived
 * once it is open.
 */
#include "tests/support/game_saves.h"

#include "engine/base/bytes.h"
#include "game/save/scrambler.h"

#include <cstdio>

namespace kelv::test {

std::unique_ptr<SaveDb> save_db(std::size_t cars, std::size_t courses) {
    auto made = std::make_unique<SaveDb>();
    std::vector<std::pair<std::string, std::uint32_t>> car_entries, course_entries;
    char name[32];
    for (std::size_t i = 0; i < cars; ++i) {
        std::snprintf(name, sizeof name, "CAR_%04zu", i);
        // The ids wrap around a prime: car 126 gets 997807 and car 127 gets 5723. They stay
        // distinct for up to 1000003 cars.
        const auto id = static_cast<std::uint32_t>((i * 7919 + 13) % 1000003);
        made->cars.push_back(name);
        made->car_ids.push_back(id);
        car_entries.emplace_back(name, id);
    }
    for (std::size_t i = 0; i < courses; ++i) {
        std::snprintf(name, sizeof name, "COURSE_%03zu", i);
        const auto id = static_cast<std::uint32_t>((i * 37 + 5) % 4099);
        made->courses.push_back(name);
        made->course_ids.push_back(id);
        course_entries.emplace_back(name, id);
    }
    made->tree.add("specdb/DB/GENERIC_CAR.idi", label_list(car_entries));
    made->tree.add("specdb/DB/COURSE.idi", label_list(course_entries, 34));
    made->db = std::make_unique<db::SpecDb>(made->tree.reader(), made->tree.lister(), "american", db::ModBuilders{});
    made->codes = save::database_codes(*made->db);
    return made;
}

// Call it after the contents are final, since a later change past byte 16 leaves the CRC stale.
// The payload must hold at least the 16 header bytes.
void seal_game_payload(std::vector<std::uint8_t>& p) {
    const auto put = [&p](std::size_t at, std::uint32_t v) {
        torv::put_le32_at(p, at, v);
    };
    put(0, 0xFF60BAD3u);
    // The negated length of what follows the header, 237696 - 16 = 237680. It is fixed and does
    // not follow the size of `p`.
    put(4, static_cast<std::uint32_t>(-237680));
    put(12, 0);
    put(8, save::crc32(std::span(p).subspan(16)));
}

std::vector<std::uint8_t> console_replay_file(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> data(size - 8);
    // The i * 31 term repeats after 256 bytes; the shifted term moves the pattern on every 512.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + (i >> 9));
    return save::scramble(data, 0, seed * 2654435761u + 1, save::kReplayFile);
}

} // namespace kelv::test
