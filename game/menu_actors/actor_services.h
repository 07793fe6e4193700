#pragma once

// What the live widgets ask of the actors and faces of a page: attaching an actor, noting the
// sizes of a fresh page's faces, the members of each widget class (with those of photo and 3D
// faces) and the car model object of car faces.
//
// Threads: the Runtime's thread.

#include "game/script/value.h"

#include <memory>
#include <string>

namespace kelv::menu {

class CarModelObject;
class LiveWidget;
class Runtime;

// The members of the widget's class, or null.
std::shared_ptr<script::Reference> widget_class_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                       const std::string& name);
// The car model object of a "CarFace", kept under "car_model" in its stored variables.
std::shared_ptr<CarModelObject> car_model_of(Runtime* runtime, const std::shared_ptr<LiveWidget>& widget);

// The actor the value holds becomes the widget's actor; a value holding none leaves it without.
void attach_actor(LiveWidget& widget, const script::Value& value);
// Records the sizes of the faces of a freshly built page for layout packing.
void note_face_sizes(LiveWidget& page);
// The member of a "PhotoRenderFace" or "PhotoMapWindow", or null.
std::shared_ptr<script::Reference> photo_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                const std::string& name);

} // namespace kelv::menu
