#include "tool/program_files.h"

#include <charconv>
#include <fstream>

namespace kelv::tool {

std::vector<std::vector<std::string>> read_token_lines(const std::string& path) {
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> tokens;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t", at);
            if (start == std::string::npos) break;
            const std::size_t end = line.find_first_of(" \t", start);
            tokens.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
            at = end == std::string::npos ? line.size() : end;
        }
        lines.push_back(std::move(tokens));
    }
    return lines;
}

namespace {

std::uint32_t parse(std::string_view text, int base) {
    std::uint32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return result.ec == std::errc() ? value : 0;
}

} // namespace

std::uint32_t parse_hex(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return parse(text, 16);
}

std::uint32_t parse_decimal(std::string_view text) { return parse(text, 10); }

} // namespace kelv::tool
