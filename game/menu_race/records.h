#pragma once

// The career record objects of the game object and the Forelap edition's licence object.
// This form adds no members yet.
//
// Threads: the Runtime's thread.

#include <memory>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Object;
class Runtime;
struct RuntimeConfig;

// Adds the record members of the "MGame" object.
void install_records(Runtime& runtime, Object& game, const std::shared_ptr<script::Module>& module);
// Adds "license" unless the object has that member already.
void install_forelap_license(Object& game, const RuntimeConfig& config);

} // namespace kelv::menu
