// The members built into every kind of value.

#include "game/script/vm.h"

namespace kelv::script {

std::shared_ptr<Reference> Vm::builtin_member(const Value&, const std::string&) { return nullptr; }

} // namespace kelv::script
