#pragma once

// Texts the career takes from the decoded game program (`torv::CoreImage`, mapped at
// `load` up to `load + size`): the built-in record holder names and the groups of (key, text)
// pairs the program hands to its text loader.
//
// Record names: the first 4-aligned table of 30 pointers into the image whose texts each have
// 5..15 bytes, "X.Y" then letters only (upper-case X and Y).
//
// Text groups: a call site loads the group's name into a1 (lui a1 / addiu a1,a1), the key
// table into a2 and the text table into a3 (lui / addiu, or addiu from gp) and the count into
// t0 (addiu t0,zero; 1..256), all within the ten instructions after the lui a1. gp is known
// when the 64 instructions from the entry address set it from a0 (lui a0 / addiu a0,a0 /
// daddu gp,a0,zero). Texts are read up to a NUL, the image's end or 256 bytes; a pointer
// outside the image gives an empty text; the first site naming the group gives the result.
//
// Addresses are checked in 64 bits: nothing is read outside the image, and nothing throws.
// Pure; any thread.

#include "engine/base/program_image.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv::game {

inline constexpr std::size_t kRecordNameCount = 30;

// The 30 names, or an empty list.
std::vector<std::string> find_record_names(const CoreImage& image);
// The group's pairs in table order, or an empty list.
std::vector<std::pair<std::string, std::string>> find_realtime_group(const CoreImage& image, std::string_view group);
// The text of the group's first pair with the key, or an empty text.
std::string find_realtime_default(const CoreImage& image, std::string_view group, std::string_view key);

} // namespace torv::game
