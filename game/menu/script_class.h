#pragma once

// Script classes that natives define: a class module in a parent module and its static
// native functions.
//
// Threads: the thread of the machine.

#include "game/script/vm.h"

#include <memory>
#include <string>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

// A class module named `name`, defined in the parent (replacing a member of that name).
std::shared_ptr<script::Module> make_class(script::Module& parent, const std::string& name);
// Defines a native named "<class>::<name>" in the class.
void static_fn(script::Vm& vm, script::Module& cls, const std::string& name, script::NativeFunction function);

} // namespace kelv::menu
