#pragma once

// The third game's console game data: a payload of version 7 (kind: the region, 0 or 2, else
// 1) whose body is a 304-byte head, N garage car records (516 bytes), M wheel records (68
// bytes: u32 1, a 64-byte label; record 0 empty) and a 70028-byte tail; 516 N + 68 M +
// 70332 bytes in all, N and M at most 200. Head: u32 day 0, races 4, wins 12; i64 credits
// 16, prize money 24; u32 half distance 32, next serial 36; i32 ride 40 (and 44); u32 N 48,
// M 52; i32 arcade level 60 (read clamped to 0..6); 12 u32 arcade car level flags 64; player
// name 112 (16 bytes); u32 trophies 176, endings 180/184, prize cars 188, trophy flags 192
// (low 16 bits read), arcade extra 196, language 200 (written only), rng 204, 0x12345678 at
// 300 for the short-edition transfer. Tail from T = 304 + 516 N + 68 M: 48 licence records
// of 340 bytes at 0, 382 race results at 16320, 144 arcade records of 20 bytes at 18024, 10
// time-attack records of 676 bytes at 20904, 44 course rankings at 27664, the machine-test
// rankings M400, M1000 and MMAX (speed) at 61456/62224/62992, 200 prize flags at 63760 and
// the 2184-byte options block at 67844.
//
// import_ps2_save throws FormatError: "GAMEDATA: too short", "GAMEDATA: unsupported version
// <n>", "GAMEDATA: truncated", "GAMEDATA: CRC mismatch", "GAMEDATA: bad counts", "GAMEDATA:
// payload too small", "read past end of buffer". Out-of-range values are clamped or dropped.
// The export stores the first 200 database cars (mod and unknown cars are not stored; a ride
// not stored is -1) and the first 199 wheels; it never fails for a state.
//
// Threads: pure functions over read-only career data.

#include "engine/saves/vxmode_save.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv::game {

struct VxData;

inline constexpr std::uint16_t kGameDataVersion = 7;
inline constexpr std::size_t kGameDataFixedBytes = 70332;
inline constexpr std::size_t kGameDataHeadBytes = 304;
inline constexpr std::size_t kWheelRecordBytes = 68;
inline constexpr std::size_t kGameDataCars = 200;
inline constexpr std::size_t kGameDataWheels = 199;
inline constexpr std::size_t kOptionsBytes = 2184;
inline constexpr std::size_t kThumbnailBytes = 96;

struct Ps2ReplayPad {
    float first = 0.1f;
    float second = 0.0f;
};

GameState import_ps2_save(std::span<const std::uint8_t> bytes, const VxData& data);
std::vector<std::uint8_t> export_ps2_save(const GameState& state, const VxData& data);

// 0.1 and 0.0 for a block shorter than 2184 bytes.
Ps2ReplayPad ps2_replay_pad(std::span<const std::uint8_t> options);
// Extends a shorter block to 2184 zero-padded bytes first.
void set_ps2_replay_pad(std::vector<std::uint8_t>& options, Ps2ReplayPad pad);

// The 96-byte record beside the game data: credits, stored cars, highest licence, day,
// completion percentage and the comment.
std::vector<std::uint8_t> ps2_thumbnail(const GameState& state, const std::shared_ptr<const VxData>& data);

namespace ps2save {
// The default options block; the same for the same career data.
std::vector<std::uint8_t> default_options(const VxData& data);
} // namespace ps2save

} // namespace torv::game
