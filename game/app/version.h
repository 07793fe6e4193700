#pragma once

// The program's name and versions, from the build's one definition (the project version and
// the engine version in the top CMakeLists).

namespace kelv {

inline constexpr const char* kProductName = "Kelvara";

const char* version();
const char* engine_version();

} // namespace kelv
