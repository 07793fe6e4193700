#pragma once

// Reading the saves of earlier games for a transfer, and what they hand over: the third
// game's console data file, the Forelap edition's data file, the sibling product's text save,
// the folders of a memory-card image or a .psu export, and any file the player picks.
//
// No reader throws for bad data: a refusal is an empty answer, with the reason written to
// `message` when one is given (lower-case words, no final stop): "it is no Pistaro 3 game
// data", "it is the <save region> Pistaro 3's game; this disc reads the <disc region> one's",
// "its game data is cut short", "it is no Pistaro 4 Forelap game data", "its Torvane save
// cannot be read (<why>)", "its <folder> folder has no game data", "it holds another
// release's Pistaro 3 game (<folder>); this disc reads <folder>", "it holds no Pistaro 3 [or
// VX4 Forelap ]game (<folder>)", "its memory card cannot be read (<why>)", "its save cannot be
// read (<why>)", "it is no Torvane save, memory card image[,| or] Pistaro 3[ or VX4 Forelap]
// save". Every offset is checked against the size before it is read.
//
// Region codes are the disc's two lower-case letters ("us", "uk", "jp", "kr"). The folder
// names come from the edition table (earlier_folder); while they are empty no card folder
// matches. Threads: any thread; the readers read only the bytes they are given.

#include "engine/saves/memory_card.h"
#include "game/save/earlier_game.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::save {

inline constexpr std::uint32_t kVx3DataKind = 64;
inline constexpr std::uint32_t kForelapDataMagic = 0xFF60BAD0u;
inline constexpr std::uint64_t kForelapMedalsAt = 52;
inline constexpr std::uint64_t kForelapEuropeMedalsAt = 84;

// The third game's save-folder name for the disc's region.
std::string vx3_folder(const std::string& region);
// The folder whose save may hand licences over on the disc's region.
std::string license_folder(const std::string& region);
// 84 for the Forelap European release's folder name, else 52.
std::uint64_t forelap_medals_at(const std::string& folder);

std::optional<EarlierGame> read_vx3_data_file(std::span<const std::uint8_t> bytes, const std::string& region,
                                              std::string* message);
std::optional<EarlierGame> read_forelap_data_file(std::span<const std::uint8_t> bytes, std::uint64_t medals_at,
                                                  std::string* message);
std::optional<EarlierGame> read_torv_save(std::span<const std::uint8_t> bytes, std::string* message);
// The folders of one card image or export.
std::optional<EarlierGame> from_card(const std::vector<torv::ps2::McDir>& folders, const std::string& region,
                                     std::string* message, bool allow_forelap);
// Any file the player may pick; `path` is its host path (a save found gets it, and its base
// name when it has no name of its own).
std::optional<EarlierGame> read_earlier_file(std::span<const std::uint8_t> bytes, const std::string& path,
                                             const std::string& region, std::string* message, bool allow_forelap);

// Credits handed over (at most 100,000; divided by 100 on "jp"); none for a Forelap save or
// credits of 0 or below.
std::optional<std::uint64_t> transferred_credits(const EarlierGame& game, const std::string& region);
// 0 none, 1 licence B, 2 licences B and A.
std::int32_t transferred_licenses(const EarlierGame& game, const std::string& region);

} // namespace kelv::save
