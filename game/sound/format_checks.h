#pragma once

// The span checks shared by the sound index readers: a bounded range under the format's
// truncation text, and texts counted against a budget so that shared text offsets cannot
// multiply one file's bytes.

#include "engine/base/bytes.h"

#include <cstdint>
#include <string>

namespace kelv::sound {

// Throws torv::FormatError "<name>: truncated" unless [offset, offset + count) lies inside.
void need(const torv::ByteView& view, std::uint64_t offset, std::uint64_t count, const char* name);

// Bytes of all texts of one index.
inline constexpr std::uint64_t kMaxTextBytes = 64u << 20;

// The text at the offset, up to the first zero byte or the end of the file, spent from the
// budget (of kMaxTextBytes, with the index's own too-much text). Throws "sound index: a string
// starts past the end" when the offset is at or past the end.
std::string text_at(const torv::ByteView& view, std::uint32_t offset, torv::TextBudget& budget);

} // namespace kelv::sound
