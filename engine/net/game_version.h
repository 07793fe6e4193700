#pragma once

// The version of a game build, as the online parts compare and show it.

#include <cstdint>
#include <string>

namespace torv::net {

struct GameVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    // "major.minor.patch".
    std::string to_string() const;

    bool operator==(const GameVersion&) const = default;
};

} // namespace torv::net
