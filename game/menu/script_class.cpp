#include "game/menu/script_class.h"

#include "game/script/module.h"

namespace kelv::menu {

std::shared_ptr<script::Module> make_class(script::Module& parent, const std::string& name) {
    auto cls = std::make_shared<script::Module>(name, std::static_pointer_cast<script::Module>(parent.shared_from_this()), true);
    // A new variable, so that the class replaces the member rather than writing through it.
    parent.members.erase(name);
    parent.define(name, cls->as_value());
    return cls;
}

void static_fn(script::Vm& vm, script::Module& cls, const std::string& name, script::NativeFunction function) {
    cls.define(name, vm.native(cls.name + "::" + name, std::move(function)));
}

} // namespace kelv::menu
