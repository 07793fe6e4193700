#pragma once

// Preparing the open disc for online play, and the unit online texts show power in.
//
// online_setup ties the program's lobby to the disc: its online identity, a car checker over
// the database and the console program tables, the lobby's three car hooks and its mod-car
// package hooks. It answers false without a disc, a database, a file system, an online
// identity or program tables that identify a release. The program tables are loaded once a
// disc; a load that throws logs WARN "Online: the program: %s".
//
// Threads: the main thread only; the disc state and the power unit are process-wide.

#include "game/net/car_choice.h"
#include "game/program/program.h"

#include <functional>
#include <memory>
#include <string>

namespace torv::net {
class Session;
}

namespace kelv {

class App;
class Disc;
struct RaceStart;

namespace net {
struct OnlineRace;
}

namespace menu {
class GameState;
}

// What online play prepared for the disc last seen; lives until the process ends.
struct OnlineDisc {
    std::string disc_id;
    db::SpecDb* database = nullptr; // not owned
    sim::Program program;           // the empty placeholder until a disc is loaded
    std::unique_ptr<net::CarBuilder> car_checker;
};

// The factor from the game's power figure to the shown unit, and the unit's text.
struct PowerUnit {
    float factor = 1.0f;
    std::string text = "PS";
};

OnlineDisc& online_disc_state();
PowerUnit& power_unit();

bool online_setup(App& app);

// KELV_NET_LOOPBACK is set, non-empty and does not begin with "0".
bool loopback_wanted();

// The start of a lobby's race: its course, this player's car and paint from its entry (`car`
// and `paint` when the race has no entry of this player), the entry count, the laps and the
// shared race.
RaceStart online_race_start(net::OnlineRace race, const std::string& car = {}, int paint = 0);

// Writes a hosting session's lobby code to `path` once the relay has given it: true when
// written, false to try again (no path, no code yet, or a failed write such as a missing folder).
bool write_lobby_code(const std::string& path, const torv::net::Session& session);

void take_power_unit(const menu::GameState& state);
// "<power x factor + 0.5, whole part> <unit>"; power is not negative.
std::string power_text(int power);

// For tests: the program loader (default sim::Program::load), and resets of both states.
using ProgramLoader = std::function<sim::Program(Disc&)>;
void set_program_loader(ProgramLoader loader);
void reset_online_disc();
void reset_power_unit();

} // namespace kelv
