#pragma once

// The class members of the 3D faces: "CarFace" (the car by code or object, its paint, the
// model sets, model motions, option motion and model stream shown with it) and "ModelFace"
// (its model set). They only write the face's properties and its car model object; the 3D
// drawers read them.
//
// Threads: the Runtime's thread.

#include "game/script/value.h"

#include <memory>
#include <string>

namespace kelv::menu {

class LiveWidget;
class Runtime;

// The member of a "CarFace" or "ModelFace" widget, or null for names it does not know.
std::shared_ptr<script::Reference> model_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                     const std::string& name);

} // namespace kelv::menu
