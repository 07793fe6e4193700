#pragma once

// A best-lap replay kept as a memory-card save folder of its own: the card prefix, "B" and
// seven letters of a random folder id, holding the scrambled replay in a file named like the
// folder, the replay's particulars as "thumbnail", and the disc's icon and "icon.sys".
//
// Threads: main thread (the random words come from one process-wide generator).

#include "game/save/save_result.h"
#include "game/save/scrambler.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

struct ReplayParticulars {
    std::uint64_t car_id = 0;
    std::uint64_t course_id = 0;
    std::string name;
    std::string course;
    std::string car_name;
    std::int64_t time_ms = 0;
    std::int32_t mode_index = 0;
    std::int32_t mode_number = -1;
    // The spectator flag of the record.
    std::uint8_t zero = 0;
    bool license = false;
};

using DiscReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;

// The 232-byte particulars record (car and course ids, name, course and car name cut to 63
// bytes, time, mode index and number as low bytes, spectator and licence words), scrambled as
// a small info record with the salt: 256 bytes.
std::vector<std::uint8_t> encode_particulars(const ReplayParticulars& particulars, std::uint32_t salt,
                                             const ScramblerValues& values);

// Writes a best lap into the card: removes the best-lap folder `previous` (a best-lap folder
// name without separators; anything else removes nothing), draws a fresh folder name that is
// not in the card, and writes the replay, "thumbnail", "icon0.ico" (the disc's `icon_path`)
// and "icon.sys" (the disc's template with the title lines "PISTARO 4" and `title`). The icon
// files are written only when the reader gives them and never change the result. `written`
// takes the new folder's name. An empty card gives NO_CARD, no replay bytes INVALID_FILE,
// both touching nothing; a folder or file that cannot be written DEVICE_ERROR.
Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written, const ScramblerValues& values);
// The same with the writers' scrambler set.
Result write_best_lap(const std::string& card, const std::string& prefix, const DiscReader& reader,
                      std::span<const std::uint8_t> data, const ReplayParticulars& particulars,
                      const std::string& icon_path, const std::string& title, const std::string& previous,
                      std::string* written);

} // namespace kelv::save
