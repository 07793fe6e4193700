/*
 * Splits a menu font text into name, variant, size and scales. Text with a "|" takes a branch of
 * its own that yields just a name and a size. Other text is cut from the right: the scale at "*",
 * then the variant at "#", then the size after the last "_". A number that cannot be read leaves
 * the default in place.
 */
#include "engine/gs/font_spec.h"

#include <limits>

namespace torv::menu {
namespace {

// Reads an optional "-" and decimal digits from `at` as the standard conversion does;
// `end` is where reading stopped. False when no digit was found. Saturates at the int limits.
bool read_number(std::string_view text, std::size_t at, long long& value, std::size_t& end) {
    std::size_t i = at;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    const std::size_t digits = i;
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // Digits past the limit are still consumed but no longer added, so v cannot overflow and
        // `end` lands after the whole number.
        if (v < std::numeric_limits<int>::max()) v = v * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digits) return false;
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    value = negative ? -v : v;
    end = i;
    return true;
}

} // namespace

FontSpec FontSpec::parse(std::string_view text) {
    FontSpec spec;
    long long n = 0;
    std::size_t end = 0;
    if (const std::size_t bar = text.find('|'); bar != std::string_view::npos) {
        spec.name = std::string(text.substr(0, bar));
        for (std::size_t i = bar; i + 1 < text.size(); ++i) {
            if (text[i] != '|' || text[i + 1] != 'h') continue;
            std::size_t at = i + 2;
            // A "-" before the size is skipped, so "|h-20" gives 20. The first "|h" decides, even
            // when no number follows it.
            if (at < text.size() && text[at] == '-') ++at;
            if (read_number(text, at, n, end) && n >= 1) spec.size = static_cast<float>(n);
            break;
        }
        return spec;
    }

    std::string_view name = text;
    if (const std::size_t star = text.find('*'); star != std::string_view::npos) {
        // -1 marks a missing Y: "*150" gives 1.5 for both, "*,50" gives 1 and 0.5.
        long long sx = 100, sy = -1;
        std::size_t after = star + 1;
        if (read_number(text, after, n, end)) {
            sx = n;
            after = end;
        }
        if (after < text.size() && text[after] == ',' && read_number(text, after + 1, n, end)) sy = n;
        spec.scale_x = static_cast<float>(sx) / 100.0f;
        spec.scale_y = sy >= 0 ? static_cast<float>(sy) / 100.0f : spec.scale_x;
        name = text.substr(0, star);
        if (star == 0) return spec;
    }
    if (const std::size_t hash = name.find('#'); hash != std::string_view::npos) {
        // Keeps read_number from taking a sign here: "#-1" leaves the variant at 0.
        const bool digit_like = hash + 1 < name.size() && static_cast<unsigned char>(name[hash + 1]) >= '0' &&
                                static_cast<unsigned char>(name[hash + 1]) < 0x80;
        if (digit_like && read_number(name, hash + 1, n, end)) spec.variant = static_cast<std::int32_t>(n);
        name = name.substr(0, hash);
    }
    spec.name = std::string(name);
    // The suffix stays in the name: "sw_16" gives that name and size 16.
    if (const std::size_t under = spec.name.rfind('_'); under != std::string::npos)
        if (read_number(spec.name, under + 1, n, end) && n >= 1) spec.size = static_cast<float>(n);
    return spec;
}

} // namespace torv::menu
