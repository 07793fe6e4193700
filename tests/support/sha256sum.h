#pragma once

// A file's SHA-256 as Debian's sha256sum prints it, for tests that check bytes stayed as
// they were. Header-only.

#include <cstdio>
#include <filesystem>
#include <string>

namespace kelv::test {

// 64 hex digits; empty when sha256sum could not be run or read the file.
inline std::string sha256sum_of(const std::filesystem::path& path) {
    const std::string cmd = "sha256sum '" + path.string() + "' 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line).substr(0, 64) : std::string();
}

} // namespace kelv::test
