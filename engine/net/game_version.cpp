#include "engine/net/game_version.h"

namespace torv::net {

std::string GameVersion::number() const {
    return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
}

std::string GameVersion::to_string() const { return number() + suffix; }

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// One decimal number below 65536 at `at`, moving past it.
std::optional<std::uint16_t> read_number(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    std::uint32_t value = 0;
    while (at < text.size() && digit(text[at])) {
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
        if (value > 65535) return std::nullopt;
        ++at;
    }
    if (at == start) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<GameVersion> parse_game_version(std::string_view text) {
    GameVersion v;
    std::size_t at = 0;
    std::uint16_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const auto n = read_number(text, at);
        if (!n) return std::nullopt;
        *parts[i] = *n;
    }
    // A fourth number or a trailing full stop is not a suffix.
    if (at < text.size() && (text[at] == '.' || digit(text[at]))) return std::nullopt;
    v.suffix = std::string(text.substr(at));
    return v;
}

int compare_core(const GameVersion& a, const GameVersion& b) {
    const std::uint16_t x[3] = {a.major, a.minor, a.patch}, y[3] = {b.major, b.minor, b.patch};
    for (int i = 0; i < 3; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

bool meets_minimum(const GameVersion& version, const GameVersion& minimum) {
    return minimum.none() || compare_core(version, minimum) >= 0;
}

bool update_available(const GameVersion& version, const GameVersion& latest) {
    if (latest.none()) return false;
    const int c = compare_core(latest, version);
    return c > 0 || (c == 0 && !version.suffix.empty());
}

int update_prompt(const GameVersion& version, const GameVersion& latest, const GameVersion& minimum) {
    if (!meets_minimum(version, minimum)) return 2;
    return update_available(version, latest) ? 1 : 0;
}

GameVersion prompt_version(const GameVersion& latest, const GameVersion& minimum) {
    GameVersion v = latest.none() ? minimum : latest;
    v.suffix.clear();
    return v;
}

bool show_startup_prompt(const GameVersion& version, const GameVersion& latest, const GameVersion& minimum,
                         const GameVersion& dismissed) {
    if (meets_minimum(version, minimum) && !update_available(version, latest)) return false;
    if (dismissed.none()) return true;
    return compare_core(prompt_version(latest, minimum), dismissed) > 0;
}

std::pair<std::string, std::string> update_links(std::string_view url, std::string_view asset) {
    constexpr std::string_view kPlaceholder = "{asset}";
    const std::size_t at = url.find(kPlaceholder);
    if (at == std::string_view::npos) return {std::string(url), std::string(url)};
    const std::string_view before = url.substr(0, at);
    std::string notes;
    if (const std::size_t d = before.rfind("/download/"); d != std::string_view::npos)
        notes = std::string(before.substr(0, d));
    else if (const std::size_t s = before.rfind('/'); s != std::string_view::npos)
        notes = std::string(before.substr(0, s));
    else
        notes = std::string(before);
    if (asset.empty()) return {notes, notes};
    std::string download = std::string(before) + std::string(asset) + std::string(url.substr(at + kPlaceholder.size()));
    return {std::move(download), std::move(notes)};
}

std::uint8_t this_platform() {
#if defined(__ANDROID__)
    return 4;
#elif defined(__APPLE__)
    return 2;
#else
    return 0;
#endif
}

} // namespace torv::net
