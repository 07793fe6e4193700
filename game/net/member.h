#pragma once

// The record each player publishes about itself in an online lobby, as the session's car
// info: what the race menus report, the synchronised menu steps, the car it will race and, in
// the host's record only, the race rules and car limits.
//
// Layout (version 1, little-endian; str is a length byte and the bytes):
//   u8 1, str account name, style, target, course, car name (each at most 63 bytes),
//   u8 car colour, u8 sequence, u8 client count, u32 time, u8 ready, 8 x u32 entry,
//   u16 sync step, u16 menu end, u8 flags (bit 0 host block, bit 1 car, bit 2 closed);
//   host block: u16 race number, u8 laps, u8 tyre damage, u8 handicap, u8 boost, u8 penalty,
//   u8 heavy, u16 ghost ms, u16 max power, u8 limit flags (bit 0 garage cars, bit 1 any car);
//   then the car choice (car_choice.h).
// The reader answers nothing for a wrong version, a string of 64 bytes or more, a cut record
// or a refused car choice; laps read 0 as 1 and above 99 as 99; bytes after the record are
// ignored. It never throws. Plain values; any thread.

#include "game/net/car_choice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::net {

inline constexpr std::uint8_t kMemberVersion = 1;

struct Member {
    std::string account_name;
    std::string style = "play";
    std::string target;
    std::string course;
    std::string car_name;
    std::uint8_t car_color = 0;
    int sequence = 0;     // 8 or more: ready for the race
    int client_count = 0;
    std::uint32_t time = 0;
    int ready = 0;
    std::array<std::uint32_t, 8> entry{};
    std::uint16_t sync_step = 0;
    std::uint16_t menu_end = 0; // 0: not ended
    std::optional<CarChoice> car;
    bool closed = false;
    // The host block.
    std::uint16_t race_number = 1;
    int laps = 2;
    bool tire_damage = false;
    int handicap = 0;
    int boost = 0;
    int penalty = 0;
    int heavy = 0;
    std::uint16_t ghost_ms = 150;
    LobbyLimits limits;

    // Equal when their records with the host block are equal.
    bool operator==(const Member& other) const;
};

std::vector<std::uint8_t> encode_member(const Member& member, bool with_host_block);
std::optional<Member> decode_member(std::span<const std::uint8_t> bytes);

} // namespace kelv::net
