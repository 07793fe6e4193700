#pragma once

// What the split-screen battle's pause and result movies may ask of their host, and the keys
// they take. Names are compared after turning ASCII letters to upper case. A value naming a
// result row is read as a number and truncated: NaN, below 0 or at the row count or beyond
// names no row. A result place "_EXT_CARICON<n>" names row n - 1 for one to nine digits and
// nothing else after the prefix.
//
// Pause calls: "EXIT_MENU" (the choice := the first value's text), "PLAY_SOUND", "RETRYENABLE"
// (1), "CONFIRMEXIT" and "SCREENSETTINGENABLE" (0), "NAVIGATEALL" and "NAVIGATEVERTICAL" (the
// player's directions); anything else undefined.
// Result calls: "CB_STABLE", "CB_ISVISIBLE", "CB_GETNAME", "CB_GETTIME", "CB_PLAYERRANK",
// "CB_ENABLEEXIT" (1), "CB_RACEEXIT" (asks to end the race), "NAVIGATEALL", "PLAY_SOUND"; every
// other call answers 0.
//
// Threads: the thread of the player whose callback runs them.

#include "game/race/flow/result_board.h"
#include "game/race/movie/strobe_player.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::race {

struct SplitPauseHost {
    std::string* choice = nullptr;
    std::function<StrobePlayer*()> player;
    std::function<void(const std::string&)> play_sound;
};
StrobePlayer::Value split_pause_call(const SplitPauseHost& host, const std::string& name,
                                     const std::vector<StrobePlayer::Value>& args);

struct SplitResultHost {
    ResultBoard* board = nullptr;
    const std::vector<std::string>* car_names = nullptr;
    bool* exit_requested = nullptr;
    std::function<StrobePlayer*()> player;
    std::function<void(const std::string&)> play_sound;
};
StrobePlayer::Value split_result_call(const SplitResultHost& host, const std::string& name,
                                      const std::vector<StrobePlayer::Value>& args);

// The row of a "_EXT_CARICON<n>" place for a board of `rows` rows; none for another name, n 0
// or n beyond the rows.
std::optional<std::size_t> car_icon_row(std::string_view place, std::size_t rows);

// The frame's newly pressed menu buttons (console pad bits) as the players' key codes (32
// confirm, 37 left, 38 up, 39 right, 40 down): up and down always, left and right only
// `sideways`, Cross as 32.
void split_menu_keys(StrobePlayer& player, std::uint16_t pressed, bool sideways);

} // namespace kelv::race
