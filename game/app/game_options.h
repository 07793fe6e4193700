#pragma once

// The game's own controller and steering options, kept in the player's game: read and
// changed in the running menus' game state or in the saved game on disk.

#include "game/input/port_config.h"
#include "game/session/game_state.h"

#include <array>
#include <memory>
#include <string>

namespace kelv {

class App;

class GameOptions {
public:
    virtual ~GameOptions() = default;
    // Null when there is no game to hold the options.
    virtual menu::GameState* state() = 0;
    // Why state() is null.
    virtual std::string why() const { return {}; }
    // After every write into the state's options.
    virtual void changed() = 0;
    // Empty on success, else the message for the player.
    virtual std::string close() { return {}; }

    // Ports and players are 0 or 1; any number but 1 counts as 0. The answer stays valid
    // until the next call on this object.
    const input::PortConfig& port(int port);
    void set_port(int port, const input::PortConfig& config);
    void set_vibration(int port, bool on);
    void set_wheel_feedback(int port, bool on);
    bool active_steering(int player);
    void set_active_steering(int player, bool on);
    // "AMATEUR", "PROFESSIONAL" or "SIMULATION".
    std::string steering_type(int player);
    void set_steering_type(int player, const std::string& type);
    bool power_assist(int port);
    void set_power_assist(int port, bool on);
    int force_strength(int port);
    void set_force_strength(int port, int strength);
    // The game's default button layouts; the feedback values stay.
    void restore_keys(int port);
    bool keys_changed(int port);

private:
    // The last stored text read of each port and its configuration: a configuration is
    // twelve heap vectors, too dear to build again on every read.
    struct PortCache {
        std::string text;
        input::PortConfig config;
        bool filled = false;
    };
    std::array<PortCache, 2> ports_;
};

// The saved game under edit, as the saved-game options use it.
class SavedGame {
public:
    virtual ~SavedGame() = default;
    virtual menu::GameState& state() = 0;
    // The edited game differs from what was read.
    virtual bool changed() const = 0;
    // False with the reason in error; the previous save goes to the backups folder.
    virtual bool write(const std::string& backups, std::string& error) = 0;
};

std::unique_ptr<GameOptions> running_game_options(menu::GameState& state);
// Over the saved game of the opened disc; always an object, with why() set when there is
// nothing to edit.
std::unique_ptr<GameOptions> saved_game_options(App& app);
// Over an opened saved game, or (document null) with the reason there is none.
std::unique_ptr<GameOptions> saved_game_options(std::unique_ptr<SavedGame> document, std::string reason,
                                                std::string backups);

} // namespace kelv
