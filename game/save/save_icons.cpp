#include "game/save/save_icons.h"

#include <algorithm>
#include <cstring>

namespace kelv::save {
namespace {

constexpr std::size_t kLineBreak = 6;
constexpr std::size_t kTitle = 192;
constexpr std::size_t kTitleField = 68;
constexpr std::size_t kTitleMost = 66;
constexpr std::size_t kIconNames[] = {260, 324, 388};
constexpr std::size_t kIconNameField = 64;
constexpr std::size_t kLeast = 452;

} // namespace

std::optional<std::vector<std::uint8_t>> icon_sys_from_template(std::span<const std::uint8_t> templ,
                                                                std::span<const std::uint8_t> first_line,
                                                                std::span<const std::uint8_t> second_line,
                                                                std::size_t size) {
    if (templ.size() < kLeast) return std::nullopt;
    std::vector<std::uint8_t> out(templ.begin(), templ.end());
    std::vector<std::uint8_t> title(first_line.begin(), first_line.end());
    title.insert(title.end(), second_line.begin(), second_line.end());
    if (title.size() > kTitleMost) title.resize(kTitleMost);
    const std::size_t line_break = second_line.empty() ? 0 : std::min(first_line.size(), kTitleMost);
    out[kLineBreak] = static_cast<std::uint8_t>(line_break);
    out[kLineBreak + 1] = 0;
    std::fill_n(out.begin() + kTitle, kTitleField, std::uint8_t{0});
    std::copy(title.begin(), title.end(), out.begin() + kTitle);
    static constexpr char kIcon[] = "icon0.ico";
    for (const std::size_t at : kIconNames) {
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), kIconNameField, std::uint8_t{0});
        std::memcpy(out.data() + at, kIcon, sizeof kIcon - 1);
    }
    if (size != 0) out.resize(size, 0);
    return out;
}

} // namespace kelv::save
