/*
 * Returns the program and engine versions that the build defines.
 */
#include "game/app/version.h"

namespace kelv {

const char* version() { return KELV_VERSION; }

const char* engine_version() { return KELV_ENGINE_VERSION; }

} // namespace kelv
