/*
 * Turns host folders into lists of EarlierGame values. The finders work out candidate paths, read
 * the bytes, hand them to a reader declared in earlier_save.h and then fill in what the bytes
 * cannot tell, such as the path. The readers get a null message, so a refused file just drops out
 * and the search goes on. An empty folder argument gives an empty list, and no state is kept
 * between calls.
 */
#include "game/save/earlier_finders.h"

#include "engine/base/file.h"
#include "engine/base/ini.h"
#include "engine/base/text.h"
#include "engine/saves/memory_card.h"
#include "engine/saves/save_library.h"
#include "game/save/earlier_save.h"
#include "game/save/edition_codes.h"
#include "game/save/save_library.h"

#include <algorithm>
#include <optional>

namespace kelv::save {
namespace {

constexpr const char* kGameData = "GAMEDATA";

// Only the name is lowered, so `ending` must be given in lower case: "CARD.PS2" matches ".ps2".
// The size test comes first because the substr offset would wrap for a shorter name.
bool ends_in(const std::string& name, std::string_view ending) {
    return name.size() >= ending.size() && torv::to_lower(std::string_view(name).substr(name.size() - ending.size())) == ending;
}

// A time that cannot be had becomes 0, which EarlierGame keeps for unknown.
std::int64_t mtime_of(const std::string& path) { return torv::host_file_mtime(path).value_or(0); }

// Appends the sibling save at the path when it reads.
void add_torv_file(std::vector<EarlierGame>& games, const std::string& path, std::int64_t time, bool current) {
    const auto bytes = torv::read_host_file(path);
    if (!bytes) return;
    std::optional<EarlierGame> game = read_torv_save(*bytes, nullptr);
    if (!game) return;
    game->path = path;
    game->time = time;
    game->current = current;
    // A save without a comment is shown by its file name, less the ending: "slot1.sav" gives
    // "slot1".
    if (game->name.empty()) {
        game->name = torv::game::base_name(path);
        if (ends_in(game->name, ".sav")) game->name.resize(game->name.size() - 4);
    }
    games.push_back(std::move(*game));
}

// The folder's data file read by `read`, with the finder's source, path, time and default name.
template <typename Read>
void add_folder_file(std::vector<EarlierGame>& games, const std::string& base, const std::string& folder,
                     const char* source, Read read) {
    // Folder names come from the edition table and may be empty; without this test the path would
    // be base + "/".
    if (folder.empty()) return;
    // The data file bears the name of its folder, so base "mc/" and folder "X" give "mc/X/X".
    const std::string file = base + folder + "/" + folder;
    const auto bytes = torv::read_host_file(file);
    if (!bytes) return;
    std::optional<EarlierGame> game = read(*bytes);
    if (!game) return;
    game->source = source;
    // The path handed back is the folder, while the time is that of the data file inside it.
    game->path = base + folder;
    game->time = mtime_of(file);
    if (game->name.empty()) game->name = folder;
    games.push_back(std::move(*game));
}

} // namespace

std::string with_sep(const std::string& folder) {
    // The empty test must stay first, as back() on an empty string is undefined.
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
    return folder + "/";
}

std::vector<EarlierGame> find_torv_games(const std::string& data_folder, const std::string& region,
                                         std::string* looked_in) {
    std::vector<EarlierGame> games;
    if (data_folder.empty() || region == "kr") return games;
    const std::string base = with_sep(data_folder);
    std::string root = base;
    // The product's own setting replaces the data folder as root. An absent or empty value, or one
    // starting with "content:", leaves the root as it was.
    if (const auto ini = torv::IniDocument::load(base + "config.ini"))
        if (const auto value = ini->get("saves", "folder"); value && !value->empty() && !value->starts_with("content:"))
            root = with_sep(*value);
    // US saves lie directly in "saves/", the others one level down: data folder "d" with "uk"
    // gives "d/saves/eu/". Codes other than "us" and "uk" fall to "jp"; "kr" has returned above.
    const char* region_folder = region == "us" ? "" : region == "uk" ? "eu" : "jp";
    std::string saves = root + "saves/";
    if (*region_folder) saves += std::string(region_folder) + "/";
    if (looked_in) *looked_in = saves;

    if (torv::host_is_directory(saves)) {
        const torv::game::SaveLibrary library(saves, true);
        const std::string current = library.current();
        for (const torv::game::SaveInfo& info : library.list())
            add_torv_file(games, info.path, info.time, torv::game::same_save_file(info.path, current));
        // Stable, so the saves behind the current one keep the library's order.
        std::stable_partition(games.begin(), games.end(), [](const EarlierGame& g) { return g.current; });
    } else if (!*region_folder && torv::host_path_exists(base + "vxmode.sav")) {
        // Reached for "us" alone, when there is no saves folder. The single file is looked for in
        // the data folder itself, not in the configured root, and counts as the current save.
        if (looked_in) *looked_in = base;
        add_torv_file(games, base + "vxmode.sav", mtime_of(base + "vxmode.sav"), true);
    }
    return games;
}

std::vector<EarlierGame> find_card_games(const std::string& folder, const std::string& region, bool allow_forelap) {
    std::vector<EarlierGame> games;
    if (folder.empty()) return games;
    const std::string base = with_sep(folder);
    if (allow_forelap)
        for (const EarlierFolder which : {EarlierFolder::forelap_japan, EarlierFolder::forelap_europe, EarlierFolder::forelap_korea}) {
            const std::string name = earlier_folder(which);
            add_folder_file(games, base, name, "VX4 Forelap, PS2 save folder", [&](const std::vector<std::uint8_t>& bytes) {
                return read_forelap_data_file(bytes, forelap_medals_at(name), nullptr);
            });
        }
    // vx3_folder answers "kr" with the Japanese name, so without Forelap saves the search must end
    // here.
    if (region == "kr" && !allow_forelap) return games;
    add_folder_file(games, base, vx3_folder(region), "PS2 save folder", [&](const std::vector<std::uint8_t>& bytes) {
        return read_vx3_data_file(bytes, region, nullptr);
    });
    for (const torv::HostDirEntry& entry : torv::host_dir_entries(base)) {
        if (entry.is_directory || !(ends_in(entry.name, ".ps2") || ends_in(entry.name, ".mcd"))) continue;
        // Only a file of a card's size can be an image: nothing else is read in whole.
        if (entry.size != torv::ps2::kCardBareSize && entry.size != torv::ps2::kCardSpareSize) continue;
        const std::string path = base + entry.name;
        const auto bytes = torv::read_host_file(path);
        if (!bytes || !torv::ps2::is_card_image(*bytes)) continue;
        std::optional<EarlierGame> game = read_earlier_file(*bytes, path, region, nullptr, allow_forelap);
        if (!game) continue;
        // The reader sets the time from the card folder's own stamp when that is not 0; the image
        // file's time only fills the gap.
        if (game->time == 0) game->time = entry.mtime;
        games.push_back(std::move(*game));
    }
    return games;
}

std::vector<EarlierGame> find_forelap_games(const std::string& saves_folder) {
    std::vector<EarlierGame> games;
    if (saves_folder.empty()) return games;
    const std::string name = earlier_folder(EarlierFolder::forelap_japan);
    // Also turns away an empty name. What stands before the ending is the code the library is
    // opened with: "XYZGAMEDATA" gives "XYZ".
    if (!name.ends_with(kGameData)) return games;
    // The library of the release whose save folder bears that name.
    const SaveLibrary library(saves_folder, name.substr(0, name.size() - std::string_view(kGameData).size()));
    const std::string current = library.current();
    for (const std::string& card : library.cards()) {
        const std::string file = with_sep(card) + name + "/" + name;
        const auto bytes = torv::read_host_file(file);
        if (!bytes) continue;
        std::optional<EarlierGame> game = read_forelap_data_file(*bytes, kForelapMedalsAt, nullptr);
        if (!game) continue;
        game->source = "VX4 Forelap, saved in this app";
        game->path = card;
        game->current = card == current;
        game->time = mtime_of(file);
        if (game->name.empty()) game->name = "(no name)";
        games.push_back(std::move(*game));
    }
    return games;
}

} // namespace kelv::save
