#pragma once

// Paths from a disc or a pack that the tool writes below an output folder.

#include <string_view>

namespace kelvtool {

// True for a path that would not stay inside the output folder: empty, absolute, or with an
// empty or ".." part.
bool leaves_folder(std::string_view path);

} // namespace kelvtool
