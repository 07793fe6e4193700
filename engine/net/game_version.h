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

// Three numbers of one to six digits, each at most 65535, separated by full stops, then
// optionally "-" and at least one letter, digit, "." or "-" (at most 32 bytes with the dash);
// no value for anything else.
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

// The platform codes sent to the version server.
enum RvPlatform : std::uint8_t { rv_windows = 1, rv_macos = 2, rv_linux = 3, rv_android = 4, rv_other = 5 };

// The platform this build runs on.
RvPlatform this_platform();

// The online protocol number of this build.
inline constexpr std::uint16_t kOnlineProtocol = 6;

// The engine's default game version, 0.9.0, carried by a session until the game names itself.
const GameVersion& this_game_version();

// A game's identifier with its version.
struct GameTag {
    std::string game;
    GameVersion version;
};

// Which disc a copy plays: two copies play together only when their tags are equal; the name
// only appears in refusal texts.
struct OnlineDisc {
    std::string tag = "vx3";
    std::string name = "a Pistaro 3 release";
};

// The relay server's answer while a host waits for link slots.
struct RelayWait {
    bool waiting = false;
    int place = 0;    // below 1 while unknown
    int seconds = -1; // -1 without an estimate
};

// The relay server's notice that this copy must be updated to play online.
struct UpdateRequired {
    GameVersion version;
    std::string link;
};

// Kinds of plausibility flags raised against a remote car.
enum class FlagKind : std::uint8_t { too_fast = 1, jumped = 2, accelerated = 3, unseen_finish = 4, odd_motion = 5 };

// Texts a host sends to a refused joiner.
std::string version_mismatch(const GameVersion& yours, const GameVersion& hosts);
std::string protocol_mismatch(std::uint16_t yours);
std::string disc_mismatch(const OnlineDisc& hosts, const OnlineDisc& yours);

// "Relay busy: 2nd in line, about 3 min"; empty when not waiting.
std::string relay_wait_text(const RelayWait& wait);
const char* flag_text(FlagKind kind);

} // namespace torv::net
