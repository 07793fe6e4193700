/*
 * Manages the card folders under one root that hold a saved game of one product, and remembers
 * which of them is in use. The choice lives in a marker file that set_current writes and current
 * reads again on every call, falling back to the default card and then to the newest listed one.
 * cards does the searching and sorting that current and games build on. new_card just proposes a
 * path: it neither creates the folder nor marks it.
 */
#include "game/save/save_library.h"

#include "game/save/edition_codes.h"
#include "game/save/game_save.h"
#include "game/save/save_folder.h"

#include "engine/base/file.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <system_error>
#include <utility>

namespace kelv::save {

namespace fs = std::filesystem;

namespace {

std::string join(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// Whole seconds since 1970 of the file's last change; 0 when it cannot be read.
std::int64_t modified_seconds(const std::string& path) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(path, ec);
    // A file without a readable time sorts as the oldest.
    if (ec) return 0;
    // The file clock's epoch depends on the platform, so the time is converted to the system clock
    // before counting from 1970.
    const auto since = std::chrono::file_clock::to_sys(t).time_since_epoch();
    return std::chrono::floor<std::chrono::seconds>(since).count();
}

} // namespace

// name_ and valid_ read the member product_, not the moved-from parameter. Members are initialised
// in declaration order, so product_ has to be declared before both.
SaveLibrary::SaveLibrary(std::string root, std::string product)
    : root_(std::move(root)), product_(std::move(product)), name_(game_folder_name(card_prefix(product_))),
      valid_(valid_product_code(card_prefix(product_))) {}

// The product is part of the name, so editions sharing a root each keep their own choice.
std::string SaveLibrary::marker() const { return join(join(root_, "games"), "current-" + product_); }

bool SaveLibrary::holds_game(const std::string& card) const {
    if (card.empty() || !valid_) return false;
    std::error_code ec;
    // The game file carries the same name as the folder around it. An error while looking counts
    // as no game.
    return fs::is_regular_file(fs::path(card) / name_ / name_, ec);
}

std::string SaveLibrary::current() const {
    if (root_.empty()) return {};
    const std::string default_card = join(root_, "memorycard");
    std::ifstream in(marker());
    std::string line;
    // The marker may only name a folder inside the root.
    if (in && std::getline(in, line) && !line.empty() && !fs::path(line).has_root_directory() &&
        !fs::path(line).has_root_name() && line.find("..") == std::string::npos) {
        const std::string candidate = join(root_, line);
        // A numbered card without a game yet is a new game's card while its folder exists.
        const fs::path marked(line);
        std::error_code ec;
        // "games/0002" qualifies while that folder exists; "games/a/b" does not, as its parent is
        // "games/a".
        const bool new_card = marked.parent_path() == "games" && is_plain_name(marked.filename().string()) &&
                              fs::is_directory(candidate, ec);
        // cards() stands last because it walks the disk. When it finds no game at all, the marked
        // folder is kept even if it does not exist.
        if (candidate == default_card || holds_game(candidate) || new_card || cards().empty()) return candidate;
    }
    // Without a usable marker the default card wins even over a numbered card saved later.
    if (holds_game(default_card)) return default_card;
    const std::vector<std::string> listed = cards();
    return listed.empty() ? default_card : listed.front();
}

std::vector<std::string> SaveLibrary::cards() const {
    if (root_.empty()) return {};
    std::vector<std::string> found;
    const std::string default_card = join(root_, "memorycard");
    if (holds_game(default_card)) found.push_back(default_card);
    std::error_code ec;
    // The error-code forms make a missing "games" folder end the loop at once instead of throwing.
    for (fs::directory_iterator it(fs::path(root_) / "games", ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from `ec`, so one entry of unreadable type is skipped without ending the
        // walk.
        std::error_code type_error;
        if (!it->is_directory(type_error)) continue;
        const std::string card = it->path().string();
        if (holds_game(card)) found.push_back(card);
    }
    std::vector<std::pair<std::int64_t, std::string>> timed;
    timed.reserve(found.size());
    for (std::string& card : found) {
        // Times are read once, before sorting, so a file changing meanwhile cannot make the
        // comparison inconsistent.
        const std::int64_t seconds = modified_seconds((fs::path(card) / name_ / name_).string());
        timed.emplace_back(seconds, std::move(card));
    }
    std::sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
        // Newest first; equal times go by path, because directory order is unspecified.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> out;
    out.reserve(timed.size());
    for (auto& entry : timed) out.push_back(std::move(entry.second));
    return out;
}

bool SaveLibrary::set_current(const std::string& card) {
    if (root_.empty() || !valid_) return false;
    std::error_code ec;
    // The marker lives in this folder. A failure here is not tested, since the write below then
    // reports it.
    fs::create_directories(fs::path(root_) / "games", ec);
    fs::path base = root_;
    if (!base.has_filename()) base = base.parent_path(); // a root given with its separator
    // With root "/data", card "/data/games/0002" is stored as "games/0002"; current() ignores a
    // path that is rooted or contains "..".
    const std::string text = fs::path(card).lexically_relative(base).string() + '\n';
    return torv::write_host_file(marker(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string SaveLibrary::new_card() const {
    if (root_.empty() || !valid_) return {};
    const auto free_of_game = [&](const std::string& card) {
        std::error_code ec;
        // Looks at the link itself, so a dangling link counts as taken, as does a save folder
        // without a game file in it.
        return !fs::exists(fs::symlink_status(fs::path(card) / name_, ec));
    };
    const std::string default_card = join(root_, "memorycard");
    if (free_of_game(default_card)) return default_card;
    const std::string games = join(root_, "games");
    // Numbering starts at "0002", the default card being the first. Four digits are a minimum:
    // 10000 is written with five.
    for (unsigned long long number = 2;; ++number) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%04llu", number);
        const std::string card = join(games, digits);
        if (free_of_game(card)) return card;
    }
}

bool SaveLibrary::remove(const std::string& card) {
    // Nothing is deleted unless the game file is there, which also refuses an empty path.
    if (!holds_game(card)) return false;
    std::error_code ec;
    fs::remove_all(fs::path(card) / name_, ec);
    if (ec) return false;
    const fs::path folder = fs::path(card).lexically_normal();
    // A card given with a trailing separator has no file name, so one more step up is needed to
    // reach "games".
    const fs::path parent = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
    // Only succeeds when nothing else is left in the card.
    if (parent.filename() == "games") fs::remove(folder, ec);
    // The game is gone by now, so a card folder that stays behind does not count as a failure.
    return true;
}

std::vector<SavedGame> SaveLibrary::games(const Codes& codes) const {
    // Read once, so all entries are compared with the same card.
    const std::string in_use = current();
    std::vector<SavedGame> out;
    for (const std::string& card : cards()) {
        SavedGame game;
        game.card = card;
        game.current = card == in_use;
        game.saved_at = modified_seconds((fs::path(card) / name_ / name_).string());
        menu::GameState state;
        GameSave save(card, codes, {}, product_);
        game.loaded = save.load(state) == Result::OK;
        // A game that fails to load is still listed, with its card and time but without the
        // details below.
        if (game.loaded) {
            game.name = state.username;
            game.credits = state.money;
            // Counts from one: a state still on kNewGameDay shows day 1.
            game.days = state.day - (menu::kNewGameDay - 1);
            game.cars = state.garage_count();
        }
        out.push_back(std::move(game));
    }
    return out;
}

GameSave SaveLibrary::open(const std::string& card, Codes codes, DiscReader reader) const {
    return GameSave(card, std::move(codes), std::move(reader), product_);
}

} // namespace kelv::save
