#pragma once

// The saves folder seen as a shelf of memory cards: the default card "memorycard", numbered
// extra cards under "games", and a marker file per edition naming the current card. Every
// answer comes from the disk at the time of the call; file system errors count as "not there".
// A product text that is no product code (after the "BA" rule) holds no game anywhere: it
// lists nothing, makes and removes nothing and writes no marker, so that it can never name a
// folder outside the cards.

#include "game/save/game_save.h"
#include "game/save/save_codes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::save {

// One listed game; the figures are 0 and the name empty when the save did not load.
struct SavedGame {
    std::string card;
    bool current = false;
    bool loaded = false;
    std::string name;
    std::int64_t credits = 0;
    // The day number counted from 1 on a new game's first day.
    std::int32_t days = 0;
    std::int32_t cars = 0;
    // The payload file's modification time in seconds since 1970; 0 when unreadable.
    std::int64_t saved_at = 0;
};

class SaveLibrary {
public:
    // Nothing touches the disk. An empty root is no library.
    SaveLibrary(std::string root, std::string product);

    const std::string& root() const { return root_; }
    // The edition's game save folder name inside a card.
    const std::string& name() const { return name_; }
    const std::string& product() const { return product_; }

    // root/games/current-<product>
    std::string marker() const;
    // The card holds the edition's game: card/name/name is a regular file.
    bool holds_game(const std::string& card) const;
    // The memory-card folder in use; empty when the root is. The marker's card counts while it
    // is the default card, holds a game, is a numbered card whose folder exists (a new game's
    // card) or no card holds a game; else the default card when it holds one, else the newest.
    std::string current() const;
    // The cards holding a game, newest payload first (equal times by path).
    std::vector<std::string> cards() const;
    // Writes the marker; false when it could not be written.
    bool set_current(const std::string& card);
    // The first card without the edition's save folder: the default card, then games/0002,
    // games/0003, ...; creates nothing. Empty without a library.
    std::string new_card() const;
    // Removes the card's game save folder, and a numbered card's folder when that is then
    // empty; false when the card holds no game or the removal failed.
    bool remove(const std::string& card);
    // One entry for each card of cards(), in that order, each save loaded to show its figures.
    std::vector<SavedGame> games(const Codes& codes) const;
    // The edition's game save in that card folder; reads nothing.
    GameSave open(const std::string& card, Codes codes, DiscReader reader) const;

private:
    std::string root_;
    std::string product_;
    std::string name_;
    bool valid_ = false;
};

} // namespace kelv::save
