/*
 * Parses, compares and prints game versions, and builds the texts and links shown around updates,
 * refused joins, relay waits and flags. One ordering carries the update logic: compare_core looks
 * at the numbers, meets_minimum and update_available build on it, and update_prompt and
 * show_startup_prompt combine those two. A version whose numbers are all zero stands for no
 * version, so an absent minimum, latest or dismissed version is tested with none() before it is
 * compared. Nothing is kept between calls but the constant default version.
 */
#include "engine/net/game_version.h"

#include "engine/base/log.h"

namespace torv::net {

std::string GameVersion::number() const {
    return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
}

std::string GameVersion::to_string() const { return number() + suffix; }

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// One to six decimal digits worth at most 65535 at `at`, moving past them.
std::optional<std::uint16_t> read_number(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    std::uint32_t value = 0;
    while (at < text.size() && digit(text[at])) {
        // Leading zeros do not raise the value, so the length needs a limit of its own: "0000001"
        // stops here at its seventh digit.
        if (at - start == 6) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
        // Tested after each digit, which also keeps value * 10 far below the 32-bit limit: "65536"
        // fails on its last 6.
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
    if (at == text.size()) return v;
    const std::string_view rest = text.substr(at);
    if (rest[0] != '-' || rest.size() < 2 || rest.size() > 32) return std::nullopt;
    for (const char c : rest) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !digit(c) && c != '.' && c != '-') return std::nullopt;
    }
    v.suffix = std::string(rest);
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
    // 1.2.0-rc1 is offered 1.2.0, while 1.2.0 itself is not.
    return c > 0 || (c == 0 && !version.suffix.empty());
}

int update_prompt(const GameVersion& version, const GameVersion& latest, const GameVersion& minimum) {
    // The minimum goes first: a version below it gets 2 whether or not a latest version is known.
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
    // A dismissal covers a needed update as well as an offered one: with 1.3.0 dismissed, a prompt
    // for 1.3.0 stays away and one for 1.3.1 shows.
    return compare_core(prompt_version(latest, minimum), dismissed) > 0;
}

std::pair<std::string, std::string> update_links(std::string_view url, std::string_view asset) {
    constexpr std::string_view kPlaceholder = "{asset}";
    const std::size_t at = url.find(kPlaceholder);
    if (at == std::string_view::npos) return {std::string(url), std::string(url)};
    const std::string_view before = url.substr(0, at);
    std::string notes;
    // Only the part before the placeholder is searched. "a/download/v2/{asset}" gives the notes
    // "a"; "a/v2/{asset}" has no "/download/" and gives "a/v2".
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

RvPlatform this_platform() {
#if defined(__ANDROID__)
    // Android compilers define __linux__ too, so this test must come before the Linux one.
    return rv_android;
#elif defined(__APPLE__)
    return rv_macos;
#elif defined(_WIN32)
    return rv_windows;
#elif defined(__linux__)
    return rv_linux;
#else
    return rv_other;
#endif
}

const GameVersion& this_game_version() {
    // Built on the first call, and only once even when several threads make it together.
    static const GameVersion v = parse_game_version("0.9.0").value_or(GameVersion{0, 9, 0, {}});
    return v;
}

std::string version_mismatch(const GameVersion& yours, const GameVersion& hosts) {
    // Without this test an absent version would be shown as 0.0.0.
    if (hosts.none()) return "the host has an older version of the game: the host needs to update";
    if (compare_core(yours, hosts) < 0)
        return "update required: the host has version " + hosts.number() + " (you have " + yours.number() + ")";
    return "the host has an older version (" + hosts.number() + ", you have " + yours.number() + "): the host needs to update";
}

std::string protocol_mismatch(std::uint16_t yours) {
    const std::string numbers = "(online protocol " + std::to_string(kOnlineProtocol) + ", yours " + std::to_string(yours) + ")";
    // The host writes this text, so kOnlineProtocol is the host's number: against 6, a joiner with
    // 7 reads that the host must update, and one with 5 that the joiner must.
    if (yours > kOnlineProtocol) return "the host has an older version of the game " + numbers + ": the host needs to update";
    return "update required: the host has a newer version of the game " + numbers + ". Please update " +
           app_identity().name + " to play online";
}

std::string disc_mismatch(const OnlineDisc& hosts, const OnlineDisc& yours) {
    // The tags are not compared here. With equal names this text would seem to report no
    // difference, hence the second one.
    if (hosts.name != yours.name) return "the host plays " + hosts.name + ", you " + yours.name + "; discs must match";
    return "the host plays another version of " + hosts.name + "; discs must match";
}

std::string relay_wait_text(const RelayWait& wait) {
    if (!wait.waiting) return {};
    if (wait.place < 1) return "Asking the relay server...";
    const int tens = wait.place % 100;
    const char* ordinal = "th";
    // 11, 12 and 13 keep "th" in every hundred: 112 leaves 12 and gives "112th", while 22 gives
    // "22nd".
    if (tens < 11 || tens > 13) {
        switch (wait.place % 10) {
        case 1: ordinal = "st"; break;
        case 2: ordinal = "nd"; break;
        case 3: ordinal = "rd"; break;
        default: break;
        }
    }
    std::string text = "Relay busy: " + std::to_string(wait.place) + ordinal + " in line";
    // Rounded to the nearest minute: 89 seconds give 1 and 90 give 2. Below 60, which includes the
    // -1 of no estimate, no time is shown.
    if (wait.seconds >= 60) text += ", about " + std::to_string((wait.seconds + 30) / 60) + " min";
    return text;
}

const char* flag_text(FlagKind kind) {
    switch (kind) {
    case FlagKind::too_fast: return "faster than its car can go";
    case FlagKind::jumped: return "jumped along the track";
    case FlagKind::accelerated: return "accelerated beyond what a car can";
    case FlagKind::unseen_finish: return "finish time others did not see";
    case FlagKind::odd_motion: return "moves unlike its car";
    }
    // The enum's type can hold a byte that names no enumerator; such a kind ends here.
    return "unusual driving";
}

} // namespace torv::net
