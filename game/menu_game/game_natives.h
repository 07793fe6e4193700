#pragma once

// The game natives of a menu Runtime: the per-Runtime bridge `GameNatives` (found from the
// Runtime with `natives_of` through the services registry of game/menu_cars), the installer
// of the game module's classes, and the completion of a race request before the race screens
// take it.
//
// The wrapped file reader of the installer answers a missing disc picture under "piece/"
// with a mod car's picture file; it refuses a file path that is absolute, holds a ".."
// component or a backslash, so mod data cannot reach outside the game's file namespace.
//
// Threads: `natives_of`, `register_natives` and `registered_natives` may be used from any
// thread (services_registry.h). Everything else belongs to the thread of its Runtime.

#include "game/menu/runtime.h"
#include "game/menu/transfer.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/course_units.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/mod_cars.h"
#include "game/menu_cars/refresh_mod_cars.h"
#include "game/menu_cars/program_random.h"
#include "game/save/save_codes.h"
#include "game/save/save_result.h"
#include "game/script/value.h"
#include "game/session/game_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelv::save {
class SaveLibrary;
class GameSave;
} // namespace kelv::save

namespace kelv::menu {

class Object;

// The Runtime, its configuration and its Database come from `CarServices`, which the car
// objects' members hold weakly.
class GameNatives : public CarServices {
public:
    GameNatives(Runtime& runtime, RuntimeConfig config, std::shared_ptr<Database> database);

    std::shared_ptr<Object> game;
    std::shared_ptr<Object> option;
    std::shared_ptr<Object> sound;
    std::shared_ptr<save::GameSave> slot1_save;
    std::shared_ptr<save::GameSave> slot2_save;
    bool save_failure_told = false;
    bool load_failure_told = false;
    bool card_unreadable = false;
    bool game_opened = false;
    std::uint32_t saved_print = 0;
    std::vector<std::shared_ptr<GameState>> loaded_games;
    ProgramRandom random;
    script::Value print_list;
    std::shared_ptr<TransferState> transfer;
    // How often the after-require hook added the mod makers to the disc scripts' menus.
    std::uint32_t mod_maker_passes = 0;
    // The card's replay list for the demonstration (none until a card gives one).
    std::function<std::optional<std::vector<std::string>>()> card_replays;
    // In place of the program's B-Vex table when set (for tests).
    std::optional<std::array<std::uint8_t, 16>> bvex_table;

    // The cached "MGame", "MOption" and "MSound" objects, built on the first call.
    script::Value make_game();
    script::Value make_option();
    script::Value make_sound();
    // A new "MGarage" object over the game state, which it does not own.
    std::shared_ptr<Object> make_garage(GameState* game);

    // Save functions (with the card natives). `card` and `card2` open on first use and are
    // never null after it. `write_game` keeps a save that failed to load (it saves into a new
    // card then), retries once in a new card after DIFFERENT_MEMORYCARD or INVALID_FILE, and
    // with the configuration's `no_saving` answers NO_OPERATION touching nothing.
    save::Codes codes();
    save::SaveLibrary library();
    save::GameSave* card();
    save::GameSave* card2();
    void collect();
    save::Result write_game(const std::string& name);
    save::Result load_game();
    // The "MMemoryCardManager" object of a card page (mode text, port); never fails.
    script::Value make_card_manager(std::span<const script::Value> args);
};

// The save counts as there: the state's card is in and the card's payload file exists.
bool save_present(GameNatives& natives);

// The Runtime's natives, or empty; registers nothing. Over `services_of`.
std::shared_ptr<GameNatives> natives_of(Runtime& runtime);
// Registers the natives of a Runtime as its services (replacing earlier ones).
void register_natives(Runtime& runtime, const std::shared_ptr<GameNatives>& natives);
// Entries in the services registry, expired ones not yet swept included.
std::size_t registered_natives();

// Creates, registers and keeps the Runtime's natives, hooks its file reader and module
// loading and defines the game module's classes in `module`.
void install_game_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
// The units that follow the language on the Japanese release; nothing on the others.
void units_for_release(Runtime& runtime, const Database& database);

// The play-list class and the natives' print list.
void install_photo_lists(GameNatives& natives, const std::shared_ptr<script::Module>& module);
// The mod cars of the Runtime's natives (game/menu_cars/mod_cars.h, refresh_mod_cars.h):
// not found and none without natives.
ModPictureSize mod_picture_size(Runtime& runtime, const std::string& path);
std::vector<std::string> refresh_mod_cars(Runtime& runtime);
// The card's replay list (the natives' `card_replays`): with n replays, the next one by the
// game state's `demo.play_list_counter` (wrapping at n), in list order or, with the option
// "replay_play_mode" "SHUFFLE", in an MT19937 shuffle seeded by `demo.seed`; answers n and
// its path. 0 and an empty path without a list or with an empty one.
std::int32_t card_replay_pick(Runtime& runtime, std::string& path);
// The transfer choice waiting for the application, moved out; none without natives or a
// pending choice.
std::optional<TransferChoice> take_transfer_choice(Runtime& runtime);
// Answers the waiting probe with the save picked, or with none (declined). Does nothing
// when no probe waits or the natives are gone.
void answer_transfer_choice(Runtime& runtime, std::optional<save::EarlierGame> game);

// The shorter edition's licence results and default name, between the game object and the
// game state; nothing unless the database is the shorter edition's and the game object is made.
void forelap_into_state(GameNatives& natives);
void forelap_from_state(GameNatives& natives);
// Installers of the card manager's other pages. The photo manager takes the seven photo modes
// (photo_natives.h) and answers false, adding nothing, for any other mode.
bool install_photo_manager(GameNatives& natives, Object& manager, const std::string& mode, std::int32_t port);
void install_earlier_saves(GameNatives& natives, Object& manager, const std::string& mode, std::int32_t port,
                           bool port_given);
void install_replay_list(GameNatives& natives, Object& manager, const std::string& mode);
void install_demo_list(GameNatives& natives, Object& manager, bool sub);
// The saved replays of the saves folder (saved_replays.h) and the kilobytes of the photo
// card's photos and films.
std::vector<std::string> saved_replays(const std::string& saves_folder);
std::int32_t photos_kb(Runtime& runtime);

// Binds a caller-owned text or integer as a property of the object.
void field(Object& object, const std::string& name, std::string* value);
void field(Object& object, const std::string& name, int* value);

// Completes a request from the game state and the database; without natives the request
// stays as it is.
void complete_race_request(Runtime& runtime, RaceRequest& request);

} // namespace kelv::menu
