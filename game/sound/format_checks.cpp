/*
 * Bounds checks that throw torv::FormatError before a sound index is read outside its bytes.
 */
#include "game/sound/format_checks.h"

namespace kelv::sound {

void need(const torv::ByteView& view, std::uint64_t offset, std::uint64_t count, const char* name) {
    if (!view.has(offset, count)) throw torv::FormatError(std::string(name) + ": truncated");
}

std::string text_at(const torv::ByteView& view, std::uint32_t offset, torv::TextBudget& budget) {
    // Also keeps the subtraction below from wrapping round.
    if (offset >= view.size()) throw torv::FormatError("sound index: a string starts past the end");
    return budget.text(view, offset, view.size() - offset);
}

} // namespace kelv::sound
