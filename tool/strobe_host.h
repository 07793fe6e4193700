#pragma once

// What the tool's vector-movie hosts share: they compare a called name in ASCII capitals.

#include <cctype>
#include <string>

namespace kelvtool {

inline std::string host_capitals(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

} // namespace kelvtool
