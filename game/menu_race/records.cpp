#include "game/menu_race/records.h"

namespace kelv::menu {

void install_records(Runtime&, Object&, const std::shared_ptr<script::Module>&) {}

void install_forelap_license(Object&, const RuntimeConfig&) {}

} // namespace kelv::menu
