#include "game/online/menus/lan_pages.h"

namespace kelv::menu {

// The arcade pages stay as the disc has them until network battles exist.
void adapt_lan_pages(Runtime&) {}

} // namespace kelv::menu
