#pragma once

// The short edition's console save: one "GAMEDATA" payload of version 100 in the console
// save envelope (ps2_payload.h), and the per-release facts around it. A release is told by
// its configuration path: "gameconf/ombrel_eu.gcf" European, "gameconf/ombrel_tw.gcf"
// Chinese-language, "gameconf/ombrel_kr.gcf" Korean, any other the default release.
//
// Payload (n garage records, 0..200; G = 304 + 516 n; 42636 + 516 n bytes; the rest zero):
//   0 u32 day, 4 races, 12 wins; 16 u64 credits, 24 prize money; 32 u32 half distance;
//   36 u32 n, 40 and 44 0xFFFFFFFF, 48 u32 n (read), 52 u32 1; 112 player (16 bytes);
//   200 u32 language number; 204 u32 rng
//   304 + 516 i  garage record i (ps2_car_codecs.h): u16 3 at 16, the arcade record's u16 at
//                266 as u32 at 440, car id i; one record per garage entry (ombrel_cars.h)
//   G            10 licence records of 340 bytes: u32 medal (0xFFFFFFFF none); six rows of a
//                16-byte name at 4, u32 milliseconds at 100 (359999999 none), u32 number at
//                124 and a 32-byte code at 148
//   G + 3400     144 place records of 20 bytes: four u32 359999999 and the best place (8
//                none), record level × courses + course
//   G + 6280     44 ranking blocks, the "TIME_ATTACK" courses' "ot:" rankings
//   G + 40072    74 present flag bytes (ombrel_rules.h present_flag)
//   G + 40148    the 2184-byte options block
//
// import_ombrel_ps2_save throws FormatError: "GAMEDATA: too short", "GAMEDATA: unsupported
// version <n>", "GAMEDATA: truncated", "GAMEDATA: CRC mismatch", "GAMEDATA: payload too
// small", "GAMEDATA: bad counts"; nothing of a state on failure. The export never fails:
// times and distances saturate into their fields, names and codes are cut to their fields.
//
// Threads: pure functions over read-only career data.

#include "engine/saves/vxmode_save.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torv {
struct RegionData;
}

namespace torv::game {

struct VxData;
class VxMode;

inline constexpr std::uint16_t kOmbrelGameDataVersion = 100;
inline constexpr std::size_t kOmbrelFixedBytes = 42636;
inline constexpr std::size_t kOmbrelLicenses = 10;
inline constexpr std::size_t kOmbrelPlaces = 144;
inline constexpr std::size_t kOmbrelRankings = 44;

struct OmbrelSaveRule {
    std::string folder;           // the save folder's name, 20 characters
    std::uint16_t header_word = 0; // the envelope's kind word
    std::string icon;             // the icon file name under menu/icon/
};

OmbrelSaveRule ombrel_save_rule(const std::string& gcf_path);
// The memory-card title from EUC-JP to Shift_JIS; stray bytes give nothing.
std::vector<std::uint8_t> ombrel_save_title_sjis(const VxData& data);
GameState import_ombrel_ps2_save(std::span<const std::uint8_t> bytes, const VxData& data);
std::vector<std::uint8_t> export_ombrel_ps2_save(const GameState& state, const VxData& data);
// 96 bytes: u32 open cars at 16, float completion percent at 28, 15 bytes of the comment at 40.
std::vector<std::uint8_t> ombrel_ps2_thumbnail(const GameState& state, const VxData& data);

// Movie paths of the attract loop, "" for a step without one.
std::vector<std::string> ombrel_attract_steps(const RegionData& region);
// The transfer's limit and region number.
std::pair<std::int64_t, std::int32_t> ombrel_transfer_rule(const RegionData& region);
std::vector<std::int32_t> ombrel_transfer_regions(const RegionData& region);

// A career over the data that does not own it, with a default game state.
VxMode view_of(const VxData& data);

} // namespace torv::game
