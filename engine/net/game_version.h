#pragma once

// The version of a game build, as the online parts compare and show it, and the rules that
// decide whether an update is offered or needed. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torv::net {

struct GameVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    // Text after the three numbers, such as "-rc1"; empty for a release.
    std::string suffix;

    // All three numbers zero: no version.
    bool none() const { return major == 0 && minor == 0 && patch == 0; }
    // "major.minor.patch".
    std::string number() const;
    // The number followed by the suffix.
    std::string to_string() const;

    bool operator==(const GameVersion&) const = default;
};

// Three decimal numbers below 65536 separated by full stops, then an optional suffix that
// does not begin with a digit or a full stop; no value for anything else.
std::optional<GameVersion> parse_game_version(std::string_view text);

// -1, 0 or 1 by major, minor and patch; the suffix is ignored.
int compare_core(const GameVersion& a, const GameVersion& b);

// True when the minimum is none or the version is at least the minimum by numbers.
bool meets_minimum(const GameVersion& version, const GameVersion& minimum);

// False when latest is none; true when latest is newer by numbers, or the numbers are equal
// and this version has a suffix (a pre-release of that release).
bool update_available(const GameVersion& version, const GameVersion& latest);

// 2 when the version is below the minimum, else 1 when an update is available, else 0.
int update_prompt(const GameVersion& version, const GameVersion& latest, const GameVersion& minimum);

// Latest, or minimum when latest is none, without its suffix.
GameVersion prompt_version(const GameVersion& latest, const GameVersion& minimum);

// Whether the update prompt shows at startup: never when nothing is offered or needed; else
// when nothing was dismissed or the prompt version is newer than the dismissed one.
bool show_startup_prompt(const GameVersion& version, const GameVersion& latest, const GameVersion& minimum,
                         const GameVersion& dismissed);

// (download, notes) from an address template: "{asset}" replaced by the asset (the notes
// link when the asset is empty); notes is the template up to the last "/download/" before
// the placeholder, else up to its last "/". Without the placeholder both are the address.
std::pair<std::string, std::string> update_links(std::string_view url, std::string_view asset);

// The platform code of this build: 2 macOS, 4 Android, 0 for a platform without a code yet.
std::uint8_t this_platform();

} // namespace torv::net
