#pragma once

// Fills the menu runtime's table of what it asks of the menu libraries (natives, actors,
// widgets). Every program, test or harness calls it before it makes a menu Runtime or a
// widget tree; calling it again changes nothing.

namespace kelv::menu {

void install_menu_libraries();

} // namespace kelv::menu
