#pragma once

// Names of the console-style save folders that a memory-card folder holds, and what every
// save folder writer shares: the card image test, the two random-word sources and the plain
// file write.
//
// Threads: main thread. `chance` and `clock_word` draw from process-wide generators made on
// first use (that creation is guarded) and drawn from without a lock; the rest keep no state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

// The card prefix of an edition's product text: kept when it already is one (at least three
// characters, "B" then "A", "E" or "I"), else "BA" goes in front.
std::string card_prefix(const std::string& product);

// The save-folder code of a runtime whose configuration carries none: the edition's default
// (game/disc/region_rule.h); a code that is not empty is returned as it is.
std::string card_code_or_default(const std::string& code, bool forelap);

// The save folder of the main saved game: the prefix followed by "GAMEDATA".
std::string game_folder_name(const std::string& prefix);

// The seven id letters of a folder id: six bits a letter from the lowest, bits 42 to 63 dropped.
std::string folder_letters(std::uint64_t id);

// The folder id of seven id letters; none for another length or a letter outside the alphabet.
std::optional<std::uint64_t> folder_id(const std::string& letters);

// The folder key of a card folder name (prefix, kind letter, seven id letters): the id in bits
// 0 to 55 and the kind letter in 56 to 63, a zero kind when the name does not begin with the
// prefix; none unless the name is the prefix's length plus 8 with a readable id.
std::optional<std::uint64_t> folder_entry(const std::string& name, const std::string& prefix);

// The one check of a name from outside (a card image, the disc, a script, a marker file)
// before it becomes a component of a host path: 1 to 255 bytes, not "." or "..", without
// "/", "\\" or a zero byte.
bool is_plain_name(const std::string& name);

// True for an 8 MB memory-card image of either size (engine/saves/memory_card.h).
bool is_card_image(std::span<const std::uint8_t> bytes);

// A random 32-bit word of the one save-code generator (MT19937 seeded on first use from the
// monotonic clock and the system's random device).
std::uint32_t chance();

// A random 32-bit word of a second generator (seeded from the monotonic clock) exclusive-ored
// with the low 32 bits of the wall clock's microseconds since 1970.
std::uint32_t clock_word();

// Replaces the file whole through the host's replacing write; a failure is logged there and
// otherwise dropped (for the icon files, whose failures never change a save's result).
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A best-lap folder's name: 20 characters, the thirteenth "B".
bool is_best_lap_folder(const std::string& name);

// Two bytes of full-width Shift-JIS for every input byte, no terminator: digits and letters,
// "'", "-", ".", ":", "[" and "]" in their full-width forms, any other byte the full-width space.
std::vector<std::uint8_t> full_width_title(const std::string& text);
// The game save's form of the same: "[" and "]" too become the full-width space.
std::vector<std::uint8_t> full_width(const std::string& text);

} // namespace kelv::save
