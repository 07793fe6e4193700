#pragma once

// The member families of the "MGame" object that `GameNatives::make_game` binds, in its
// order: the plain fields of the menu flow and the stored race request, the race entry
// cars, the menu stack, credits and experience, the player's fields and flags, the music
// list, battle settings and options.
//
// Natives never fail on arguments: a missing one or one of another kind takes the stated
// default. Additions to the 64-bit credits, score and prize totals wrap. A saved menu stack
// block without a zero byte loads as one entry of at most 256 bytes, and saving copies no
// byte past the block.
//
// Threads: the Runtime's thread.

#include <array>
#include <cstdint>
#include <string>

namespace kelv::menu {

class GameNatives;
class Object;

// From "major_menu_project" to "tire_type".
void bind_flow_fields(GameNatives& natives, Object& game);
// "getEntryCarCode" and "setEntryCarCode".
void bind_entry_cars(GameNatives& natives, Object& game);
// "menuPush" to "loadMenuStack".
void bind_menu_stack(GameNatives& natives, Object& game);
// "money" and "incMoney" to "getBvexBattleExperience".
void bind_credits(GameNatives& natives, Object& game);
// "username" to "setDuringQuickMenu".
void bind_player_flags(GameNatives& natives, Object& game);
// "getAllMusicList" to "setOption".
void bind_music_and_options(GameNatives& natives, Object& game);

// The distance text of metres: "MPH" selects miles (x 0.00062139), anything else km.
std::string distance_text(std::int64_t metres, bool miles);
// The B-Vex driver's eight class weights: the natives' stand-in table when set, else the
// program's B-Vex table (zeros without one).
std::array<std::uint8_t, 8> bvex_weights(GameNatives& natives);

} // namespace kelv::menu
