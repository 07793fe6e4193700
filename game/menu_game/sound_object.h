#pragma once

// The menus' sound objects: "MSound" and its two "MMusic" objects "midi" and "stream". They
// play nothing: every method call becomes a call of `Runtime::sound`; only the stream query
// answers back.
//
// Threads: the Runtime's thread.

#include <memory>
#include <string>

namespace kelv::menu {

class Object;
class Runtime;

// A new music object over the name ("sound.midi", "sound.stream"); its methods keep the
// Runtime without owning it.
std::shared_ptr<Object> make_music(Runtime& runtime, const std::string& name);

} // namespace kelv::menu
