#pragma once

// Earlier games' saves laid out in code for the transfer tests: made-up save-folder names for
// the edition table, the third game's data file, the Forelap data file and the sibling
// product's text save.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::test {

// Made-up folder names: the real ones are console values the program does not carry.
inline const std::string kVx3Us = "BAKLVA-10001GAMEDATA";
inline const std::string kVx3Europe = "BEKLVE-10002GAMEDATA";
inline const std::string kVx3Japan = "BIKLVJ-10003GAMEDATA";
inline const std::string kForelapJapan = "BIKLFJ-20001GAMEDATA";
inline const std::string kForelapEurope = "BEKLFE-20002GAMEDATA";
inline const std::string kForelapKorea = "BKKLFK-20003GAMEDATA";

// Puts the six names into the edition table; false when one is refused.
bool set_made_up_earlier_folders();

// The third game's data file, field by field.
struct Vx3File {
    std::uint16_t region = 1;
    std::uint64_t credits = 5000;
    std::uint32_t count_a = 2;
    std::uint32_t count_b = 3;
    std::string name = "RACER";
    std::vector<std::int8_t> licenses = std::vector<std::int8_t>(16, 0);
    std::size_t extra = 0;

    std::size_t needed() const { return 516 * count_a + 68 * count_b + 5808; }
    std::vector<std::uint8_t> bytes() const;
};

// The Forelap data file with its medals at `medals_at`.
std::vector<std::uint8_t> forelap_file(std::size_t medals_at, const std::vector<std::int8_t>& medals,
                                       const std::string& name = "FORE");

// A sibling text save with the credits and, when not empty, the comment.
std::string torv_save_text(std::int64_t credits, const std::string& comment = {});

} // namespace kelv::test
