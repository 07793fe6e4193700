#pragma once

// Small helpers shared by the widget classes' script members: numbers as the console's
// floats, native methods and inert names as member places.

#include "engine/base/ee_float.h"
#include "game/script/vm.h"

#include <memory>
#include <span>
#include <string>

namespace kelv::menu::members {

inline script::Value float_value(float f) { return script::Value::of_float(torv::ee::from_host(f).bits); }

inline std::shared_ptr<script::Variable> method(script::Vm& vm, const std::string& name, script::NativeFunction f) {
    return std::make_shared<script::Variable>(vm.native(name, std::move(f)));
}

// A method that accepts anything and answers nil.
inline std::shared_ptr<script::Variable> inert(script::Vm& vm, const std::string& name) {
    return method(vm, name, [](script::Vm&, const script::Value&, std::span<const script::Value>) { return script::Value{}; });
}

}  // namespace kelv::menu::members
