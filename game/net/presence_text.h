#pragma once

// What a screen reports for the player's presence: two lines and the online party.

#include <cstdint>
#include <string>

namespace kelv::net {

struct PresenceText {
    std::string details;
    std::string state;
    std::int32_t party_size = 0;
    std::int32_t party_max = 0;
};

} // namespace kelv::net
