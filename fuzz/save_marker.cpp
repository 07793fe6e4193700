// The save library's current card when its marker file holds anything: the answer always
// lies inside the saves folder, whatever the marker names; the new card's folder too, and
// the listed games are the cards holding one.
#include "game/save/save_library.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const std::string kCode = "BASLUS-20001";

// A saves folder made once: an empty default card and card 0002 holding a game.
const std::string& root() {
    // Never destroyed: the exit handler that removes the folder runs after static destructors.
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelv-fuzz-saves-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const std::filesystem::path games = std::filesystem::path(pattern) / "games" / "0002" / (kCode + "GAMEDATA");
        std::filesystem::create_directories(games);
        std::filesystem::create_directories(std::filesystem::path(pattern) / "memorycard");
        std::ofstream(games / (kCode + "GAMEDATA")) << "payload";
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root(), ec);
        });
        return new std::string(pattern);
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kelv::save::SaveLibrary library(root(), kCode);
    {
        std::ofstream marker(library.marker(), std::ios::binary | std::ios::trunc);
        marker.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string card = library.current();
    if (card.compare(0, root().size() + 1, root() + "/") != 0) std::abort();
    const std::string relative = card.substr(root().size() + 1);
    if (relative.empty() || relative.front() == '/' || relative.find("..") != std::string::npos) std::abort();
    const std::string fresh = library.new_card();
    if (fresh != root() + "/memorycard") std::abort();
    static const kelv::save::Codes codes{[](std::uint32_t, const std::string&) { return ~std::uint64_t{0}; },
                                         [](std::uint64_t) { return std::string(); }};
    const std::vector<kelv::save::SavedGame> games = library.games(codes);
    if (games.size() != 1 || games[0].card != root() + "/games/0002" || games[0].loaded) std::abort();
    if (games[0].current != (card == games[0].card)) std::abort();
    return 0;
}
