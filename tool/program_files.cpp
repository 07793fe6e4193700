/*
 * Splits text into lines and tokens without copying them, and reads host text files and unsigned
 * numbers. The tokens are views, so text returned by read_text_file has to be kept in a variable
 * for as long as they are used. Number parsing reports no errors: failure and a real zero look
 * alike to the caller.
 */
#include "tool/program_files.h"

#include "engine/base/file.h"

#include <charconv>
#include <stdexcept>

namespace kelvtool {

void each_token_line(std::string_view text, const std::function<void(const TokenLine&)>& line_out) {
    // One vector serves all lines and is cleared for each, so a callback that keeps the tokens
    // must copy the vector.
    TokenLine tokens;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t newline = text.find('\n', from);
        const std::string_view line =
            text.substr(from, newline == std::string_view::npos ? std::string_view::npos : newline - from);
        // A final line feed starts no extra line, but a blank line in between still calls
        // line_out, with no tokens.
        from = newline == std::string_view::npos ? text.size() : newline + 1;
        tokens.clear();
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t", at);
            if (start == std::string_view::npos) break;
            const std::size_t end = line.find_first_of(" \t", start);
            tokens.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            at = end == std::string_view::npos ? line.size() : end;
        }
        line_out(tokens);
    }
}

std::string read_text_file(const std::string& path) {
    const std::optional<std::vector<std::uint8_t>> bytes = torv::read_host_file(path);
    if (!bytes) throw std::runtime_error("cannot read " + path);
    return std::string(bytes->begin(), bytes->end());
}

namespace {

std::uint32_t parse(std::string_view text, int base) {
    std::uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character that is no digit and keeps what it has, so "12x"
    // reads as 12 in decimal; no leading digit, or a value beyond 32 bits, gives 0.
    return result.ec == std::errc() ? value : 0;
}

} // namespace

std::uint32_t parse_hex(std::string_view text) {
    // from_chars does not accept a prefix itself: "0x1F" left whole would stop at the x and read
    // as 0 instead of 31.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return parse(text, 16);
}

std::uint32_t parse_decimal(std::string_view text) { return parse(text, 10); }

} // namespace kelvtool
