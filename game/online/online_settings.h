#pragma once

// The section "online" of config.ini as the connect screen reads it. Numbers are read as
// decimal text (leading blanks, an optional sign, digits up to the first other character;
// anything else reads 0, and runs of digits past the int range stop at its ends), then
// bounded: "port" outside 1..65000 becomes 47634, "max_power" 0..1500, "ghost_ms" 0..1000,
// "players" 2..6; "garage_cars", "any_car" and "accept_cars" are true when not 0.

#include "engine/base/ini.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelv {

inline constexpr std::string_view kOnlineSection = "online";
inline constexpr int kDefaultLanPort = 47634;
inline constexpr int kLanPortMax = 65000;
inline constexpr int kPowerLimitMax = 1500;
inline constexpr int kContactSettingMax = 1000;
inline constexpr int kHostPlayersMin = 2;
inline constexpr int kHostPlayersMax = 6;

struct OnlineSettings {
    std::string name;   // through net::online_name: trimmed, at most 16 bytes, "Player1" when none
    std::string server; // empty: no relay server chosen
    int port = kDefaultLanPort;
    std::uint16_t max_power = 0; // the game's power figure; 0: no limit
    bool garage_cars = true;
    bool any_car = true;
    int ghost_ms = 150;
    int players = 2;
    bool accept_cars = false; // fetch and install cars other players race
};

// The leading decimal number of the text, saturated to int; 0 when there is none.
int setting_number(std::string_view text);

OnlineSettings read_online_settings(const torv::IniDocument& settings);

// Whether cars from other machines may be fetched and installed ("accept_cars", 0 by default).
bool accepts_other_cars(const torv::IniDocument& settings);

} // namespace kelv
