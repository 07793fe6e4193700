#pragma once

// Calls one member of a native script object, picked by a byte among its members, when that
// member reads as a function.

#include "game/menu/object.h"
#include "game/script/vm.h"

#include <cstdint>
#include <iterator>
#include <vector>

namespace kelv::fuzz {

inline void call_member(script::Vm& vm, const script::Value& target, std::uint8_t pick,
                        const std::vector<script::Value>& args) {
    const menu::Object* object = menu::object_of(target);
    if (!object || object->members.empty()) return;
    auto it = object->members.begin();
    std::advance(it, pick % object->members.size());
    const script::Value member = vm.attribute(target, it->first);
    if (member.kind == script::Kind::function) (void)vm.call(member, args);
}

} // namespace kelv::fuzz
