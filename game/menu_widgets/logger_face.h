#pragma once

// The data-logger face's own step and keys, called by the widgets' per-frame step and key
// dispatch.
//
// Threads: the Runtime's thread.

#include <cstdint>

namespace kelv::menu {

class Runtime;
class LiveWidget;
enum class Key : std::int32_t;

// Nothing to step until the face draws logged runs.
void step_logger_face(Runtime& runtime, LiveWidget& widget);
// No key is taken until then.
bool logger_face_key(Runtime& runtime, LiveWidget& widget, Key key);

} // namespace kelv::menu
