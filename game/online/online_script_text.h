#pragma once

// What the scripted online screen reads from outside: the KELV_ONLINE text and the lobby
// code file. Both readers take any bytes and throw nothing (see online_script.h for the keys).
//
// Threads: plain functions.

#include "game/menu_online/battle_rules.h"
#include "game/net/car_choice.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelv {

inline constexpr std::size_t kCodeFileRead = 256; // a lobby code is 8 characters with a few blanks
inline constexpr std::size_t kCodeFileMin = 8;

struct OnlineScriptSettings {
    bool host = false;
    std::string join;
    std::string server;
    std::string code_file;
    std::string name = "One";
    int port = 47634;
    int players = 2;
    int races = 1;
    std::string course = "tsukuba";
    menu::BattleRules rules;
    net::CarChoice car;

    OnlineScriptSettings();
};

// The settings of a KELV_ONLINE text; nothing gives the default "host".
OnlineScriptSettings parse_online_script(std::optional<std::string_view> text);
// The code a code file's bytes hold: the text trimmed, or nothing below 8 bytes.
std::optional<std::string> code_in_file(std::span<const std::uint8_t> bytes);

} // namespace kelv
