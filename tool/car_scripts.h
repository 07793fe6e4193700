#pragma once

// The car-scripts command's readers of one model set: the draw-program listing and the
// --show report. Both write to a given stream; format errors throw torv::FormatError.

#include "game/mdls/script.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kelvtool {


// A float register's name: the first named register whose range holds it, with "+<distance>"
// past its first index; "r<number>" when none does.
std::string register_name(const kelv::mdls::Script& script, std::uint32_t number);

// The draw program at `start` of a set (bytes cut to the set's size), one command a line.
void list_program(std::FILE* out, std::span<const std::uint8_t> set, std::uint64_t start, const kelv::mdls::Script& script);

// The --show report of the set at the start of `bytes` (the set to the end of its file):
// values and registers, each model's entries and program, and the 78-line register trace.
void show_set(std::FILE* out, std::span<const std::uint8_t> bytes);

} // namespace kelvtool
