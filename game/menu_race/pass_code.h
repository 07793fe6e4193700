#pragma once

// Ranking pass codes: a record run's facts packed into a decimal code. A code block holds a
// time nibble and a 12-bit check (CRC-32 folded) in its first two bytes and the fields,
// packed from bit 0 upward, after them; it is enciphered with SAFER SK-128 (13 rounds) in
// overlapping 8-byte windows and written as one little-endian number in decimal.
//
// The keys are secret values of the player's program: they are read from it at each use
// (the places in `pass_key_places`) and never logged or kept. The full edition's place is
// its program table of the keys; the Forelap edition's is not known, so `from_program`
// gives nothing until a place is set.
//
// Threads: coders are plain values; `pass_key_places` may be read and set from any thread.

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::menu {

class Database;
struct RaceResult;

struct PassLayout {
    std::vector<std::uint32_t> widths; // bits of each field, in field order
    std::uint64_t field_bytes = 0;     // bytes holding the packed fields
    std::uint64_t total_bytes = 0;     // the whole block: time nibble, check, fields
    std::uint64_t digits = 0;          // least number of decimal digits of a code
    bool check_digit = false;          // the first digit is a check digit
};

// 13-byte blocks, 32 digits; 12-byte blocks, 30 digits with the check digit first.
PassLayout full_pass_layout();
PassLayout forelap_pass_layout();

using PassFields = std::array<std::uint32_t, 10>;

using PassKey = std::array<std::uint8_t, 8>;

// Where the keys lie: the full edition's 16 bytes in the program's tables (read through
// `Program::b`), the Forelap edition's at a console address of its program image. The
// first 8 bytes are the first key.
inline constexpr std::uint32_t kFullPassKeyPlace = 0x6A7C88;
struct PassKeyPlaces {
    std::optional<std::uint32_t> full = kFullPassKeyPlace;
    std::optional<std::uint32_t> forelap;
};
PassKeyPlaces pass_key_places();
void set_pass_key_places(const PassKeyPlaces& places);

class PassCoder {
public:
    // Throws std::invalid_argument for a layout whose fields leave no room for the check
    // or whose block is shorter than one cipher window.
    PassCoder(const PassKey& first_key, const PassKey& second_key, PassLayout layout);

    // The Forelap coder for a program image that starts at console address `base`; nothing
    // when the key place is unknown or its 16 bytes do not lie wholly inside the image.
    static std::optional<PassCoder> from_program(std::span<const std::uint8_t> image, std::uint32_t base);

    // Each field keeps its low `widths[i]` bits; fields beyond the widths are ignored.
    std::string encode(std::span<const std::uint32_t> fields, std::uint32_t seconds) const;
    std::string encode(const PassFields& fields, std::uint32_t seconds) const;
    // The fields, one per width, or nothing for a text with a non-digit, more digits than a
    // code can have, a number too large for the block, or a wrong check.
    std::optional<std::vector<std::uint32_t>> decode(std::string_view text) const;

    const PassLayout& layout() const { return layout_; }

private:
    PassKey first_;
    PassKey second_;
    PassLayout layout_;
};

// Seconds since local 2000-01-01 0:00 at `now` (0 before it), cut to 32 bits.
std::uint32_t pass_seconds(std::time_t now);

// The full edition's code for a record run (mode 0 course run, 1 free run, 2 licence test,
// 3 400 m or Las Vegas test, 4 1,000 m test, 5 top speed), or "--------" without program
// tables, car database, key place (or, in a recognised program, its located key table),
// equipment, or with the Forelap database. `now` gives the current time (the system clock
// when empty).
std::string ranking_pass_code(Database& database, const RaceResult& result, std::int32_t mode, std::uint32_t value,
                              const std::function<std::time_t()>& now = {});

} // namespace kelv::menu
