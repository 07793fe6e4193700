#include "game/menu_actors/actor_services.h"

#include "game/menu_widgets/live_widget.h"

namespace kelv::menu {

std::shared_ptr<script::Reference> photo_member(Runtime&, const std::shared_ptr<LiveWidget>&, const std::string&) {
    return nullptr;
}

} // namespace kelv::menu
