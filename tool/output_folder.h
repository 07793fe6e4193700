#pragma once

// Paths from a disc or a pack that the tool writes below an output folder.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvtool {

// True for a path that would not stay inside the output folder: empty, absolute, or with an
// empty or ".." part.
bool leaves_folder(std::string_view path);

// Writes a file, making its folders first; on failure says so on standard error and
// returns false.
bool write_output(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace kelvtool
