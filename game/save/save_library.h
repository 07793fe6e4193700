#pragma once

// The saves folder seen as a shelf of memory cards: the default card "memorycard", numbered
// extra cards under "games", and a marker file per edition naming the current card. Every
// answer comes from the disk at the time of the call; file system errors count as "not there".

#include <string>
#include <vector>

namespace kelv::save {

class SaveLibrary {
public:
    // Nothing touches the disk. An empty root is no library.
    SaveLibrary(std::string root, std::string product);

    const std::string& root() const { return root_; }
    // The edition's game save folder name inside a card.
    const std::string& name() const { return name_; }

    // root/games/current-<product>
    std::string marker() const;
    // The card holds the edition's game: card/name/name is a regular file.
    bool holds_game(const std::string& card) const;
    // The memory-card folder in use; empty when the root is.
    std::string current() const;
    // The cards holding a game, newest payload first (equal times by path).
    std::vector<std::string> cards() const;
    // Writes the marker; false when it could not be written.
    bool set_current(const std::string& card);

private:
    std::string root_;
    std::string product_;
    std::string name_;
};

} // namespace kelv::save
