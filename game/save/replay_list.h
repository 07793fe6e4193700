#pragma once

// The card's replay play list: the save folder prefix + "LSTRPLAY" holding the list file of
// the same name (game/save/play_list.h), "icon0.ico" and "icon.sys". Every call reads or
// writes the files anew; nothing is cached.
//
// Results: an empty card, or a prefix that is no product code, NO_CARD; a missing list file
// FILE_NOT_FOUND; a list file that does not decode INVALID_FILE; a folder or file that cannot
// be written or removed DEVICE_ERROR.
//
// Threads: main thread.

#include "game/save/best_lap_save.h"
#include "game/save/save_result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::save {

class ReplayList {
public:
    // Nothing touches the disk. The reader gives the disc's icon and "icon.sys" template and
    // may be empty.
    ReplayList(std::string card, DiscReader reader, std::string prefix);

    const std::string& card() const { return card_; }
    const std::string& prefix() const { return prefix_; }
    // card/<prefix>LSTRPLAY; empty without a card or a valid prefix.
    std::string folder() const;

    // The list file is a regular file.
    bool exists() const;
    // `keys` is emptied first and filled on OK.
    Result load(std::vector<std::uint64_t>& keys) const;
    // The first 400 keys, written through a replacing write. A folder without "icon0.ico" or
    // "icon.sys" gets them from the disc, `title` as the second title line; existing ones stay.
    Result save(const std::vector<std::uint64_t>& keys, const std::string& title) const;
    // The folder with all it holds.
    Result remove() const;

private:
    std::string card_;
    std::string prefix_;
    DiscReader reader_;
};

} // namespace kelv::save
