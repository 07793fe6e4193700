#pragma once

// The arcade pages of the disc adapted to network and split-screen battles: seven script
// functions of the pages are replaced in memory when the arcade project starts with a lobby.
// Each replacement decides at every call whether the menus are on the LAN battle (a live
// lobby and `GameRoot::current_game` "LANBattle") and whether the host allows every car;
// elsewhere it calls or schedules the disc's own function. Missing pages, members or
// functions are skipped without a message; errors of the disc's functions pass on.
//
// Threads: the Runtime's thread.

#include "game/script/value.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelv::script {
class Vm;
}

namespace kelv::menu {

class Runtime;

// Installs the seven replacements; nothing without a lobby.
void adapt_lan_pages(Runtime& runtime);

// The script value "ArcadeProject::" + name; nil for an unknown name.
script::Value page_value(Runtime& runtime, const std::string& name);

// A replacement: the machine, the replaced function, the receiver and the arguments.
using PageFunction = std::function<script::Value(script::Vm&, const script::Value& replaced, const script::Value& self,
                                                 std::span<const script::Value> args)>;
// Replaces the script function `name` of the page module `page`; nothing when the page, the
// member or the script function is missing.
void replace(Runtime& runtime, const std::string& page, const std::string& name, PageFunction function);

// A live lobby and `GameRoot::current_game` "LANBattle".
bool on_lan(Runtime& runtime);

// Calls the function at once while `GameRoot::current_game` reads "SplitBattle", restoring
// it afterwards, also when the call throws.
script::Value as_split_battle(Runtime& runtime, script::Vm& vm, const script::Value& function,
                              std::span<const script::Value> args);

} // namespace kelv::menu
