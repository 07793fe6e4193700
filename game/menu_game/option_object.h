#pragma once

// The menu scripts' view of the options: the option object "MOption" over a game state's
// option map (the game's own, changing the live options at once, or a working copy that
// "apply" only previews and `commit_option` writes back), its two "MPlayList" objects over
// the stored music play lists, and the controller members over the two port texts
// "controllers_1p" and "controllers_2p".
//
// No member reports an error: values of the wrong kind are ignored or count as 0, numbers
// saturate where they are stored as integers.
//
// Threads: the Runtime's thread.

#include "game/input/port_config.h"
#include "game/menu/object.h"
#include "game/script/value.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kelv::menu {

class GameNatives;
class GameState;

class OptionObject final : public Object {
public:
    OptionObject() : Object("MOption") {}

    // The copy the object edits; empty for the game's own option object.
    std::shared_ptr<GameState> working;
};

// An option object over the working copy when given, else over `state`.
std::shared_ptr<OptionObject> build_option(GameNatives& natives, GameState& state, std::shared_ptr<GameState> working);
// A new option object over a fresh copy of the Runtime's options, play lists and display block.
script::Value copy_option(GameNatives& natives);
// Copies a working copy's options and play lists into the Runtime's game state, then applies
// and saves; anything else does nothing.
void commit_option(GameNatives& natives, const script::Value& value);
// The display block of the Runtime's game state from the program's display table; kept when
// the program was not identified.
void apply_monitor(GameNatives& natives);
// The track count (at most 128) of a stream index "ads.inf": the record count of its third
// ("racing") group at byte 40; none when it is shorter than 44 bytes or its group count at
// byte 12 is below 3.
std::optional<std::uint32_t> ads_track_count(std::span<const std::uint8_t> bytes);
// The zone of a "game_zone" text as the region code `option_defaults` takes.
std::string region_of_zone(const std::string& zone);

// Controllers.
void install_controllers(const std::shared_ptr<GameState>& state, Object& object);
// Every device's keys back on its first preset; port options and feedback kept.
void reset_controllers(GameState& state, const std::array<std::string, 2>& texts);
input::PortConfig port_of(const GameState& state, std::int32_t port);
void set_port(GameState& state, std::int32_t port, const input::PortConfig& config);
// The port (first argument) and device kind (second, -1 unless a known device name).
std::pair<std::int32_t, int> key_target(std::span<const script::Value> args);

} // namespace kelv::menu
