#pragma once

#include <stdexcept>
#include <string>

namespace torv {

// The exception every file-format reader throws; what() is the short message unchanged.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
    explicit FormatError(const char* message) : std::runtime_error(message) {}
};

} // namespace torv
