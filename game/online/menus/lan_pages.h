#pragma once

// The arcade pages of the disc adapted to network and split-screen battles.

namespace kelv::menu {

class Runtime;

void adapt_lan_pages(Runtime& runtime);

} // namespace kelv::menu
