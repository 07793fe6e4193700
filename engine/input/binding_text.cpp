#include "engine/input/binding_text.h"

#include "engine/base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace torv::binding_text {

std::optional<std::int32_t> parse_int32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, 10);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

float leading_number(std::string_view text) {
    std::size_t start = 0;
    // from_chars takes a minus sign but not a plus sign.
    if (!text.empty() && text[0] == '+') {
        if (text.size() < 2 || text[1] == '-' || text[1] == '+') return 0.0f;
        start = 1;
    }
    float value = 0.0f;
    const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value,
                                        std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0f;
    return value;
}

std::optional<float> settings_number(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start])) ++start;
    text.remove_prefix(start);
    if (!text.empty() && text[0] == '+') {
        if (text.size() < 2 || text[1] == '-' || text[1] == '+') return std::nullopt;
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Out of range: a negative exponent underflows to zero as strtof gives; anything else
    // overflows to infinity, which counts as no number.
    if (result.ec == std::errc::result_out_of_range) {
        for (const char* q = text.data(); q + 1 < result.ptr; ++q) {
            if ((*q == 'e' || *q == 'E') && q[1] == '-') return text[0] == '-' ? -0.0f : 0.0f;
        }
        return std::nullopt;
    }
    if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

float settings_number_or(const std::optional<std::string>& value, float fallback, float low, float high) {
    if (!value) return fallback;
    const std::optional<float> number = settings_number(*value);
    if (!number) return fallback;
    return std::clamp(*number, low, high);
}

std::string format_2f(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "0.00";
    return std::string(buffer, result.ptr);
}

std::string format_g(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && text.size() - i >= 3) {
            const int hi = hex_digit(text[i + 1]);
            const int lo = hex_digit(text[i + 2]);
            if (hi >= 0 && lo >= 0 && hi * 16 + lo >= 0x20) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string percent_encode(std::string_view text, std::string_view special) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool equals_lowered(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (to_lower(text[i]) != lower[i]) return false;
    }
    return true;
}

bool starts_with_lowered(std::string_view text, std::string_view lower) {
    return text.size() >= lower.size() && equals_lowered(text.substr(0, lower.size()), lower);
}

} // namespace torv::binding_text
