#pragma once

// The LAN battle of the disc's arcade project played over the lobby: the car the arcade
// pages hold as a lobby car choice, the car the app's picker hands to the pages (kept in the
// LAN pick table), and the ways into and out of the matching page.
//
// The LAN pick table maps a Runtime (by identity) to a car label; it is process-wide,
// made on first use and never freed. Threads: the main thread only; it has no lock.

#include "game/net/car_choice.h"

#include <optional>
#include <string>

namespace kelv::menu {

class Runtime;

// The car the arcade pages hold for this player: the game object's garage car (with its
// settings sheet in force and condition block) or else `CarRoot::current_car` and the
// request's paint, tyres and assists; the steering assist and active steering from the
// options. Empty without game natives or without a car label.
std::optional<net::CarChoice> choice_of_pages(Runtime& runtime);

// An empty label removes the Runtime's pick; any other replaces it.
void set_lan_pick(const Runtime& runtime, const std::string& label);
// The Runtime's pick; empty when it has none.
std::string lan_pick(const Runtime& runtime);
// Empties the table (for tests).
void reset_lan_picks();

// With `MakerRoot` the top page: names the pick (`MakerRoot::selected_name`), stores it and
// queues the pages' `start_page` onto `CarRoot`; true. False, changing nothing, otherwise.
bool pick_lan_car(Runtime& runtime, const std::string& label, const std::string& name);

// Ends the lobby, takes "LANBattle" off the menu stack when it is the last text and sends
// the menus back to the arcade project.
void leave_lan_pages(Runtime& runtime);

// Starts the first project, loads the saved game (unless the console card flow is on) and
// sends the menus to the arcade project's matching page, the next project "network" "LAN".
void ask_for_lan_battle(Runtime& runtime);

} // namespace kelv::menu
