#include "game/sound/format_checks.h"

namespace kelv::sound {

namespace {

constexpr std::uint64_t kMaxTextBytes = 64u << 20;

} // namespace

void need(const torv::ByteView& view, std::uint64_t offset, std::uint64_t count, const char* name) {
    if (!view.has(offset, count)) throw torv::FormatError(std::string(name) + ": truncated");
}

std::string text_at(const torv::ByteView& view, std::uint32_t offset, std::uint64_t& total, const char* too_much) {
    if (offset >= view.size()) throw torv::FormatError("sound index: a string starts past the end");
    std::string text = view.text(offset, view.size() - offset);
    total += text.size();
    if (total > kMaxTextBytes) throw torv::FormatError(too_much);
    return text;
}

} // namespace kelv::sound
