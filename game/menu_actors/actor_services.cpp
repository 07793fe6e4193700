/*
 * Forwards photo member lookups to the photo widgets' code, so that users of the services header
 * need not include theirs.
 */
#include "game/menu_actors/actor_services.h"

#include "game/menu_actors/photo_widgets.h"
#include "game/menu_widgets/widgets.h"

namespace kelv::menu {

std::shared_ptr<script::Reference> photo_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                const std::string& name) {
    return photo_widget_member(runtime, widget, name);
}

} // namespace kelv::menu
