/*
 * Turns command words into numbers in two layers. The read functions return nothing for a word
 * they do not accept, while the functions taking a name throw WordError through refuse, so the
 * message says which word was wrong. A fallback stands in only for an absent word, not for a
 * malformed one.
 */
#include "tool/number_words.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kelvtool {

namespace {

// strtod and strtoll skip leading blanks; a word with any is no number here.
bool starts_plainly(std::string_view word) {
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    return !word.empty() && word.front() != ' ' && (word.front() < '\t' || word.front() > '\r');
}

[[noreturn]] void refuse(std::string_view name, const char* kind, std::string_view word) {
    throw WordError(std::string(name) + " must be " + kind + ", got \"" + std::string(word) + "\"");
}

} // namespace

std::optional<double> read_number(std::string_view word) {
    if (!starts_plainly(word)) return std::nullopt;
    // The copy supplies the terminating zero that strtod needs and a string_view does not promise.
    const std::string text(word);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Parsing must end at the last character, so "20s" gives nothing; "inf", "nan" and an
    // overflowing "1e999" fail the finite test.
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> read_whole(std::string_view word, int base) {
    if (!starts_plainly(word)) return std::nullopt;
    const std::string text(word);
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    if (end == text.c_str() || end != text.c_str() + text.size()) return std::nullopt;
    return value; // out of range: strtoll's saturated value
}

double number_of(std::string_view word, std::string_view name) {
    if (const std::optional<double> value = read_number(word)) return *value;
    refuse(name, "a number", word);
}

double number_word(const Args& args, std::size_t at, std::string_view name, double fallback) {
    return at < args.size() ? number_of(args[at], name) : fallback;
}

std::int64_t whole_word(const Args& args, std::size_t at, std::string_view name, std::int64_t fallback, int base) {
    if (at >= args.size()) return fallback;
    if (const std::optional<std::int64_t> value = read_whole(args[at], base)) return *value;
    refuse(name, "a whole number", args[at]);
}

int int_word(const Args& args, std::size_t at, std::string_view name, int fallback, int base) {
    constexpr std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
    // Clamping comes before the cast, so 3000000000 becomes 2147483647 instead of wrapping.
    return static_cast<int>(std::clamp(whole_word(args, at, name, fallback, base), lo, hi));
}

} // namespace kelvtool
