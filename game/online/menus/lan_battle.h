#pragma once

namespace kelv::menu {

class Runtime;

// Sends the menus to the LAN battle matching page. This form starts nothing: the lobby layer
// that asks for it is not available yet.
void ask_for_lan_battle(Runtime& runtime);

} // namespace kelv::menu
