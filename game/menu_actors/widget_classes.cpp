// The one dispatch of live widgets' class members on the class name, and the car model object
// of car faces.

#include "game/menu/runtime.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_actors/car_model.h"
#include "game/menu_actors/model_face_members.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

namespace kelv::menu {

using script::Kind;
using script::Value;

std::shared_ptr<script::Reference> widget_class_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                       const std::string& name) {
    if (!widget) return nullptr;
    if (widget->is("PhotoRenderFace") || widget->is("PhotoMapWindow"))
        if (auto found = photo_member(runtime, widget, name)) return found;
    if (auto found = control_member(runtime, widget, name)) return found;
    if (auto found = text_face_member(runtime, widget, name)) return found;
    if (auto found = image_face_member(runtime, widget, name)) return found;
    if (auto found = face_member(runtime, widget, name)) return found;
    if (auto found = model_face_member(runtime, widget, name)) return found;
    // Last, the layout members every container has; a class's own member of the name wins.
    if (widget->is_composite()) return container_member(runtime, widget, name);
    return nullptr;
}

std::shared_ptr<CarModelObject> car_model_of(Runtime* runtime, const std::shared_ptr<LiveWidget>& widget) {
    if (const auto it = widget->stored.find("car_model"); it != widget->stored.end() && it->second)
        if (auto object = std::dynamic_pointer_cast<CarModelObject>(it->second->value.heap)) return object;
    auto object = make_car_model_object([runtime]() -> std::uint64_t { return runtime ? runtime->frame() : 0; });
    widget->stored["car_model"] = std::make_shared<script::Variable>(Value::holding(Kind::object, object));
    return object;
}

} // namespace kelv::menu
