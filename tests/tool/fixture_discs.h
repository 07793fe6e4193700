#pragma once

// Disc images of the tool tests made once per test program by name (in a folder that lives
// as long as the program and is removed when it ends), and the lines of a command's output.

#include "tests/support/game_disc.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::test {

inline std::vector<GameFile> game_files(const std::map<std::string, std::vector<std::uint8_t>>& files) {
    std::vector<GameFile> out;
    for (const auto& [path, bytes] : files) out.push_back({path, std::string(bytes.begin(), bytes.end()), false});
    return out;
}

// A full-edition image of the files (the Forelap form when `forelap`), SYSTEM.CNF replaced
// when one is given.
inline std::filesystem::path named_disc(const std::string& name, const std::vector<GameFile>& files,
                                        const std::string& system_cnf = {}, bool forelap = false) {
    static TempDir dir;
    const std::filesystem::path path = dir.path() / (name + ".iso");
    if (std::filesystem::exists(path)) return path;
    GameDiscSpec spec = forelap ? forelap_disc(files) : full_disc(files);
    if (!system_cnf.empty()) spec.system_cnf = system_cnf;
    return make_game_iso(path, spec);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace kelv::test
